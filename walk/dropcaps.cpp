// Drop caps and heading images: the fonts they are drawn with, the heading image
// element, and the capture of a drop cap's first characters.
#include "walk/walk_internal.h"
#include "book/bookfiles.h"
#include "base/format.h"
#include "book/textimage.h"

#include <algorithm>

namespace morvela {

namespace {

bool slotIs(const StyleRecord &r, StyleProperty p, int value) { return r.has(p) && r.value(p) == value; }

// No real heading or drop cap comes near this; a hostile size must not ask for
// pictures of gigabytes.
constexpr int kMaxPointSize = 500;

void setUp(QFont &font, const StyleRecord &r, long long pointSize)
{
    font = QFont();
    if (r.fontName)
        font.setFamily(QString::fromUtf8(r.fontName->data(), static_cast<qsizetype>(r.fontName->size())));
    // A size below 1 leaves the font's default size in force.
    if (pointSize >= 1)
        font.setPointSize(static_cast<int>(std::min<long long>(pointSize, kMaxPointSize)));
    if (slotIs(r, bold, 1))
        font.setWeight(QFont::Bold);
    if (slotIs(r, italic, 1))
        font.setItalic(true);
}

// Length of the character that starts at text[at]: an escaped character ("&amp;",
// "&lt;", "&gt;", "&quot;") is one character, otherwise the UTF-8 sequence its lead
// byte announces, cut short at the end of the text.
size_t characterLength(std::string_view text, size_t at)
{
    static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    if (lead == '&') {
        for (std::string_view e : kEntities) {
            if (text.substr(at, e.size()) == e)
                return e.size();
        }
    } else if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
    }
    return std::min(length, text.size() - at);
}

// An escaped text as an attribute value: double quotes become "_" as in every alt text
// here, and whatever is not already escaped is escaped, so the value always parses.
std::string altText(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size();) {
        const char ch = escaped[i];
        if (ch == '&') {
            const size_t n = characterLength(escaped, i);
            if (n > 1) {
                out.append(escaped.substr(i, n));
                i += n;
                continue;
            }
            out += "&amp;";
        } else if (ch == '"') {
            out += '_';
        } else if (ch == '<') {
            out += "&lt;";
        } else if (ch == '>') {
            out += "&gt;";
        } else {
            out += ch;
        }
        ++i;
    }
    return out;
}

} // namespace

void chooseDropCapFont(Walk &w)
{
    WalkState &c = w.c;
    const StyleRecord *withDropCap = nullptr;
    for (const StyleRecord &r : c.document.styles.records) {
        if (r.has(dropCapLines)) {
            withDropCap = &r;
            break;
        }
    }
    const int named = withDropCap && withDropCap->dropCapStyleName
        ? c.document.styles.firstIndexOf(*withDropCap->dropCapStyleName)
        : -1;
    if (named < 0) {
        // Nothing to draw the letters with: they stay text for this conversion.
        c.parts.noDropCapStyle = true;
        return;
    }
    const long long lines = withDropCap->value(dropCapLines);
    setUp(c.parts.dropCapFont, c.document.styles[named], lines * w.form.dropCapPointsPerLine());
}

void chooseHeadingFont(Walk &w, int styleIndex)
{
    WalkState &c = w.c;
    if (c.parts.headingStyleIndex != -1 || styleIndex < 0 || styleIndex >= c.document.styleCount())
        return;
    const StyleRecord &r = c.document.styles[styleIndex];
    if (r.value(hidden) != 0)
        return;
    c.parts.headingStyleIndex = styleIndex;
    // fontSize is in percent of 12 pt.
    const long long scaled = static_cast<long long>(r.value(fontSize)) * 12 + 6;
    const long long points = scaled / w.form.headingPercentPerPoint();
    setUp(c.parts.headingFont, r, points);
}

void writeHeadingImage(Walk &w)
{
    WalkState &c = w.c;
    const std::string text =
        c.currentHeading >= 0 ? w.headings.text(static_cast<size_t>(c.currentHeading)) : std::string();
    const QString drawn = drawnText(text);
    const QSize size = textImageSize(drawn, c.parts.headingFont, TextImageMode::Normal);
    if (c.drawAhead && c.currentHeading >= 0)
        c.drawAhead->heading(c.currentHeading, drawn, c.parts.headingFont);
    emptyElement(w,
                 StartTag("img")
                     .attribute("width", size.width())
                     .attribute("height", size.height())
                     .attribute("src", "../" + headingImageHref(c.currentHeading))
                     .escapedAttribute("alt", altText(text)));
    w.linkHasText = true;
}

void dropCapStart(Walk &w)
{
    WalkState &c = w.c;
    if (!c.dropCapPending || c.paragraphStyle < 0 || c.paragraphStyle >= c.document.styleCount())
        return;
    const StyleRecord &r = c.document.styles[c.paragraphStyle];
    if (!r.has(dropCapLines))
        return;
    c.dropCapRemaining = r.has(dropCapLength) ? r.value(dropCapLength) : 1;
    c.dropCapBuffer.clear();
    c.dropCapPending = false;
}

namespace {

// The drop cap's class: "dropcap", and its own character style (its colour, its weight)
// as a second class, "dropcap T2", when it has one with a rule and the form names it.
std::string dropCapClass(Walk &w)
{
    WalkState &c = w.c;
    const std::string plain = "dropcap";
    if (!w.form.namesDropCapStyle() || c.paragraphStyle < 0 || c.paragraphStyle >= c.document.styleCount())
        return plain;
    const std::optional<std::string> name = c.document.styles[c.paragraphStyle].dropCapStyleName;
    if (!name || !ruledStyle(w, *name))
        return plain;
    return plain + " " + *name;
}

// Writes the drop cap for the captured letters; records the text its picture is drawn from.
void writeDropCap(Walk &w)
{
    WalkState &c = w.c;
    const bool images = drawsDropCaps(w.request, c.parts);
    if (!images) {
        openElement(w, StartTag("span").attribute("class", dropCapClass(w)));
        writeText(w, c.dropCapBuffer);
        closeElement(w, "span");
    } else {
        StartTag img("img");
        if (w.form.imagesCarrySize()) {
            const QSize size = textImageSize(drawnText(c.dropCapBuffer), c.parts.dropCapFont, TextImageMode::Tight);
            img.attribute("width", size.width()).attribute("height", size.height());
        }
        img.attribute("class", "dropcap")
            .attribute("src", "../" + dropCapImageHref(c.currentHeading))
            .escapedAttribute("alt",
                              altText(w.form.drawsTextWithItsSpaces() ? oneLine(c.dropCapBuffer) : c.dropCapBuffer));
        emptyElement(w, img);
        w.linkHasText = true;
    }
    if (images && c.currentHeading >= 0) {
        const size_t slot = static_cast<size_t>(c.currentHeading);
        if (c.parts.dropCapTexts.size() <= slot)
            c.parts.dropCapTexts.resize(slot + 1);
        c.parts.dropCapTexts[slot] = c.dropCapBuffer;
        if (c.drawAhead)
            c.drawAhead->dropCap(c.currentHeading, drawnText(c.dropCapBuffer), c.parts.dropCapFont);
    }
}

} // namespace

void dropCapCapture(Walk &w, const std::string &escapedText)
{
    WalkState &c = w.c;
    size_t taken = 0;
    const bool spaced = w.form.drawsTextWithItsSpaces();
    while (taken < escapedText.size() && c.dropCapRemaining > 0) {
        const size_t n = characterLength(escapedText, taken);
        // A tab or line feed among the letters is drawn as the space it reads as.
        if (spaced && isXmlSpace(escapedText[taken]))
            c.dropCapBuffer += ' ';
        else
            c.dropCapBuffer.append(escapedText, taken, n);
        taken += n;
        --c.dropCapRemaining;
    }
    // The letters still missing come from the paragraph's next character data.
    if (c.dropCapRemaining > 0)
        return;
    writeDropCap(w);
    writeText(w, std::string_view(escapedText).substr(taken));
}

bool capturesDropCapSpaces(Walk &w)
{
    return w.c.dropCapRemaining > 0 && w.form.drawsTextWithItsSpaces() && drawsDropCaps(w.request, w.c.parts);
}

void finishDropCap(Walk &w)
{
    WalkState &c = w.c;
    if (c.dropCapRemaining <= 0)
        return;
    // A drop cap longer than its paragraph is the whole paragraph, not the next one's start.
    c.dropCapRemaining = 0;
    if (!c.dropCapBuffer.empty())
        writeDropCap(w);
}

} // namespace morvela
