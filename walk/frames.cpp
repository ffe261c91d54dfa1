// Frames and pictures: the frame's span or block, the img element of its picture,
// and text boxes.
#include "walk/walk_internal.h"
#include "base/format.h"
#include "book/formula.h"
#include "book/imagedata.h"
#include "book/pictures.h"
#include "zip/zipio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace morvela {

namespace {

const StyleRecord *frameRecord(const Walk &w)
{
    if (w.frameStyle < 0 || w.frameStyle >= w.c.document.styleCount())
        return nullptr;
    return &w.c.document.styles[w.frameStyle];
}

bool inlineFrame(const Walk &w)
{
    const StyleRecord *r = frameRecord(w);
    return w.anchorOpen || w.bookmarkOpen || !r || r->value(asChar) == 1;
}

bool inParagraph(const WalkState &c)
{
    return c.textState == TextState::Paragraph || c.textState == TextState::NestedParagraph;
}

// svg:width in pixels at 120 per inch: the number before the two-letter unit, which
// is mm, cm, pc, pt or else inches. Read without the C locale, whatever the user's is.
int widthInPixels(const std::string &value)
{
    if (value.size() < 2)
        return 0;
    std::string_view digits(value.data(), value.size() - 2);
    const std::string_view unit(value.data() + value.size() - 2, 2);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double number = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc())
        return 0;
    if (unit == "mm")
        number /= 25.4;
    else if (unit == "cm")
        number /= 2.54;
    else if (unit == "pc")
        number /= 6;
    else if (unit == "pt")
        number /= 72;
    const double pixels = std::trunc(number * 120);
    // A negative width is no width; a huge one is kept within range.
    if (!(pixels > 0))
        return 0;
    return pixels >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(pixels);
}

// What the walk learns of a picture member, once per name: whether the book can hold it
// (the driver asks the same) and, where the markup carries it, its size.
const PictureFacts &pictureFacts(Walk &w, const std::string &path)
{
    auto known = w.pictures.find(path);
    if (known != w.pictures.end())
        return known->second;
    PictureFacts facts;
    // Without the archive (a walk on its own) nothing can be said against the picture.
    if (w.c.odtReader) {
        const Member member = w.c.odtReader->read(path);
        facts.kept = pictureProblem(member) == PictureProblem::None;
        const char *subtype = facts.kept ? mediaSubtypeOfBytes(member.data) : nullptr;
        facts.showable = subtype != nullptr;
        facts.subtype = subtype ? subtype : "";
        // Sized by the extension the entry is named by, as the driver rasterises by it.
        if (facts.kept && w.form.imagesCarrySize()) {
            if (const auto s = pictureSize(w.form.pictureName(path).ext, member.data))
                facts.size = std::make_pair(s->width, s->height);
        }
    }
    return w.pictures.emplace(path, facts).first->second;
}

// The picture's alignment from the frame style's vertical position. This is the one place
// the swap happens: a frame at the top is aligned "bottom" and one at the bottom "texttop",
// the names Kindle readers take for those places, by attribute or by the style sheet's class.
void addPictureAlignment(const Walk &w, StartTag &tag)
{
    const StyleRecord *r = frameRecord(w);
    const OutputForm::PictureAlignment alignment = w.form.pictureAlignment();
    if (alignment == OutputForm::PictureAlignment::None || !r || !r->has(verticalPos))
        return;
    const char *place = nullptr;
    switch (r->value(verticalPos)) {
    case VerticalPos::Top:
        place = "bottom";
        break;
    case VerticalPos::Middle:
        place = "middle";
        break;
    case VerticalPos::Bottom:
        place = "texttop";
        break;
    default:
        return;
    }
    if (alignment == OutputForm::PictureAlignment::Class)
        tag.attribute("class", std::string("align-") + place);
    else
        tag.attribute("align", place);
}

// The alt text of a frame's picture: the frame's title, which says what the picture is,
// else its description; empty where the form writes none.
std::string pictureAlt(const Walk &w, const Walk::OpenFrame &frame)
{
    if (!w.form.writesPictureAltText())
        return std::string();
    return !frame.title.empty() ? frame.title : frame.description;
}

// The picture the text shows, counted for the accessibility metadata; one without alt
// text is kept by its place for a warning, and names no link it stands in.
void countPicture(Walk &w, const std::string &alt)
{
    BookParts &parts = w.c.parts;
    ++parts.pictureCount;
    if (alt.find_first_not_of(" \t\n") != std::string::npos) {
        w.linkHasText = true;
        if (!w.cellNames.empty())
            w.cellNames.back().named = true;
        return;
    }
    ++parts.picturesWithoutAlt;
    if (parts.picturesWithoutAltNumbers.size() < BookParts::kPicturesWithoutAltNamed)
        parts.picturesWithoutAltNumbers.push_back(parts.pictureCount);
}

// A length as a decimal with one place, from integer tenths (printf's %f would follow the
// user's locale).
std::string tenths(double value, const char *unit)
{
    const long long t = std::llround(std::min(value, 1e9) * 10);
    return formatted("%lld.%lld%s", t / 10, t % 10, unit);
}

// The style (its value) a sized frame gets, so its picture shows as wide as the author
// made it: that width as a share of what holds the frame (the enclosing frame, else the
// page's text width), or in em (12 pt) when the styles give no page.
std::string frameWidthStyle(const Walk &w, double inches, bool inlineBox)
{
    double base = w.c.document.styles.textWidth();
    for (auto it = w.openFrames.rbegin(); it != w.openFrames.rend(); ++it) {
        if (it->width > 0) {
            base = it->width;
            break;
        }
    }
    const std::string width = base > 0 ? tenths(std::min(100.0, inches / base * 100), "%") : tenths(inches * 6, "em");
    // An inline box takes a width only as an inline block.
    return formatted("%swidth:%s", inlineBox ? "display:inline-block;" : "", width.c_str());
}

// The picture of a sized frame fills the frame's width; its height follows its own
// proportions (a height attribute would otherwise hold it).
constexpr char kFillFrame[] = "width:100%;height:auto";

void writePicture(Walk &w, int number, const std::string &path, const Walk::OpenFrame &frame)
{
    const PictureName name = w.form.pictureName(path);
    const std::string src =
        formatted("../images/image%d.", number) + w.form.storedPictureExtension(path, pictureFacts(w, path).subtype);
    const std::string alt = pictureAlt(w, frame);
    countPicture(w, alt);
    // Only a frame that sizes its picture has a width (frameStart).
    const bool sized = frame.width > 0;
    StartTag img("img");
    if (!w.form.imagesCarrySize()) {
        if (sized) {
            img.attribute("src", src).attribute("alt", alt).attribute("style", kFillFrame);
        } else if (name.ext == "svg" && w.lastSvgWidth != 0) {
            img.attribute("width", w.lastSvgWidth)
                .attribute("src", formatted("../images/image%d.svg", number))
                .attribute("alt", alt);
        } else {
            img.attribute("src", src).attribute("alt", alt);
        }
        emptyElement(w, img);
        return;
    }
    // A size that could not be read is left to the reader rather than guessed.
    if (const auto &size = pictureFacts(w, path).size)
        img.attribute("width", size->first).attribute("height", size->second);
    img.attribute("src", src).attribute("alt", alt);
    addPictureAlignment(w, img);
    if (sized)
        img.attribute("style", kFillFrame);
    emptyElement(w, img);
}

// For a picture the book goes without (its number stays taken): the frame's title,
// description or name as plain text. An object's name is the document's own ("Object1"),
// not words for the reader.
void writeStandIn(Walk &w, const Walk::OpenFrame &frame)
{
    const std::string &text = !frame.title.empty() ? frame.title
        : !frame.description.empty()               ? frame.description
        : frame.object                             ? std::string()
                                                   : frame.name;
    writeText(w, xmlEscape(text));
}

// The text of the open frame's svg:title or svg:desc; elsewhere the element is skipped.
void keepFrameText(Walk &w, std::string Walk::OpenFrame::*field)
{
    if (w.openFrames.empty())
        skipElement(w);
    else
        w.openFrames.back().*field = w.reader.readElementTextWithChildren();
}

} // namespace

void frameStart(Walk &w)
{
    WalkState &c = w.c;
    Walk::OpenFrame frame;
    frame.outerStyle = w.frameStyle;
    frame.name = attribute(w, "draw:name");
    std::string name = attribute(w, "text:style-name");
    if (name.empty())
        name = attribute(w, "draw:style-name");
    if (name.empty()) {
        w.frameStyle = -1;
    } else {
        // A frame inside a frame has its own style; the outer one's returns at its end.
        w.frameStyle = findStyle(c.document.styles, name);
        if (w.frameStyle >= 0) {
            setStyleProperty(c.document.styles, w.frameStyle, asChar,
                             attribute(w, "text:anchor-type") == "as-char" ? 1 : 0);
            const StyleRecord &r = c.document.styles[w.frameStyle];
            if (r.has(wrappedParagraphs) && r.value(wrappedParagraphs) >= 1)
                w.clearAfterParagraph = true;
        }
    }
    const std::string width = attribute(w, "svg:width");
    if (!width.empty()) {
        w.lastSvgWidth = widthInPixels(width);
        if (w.form.sizesPicturesByFrame())
            frame.width = std::max(0.0, lengthToInches(width.c_str()));
    }

    const StyleRecord *r = frameRecord(w);
    frame.block = !inlineFrame(w);
    // A block closes the span of the nested paragraph it stands in (a span holds no div);
    // the paragraph reopened after it has that paragraph's class.
    bool closeSpan = false;
    if (frame.block && c.textState == TextState::NestedParagraph && !w.nestedParagraphs.empty()
        && w.nestedParagraphs.back().spanOpen) {
        w.nestedParagraphs.back().spanOpen = false;
        if (!w.heldParagraph.empty())
            w.heldParagraph.clear();
        else
            closeSpan = true;
    }
    // A frame stays inline where a div may not stand (a heading, a span, an inline frame or
    // text box).
    if (frame.block && w.form.blocksOnlyWhereAllowed() && !blockAllowed(w, inParagraph(c)))
        frame.block = false;
    const std::string sizeStyle = frame.width > 0 ? frameWidthStyle(w, frame.width, !frame.block) : "";
    StartTag tag(frame.block ? "div" : "span");
    if (r)
        tag.attribute("class", r->name);
    if (!sizeStyle.empty())
        tag.attribute("style", sizeStyle);
    if (frame.block) {
        if (closeSpan)
            closeElement(w, "span");
        // A block closes the paragraph around it (a heading or the body has none to close).
        if (inParagraph(c))
            closeElement(w, "p");
    }
    openElement(w, std::move(tag));
    if (!frame.block && w.form.blocksOnlyWhereAllowed()) {
        frame.element = openElements(c).size() - 1;
        frame.asBlock = StartTag("div");
        if (r)
            frame.asBlock.attribute("class", r->name);
        if (frame.width > 0)
            frame.asBlock.attribute("style", frameWidthStyle(w, frame.width, false));
    }
    w.openFrames.push_back(std::move(frame));
    w.pendingPicture.reset();
    if (w.figure)
        figureFrameStarted(w);
}

void frameTitleStart(Walk &w) { keepFrameText(w, &Walk::OpenFrame::title); }
void frameDescriptionStart(Walk &w) { keepFrameText(w, &Walk::OpenFrame::description); }

void imageStart(Walk &w)
{
    // A picture outside any frame, paragraph or heading is not part of the book; a frame
    // anchored to the page stands where it is, before the next paragraph.
    if (w.c.textState == TextState::Outside && w.openFrames.empty())
        return;
    std::string href = memberName(attribute(w, "xlink:href"));
    if (!href.empty())
        w.pendingPicture = std::move(href);
}

void objectStart(Walk &w)
{
    if (w.openFrames.empty())
        return;
    Walk::OpenFrame &frame = w.openFrames.back();
    frame.object = true;
    std::string folder = memberName(attribute(w, "xlink:href"));
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || !w.c.odtReader)
        return;
    const Member member = w.c.odtReader->read(folder + "/content.xml");
    if (member.status != MemberStatus::Ok)
        return;
    frame.formula =
        w.form.writesMathMl() ? formulaMathMl(member.data, frame.block, &frame.formulaAlt) : formulaMarkup(member.data);
}

namespace {

// The formula's alternative text (escaped) for the cell it stands in.
void noteCellFormula(Walk &w, const std::string &alt)
{
    if (w.cellNames.empty() || alt.empty())
        return;
    std::string &formulas = w.cellNames.back().formulas;
    // A header's name stays a name, not a page of formulas.
    if (formulas.size() > 1024)
        return;
    if (!formulas.empty())
        formulas += ' ';
    formulas += alt;
}

// Where MathML was written, for the package to say so of that file.
void noteMathMl(WalkState &c)
{
    if (c.captureOn) {
        c.parts.notesHaveMath = true;
        return;
    }
    // Output before the first chapter lands in chapter 0. Chapters open in order, so the
    // list stays ascending by looking at its last number only.
    const int chapter = std::max(c.chapterNumber, 0);
    std::vector<int> &chapters = c.parts.mathChapters;
    if (chapters.empty() || chapters.back() < chapter)
        chapters.push_back(chapter);
}

} // namespace

void frameEnd(Walk &w)
{
    WalkState &c = w.c;
    // What this frame's start opened; an inner frame's end leaves the outer one's style
    // in force, so the outer end closes its own block.
    Walk::OpenFrame frame;
    if (!w.openFrames.empty()) {
        frame = std::move(w.openFrames.back());
        w.openFrames.pop_back();
    } else {
        frame.block = !inlineFrame(w);
    }
    const size_t filledFrom = currentOutput(c).size();
    if (frame.formula) {
        // The formula's text stands for it; its replacement picture is not stored.
        writeMarkup(w, *frame.formula);
        if (w.form.writesMathMl()) {
            noteMathMl(c);
            noteCellFormula(w, frame.formulaAlt);
        }
    } else if (w.pendingPicture && frame.object && pictureFacts(w, *w.pendingPicture).kept
               && !pictureFacts(w, *w.pendingPicture).showable) {
        // An object's picture in a form no reader shows (a metafile) is not stored.
        c.parts.unshowablePictures.push_back(*w.pendingPicture);
        writeStandIn(w, frame);
    } else if (w.pendingPicture) {
        const int number = c.document.pictureCount();
        c.document.pictureHrefs.push_back(*w.pendingPicture);
        if (pictureFacts(w, c.document.pictureHrefs.back()).kept)
            writePicture(w, number, c.document.pictureHrefs.back(), frame);
        else
            writeStandIn(w, frame);
    }
    if (w.figure)
        figureFrameFilled(w, filledFrom, currentOutput(c).size());
    if (!frame.block) {
        closeElement(w, "span");
        if (w.figure)
            figureFrameEnded(w);
    } else {
        closeElement(w, "div");
        if (w.figure)
            figureFrameEnded(w);
        // Reopen the paragraph the block closed, with its class (also "Text_20_body").
        if (c.textState == TextState::NestedParagraph && !w.nestedParagraphs.empty()) {
            openElement(w, classed("p", w.nestedParagraphs.back().style));
        } else if (inParagraph(c)) {
            StartTag reopened("p");
            if (c.paragraphStyle >= 0 && c.paragraphStyle < c.document.styleCount())
                reopened.attribute("class", c.document.styles[c.paragraphStyle].name);
            if (w.form.reopensParagraphForTextOnly() && c.textState == TextState::Paragraph) {
                w.heldParagraph = std::move(reopened);
                w.reopenedParagraph = true;
            } else {
                openElement(w, std::move(reopened));
            }
        }
    }
    w.pendingPicture.reset();
    w.frameStyle = frame.outerStyle;
}

// The rules above and below a text box as the borders of a span, which may stand in a
// paragraph where an hr may not.
// In a block frame the box is a div, so that what the box holds may be blocks too.
constexpr char kRuledBoxStyle[] = "display:block;border-top:1px solid;border-bottom:1px solid;";

void textBoxStart(Walk &w)
{
    ++w.textBoxDepth;
    w.nestedParagraphEnded = false;
    const bool block = !w.openFrames.empty() && w.openFrames.back().block;
    if (w.form.rulesTextBoxesWithBorders()) {
        openElement(w, StartTag(block ? "div" : "span").attribute("style", kRuledBoxStyle));
        w.textBoxes.push_back({block, openElements(w.c).size() - 1});
        figureBoxStarted(w);
    } else {
        emptyElement(w, StartTag("hr"), EmptyEnd::Tight);
    }
    // The style sheet gives a frame holding a text box a width.
    if (w.frameStyle != -1)
        setStyleProperty(w.c.document.styles, w.frameStyle, textBox, 1);
}

void textBoxEnd(Walk &w)
{
    if (w.textBoxDepth > 0)
        --w.textBoxDepth;
    w.nestedParagraphEnded = false;
    if (w.form.rulesTextBoxesWithBorders()) {
        const bool block = !w.textBoxes.empty() && w.textBoxes.back().block;
        if (!w.textBoxes.empty())
            w.textBoxes.pop_back();
        closeElement(w, block ? "div" : "span");
        if (w.figure)
            figureBoxEnded(w);
    } else {
        emptyElement(w, StartTag("hr"), EmptyEnd::Tight);
    }
}

void liftForTable(Walk &w)
{
    WalkState &c = w.c;
    if (!inParagraph(c))
        return;
    const size_t from = textFrom(w);
    const std::vector<OpenElement> &open = openElements(c);
    if (from == open.size())
        return;
    // Only a paragraph's own markup is open in the way; in a heading the table stays as it is.
    for (size_t i = from; i < open.size(); ++i) {
        const std::string &name = open[i].name;
        if (name != "p" && name != "span" && name != "a")
            return;
    }
    // The frames and boxes closed here, outermost first, and the divs they go on as.
    struct Lifted {
        size_t element;
        size_t *place;
        StartTag tag;
    };
    std::vector<Lifted> lifted;
    for (Walk::OpenFrame &frame : w.openFrames) {
        if (!frame.block && !frame.asBlock.empty() && frame.element >= from) {
            frame.block = true;
            lifted.push_back({frame.element, &frame.element, frame.asBlock});
        }
    }
    for (Walk::OpenTextBox &box : w.textBoxes) {
        if (!box.block && box.element >= from) {
            box.block = true;
            lifted.push_back({box.element, &box.element, StartTag("div").attribute("style", kRuledBoxStyle)});
        }
    }
    if (lifted.empty())
        return;
    std::sort(lifted.begin(), lifted.end(), [](const Lifted &a, const Lifted &b) { return a.element < b.element; });
    // What holds nothing yet (the paragraph, the frames' spans) leaves nothing.
    takeBackOpened(c, from);
    while (openElements(c).size() > from) {
        const std::string name = openElements(c).back().name;
        closeElement(c, name);
    }
    // The spans of the nested paragraphs closed too; each frame's end reopens its paragraph.
    for (Walk::NestedParagraph &nested : w.nestedParagraphs)
        nested.spanOpen = false;
    for (Lifted &l : lifted) {
        openElement(c, std::move(l.tag));
        *l.place = openElements(c).size() - 1;
    }
}

} // namespace morvela
