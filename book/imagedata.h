#pragma once
// Picture data: SVG to JPEG for the Kindle flavour, and reading picture sizes.
#include <optional>
#include <string>

namespace morvela {
// A drawing is rasterised at one pixel per view-box unit, but never larger than this:
// a hostile view box must not exhaust memory. Larger drawings are scaled down to fit.
constexpr int kSvgMaxSide = 8192;
constexpr long long kSvgMaxPixels = 32ll << 20;

// The media subtype a raster picture's signature shows ("jpeg", "gif", "png"); null for
// anything else.
const char *rasterSubtype(const std::string &data);
// True when rasteriseSvg would draw the block: a name ending in "svg" and none of the
// JPEG, GIF or PNG signatures.
bool isSvgDrawing(const std::string &storedName, const std::string &block);
// Replaces an SVG drawing by a JPEG of its view-box size; leaves other pictures alone.
void rasteriseSvg(const std::string &storedName, std::string &block);

struct PixelSize {
    int width = 0;
    int height = 0;
};
// Size read from JPEG, GIF, PNG data, or the view box of SVG data when the name ends
// in "svg"; nothing when it cannot be read. An SVG's size is bounded as rasteriseSvg bounds it.
std::optional<PixelSize> pictureSize(const std::string &name, const std::string &data);
} // namespace morvela
