// Footnotes and endnotes: a superscript link in the chapter, the body in the notes buffer.
#include "walk/walk_internal.h"
#include "base/format.h"

#include <algorithm>

namespace morvela {

namespace {

// The note's mark in the chapter and its start in the notes, shown as mark (escaped).
void openNote(Walk &w, const std::string &mark)
{
    WalkState &c = w.c;
    w.noteMarkPending = false;
    const int n = c.noteNumber;
    const std::string id = formatted("note%d", n);
    openElement(w, StartTag("sup").attribute("id", id));
    openElement(w, StartTag("a").attribute("href", "notes.xhtml#" + id));
    writeText(w, "[" + mark + "]");
    closeElement(w, "a");
    closeElement(w, "sup");
    w.enclosingStates.push_back(c.textState);
    c.captureOn = true;
    // Output held before the first chapter lands in chapter 0.
    const int chapter = std::max(c.chapterNumber, 0);
    openElement(w, StartTag("div").attribute("id", id));
    writeText(w, "\n ");
    openElement(w, StartTag("a").attribute("href", formatted("text%d.xhtml#", chapter) + id));
    writeText(w, std::string("[") + w.form.leftArrow() + mark + "]");
    closeElement(w, "a");
    closeElement(w, "div");
    ++c.noteNumber;
}

} // namespace

void noteStart(Walk &w)
{
    // A note inside a note has no place of its own to link back to: its text stays
    // in the outer note.
    if (w.noteDepth++ > 0)
        return;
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
    emptyElement(w, StartTag("div").attribute("style", "page-break-after:always;"));
    writeText(w, "\n");
    c.captureOn = false;
    // Back to the paragraph or heading that holds the note.
    c.textState = popEnclosingState(w);
}

} // namespace morvela
