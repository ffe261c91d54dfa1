#pragma once
// A PNG writer for the text images: the pixels Qt's writer stores, in fewer bytes and
// far less time.
#include <QImage>

#include <string>

namespace morvela {
// PNG bytes of a 32-bit ARGB image (empty for a null image and on failure). An image whose pixels are all
// grey (red, green and blue equal, as black ink on transparent is) is stored as grey
// with alpha, any other as RGBA; the rows are not filtered. Decoded, the pixels are
// those of the image.
std::string encodePng(const QImage &image);
} // namespace morvela
