/*
 * Leaves picture data untouched and reports no size for it.
 */
#include "epub/imagedata.h"
namespace morvela {
void rasteriseSvg(const std::string &, std::string &) {}
std::optional<PixelSize> pictureSize(const std::string &) { return std::nullopt; }
}
