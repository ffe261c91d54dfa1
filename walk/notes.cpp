// Footnotes and endnotes: a superscript link in the chapter, the body in the notes buffer
// (an EPUB 3 book's endnotes in a buffer of their own, which the notes file lists after them).
#include "walk/walk_internal.h"
#include "base/format.h"

#include <algorithm>

namespace morvela {

namespace {

// The classic mark, a superscript link sharing the note's id, and the note's start: a div
// of its back link, its body after it.
void openClassicNote(Walk &w, const std::string &id, const std::string &mark, int chapter)
{
    openElement(w, StartTag("sup").attribute("id", id));
    openElement(w, StartTag("a").attribute("href", "notes.xhtml#" + id));
    writeText(w, "[" + mark + "]");
    closeElement(w, "a");
    closeElement(w, "sup");
    w.enclosingStates.push_back(w.c.textState);
    w.c.captureOn = true;
    openElement(w, StartTag("div").attribute("id", id));
    writeText(w, "\n ");
    openElement(w, StartTag("a").attribute("href", formatted("text%d.xhtml#", chapter) + id));
    writeText(w, std::string("[") + w.form.leftArrow() + mark + "]");
    closeElement(w, "a");
    closeElement(w, "div");
}

// The typed mark, a note reference with an id of its own, and the note's start: a footnote's
// aside, or an endnote's item of the endnotes list, holding its back link and then its body
// (an aside or an item may hold blocks).
void openTypedNote(Walk &w, const std::string &id, const std::string &mark, int chapter)
{
    if (w.anchorOpen) {
        // Written already, the link ends here (named as any link ends); held, it waits.
        w.labelAroundNote = w.linkLabel;
        if (w.heldLink.empty()) {
            w.linkAroundNote = w.linkTag;
            linkEnd(w);
        } else {
            w.linkAroundNote = std::move(w.heldLink);
            w.heldLink.clear();
            w.anchorOpen = false;
        }
    }
    const std::string markId = "ref-" + id;
    openElement(w, StartTag("sup"));
    openElement(w,
                StartTag("a")
                    .attribute("epub:type", "noteref")
                    .attribute("role", "doc-noteref")
                    .attribute("id", markId)
                    .attribute("href", "notes.xhtml#" + id));
    writeText(w, "[" + mark + "]");
    closeElement(w, "a");
    closeElement(w, "sup");
    w.enclosingStates.push_back(w.c.textState);
    w.c.captureOn = true;
    w.c.captureEndnote = w.noteIsEndnote;
    if (w.noteIsEndnote)
        openElement(w, StartTag("li").attribute("epub:type", "endnote").attribute("id", id));
    else
        openElement(
            w,
            StartTag("aside").attribute("epub:type", "footnote").attribute("role", "doc-footnote").attribute("id", id));
    writeText(w, "\n ");
    // The mark's text names the link, as it does the mark.
    openElement(w, StartTag("div"));
    openElement(w,
                StartTag("a")
                    .attribute("role", "doc-backlink")
                    .attribute("href", formatted("text%d.xhtml#", chapter) + markId));
    writeText(w, std::string("[") + w.form.leftArrow() + mark + "]");
    closeElement(w, "a");
    closeElement(w, "div");
}

// The note's mark in the chapter and its start in the notes, shown as mark (escaped).
void openNote(Walk &w, const std::string &mark)
{
    WalkState &c = w.c;
    w.noteMarkPending = false;
    const std::string id = formatted("note%d", c.noteNumber);
    // Output held before the first chapter lands in chapter 0.
    const int chapter = std::max(c.chapterNumber, 0);
    if (w.form.notesAsAsides())
        openTypedNote(w, id, mark, chapter);
    else
        openClassicNote(w, id, mark, chapter);
    ++c.noteNumber;
}

} // namespace

void noteStart(Walk &w)
{
    // A note inside a note has no place of its own to link back to: its text stays
    // in the outer note.
    if (w.noteDepth++ > 0)
        return;
    w.noteIsEndnote = attribute(w, "text:note-class") == "endnote";
    // The letters of a drop cap taken so far belong before the note mark, in the chapter.
    finishDropCap(w);
    // The note's own citation ("*", "i" for an endnote) comes next; otherwise notes are counted.
    if (w.form.marksNotesByCitation()) {
        w.noteMarkPending = true;
        return;
    }
    openNote(w, std::to_string(w.c.noteNumber));
}

void noteCitation(Walk &w)
{
    if (!w.noteMarkPending) {
        skipElement(w);
        return;
    }
    std::string mark = attribute(w, "text:label");
    const std::string text = w.reader.readElementTextWithChildren();
    if (mark.empty())
        mark = text;
    openNote(w, mark.empty() ? std::to_string(w.c.noteNumber) : xmlEscape(mark));
}

void noteBody(Walk &w)
{
    // A note without a citation still gets its mark.
    if (w.noteMarkPending)
        openNote(w, std::to_string(w.c.noteNumber));
}

void noteEnd(Walk &w)
{
    WalkState &c = w.c;
    if (w.noteDepth == 0 || --w.noteDepth > 0)
        return;
    if (w.noteMarkPending)
        openNote(w, std::to_string(c.noteNumber));
    closeCaptured(c);
    // A reader that pops footnotes up leaves their asides out of the page: breaks between
    // them would show as empty pages.
    if (!w.form.notesAsAsides())
        emptyElement(w, StartTag("div").attribute("style", "page-break-after:always;"));
    writeText(w, "\n");
    c.captureOn = false;
    c.captureEndnote = false;
    // Back to the paragraph or heading that holds the note.
    c.textState = popEnclosingState(w);
    if (w.linkAroundNote) {
        // The paused link goes on, its start tag written with what follows.
        w.heldLink = std::move(*w.linkAroundNote);
        w.linkAroundNote.reset();
        w.linkLabel = std::move(w.labelAroundNote);
        w.linkHasText = false;
        w.anchorOpen = true;
    }
}

} // namespace morvela
