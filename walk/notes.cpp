// Footnotes and endnotes: a superscript link in the chapter, the body in the notes buffer.
#include "walk/walk_internal.h"
#include "base/format.h"

#include <algorithm>

namespace morvela {

void noteStart(Walk &w)
{
    WalkState &c = w.c;
    // A note inside a note has no place of its own to link back to: its text stays
    // in the outer note.
    if (w.noteDepth++ > 0)
        return;
    // The letters of a drop cap taken so far belong before the note mark, in the chapter.
    finishDropCap(w);
    const int n = c.noteNumber;
    write(w, formatted("<sup id=\"note%d\"><a href=\"notes.xhtml#note%d\">[%d]</a></sup>", n, n,
                       n));
    w.enclosingStates.push_back(c.textState);
    c.captureOn = 1;
    // Output held before the first chapter lands in chapter 0.
    const int chapter = std::max(c.chapterNumber, 0);
    write(w, formatted("<div id=\"note%d\">\n <a href=\"text%d.xhtml#note%d\">[&larr;%d]</a></div>",
                       n, chapter, n, n));
    ++c.noteNumber;
}

void noteEnd(Walk &w)
{
    WalkState &c = w.c;
    if (w.noteDepth == 0 || --w.noteDepth > 0)
        return;
    closeCaptured(c);
    write(w, "<div style=\"page-break-after:always;\" />\n");
    c.captureOn = 0;
    // Back to the paragraph or heading that holds the note.
    c.textState = popEnclosingState(w);
}

} // namespace morvela
