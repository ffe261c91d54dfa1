// The body walk: one forward pass over content.xml that writes the chapter entries.
#include "walk/walk.h"

#include "walk/walk_internal.h"
#include "book/bookoptions.h"
#include "book/package.h"
#include "base/format.h"
#include "odf/stylesandchapters.h"

#include <algorithm>
#include <charconv>

namespace morvela {

std::string attribute(const Walk &w, const char *qualifiedName)
{
    const std::optional<std::string_view> value = w.reader.attribute(qualifiedName);
    return value ? std::string(*value) : std::string();
}

void skipElement(Walk &w)
{
    // Qt skips with a depth counter, so a deeply nested element costs no stack.
    w.reader.skipCurrentElement();
}

void releaseHeld(Walk &w)
{
    StartTag paragraph = std::move(w.heldParagraph);
    StartTag link = std::move(w.heldLink);
    w.heldParagraph.clear();
    w.heldLink.clear();
    openElement(w.c, std::move(paragraph));
    if (!link.empty())
        w.linkMark = outputMark(w.c);
    openElement(w.c, std::move(link));
}

bool holdsBlocks(std::string_view element)
{
    // Not th: a header cell may hold no heading.
    return element == "div" || element == "table" || element == "thead" || element == "tbody" || element == "tr"
        || element == "td" || element == "ul" || element == "ol" || element == "li" || element == "aside";
}

size_t textFrom(Walk &w)
{
    releaseHeld(w);
    const std::vector<OpenElement> &open = openElements(w.c);
    size_t from = 0;
    while (from < open.size() && holdsBlocks(open[from].name))
        ++from;
    return from;
}

bool blockAllowed(Walk &w, bool closesParagraph)
{
    const size_t from = textFrom(w);
    const std::vector<OpenElement> &open = openElements(w.c);
    if (from == open.size())
        return true;
    // What is open inside the paragraph closes with it; a table in the paragraph (in a
    // frame's text box) would close too, so then the paragraph is not the one to close.
    if (!closesParagraph || open[from].name != "p")
        return false;
    return std::none_of(open.begin() + static_cast<std::ptrdiff_t>(from), open.end(),
                        [](const OpenElement &e) { return holdsBlocks(e.name); });
}

namespace {

// The heading is drawn as a picture: its text is not written, an image stands for it.
bool headingDrawn(const Walk &w) { return drawsHeadings(w.request, w.c.parts); }

// The heading entry currentHeading begins: a chapter starts at the first entry and at
// every entry of level 0 or 1, numbered as everywhere else in the book.
// Opens the chapter file the heading of entry (-1: none) begins, in the frame the form gives it.
void openChapterOf(Walk &w, int number, const std::string &heading, int entry)
{
    const ChapterFrame frame = chapterFrame(w.request, w.form, heading, entry);
    openChapter(w.c, number, frame.head, frame.tail);
}

void startHeadingEntry(Walk &w)
{
    WalkState &c = w.c;
    const int i = c.currentHeading;
    bool opensChapter = false;
    int number = 0;
    const bool known = i >= 0 && w.headings.has(static_cast<size_t>(i));
    if (known) {
        opensChapter = w.headings.opensChapter(static_cast<size_t>(i));
        number = w.headings.chapterOf(static_cast<size_t>(i));
    } else if (c.chapterNumber == -1) {
        // The heading list does not know this entry (it disagrees with the body):
        // still give the text a chapter rather than lose it.
        opensChapter = true;
    }
    if (opensChapter && (number != c.chapterNumber || !c.sink.chapterOpen)) {
        c.chapterNumber = number;
        openChapterOf(w, number, known ? w.headings.text(static_cast<size_t>(i)) : std::string(), known ? i : -1);
    }
    c.dropCapPending = true;
    if (c.parts.dropCapTexts.size() < static_cast<size_t>(i) + 1)
        c.parts.dropCapTexts.resize(static_cast<size_t>(i) + 1);
    c.parts.dropCapTexts[static_cast<size_t>(i)].clear();
}

// h1 to h6.
std::string headingElement(int level) { return std::string("h") + static_cast<char>('0' + level); }

// The h level a heading is written at, from its outline level; 0 for none (a heading of the
// list without text). entry: the heading is an entry of the heading list.
int writtenHeadingLevel(Walk &w, int outlineLevel, bool entry)
{
    // An entry the list does not know (it disagrees with the body) is taken to have text.
    const size_t i = static_cast<size_t>(w.c.currentHeading);
    const bool named = entry && (!w.headings.has(i) || w.headings.text(i).find_first_not_of(' ') != std::string::npos);
    if (entry && !named && w.form.dropsEmptyHeadings())
        return 0;
    if (!w.form.headingLevelsWithoutGaps() || w.c.captureOn)
        return std::min(outlineLevel, 6);
    // A heading in place (a table, a text box) goes under the entries before it, and
    // nothing nests under it.
    const int depth = named ? w.headingNesting.add(outlineLevel) : w.headingNesting.under(outlineLevel);
    return std::min(depth + 1, 6);
}

void headingStart(Walk &w)
{
    WalkState &c = w.c;
    // A heading in a table cell or a text box cannot split the chapter around it: it is
    // written where it stands, as no entry of the heading list.
    const bool inPlace = !c.captureOn && (w.tableDepth > 0 || w.textBoxDepth > 0);
    if (!c.captureOn && !inPlace) {
        ++c.currentHeading;
        startHeadingEntry(w);
    }
    w.enclosingStates.push_back(c.textState);
    const std::string name = attribute(w, "text:style-name");
    StartTag tag;
    Walk::OpenHeading heading;
    const int index = name.empty() ? -1 : findStyle(c.document.styles, name);
    if (inPlace && w.form.blocksOnlyWhereAllowed() && !blockAllowed(w, false)) {
        // Inside a paragraph or a span no heading element may stand: its text keeps its class.
        heading.asSpan = true;
        tag = classed("span", name);
    } else if (w.form.headingsByOutlineLevel()) {
        // The element says the outline level (XHTML stops at h6); every entry of the
        // heading list has its id, which the contents page and the navigation name.
        heading.level =
            writtenHeadingLevel(w, headingOutlineLevel(attribute(w, "text:outline-level")), !inPlace && !c.captureOn);
        heading.asSpan = heading.level == 0;
        tag = StartTag(heading.asSpan ? std::string("span") : headingElement(heading.level));
        if (!inPlace && !c.captureOn)
            tag.attribute("id", formatted("c%d", c.currentHeading));
        // The first heading style's rule is written for h1 itself.
        if (!name.empty() && name != "Heading_20_1")
            tag.attribute("class", name);
    } else {
        // The first heading style is h1, every other one h2 with its class.
        if (!name.empty() && name != "Heading_20_1")
            heading.level = 2;
        tag = StartTag(headingElement(heading.level));
        if (!name.empty() && !inPlace)
            tag.attribute("id", formatted("c%d", c.currentHeading));
        if (heading.level == 2)
            tag.attribute("class", name);
    }
    addLanguage(w, tag, index);
    chooseHeadingFont(w, index);
    // Only an entry of the heading list has a picture of its text.
    heading.drawn = headingDrawn(w) && !inPlace;
    // The outline number the document shows ("1.2 ").
    std::string label;
    if (w.form.numbersHeadings() && !c.captureOn && !w.inListItem && !heading.drawn
        && attribute(w, "text:is-list-header") != "true") {
        const std::string value = attribute(w, "text:start-value");
        int start = -1;
        if (attribute(w, "text:restart-numbering") != "true"
            || std::from_chars(value.data(), value.data() + value.size(), start).ec != std::errc() || start < 0)
            start = -1;
        label = outlineLabel(w, headingOutlineLevel(attribute(w, "text:outline-level")), start);
    }
    w.openHeadings.push_back(heading);
    openElement(w, std::move(tag));
    writeText(w, label);
    writeItemLabel(w);
    c.textState = TextState::Heading;
}

void headingEnd(Walk &w)
{
    WalkState &c = w.c;
    Walk::OpenHeading heading;
    if (!w.openHeadings.empty()) {
        heading = w.openHeadings.back();
        w.openHeadings.pop_back();
    }
    if (heading.drawn)
        writeHeadingImage(w);
    if (heading.asSpan) {
        closeElement(w, "span");
    } else {
        closeElement(w, headingElement(heading.level));
        writeText(w, "\n");
    }
    w.nestedParagraphEnded = false;
    // 0 for a heading of the body; a heading in a text box returns to its paragraph.
    c.textState = popEnclosingState(w);
}

// A frame's wrap that ends with its paragraph: the float is cleared after it.
void clearFloats(Walk &w)
{
    if (w.clearAfterParagraph)
        emptyElement(w, StartTag("div").attribute("style", "clear:both"), EmptyEnd::Tight);
    w.clearAfterParagraph = false;
}

bool paragraphAsSpan(const Walk &w) { return w.inListItem && w.form.listParagraphAsSpan(w.c.captureOn); }

void paragraphStart(Walk &w)
{
    WalkState &c = w.c;
    if (c.textState != TextState::Outside && (!c.captureOn || w.noteDepth > 1)) {
        // A paragraph inside a paragraph or heading (a text box), or of a note folded
        // into its outer note: its text joins the enclosing element.
        w.enclosingStates.push_back(c.textState);
        c.textState = TextState::NestedParagraph;
        // Paragraphs of a text box or a caption are not run together.
        if (w.nestedParagraphEnded)
            emptyElement(w, StartTag("br"));
        w.nestedParagraphEnded = false;
        // Its text keeps its own style (a caption's italics), not the enclosing paragraph's.
        Walk::NestedParagraph nested;
        nested.style = attribute(w, "text:style-name");
        nested.spanOpen = nested.style != "Text_20_body" && ruledStyle(w, nested.style);
        if (nested.spanOpen) {
            releaseHeld(w);
            w.heldParagraph = classed("span", nested.style);
        }
        w.nestedParagraphs.push_back(std::move(nested));
        writeItemLabel(w);
        return;
    }
    w.nestedParagraphEnded = false;
    if (c.currentHeading == -1 && !c.captureOn) {
        c.currentHeading = 0;
        startHeadingEntry(w);
    }
    const std::string name = attribute(w, "text:style-name");
    if (!name.empty())
        c.paragraphStyle = findStyle(c.document.styles, name);
    const bool spanForm = paragraphAsSpan(w);
    w.heldParagraph = classed(spanForm ? "span" : "p", name == "Text_20_body" ? std::string_view() : name);
    if (!name.empty())
        addLanguage(w, w.heldParagraph, c.paragraphStyle);
    writeItemLabel(w);
    c.textState = TextState::Paragraph;
    c.paragraphHasText = false;
}

void paragraphEnd(Walk &w)
{
    WalkState &c = w.c;
    if (c.textState == TextState::NestedParagraph) {
        if (!w.nestedParagraphs.empty()) {
            if (w.nestedParagraphs.back().spanOpen) {
                // An empty paragraph leaves no span.
                if (!w.heldParagraph.empty())
                    w.heldParagraph.clear();
                else
                    closeElement(w, "span");
            }
            w.nestedParagraphs.pop_back();
        }
        c.textState = popEnclosingState(w);
        // A note inside a note joins the outer note's paragraph.
        w.nestedParagraphEnded = w.noteDepth <= 1;
        return;
    }
    finishDropCap(w);
    if (!c.captureOn)
        c.textState = TextState::Outside;
    const char *element = paragraphAsSpan(w) ? "span" : "p";
    // The rest of a paragraph after a picture's block, when nothing follows the picture,
    // is no paragraph of its own.
    if (w.reopenedParagraph && !w.heldParagraph.empty()) {
        w.heldParagraph.clear();
        w.reopenedParagraph = false;
        writeText(w, "\n");
        clearFloats(w);
        return;
    }
    w.reopenedParagraph = false;
    if (!c.paragraphHasText)
        writeText(w, w.form.noBreakSpace());
    closeElement(w, element);
    writeText(w, "\n");
    clearFloats(w);
}

void characterData(Walk &w)
{
    WalkState &c = w.c;
    const std::string text = xmlEscape(w.reader.text());
    // Text of a paragraph after the paragraphs of a shape inside it starts on a line of its own.
    if (w.nestedParagraphEnded && (c.textState == TextState::Paragraph || c.textState == TextState::NestedParagraph)) {
        emptyElement(w, StartTag("br"));
        w.nestedParagraphEnded = false;
    }
    switch (c.textState) {
    case TextState::Heading:
        if (w.openHeadings.empty() ? !headingDrawn(w) : !w.openHeadings.back().drawn)
            writeText(w, text);
        break;
    case TextState::Paragraph:
        dropCapStart(w);
        if (!text.empty())
            c.paragraphHasText = true;
        if (c.dropCapRemaining > 0)
            dropCapCapture(w, text);
        else
            writeText(w, text);
        break;
    default:
        writeText(w, text);
        break;
    }
}

// A paragraph hidden by its field (LibreOffice shows it only while the condition is false;
// is-hidden is its last result): before anything of it is written, it leaves nothing,
// else the rest of it is left out.
// Reads past the current element and the rest of the paragraph holding it (also out of
// the spans and links around the element), writing none of it; a link start not yet
// written goes with it.
void skipRestOfParagraph(Walk &w)
{
    TokenReader &r = w.reader;
    r.skipCurrentElement();
    for (int depth = 0; !r.atEnd();) {
        const XmlToken token = r.readNext();
        if (token == XmlToken::StartElement) {
            ++depth;
        } else if (token == XmlToken::EndElement) {
            if (depth > 0)
                --depth;
            else if (r.qualifiedName() == "text:p" || r.qualifiedName() == "text:h")
                break;
        }
    }
    w.heldLink.clear();
    w.anchorOpen = false;
}

void hiddenParagraph(Walk &w)
{
    WalkState &c = w.c;
    if (attribute(w, "text:is-hidden") != "true" || c.textState != TextState::Paragraph)
        return;
    skipRestOfParagraph(w);
    if (w.heldParagraph.empty()) {
        paragraphEnd(w);
        return;
    }
    w.heldParagraph.clear();
    c.dropCapRemaining = 0;
    if (!c.captureOn)
        c.textState = TextState::Outside;
}

// An index entry's page number follows its tab, and a reflowing book has no pages, so the
// entry may end there.
void tab(Walk &w)
{
    if (w.form.endsIndexEntriesAtTab() && w.indexDepth > 0 && w.c.textState == TextState::Paragraph) {
        skipRestOfParagraph(w);
        paragraphEnd(w);
        return;
    }
    tabElement(w);
}

void indexStart(Walk &w) { ++w.indexDepth; }
void indexEnd(Walk &w) { w.indexDepth = std::max(0, w.indexDepth - 1); }

// The number LibreOffice keeps with a heading: where the walk writes the outline number
// itself, the kept copy would show it twice.
void cachedNumber(Walk &w)
{
    if (w.form.numbersHeadings() && w.c.textState == TextState::Heading)
        skipElement(w);
}

// A section the document hides is not part of the book (the heading list leaves it out too).
// A section's background may be drawn as a div of its class.
void sectionStart(Walk &w)
{
    if (attribute(w, "text:display") == "none") {
        skipElement(w);
        return;
    }
    bool opened = false;
    if (w.form.drawsSectionBackgrounds() && w.c.textState == TextState::Outside) {
        const std::string name = attribute(w, "text:style-name");
        const int index = name.empty() ? -1 : findStyle(w.c.document.styles, name);
        if (index >= 0 && !w.c.document.styles[index].extendedCss.empty() && blockAllowed(w, false)) {
            openElement(w, classed("div", name));
            opened = true;
        }
    }
    w.openSections.push_back(opened);
}

void sectionEnd(Walk &w)
{
    if (w.openSections.empty())
        return;
    if (w.openSections.back())
        closeElement(w, "div");
    w.openSections.pop_back();
}

// Reads the children of the current element to its end: read() takes the first child
// named name (and must read it to its end), every other child is skipped.
template <class Read>
void readFirstChild(TokenReader &r, std::string_view name, Read read)
{
    bool seen = false;
    while (r.readNextStartElement()) {
        if (seen || r.qualifiedName() != name) {
            r.skipCurrentElement();
            continue;
        }
        seen = true;
        read();
    }
}

// The document's own table of contents: only its title is kept; the book gets its
// own contents page.
void tableOfContents(Walk &w)
{
    WalkState &c = w.c;
    TokenReader &r = w.reader;
    c.parts.tocPosition = c.currentHeading + 1;
    readFirstChild(r, "text:index-body", [&] {
        readFirstChild(r, "text:index-title", [&] { c.parts.tocTitle = r.readElementTextWithChildren(); });
    });
}

using Handler = void (*)(Walk &);
struct Dispatch {
    const char *name;
    Handler start;
    Handler end;
};

// Tried in this order; the first match handles the element.
const Dispatch kDispatch[] = {
    {"text:h", headingStart, headingEnd},
    {"text:p", paragraphStart, paragraphEnd},
    {"text:span", spanStart, spanEnd},
    {"draw:frame", frameStart, frameEnd},
    {"draw:image", imageStart, nullptr},
    {"text:a", linkStart, linkEnd},
    {"draw:a", linkStart, linkEnd},
    {"text:bookmark-start", bookmarkStart, nullptr},
    {"text:bookmark", bookmarkPoint, nullptr},
    {"text:bookmark-end", bookmarkEnd, nullptr},
    {"text:list", listStart, listEnd},
    {"text:list-item", listItemStart, listItemEnd},
    {"text:list-header", listHeaderStart, listHeaderEnd},
    {"table:table", tableStart, tableEnd},
    {"table:table-row", rowStart, rowEnd},
    {"table:table-cell", cellStart, cellEnd},
    // What a spanning cell covers: its place is taken by the spanning cell.
    {"table:covered-table-cell", skipElement, nullptr},
    {"text:tab", tab, nullptr},
    {"text:line-break", lineBreak, nullptr},
    // A picture's title and description are its tooltip, not text of the book; they
    // stand in only for a picture the book goes without.
    {"svg:title", frameTitleStart, nullptr},
    {"svg:desc", frameDescriptionStart, nullptr},
    {"draw:text-box", textBoxStart, textBoxEnd},
    {"text:table-of-content", tableOfContents, nullptr},
    {"text:s", spaceRun, nullptr},
    {"text:note-citation", noteCitation, nullptr},
    {"text:note-body", noteBody, nullptr},
    {"text:hidden-paragraph", hiddenParagraph, nullptr},
    {"text:section", sectionStart, sectionEnd},
    {"text:number", cachedNumber, nullptr},
    {"text:alphabetical-index", indexStart, indexEnd},
    {"text:illustration-index", indexStart, indexEnd},
    {"text:table-index", indexStart, indexEnd},
    {"text:object-index", indexStart, indexEnd},
    {"text:user-index", indexStart, indexEnd},
    {"table:table-column", tableColumn, nullptr},
    {"table:table-header-rows", headerRowsStart, headerRowsEnd},
    {"draw:object", objectStart, nullptr},
    {"draw:object-ole", objectStart, nullptr},
    {"text:note", noteStart, noteEnd},
    // Comments and the deleted text of tracked changes are the author's, not the book's.
    {"office:annotation", skipElement, nullptr},
    {"office:annotation-end", skipElement, nullptr},
    {"text:tracked-changes", skipElement, nullptr},
    // Cross-references and their targets, rare: last, as the table is searched in order.
    {"text:reference-mark", referenceMark, nullptr},
    {"text:reference-mark-start", referenceMark, nullptr},
    {"text:sequence", sequenceStart, nullptr},
    {"text:bookmark-ref", bookmarkRefStart, referenceEnd},
    {"text:reference-ref", referenceRefStart, referenceEnd},
    {"text:sequence-ref", sequenceRefStart, referenceEnd},
};

const Dispatch *findHandler(std::string_view name)
{
    for (const Dispatch &d : kDispatch) {
        if (name == d.name)
            return &d;
    }
    return nullptr;
}

} // namespace

void convertContent(WalkState &context, const BookOptions &request, const OutputForm &form,
                    const CompleteHeadings &headingList, const std::string &text)
{
    SharedHeadings headings;
    SharedHeadings::fill(headings, headingList);
    TokenReader reader(text, false);
    convertContent(context, request, form, reader, headings);
}

void convertContent(WalkState &context, const BookOptions &request, const OutputForm &form, TokenReader &reader,
                    SharedHeadings &headings)
{
    WalkState &c = context;
    c.textState = TextState::Outside;
    c.currentHeading = -1;
    c.chapterNumber = -1;

    Walk w(c, request, form, reader, headings);
    if (request.dropCapImages)
        chooseDropCapFont(w);

    while (!reader.atEnd() && !c.sink.budget.exceeded) {
        const XmlToken token = reader.readNext();
        if (token == XmlToken::StartElement) {
            if (w.pendingItem != Walk::PendingItem::None)
                decideListItem(w, reader.qualifiedName());
            const Dispatch *d = findHandler(reader.qualifiedName());
            if (d && d->start)
                d->start(w);
        } else if (token == XmlToken::EndElement) {
            const Dispatch *d = findHandler(reader.qualifiedName());
            if (d && d->end)
                d->end(w);
        } else if (token == XmlToken::Characters && c.textState != TextState::Outside) {
            characterData(w);
        }
    }

    if (c.sink.budget.exceeded) {
        c.parts.contentTruncated = true;
        c.parts.contentError = formatted("it would make more than %llu MiB of text",
                                         static_cast<unsigned long long>(c.sink.budget.written >> 20));
    } else if (reader.hasError()) {
        // The book keeps what came before the error; the caller says it is incomplete.
        c.parts.contentTruncated = true;
        c.parts.contentError = formatted("line %lld column %lld: %s", static_cast<long long>(reader.lineNumber()),
                                         static_cast<long long>(reader.columnNumber()), reader.errorString().c_str());
    }
    releaseHeld(w);
    if (c.captureOn) {
        // A note cut off by the error: its markup so far still closes.
        closeCaptured(c);
        c.captureOn = false;
        c.captureEndnote = false;
    }
    // An empty body may still need one empty chapter for the spine to name (its body holds
    // one empty paragraph: XHTML 1.1 wants a block there).
    if (form.writesEmptyChapter() && c.chapterNumber == -1 && !c.sink.chapterOpen) {
        c.chapterNumber = 0;
        openChapterOf(w, 0, std::string(), -1);
        openElement(c, StartTag("p"));
        writeText(c, form.noBreakSpace());
        closeElement(c, "p");
        writeText(c, "\n");
    }
    closeChapter(c);
    c.parts.noteCount = c.noteNumber - 1;
}

} // namespace morvela
