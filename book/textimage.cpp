#include "book/textimage.h"

#include "book/bookparts.h"
#include "book/bookoptions.h"
#include "base/format.h"
#include "book/png.h"
#include "book/warnings.h"
#include "zip/zipio.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace morvela {

namespace {

struct Layout {
    QSize size;
    QPoint baseline;
};

Layout layout(const QString &text, const QFont &font, TextImageMode mode)
{
    const QFontMetrics metrics(font);
    const QRect tight = metrics.tightBoundingRect(text);
    // One transparent pixel on the left and right of the ink; tight mode also above
    // and below, normal mode keeps the font's full line height.
    if (mode == TextImageMode::Tight)
        return {QSize(tight.width() + 2, tight.height() + 2),
                QPoint(1 - tight.left(), 1 - tight.top())};
    return {QSize(tight.width() + 2, metrics.height()), QPoint(1 - tight.left(), metrics.ascent())};
}

// A text long enough to need a larger picture is stored as an empty entry.
constexpr long long kMaxPixels = 32ll << 20;

QString contentsImageText(const BookContent &book)
{
    const std::string title = contentsTitle(book);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

} // namespace

std::string contentsTitle(const BookContent &book)
{
    return book.parts.tocTitle.empty() ? std::string("Contents") : book.parts.tocTitle;
}

QSize contentsImageSize(const BookContent &book)
{
    return textImageSize(contentsImageText(book), book.parts.headingFont, TextImageMode::Normal);
}

QString drawnText(const std::string &escaped)
{
    QString text = QString::fromUtf8(escaped.data(), static_cast<qsizetype>(escaped.size()));
    if (!text.contains(QLatin1Char('&')))
        return text;
    // The stored texts are escaped for XHTML; the picture shows the characters themselves.
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QSize textImageSize(const QString &text, const QFont &font, TextImageMode mode)
{
    return layout(text, font, mode).size;
}

QImage drawTextImage(const QString &text, const QFont &font, TextImageMode mode)
{
    const Layout l = layout(text, font, mode);
    if (l.size.isEmpty()
        || static_cast<long long>(l.size.width()) * l.size.height() > kMaxPixels)
        return {};
    QImage image(l.size, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(l.baseline, text);
    painter.end();
    return image;
}

std::string renderTextImage(const QString &text, const QFont &font, TextImageMode mode)
{
    return encodePng(drawTextImage(text, font, mode));
}

void writeTextImages(const BookContent &book, const BookOptions &options, ZipWriter &writer,
                     std::vector<std::string> &warnings)
{
    // Each image is drawn here, in the archive's order, and encoded and deflated on a
    // compression worker. Qt's font rasteriser keeps state between drawings (a glyph can
    // come out a shade different after other texts were drawn), so drawing in one fixed
    // order keeps the pictures the same whatever the number of workers.
    auto image = [&](const std::string &name, const QString &text, const QFont &font,
                     TextImageMode mode) {
        const QImage drawn = drawTextImage(text, font, mode);
        if (drawn.isNull() && !textImageSize(text, font, mode).isEmpty())
            warnings.push_back(textImageWarning(name));
        writer.writeMadeEntry(name, {}, [drawn](std::string &data) { data = encodePng(drawn); },
                              static_cast<size_t>(drawn.sizeInBytes()));
    };
    const int count = book.headings.count();
    if (drawsHeadings(options, book.parts)) {
        image("OEBPS/images/contents.png", contentsImageText(book), book.parts.headingFont,
              TextImageMode::Normal);
        for (int i = 0; i < count; ++i) {
            const std::string empty;
            const std::optional<std::string> &entry = book.headings[static_cast<size_t>(i)].text;
            const std::string &text = entry ? *entry : empty;
            image(formatted("OEBPS/images/h1ima%d.png", i), drawnText(text), book.parts.headingFont,
                  TextImageMode::Normal);
        }
    }
    if (drawsDropCaps(options, book.parts)) {
        for (int i = 0; i < count; ++i) {
            if (hasDropCap(book.parts, i))
                image(formatted("OEBPS/images/dcima%d.png", i), drawnText(book.parts.dropCapTexts[static_cast<size_t>(i)]),
                      book.parts.dropCapFont, TextImageMode::Tight);
        }
    }
}

} // namespace morvela
