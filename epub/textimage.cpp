/*
 * Draws nothing: sizes and image bytes come back default-constructed, and the writer gets no
 * entries.
 */
#include "epub/textimage.h"
#include "content/context.h"
namespace morvela {
QSize textImageSize(const QString &, const QFont &, TextImageMode) { return {}; }
std::string renderTextImage(const QString &, const QFont &, TextImageMode) { return {}; }
void writeTextImages(ConversionContext &, const BookOptions &, ZipWriter &) {}
}
