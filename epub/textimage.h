#pragma once
// Texts drawn as PNG images (headings, drop caps, the contents title).
#include <QFont>
#include <QSize>
#include <QString>

#include <string>

namespace morvela {
struct BookOptions;
struct ConversionContext;
class ZipWriter;

enum class TextImageMode { Normal, Tight };

QSize textImageSize(const QString &text, const QFont &font, TextImageMode mode);
// PNG bytes of the text drawn in black on transparent.
std::string renderTextImage(const QString &text, const QFont &font, TextImageMode mode);
// Writes contents.png, h1ima%d.png and dcima%d.png as the switches ask.
void writeTextImages(ConversionContext &context, const BookOptions &options, ZipWriter &writer);
} // namespace morvela
