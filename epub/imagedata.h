#pragma once
// Picture data: SVG to JPEG for the Kindle flavour, and reading picture sizes.
#include <optional>
#include <string>

namespace morvela {
// Replaces an SVG drawing by a JPEG of its view-box size; leaves other pictures alone.
void rasteriseSvg(const std::string &storedName, std::string &block);

struct PixelSize {
    int width = 0;
    int height = 0;
};
// Size read from JPEG, GIF, PNG or SVG data; nothing when it cannot be read.
std::optional<PixelSize> pictureSize(const std::string &data);
} // namespace morvela
