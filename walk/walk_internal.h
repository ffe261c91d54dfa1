#pragma once
// State and handlers of one body walk, shared by the walk (walk.cpp) and the
// handler files (inline, lists, notes, frames, drop caps).
#include "walk/state.h"
#include "odf/sharedheadings.h"
#include "walk/sink.h"
#include "odf/tokenreader.h"
#include "book/bookoptions.h"
#include "book/outputform.h"
#include "book/stylesheet.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvela {

struct PictureFacts {
    bool kept = true; // false: the book goes without it
    bool showable = true; // GIF, JPEG, PNG or SVG, which every reader shows
    std::string subtype; // the media subtype its bytes show; empty when they show none
    std::optional<std::pair<int, int>> size; // read where the markup carries it; none when unreadable
};

struct Walk {
    WalkState &c;
    const BookOptions &request;
    const OutputForm &form;
    TokenReader &reader;
    SharedHeadings &headings;

    // Each open heading: the level its start opened (h1 to h6, or 1 and 2 only where
    // headings do not follow their outline level), and whether an image stands for its text.
    struct OpenHeading {
        int level = 1;
        bool drawn = false;
        bool asSpan = false; // a heading where no h element may stand
    };
    std::vector<OpenHeading> openHeadings;
    // The nesting of the entries of the heading list written so far, where h levels follow it.
    HeadingNesting headingNesting;
    bool inListItem = false;
    // Numbered lists: each open list, innermost last.
    struct OpenList {
        std::string style; // the list style, which a nested list without one inherits
        const ListLevels *levels = nullptr; // that style's levels (none: not a list style)
        int level = 1; // 1 to kListLevels
        bool ordered = false;
        int numbering = 0; // its counters in numberings (shared with continuations)
        int readerNumbered = 0; // items of this list the reader numbers itself
    };
    std::vector<OpenList> openLists;
    // Numbered headings: the number of the last heading at each outline level.
    std::array<std::optional<int>, kListLevels> outlineCounts;
    // The number of the last item at each level, per list and its continuations.
    std::vector<std::array<std::optional<int>, kListLevels>> numberings;
    std::unordered_map<std::string, int> numberingById; // by the list's xml:id
    std::unordered_map<std::string, int> lastNumberingOfStyle; // by list style
    // A list item (or header) not yet written: its first child decides whether it has a
    // number. Its start value (-1: none) and, once decided, the label its first paragraph
    // starts with.
    enum class PendingItem { None, Item, Header } pendingItem = PendingItem::None;
    int itemStartValue = -1;
    std::string itemLabel;
    // A link (a href) is open; linkTag is its start tag, for writing it again after what
    // may not stand inside it.
    bool anchorOpen = false;
    StartTag linkTag;
    // Bookmarks as names: a range bookmark's a name is open.
    bool bookmarkOpen = false;
    // Start tags not written yet: a paragraph's, so that a hidden paragraph leaves nothing,
    // and a link's, so that a bookmark at its start stands before it. The next write
    // writes them first (see releaseHeld()).
    StartTag heldParagraph;
    StartTag heldLink;
    // What names the open link where it holds no text of its own (its title, else its
    // address; empty: nothing), whether it holds text so far, and where its start tag went.
    std::string linkLabel;
    bool linkHasText = false;
    OutputMark linkMark;
    // A typed note's mark is a link, and an a may not hold an a: the link the mark stands
    // in pauses until the note ends (its start tag and label; none: no link paused).
    std::optional<StartTag> linkAroundNote;
    std::string labelAroundNote;
    int frameStyle = -1;
    // Each open frame: whether its start opened a block, and the style in force around it,
    // so every frame end closes what its own start opened.
    struct OpenFrame {
        bool block = false;
        int outerStyle = -1;
        // draw:name, svg:title and svg:desc: what stands in for a picture the book goes without.
        std::string name, title, description;
        // The frame's svg:width in inches (0: none), where it sizes its picture.
        double width = 0;
        // The frame holds an object (a formula, a chart): its picture is only a stand-in.
        bool object = false;
        // A formula object's text, which stands in the frame instead of any picture.
        std::optional<std::string> formula;
        std::string formulaAlt; // its MathML's alttext, escaped
        // Where blocks may only stand where allowed, an inline frame's place in the open
        // elements and the div it becomes should a table stand in it (liftForTable).
        size_t element = 0;
        StartTag asBlock;
    };
    std::vector<OpenFrame> openFrames;
    // A block frame whose text box may hold a picture and its caption alone, written as it
    // comes and rewritten as a figure at the frame's end (figures.cpp). Places are offsets
    // into the output it is written to.
    struct FigureCandidate {
        const std::string *out = nullptr;
        size_t frames = 0; // openFrames' size with the frame open
        int textBox = 0; // textBoxDepth inside its text box
        size_t frameFrom = 0; // the frame's start tag
        std::string frameTag;
        size_t contentFrom = 0, contentTo = 0; // what the text box holds
        size_t pictureFrom = 0, pictureOpenTo = 0, pictureTo = 0; // the picture's own frame
        size_t imgFrom = 0, imgTo = 0; // its img
        bool boxEnded = false, pictureStarted = false, pictureEnded = false;
    };
    std::optional<FigureCandidate> figure;
    // Inside a table or a text box a heading is written in place and opens no chapter.
    int tableDepth = 0;
    int textBoxDepth = 0;
    // Inside an index (alphabetical, of figures, of tables, of objects, the user's).
    int indexDepth = 0;
    // The paragraph held is the one a block frame closed, reopened after it once text follows.
    bool reopenedParagraph = false;
    // Each open section: whether its start opened a div (its background).
    std::vector<bool> openSections;
    // Each open table, whether its header rows are open (where they are th); the relative
    // widths of the columns of the table whose rows have not begun yet.
    std::vector<bool> headerRows;
    // Where rows are grouped: each open table's group (none open yet, the rows stand in
    // the table itself, the head, the head has ended, the body).
    enum class RowGroup { None, Bare, Head, AfterHead, Body };
    std::vector<RowGroup> rowGroups;
    std::vector<double> pendingColumns;
    bool columnsUnknown = false; // a column without a width: the reader lays them out
    // Each open cell's element ("td", or "th" in header rows).
    std::vector<const char *> openCells;
    // Where formulas are MathML, each open cell: where its start tag is, whether text or a
    // described picture names it, and the alternative text of the formulas it holds, which
    // names a header cell that has nothing else (readers take no name from MathML).
    struct CellName {
        OutputMark mark;
        bool header = false;
        bool named = false;
        std::string formulas; // escaped
    };
    std::vector<CellName> cellNames;
    // Text boxes ruled by borders: each open one, whether it is a div (else a span), and
    // its place in the open elements.
    struct OpenTextBox {
        bool block = false;
        size_t element = 0;
    };
    std::vector<OpenTextBox> textBoxes;
    // Each open nested paragraph: its style name, and whether a span of its own style is
    // open (held until its text comes; a block frame in it closes it, and the paragraph
    // the block closed reopens in that style).
    struct NestedParagraph {
        std::string style;
        bool spanOpen = false;
    };
    std::vector<NestedParagraph> nestedParagraphs;
    // A nested paragraph (of a text box, a caption, a shape) has ended: the next one, or
    // the enclosing paragraph's text after it, starts on a new line.
    bool nestedParagraphEnded = false;
    std::optional<std::string> pendingPicture;
    int lastSvgWidth = 0;
    bool clearAfterParagraph = false; // a frame's wrap ends with the paragraph
    // Pictures looked at so far by member name, so one used many times is read once.
    std::unordered_map<std::string, PictureFacts> pictures;

    // The text state each open heading, note and nested paragraph returns to at its end,
    // so text after a text box, a heading in a text box or a note is not dropped.
    std::vector<TextState> enclosingStates;
    // Notes inside notes are folded into the outermost one.
    int noteDepth = 0;
    // A note has started, its mark waits for its citation.
    bool noteMarkPending = false;
    // The note begun is an endnote (its text:note-class).
    bool noteIsEndnote = false;
    // Target ids already given an anchor (an id may appear once).
    std::unordered_set<std::string> anchoredTargets;
    // Each open cross-reference field: whether its start opened a link.
    std::vector<bool> openReferences;

    Walk(WalkState &context, const BookOptions &request, const OutputForm &form, TokenReader &r, SharedHeadings &h)
        : c(context), request(request), form(form), reader(r), headings(h)
    {
    }
};

// Attribute of the current start tag by qualified name, as UTF-8; empty when absent.
std::string attribute(const Walk &w, const char *qualifiedName);
// Skips the current element and everything inside it.
void skipElement(Walk &w);
// Writes the held start tags, if any.
void releaseHeld(Walk &w);
inline void releaseIfHeld(Walk &w)
{
    if (!w.heldParagraph.empty() || !w.heldLink.empty())
        releaseHeld(w);
}
// The walk's writes (see walk/sink.h), each after the held start tags.
inline void openElement(Walk &w, StartTag tag)
{
    releaseIfHeld(w);
    openElement(w.c, std::move(tag));
}
inline void emptyElement(Walk &w, const StartTag &tag, EmptyEnd end = EmptyEnd::Spaced)
{
    releaseIfHeld(w);
    emptyElement(w.c, tag, end);
}
inline void closeElement(Walk &w, std::string_view name)
{
    releaseIfHeld(w);
    closeElement(w.c, name);
}
// Whether written text says something: spaces, seen or not, name nothing.
bool namesSomething(std::string_view escaped);
inline void writeText(Walk &w, std::string_view escaped)
{
    // The text is looked at once, and only while an open link or cell has no name yet.
    const bool namesLink = w.anchorOpen && !w.linkHasText;
    const bool namesCell = !w.cellNames.empty() && !w.cellNames.back().named;
    if ((namesLink || namesCell) && namesSomething(escaped)) {
        if (namesLink)
            w.linkHasText = true;
        if (namesCell)
            w.cellNames.back().named = true;
    }
    releaseIfHeld(w);
    writeText(w.c, escaped);
}
// Ready markup, whose tags the sink reads: a formula's.
inline void writeMarkup(Walk &w, std::string_view markup)
{
    // A formula's linear text names a link; MathML's alttext does not name one for readers.
    if (!w.form.writesMathMl())
        w.linkHasText = true;
    releaseIfHeld(w);
    writeOutput(w.c, markup);
}
// A start tag with a class, or none when the class is empty.
inline StartTag classed(std::string_view element, std::string_view cls)
{
    StartTag tag(element);
    if (!cls.empty())
        tag.attribute("class", cls);
    return tag;
}
// Whether markup may name the style: it is the document's (now marked used) and the style
// sheet has a rule for it.
inline bool ruledStyle(Walk &w, std::string_view name)
{
    const int index = name.empty() ? -1 : findStyle(w.c.document.styles, name);
    return index >= 0 && styleHasRule(w.c.document.styles[index], w.form);
}
// The state saved by the start of the element now ending (Outside when none was saved).
inline TextState popEnclosingState(Walk &w)
{
    if (w.enclosingStates.empty())
        return TextState::Outside;
    const TextState state = w.enclosingStates.back();
    w.enclosingStates.pop_back();
    return state;
}

// Whether a block element (div, h1) may be written here: no inline element is open
// outside the innermost paragraph, which a block closes (walk.cpp).
// Writes the held start tags first, so that it sees them open.
bool blockAllowed(Walk &w, bool closesParagraph);
// Whether the element may hold blocks (a div, a table cell, a list item).
bool holdsBlocks(std::string_view element);
// The place in the open elements of the outermost one that holds no blocks (their count
// when every one does). Writes the held start tags first.
size_t textFrom(Walk &w);

// The XML id a target's name is written as, where anchors have ids: a prefix of its kind's own
// ("bm-" for bookmarks, "rf-" for reference marks, "sq-" for sequences) and the name's
// UTF-8 bytes, letters, digits, "-" and "." as they are and every other byte as "_" and
// two upper-case hex digits. The same name always gives the same id, different names
// different ids, and the id is a valid XML name (inline.cpp).
std::string targetId(TargetKind kind, std::string_view name);

// Where the form marks changes of language: the language of the style (its index, -1 for
// none) as lang and xml:lang, when it is another than the book's (inline.cpp).
void addLanguage(const Walk &w, StartTag &tag, int styleIndex);

// Inline markup, links and bookmarks (inline.cpp).
void spanStart(Walk &w);
void spanEnd(Walk &w);
void tabElement(Walk &w);
void lineBreak(Walk &w);
void spaceRun(Walk &w);
void linkStart(Walk &w);
void linkEnd(Walk &w);
void bookmarkStart(Walk &w);
void bookmarkPoint(Walk &w);
void bookmarkEnd(Walk &w);
// Targets of cross-references (anchored where the form links cross-references) and the
// fields that name them.
void referenceMark(Walk &w);
void sequenceStart(Walk &w);
void bookmarkRefStart(Walk &w);
void referenceRefStart(Walk &w);
void sequenceRefStart(Walk &w);
void referenceEnd(Walk &w);

// Lists and tables (lists.cpp).
void listStart(Walk &w);
void listEnd(Walk &w);
void listItemStart(Walk &w);
void listItemEnd(Walk &w);
void listHeaderStart(Walk &w);
void listHeaderEnd(Walk &w);
// Numbered lists, at every start tag while a list item is pending: writes its li once the
// child named decides it (a paragraph or heading gets the number, anything else none).
void decideListItem(Walk &w, std::string_view child);
// Numbered headings, at a heading of the body outside lists: its outline number as the document
// shows it ("1.2 ", escaped; empty when the level has none), counting it. startValue: the
// heading's own number, -1 when it has none.
std::string outlineLabel(Walk &w, int level, int startValue);
// At the start of a paragraph or heading: the label of the list item it opens, if any.
void writeItemLabel(Walk &w);
void tableStart(Walk &w);
void tableColumn(Walk &w);
void headerRowsStart(Walk &w);
void headerRowsEnd(Walk &w);
void tableEnd(Walk &w);
void rowStart(Walk &w);
void rowEnd(Walk &w);
void cellStart(Walk &w);
void cellEnd(Walk &w);

// Notes (notes.cpp).
void noteStart(Walk &w);
void noteEnd(Walk &w);
void noteCitation(Walk &w);
void noteBody(Walk &w);

// Frames and pictures (frames.cpp).
void frameStart(Walk &w);
void frameEnd(Walk &w);
void imageStart(Walk &w);
void objectStart(Walk &w);
void frameTitleStart(Walk &w);
void frameDescriptionStart(Walk &w);
void textBoxStart(Walk &w);
void textBoxEnd(Walk &w);
// At a table's start where blocks only stand where allowed: a table in the text box of a
// frame inside a paragraph would stand in phrasing content, so the paragraph closes there
// and the frames and text boxes open inside it go on as divs.
void liftForTable(Walk &w);

// Captioned pictures as figures (figures.cpp), told by the frame and text box handlers.
void figureBoxStarted(Walk &w);
void figureBoxEnded(Walk &w);
void figureFrameStarted(Walk &w);
// A frame's picture (or whatever stands in its place) was written from..to; the frame is
// popped already.
void figureFrameFilled(Walk &w, size_t from, size_t to);
// The frame just popped has closed its element.
void figureFrameEnded(Walk &w);

// Drop caps and heading images (dropcaps.cpp).
// At the start of the walk when dropCapImages is set; may set parts.noDropCapStyle.
void chooseDropCapFont(Walk &w);
// At a heading start with the heading's style index (-1 when not found).
void chooseHeadingFont(Walk &w, int styleIndex);
// At a heading end when headingImages is set and headingStyleIndex is not -1:
// writes the image element that stands for the heading's text.
void writeHeadingImage(Walk &w);
// Character data in a paragraph, before anything else: may start a drop cap.
void dropCapStart(Walk &w);
// Character data in a paragraph while dropCapRemaining > 0 (escaped text); writes what it must.
void dropCapCapture(Walk &w, const std::string &escapedText);
// Whether spaces (text:s) now are letters of a drop cap drawn as a picture.
bool capturesDropCapSpaces(Walk &w);
// The paragraph of an unfinished capture ends (or its text leaves for a note): what was
// captured is written as the drop cap.
void finishDropCap(Walk &w);

} // namespace morvela
