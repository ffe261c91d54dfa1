#include "book/stylesheet.h"

#include "book/bookparts.h"
#include "book/bookoptions.h"
#include "book/contrast.h"
#include "book/fonts.h"
#include "book/outputform.h"
#include "base/format.h"
#include "book/pictures.h"
#include "book/warnings.h"
#include "odf/styletable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace morvela {

namespace {

// style:num-format against the number type, in the order of the style sheet's rules.
struct NumberFormat {
    const char *format;
    ListNumberType type;
};
const NumberFormat kNumberFormats[] = {
    {"1", ListNumberType::Decimal},    {"a", ListNumberType::LowerAlpha}, {"A", ListNumberType::UpperAlpha},
    {"i", ListNumberType::LowerRoman}, {"I", ListNumberType::UpperRoman}, {"", ListNumberType::None},
};

} // namespace

ListNumberType listNumberType(const ListLevel &level)
{
    for (const NumberFormat &f : kNumberFormats) {
        if (level.format == f.format)
            return f.type;
    }
    return ListNumberType::Decimal;
}

const char *cssListType(ListNumberType type)
{
    switch (type) {
    case ListNumberType::LowerAlpha:
        return "lower-alpha";
    case ListNumberType::UpperAlpha:
        return "upper-alpha";
    case ListNumberType::LowerRoman:
        return "lower-roman";
    case ListNumberType::UpperRoman:
        return "upper-roman";
    case ListNumberType::None:
        return "none";
    case ListNumberType::Decimal:
        break;
    }
    return "decimal";
}

namespace {

bool isAsciiLetter(unsigned char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool isDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

// A style name as a CSS class in a selector. Names LibreOffice writes (letters, digits,
// "_", "-", any non-ASCII character) pass byte for byte; anything else is written as a
// CSS escape, which still selects the same class but cannot end the rule early or
// comment out the rest of the sheet.
void appendClassName(std::string &out, std::string_view name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(name[i]);
        bool plain = ch >= 0x80 || isAsciiLetter(ch) || ch == '_' || ch == '-' || isDigit(ch);
        // An identifier may not start with a digit, with "-" and a digit, or be a lone "-".
        if (isDigit(ch) && (i == 0 || (i == 1 && name[0] == '-')))
            plain = false;
        if (ch == '-' && name.size() == 1)
            plain = false;
        if (plain)
            out += static_cast<char>(ch);
        else
            appendf(out, "\\%x ", ch);
    }
}

// Text inside a quoted CSS string: the quote, the backslash and control characters
// are escaped, and so is "<": readers that copy the sheet into a style element would
// otherwise end it at a font name "</style>". Everything else, UTF-8 included, passes unchanged.
void appendCssString(std::string &out, std::string_view text, char quote)
{
    for (char c : text) {
        const unsigned char ch = static_cast<unsigned char>(c);
        if (ch == static_cast<unsigned char>(quote) || ch == '\\')
            out += '\\', out += c;
        else if (ch < 0x20 || ch == 0x7f || ch == '<')
            appendf(out, "\\%x ", ch);
        else
            out += c;
    }
}

// Lengths in em: the slot value times the factor as an integer first, then divided.
// The product is formed in 64 bits so no slot value can overflow it.
void appendLength(std::string &out, const char *property, int32_t value, int factor)
{
    const int64_t product = static_cast<int64_t>(value) * factor;
    appendf(out, " %s: %gem;\n", property, static_cast<double>(product) / 100.0);
}

void appendFontSize(std::string &out, const StyleRecord &r, bool superOn, bool subOn)
{
    const int32_t size = r.value(fontSize);
    int band = size < 60 ? 0
        : size < 70      ? 1
        : size < 90      ? 2
        : size < 110     ? 3
        : size < 135     ? 4
        : size < 175     ? 5
        : size < 225     ? 6
                         : 7;
    if (superOn)
        --band;
    if (subOn)
        --band;
    static const char *const keywords[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
    if (band <= 0)
        appendf(out, " font-size: %s;\n", keywords[0]);
    else if (band < 7)
        appendf(out, " font-size: %s;\n", keywords[band]);
    else
        appendf(out, " font-size: %gem;\n", static_cast<double>(size) / 100.0);
}

// The body text style is the book's default paragraph, so its rules go to every p.
void appendSelector(std::string &out, const std::string &name, const char *suffix)
{
    if (name == "Text_20_body") {
        out += 'p';
    } else {
        out += '.';
        appendClassName(out, name);
    }
    out += suffix;
}

void appendDropCapRule(std::string &out, const StyleRecord &r, const OutputForm &form, bool drawn)
{
    const int64_t lines = r.value(dropCapLines);
    if (drawn) {
        appendSelector(out, r.name, " img.dropcap{\n");
        out += " float:left;margin-right:0.1em; margin-bottom:-0.4em;\n}\n";
    } else if (form.textDropCapRule() == OutputForm::DropCapRule::Shared) {
        out += "span.dropcap{\n";
        appendf(out, " font-size:%lld%%;\n", static_cast<long long>(lines * 175));
        out += " margin-bottom:-0.5em; margin-top:-0.4em;\n";
        out += " float:left; margin-right: 0.03em;\n";
        out += "}\n";
    } else {
        appendSelector(out, r.name, " span.dropcap{\n");
        appendf(out, " font-size:%lld%%;\n", static_cast<long long>(lines * 145));
        out += " line-height:50%;\n margin-top:.18em;\n";
        out += " float:left;\n margin-right:0.03em;\n";
        out += "}\n";
    }
}

void appendRule(std::string &out, const BookContent &book, const StyleRecord &r, const BookOptions &request,
                const OutputForm &form)
{
    if (r.name == "Heading_20_1")
        out += "h1 {\n";
    else
        appendSelector(out, r.name, " {\n");

    if ((request.embedFonts || form.namesFontFamilies()) && r.fontName) {
        out += " font-family: \"";
        appendCssString(out, *r.fontName, '"');
        out += '"';
        // With the font, the kind of font a reader falls back on (a code style stays monospace).
        if (form.namesFontFamilies()) {
            const auto generic = book.document.styles.fontGenerics.find(*r.fontName);
            if (generic != book.document.styles.fontGenerics.end())
                appendf(out, ", %s", generic->second.c_str());
        }
        out += ";\n";
    }
    if (r.has(italic))
        out += r.value(italic) == 1 ? " font-style: italic;\n" : " font-style: normal;\n";
    if (r.has(bold))
        out += r.value(bold) == 1 ? " font-weight: bold;\n" : " font-weight: normal;\n";
    if (r.has(underline))
        out += r.value(underline) == 1 ? " text-decoration: underline;\n" : " text-decoration: none;\n";
    if (r.has(lineThrough))
        out += r.value(lineThrough) == 1 ? " text-decoration: line-through;\n" : " text-decoration: none;\n";
    const bool superOn = r.has(superscript) && r.value(superscript) == 1;
    const bool subOn = r.has(subscript) && r.value(subscript) == 1;
    if (superOn)
        out += " vertical-align: super;\n";
    if (subOn)
        out += " vertical-align: sub;\n";
    if (r.has(pageBreakBefore) && r.value(pageBreakBefore) == 1)
        out += " page-break-before:always;\n";
    if (r.has(fontSize)) {
        appendFontSize(out, r, superOn, subOn);
    } else {
        if (superOn)
            out += " font-size: 70%;\n";
        if (subOn)
            out += " font-size: 70%;\n";
    }
    if (r.has(textIndent))
        appendLength(out, "text-indent", r.value(textIndent), 6);
    if (r.has(marginBottom))
        appendLength(out, "margin-bottom", r.value(marginBottom), 3);
    if (r.has(marginTop))
        appendLength(out, "margin-top", r.value(marginTop), 3);
    if (r.has(marginLeft))
        appendLength(out, "margin-left", r.value(marginLeft), 6);
    if (r.has(marginRight))
        appendLength(out, "margin-right", r.value(marginRight), 6);
    if (r.has(borderBottom))
        out += " border-bottom: 1px solid black;\n";
    if (r.has(borderTop))
        out += " border-top: 1px solid black;\n";
    if (r.has(borderLeft))
        out += " border-left: 1px solid black;\n";
    if (r.has(borderRight))
        out += " border-right: 1px solid black;\n";
    const std::optional<uint32_t> legible = form.keepsTextContrast() ? contrastFix(r) : std::nullopt;
    if (r.has(color) || legible)
        appendf(out, " color: #%.6x;\n", legible ? *legible : static_cast<unsigned int>(r.value(color)));
    if (r.has(backgroundColor))
        appendf(out, " background-color: #%.6x;\n", static_cast<unsigned int>(r.value(backgroundColor)));
    // A background picture the book goes without is named nowhere.
    if (r.has(backgroundImage) && book.parts.pictureStored(r.value(backgroundImage))) {
        const int number = r.value(backgroundImage);
        std::string ext;
        if (number >= 0 && number < book.document.pictureCount())
            ext = form.storedPictureExtension(book.document.pictureHrefs[static_cast<size_t>(number)],
                                              book.parts.storedSubtype(number));
        appendf(out, " background-image:url('../images/image%d.", number);
        appendCssString(out, ext, '\'');
        out += "');\n";
    }
    if (r.has(textAlign)) {
        switch (r.value(textAlign)) {
        case TextAlign::Center:
            out += " text-align: center;\n";
            break;
        case TextAlign::Start:
            out += " text-align: left;\n";
            break;
        case TextAlign::End:
            out += " text-align: right;\n";
            break;
        default:
            out += " text-align: justify;\n";
            break;
        }
    }
    if (r.has(textBox))
        out += " width: 40%;\n";
    // The float has no line end of its own: the next property follows on the same line.
    if (r.has(wrap) && r.value(asChar) == 0 && r.value(wrap) == 1) {
        if (r.value(horizontalPos) == HorizontalPos::Left)
            out += " float:left;";
        else if (r.value(horizontalPos) == HorizontalPos::Right)
            out += " float:right;";
    }
    if (r.has(asChar) && r.value(asChar) == 1)
        out += " display: inline-block;\n";
    if (r.has(horizontalPos) && r.value(wrap) == 0) {
        switch (r.value(horizontalPos)) {
        case HorizontalPos::Center:
            out += " text-align:center; margin-left:auto; margin-right:auto;\n";
            break;
        case HorizontalPos::Left:
            out += " text-align:left; text-indent:0;\n";
            break;
        case HorizontalPos::Right:
            out += " text-align:right; text-indent:0;\n";
            break;
        default:
            break;
        }
    }
    if (r.has(verticalPos)) {
        switch (r.value(verticalPos)) {
        case VerticalPos::Bottom:
            out += " vertical-align: text-top;\n";
            break;
        case VerticalPos::Middle:
            out += " vertical-align: middle;\n";
            break;
        case VerticalPos::Top:
            out += " vertical-align: baseline;\n";
            break;
        default:
            break;
        }
    }
    if (r.has(hidden))
        out += " display:none;\n";
    if (r.has(numbered))
        out += " list-style-type:decimal;\n";
    if (form.writesExtendedCss())
        out += r.extendedCss;
    out += "}\n";

    if (r.has(dropCapLines))
        appendDropCapRule(out, r, form, drawsDropCaps(request, book.parts));
}

// The selector of a style's own rule.
void appendRuleSelector(std::string &out, const std::string &name)
{
    if (name == "Heading_20_1")
        out += "h1";
    else
        appendSelector(out, name, "");
}

// A style without a background of its own stands on the page, but also on whatever it is
// put in: a cell, a section, a paragraph with a background. Where its colour was changed
// to stand out from the page, it keeps its own colour inside each styled background it
// stands out from (white text in a dark table header). Bounded, so that a document of
// thousands of styles of each kind costs neither time nor sheet by their product.
void appendContextColours(std::string &out, const std::vector<StyleRecord> &records, const OutputForm &form)
{
    constexpr size_t kMaxRules = 2000;
    constexpr size_t kMaxPairs = 1000000;
    std::vector<std::pair<const StyleRecord *, uint32_t>> backgrounds;
    for (const StyleRecord &r : records) {
        if (r.used && styleHasRule(r, form)) {
            if (const std::optional<uint32_t> background = ownBackground(r))
                backgrounds.emplace_back(&r, *background);
        }
    }
    size_t written = 0, pairs = 0;
    // Links take the reader's own colour, commonly blue (#0000ee) until visited: on a
    // background that blue does not stand out from, they get the nearest blue that does.
    constexpr uint32_t kReaderLinkColour = 0x0000ee;
    for (const auto &[style, background] : backgrounds) {
        if (contrastRatio(kReaderLinkColour, background) >= kTextContrast)
            continue;
        if (written++ == kMaxRules)
            return;
        appendRuleSelector(out, style->name);
        appendf(out, " a { color: #%.6x; }\n", legibleColour(kReaderLinkColour, background, kTextContrast));
    }
    for (const StyleRecord &r : records) {
        if (backgrounds.empty() || !r.used || !r.has(color) || ownBackground(r) || !styleHasRule(r, form)
            || !contrastFix(r))
            continue;
        const auto own = static_cast<uint32_t>(r.value(color));
        for (const auto &[style, background] : backgrounds) {
            if (pairs++ == kMaxPairs)
                return;
            if (contrastRatio(own, background) < requiredContrast(r))
                continue;
            if (written++ == kMaxRules)
                return;
            appendRuleSelector(out, style->name);
            out += ' ';
            appendRuleSelector(out, r.name);
            appendf(out, " { color: #%.6x; }\n", own);
        }
    }
}

} // namespace

bool styleHasRule(const StyleRecord &style, const OutputForm &form)
{
    return !style.isEmpty || (form.writesExtendedCss() && !style.extendedCss.empty())
        || (form.namesFontFamilies() && style.fontName);
}

std::string recolouredStylesWarning(const BookContent &book, const OutputForm &form)
{
    if (!form.keepsTextContrast())
        return {};
    std::vector<std::string> named;
    std::unordered_set<std::string> seen;
    size_t automatic = 0;
    for (const StyleRecord &r : book.document.styles.records) {
        // The automatic colour a style without one gets is the one the document shows.
        if (!r.used || !r.has(color) || !styleHasRule(r, form) || !contrastFix(r))
            continue;
        if (isAutomaticStyleName(r.name))
            ++automatic;
        else if (std::string name = styleDisplayName(r.name); seen.insert(name).second)
            named.push_back(std::move(name));
    }
    if (named.empty() && automatic == 0)
        return {};
    return contrastWarning(named, automatic);
}

std::string writeStyleSheet(const BookContent &book, const BookOptions &request, const OutputForm &form,
                            const std::vector<DocumentFont> &fonts)
{
    std::string out = "@namespace h \"http://www.w3.org/1999/xhtml\";\n@page { margin: 0.1em; }\n";
    if (request.embedFonts) {
        // Only stored files get a face; the style rules keep naming the family, so a reader
        // falls back to its own font for one that was not found.
        for (size_t j = 0; j < fonts.size(); ++j) {
            if (!fonts[j].stored)
                continue;
            out += "@font-face { font-family: \"";
            appendCssString(out, fonts[j].family, '"');
            appendf(out, "\"; src : url(../fonts/font%zu.ttf);}\n", j);
        }
    }
    out += "body { }\n"
           "p { margin:0; }\n"
           "span { text-indent:0; }\n"
           "ul { margin-top:0; margin-bottom:0; }\n"
           "table { width:100%; padding:0px;border-collapse: collapse; }\n"
           "table, tr, td { padding:0px; margin:0; }\n"
           "td { padding:3px; vertical-align:top;}\n"
           "td { }\n"
           "div.toc { text-align: left; }\n";
    if (form.hidesMobiOnlyText())
        out += "@media amzn-kf8 {\n .onlymobi { display:none; }\n}\n";
    if (form.pictureAlignment() == OutputForm::PictureAlignment::Class)
        out += "img.align-bottom { vertical-align: bottom; }\n"
               "img.align-middle { vertical-align: middle; }\n"
               "img.align-texttop { vertical-align: text-top; }\n";
    // Numbered lists say their own markers (a list style's rule would otherwise pass its
    // number type on to the bullets below it); an unmarked item is out of the reader's
    // count, its number, if any, written as its text.
    if (form.numbersLists()) {
        out += "ol { margin-top:0; margin-bottom:0; }\n"
               "ul { list-style-type: disc; }\n"
               "li ul { list-style-type: circle; }\n"
               "li li ul { list-style-type: square; }\n";
        for (const NumberFormat &f : kNumberFormats)
            appendf(out, "ol.lst-%s { list-style-type: %s; }\n", cssListType(f.type), cssListType(f.type));
        out += "li.unmarked { display: block; }\n";
    }
    if (form.marksHeaderCells())
        out += "th { padding:3px; vertical-align:top; }\n";
    // A heading after a drop cap starts below it, not beside it.
    const auto &records = book.document.styles.records;
    if (form.headingsClearDropCaps() && std::any_of(records.begin(), records.end(), [](const StyleRecord &r) {
            return r.used && r.has(dropCapLines);
        }))
        out += "h1, h2, h3, h4, h5, h6 { clear: both; }\n";

    for (const StyleRecord &r : records) {
        if (r.used && styleHasRule(r, form))
            appendRule(out, book, r, request, form);
    }
    if (form.keepsTextContrast())
        appendContextColours(out, records, form);
    return out;
}

} // namespace morvela
