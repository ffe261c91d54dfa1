#pragma once
// Text colours a reader can read: the contrast ratio of two colours as WCAG 2.1 measures it,
// and the colour of a text's own hue that is as near to it as that contrast allows.
#include <cstdint>
#include <optional>
#include <string>

namespace morvela {

struct StyleRecord;

// Colours are 0xrrggbb. The ratio runs from 1 (the same luminance) to 21 (black on white).
double contrastRatio(uint32_t a, uint32_t b);

// The colour nearest to text, of its hue and saturation, that stands out from background by
// at least minimum: darker on a light background, lighter on a dark one. Text itself when it
// does already; black or white, whichever contrasts more, where no shade of the hue can.
uint32_t legibleColour(uint32_t text, uint32_t background, double minimum);

// The contrast WCAG 2.1 asks of text (level AA), and of large text.
constexpr double kTextContrast = 4.5;
constexpr double kLargeTextContrast = 3.0;

// The contrast a style's text needs: kLargeTextContrast for large text, else kTextContrast.
double requiredContrast(const StyleRecord &style);

// The colour a style's text stands on: its own background, else the page's (white, since
// the book gives the page none).
std::optional<uint32_t> ownBackground(const StyleRecord &style);
uint32_t styleBackground(const StyleRecord &style);

// The text colour a style's rule must write for its text to stand out, when that is not the
// style's own colour: the colour moved to one that passes; or, for a style with no colour of
// its own on a background that black text fails on, white, as a word processor shows its
// automatic colour there. None when what the rule writes passes already.
std::optional<uint32_t> contrastFix(const StyleRecord &style);

// The style's name as the document shows it ("Heading 1" for "Heading_20_1"), and whether it
// is one of the styles a word processor makes for direct formatting ("P3", "T1").
std::string styleDisplayName(const std::string &name);
bool isAutomaticStyleName(const std::string &name);

} // namespace morvela
