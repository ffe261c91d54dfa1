#include "book/contrast.h"

#include "odf/styletable.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace morvela {

namespace {

constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kBlack = 0x000000;
// Aimed a little past the threshold, so that a checker's own rounding of the ratio cannot
// find the colour short of it; taken only where a colour of the hue reaches that far.
constexpr double kMargin = 0.05;

double channelLuminance(uint32_t byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(uint32_t rgb)
{
    return 0.2126 * channelLuminance((rgb >> 16) & 0xff) + 0.7152 * channelLuminance((rgb >> 8) & 0xff)
        + 0.0722 * channelLuminance(rgb & 0xff);
}

struct Hsl {
    double h = 0, s = 0, l = 0; // hue in [0, 6), saturation and lightness in [0, 1]
};

Hsl toHsl(uint32_t rgb)
{
    const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    Hsl out;
    out.l = (hi + lo) / 2;
    const double d = hi - lo;
    if (d <= 0)
        return out;
    out.s = d / (1 - std::fabs(2 * out.l - 1));
    if (hi == r)
        out.h = std::fmod((g - b) / d + 6, 6);
    else if (hi == g)
        out.h = (b - r) / d + 2;
    else
        out.h = (r - g) / d + 4;
    return out;
}

// Each channel rises with the lightness, so the luminance does too: the search below relies on it.
uint32_t toRgb(const Hsl &c)
{
    const double chroma = (1 - std::fabs(2 * c.l - 1)) * c.s;
    const double x = chroma * (1 - std::fabs(std::fmod(c.h, 2) - 1));
    const double m = c.l - chroma / 2;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(c.h) % 6) {
    case 0:
        r = chroma, g = x;
        break;
    case 1:
        r = x, g = chroma;
        break;
    case 2:
        g = chroma, b = x;
        break;
    case 3:
        g = x, b = chroma;
        break;
    case 4:
        r = x, b = chroma;
        break;
    default:
        r = chroma, b = x;
        break;
    }
    auto byte = [m](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v + m, 0.0, 1.0) * 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The lightness between from (whose colour falls short) and to (whose colour passes) nearest
// to from whose colour, as written (rounded to bytes), passes.
uint32_t searchLightness(Hsl colour, double to, uint32_t background, double target)
{
    double fails = colour.l, passes = to;
    for (int step = 0; step < 40; ++step) {
        colour.l = (fails + passes) / 2;
        (contrastRatio(toRgb(colour), background) >= target ? passes : fails) = colour.l;
    }
    colour.l = passes;
    return toRgb(colour);
}

bool isHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

bool isColour(int32_t value) { return value >= 0 && static_cast<uint32_t>(value) <= kWhite; }

} // namespace

double contrastRatio(uint32_t a, uint32_t b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t legibleColour(uint32_t text, uint32_t background, double minimum)
{
    if (contrastRatio(text, background) >= minimum)
        return text;
    const Hsl colour = toHsl(text);
    // Black stands out more from a background of this luminance or above, white from one below.
    const bool lightBackground = luminance(background) >= std::sqrt(1.05 * 0.05) - 0.05;
    for (const double target : {minimum + kMargin, minimum}) {
        for (const bool darker : {lightBackground, !lightBackground}) {
            const uint32_t extreme = darker ? kBlack : kWhite;
            if (contrastRatio(extreme, background) >= target)
                return searchLightness(colour, darker ? 0.0 : 1.0, background, target);
        }
    }
    return contrastRatio(kBlack, background) >= contrastRatio(kWhite, background) ? kBlack : kWhite;
}

double requiredContrast(const StyleRecord &style)
{
    // A size the rule sets some other way (raised text), or none at all, counts as normal text.
    if (!style.has(fontSize) || style.has(superscript) || style.has(subscript)
        || style.extendedCss.find("font-size:") != std::string::npos)
        return kTextContrast;
    const int32_t size = style.value(fontSize); // percent of 12 pt
    const bool bold = style.has(morvela::bold) && style.value(morvela::bold) == 1;
    // Large is 18 pt, or 14 pt bold, by the document; and x-large or more (the 150% of a
    // reader's size a checker calls large) by the size keyword the rule writes, from 135.
    return size >= 150 || (bold && size >= 135) ? kLargeTextContrast : kTextContrast;
}

std::optional<uint32_t> ownBackground(const StyleRecord &style)
{
    // The rule's last background declaration is the one that holds: the extended ones (a
    // highlight, a text box's or a section's background) stand after the slot's.
    static constexpr std::string_view kDeclaration = " background-color: #";
    const std::string &css = style.extendedCss;
    std::optional<uint32_t> found;
    for (size_t at = css.find(kDeclaration); at != std::string::npos; at = css.find(kDeclaration, at + 1)) {
        const size_t digits = at + kDeclaration.size();
        size_t end = digits;
        while (end < css.size() && isHexDigit(css[end]))
            ++end;
        if (end - digits == 6 && end < css.size() && css[end] == ';')
            found = static_cast<uint32_t>(std::stoul(css.substr(digits, 6), nullptr, 16));
    }
    if (found)
        return *found;
    if (style.has(backgroundColor) && isColour(style.value(backgroundColor)))
        return static_cast<uint32_t>(style.value(backgroundColor));
    return std::nullopt;
}

uint32_t styleBackground(const StyleRecord &style) { return ownBackground(style).value_or(kWhite); }

std::optional<uint32_t> contrastFix(const StyleRecord &style)
{
    if (!style.has(color)) {
        const std::optional<uint32_t> background = ownBackground(style);
        if (!background || contrastRatio(kBlack, *background) >= requiredContrast(style))
            return std::nullopt;
        return contrastRatio(kWhite, *background) >= contrastRatio(kBlack, *background) ? kWhite : kBlack;
    }
    // A colour out of range is no colour to a reader, which shows its own.
    if (!isColour(style.value(color)))
        return std::nullopt;
    const auto text = static_cast<uint32_t>(style.value(color));
    const uint32_t fixed = legibleColour(text, styleBackground(style), requiredContrast(style));
    if (fixed == text)
        return std::nullopt;
    return fixed;
}

std::string styleDisplayName(const std::string &name)
{
    // A style's name is its display name with what XML names cannot hold written "_20_" (a
    // space) and so on, in hexadecimal.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '_') {
            size_t end = i + 1;
            while (end < name.size() && end - i <= 5 && isHexDigit(name[end]))
                ++end;
            const size_t digits = end - i - 1;
            if (end < name.size() && name[end] == '_' && (digits == 2 || digits == 4)) {
                const auto cp = static_cast<uint32_t>(std::stoul(name.substr(i + 1, digits), nullptr, 16));
                if (cp >= 0x20 && !(cp >= 0xd800 && cp <= 0xdfff)) {
                    appendUtf8(out, cp);
                    i = end;
                    continue;
                }
            }
        }
        out += name[i];
    }
    return out;
}

bool isAutomaticStyleName(const std::string &name)
{
    // LibreOffice names them by kind and number: "P3", "T12", "Sect1", a cell "Table1_A1".
    size_t i = 0;
    while (i < name.size() && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z')))
        ++i;
    if (i == 0 || i > 5 || i == name.size())
        return false;
    const size_t letters = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    if (i == letters)
        return false;
    if (i == name.size())
        return true;
    if (name[i] != '_' || i + 1 == name.size())
        return false;
    return std::all_of(name.begin() + static_cast<long>(i) + 1, name.end(),
                       [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); });
}

} // namespace morvela
