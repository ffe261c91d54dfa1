#include "book/imagedata.h"

#include "base/format.h"
#include "odf/tokenreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace morvela {

namespace {

// Every read of picture data goes through here, so no offset taken from the data
// can reach outside it.
class Bytes {
public:
    explicit Bytes(const std::string &data) : d(data) { }

    bool has(size_t at, size_t count) const { return at <= d.size() && count <= d.size() - at; }
    std::optional<uint8_t> byte(size_t at) const
    {
        if (!has(at, 1))
            return std::nullopt;
        return static_cast<uint8_t>(d[at]);
    }
    std::optional<int> bigEndian16(size_t at) const
    {
        if (!has(at, 2))
            return std::nullopt;
        return (static_cast<uint8_t>(d[at]) << 8) | static_cast<uint8_t>(d[at + 1]);
    }
    std::optional<int> littleEndian16(size_t at) const
    {
        if (!has(at, 2))
            return std::nullopt;
        return static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8);
    }
    bool startsWith(std::string_view prefix) const
    {
        return d.size() >= prefix.size() && std::string_view(d).substr(0, prefix.size()) == prefix;
    }

private:
    const std::string &d;
};

bool isJpeg(const Bytes &b) { return b.startsWith("\xFF\xD8"); }
bool isGif(const Bytes &b) { return b.startsWith("GIF"); }
bool isPng(const Bytes &b) { return b.startsWith("\x89PNG"); }

std::optional<PixelSize> pair(std::optional<int> width, std::optional<int> height)
{
    if (!width || !height)
        return std::nullopt;
    return PixelSize {*width, *height};
}

std::optional<PixelSize> jpegSize(const Bytes &b)
{
    size_t pos = 2;
    while (const auto marker = b.byte(pos)) {
        if (*marker != 0xFF)
            break;
        const auto m = b.byte(pos + 1);
        if (!m)
            break;
        if (*m == 0x01 || (*m >= 0xD0 && *m <= 0xD7)) {
            pos += 2;
            continue;
        }
        // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic coding
        // conditioning) share the range of the frame headers but carry no size.
        if (*m >= 0xC0 && *m <= 0xCF && *m != 0xC4 && *m != 0xC8 && *m != 0xCC)
            return pair(b.bigEndian16(pos + 7), b.bigEndian16(pos + 5));
        const auto length = b.bigEndian16(pos + 2);
        if (!length)
            break;
        pos += 2 + static_cast<size_t>(*length);
    }
    return std::nullopt;
}

// The picture a data: URL holds, decoded the way the SVG renderer decodes it (the URL
// trimmed, starting with "data", the bytes after its last "base64,"); nothing when the
// renderer would take the reference for a file name instead.
std::optional<QByteArray> dataUrlBytes(QStringView href)
{
    const QStringView url = href.trimmed();
    if (!url.startsWith(QLatin1String("data")))
        return std::nullopt;
    const qsizetype at = url.lastIndexOf(QLatin1String("base64,"));
    if (at < 0)
        return QByteArray(); // not decoded at all
    return QByteArray::fromBase64(url.mid(at + 7).toLatin1());
}

// An image element the renderer may load: one whose every reference is a data: URL holding
// a picture that is not itself a drawing. A drawing inside a drawing would be rendered with
// its own references to the disk followed, whatever its media type says, so it is refused
// as a file name is.
bool harmlessImage(const TokenReader &reader)
{
    for (size_t i = 0; i < reader.attributeCount(); ++i) {
        // A reference in any namespace, or none; a namespace declaration is no reference.
        const std::string_view name = reader.attributeName(i);
        if (localName(name) != "href" || startsWith(name, "xmlns:"))
            continue;
        const std::string_view value = reader.attributeValue(i);
        const std::optional<QByteArray> bytes =
            dataUrlBytes(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
        if (!bytes)
            return false;
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        // The format the renderer's image loading would pick for these bytes.
        if (QImageReader(&buffer).format().startsWith("svg"))
            return false;
    }
    return true;
}

// The SVG renderer loads the files that image elements and style sheet instructions name
// from the local disk (or blocks on a pipe). A drawing from a document must not bring the
// converting user's files into the book, so the drawing is rebuilt for the renderer from its
// elements, text and comments alone, without such images. Every drawing goes through here:
// a drawing can hide its image elements from a plain search of its bytes (an entity, another
// encoding).
QByteArray withoutExternalReferences(const std::string &data)
{
    auto qt = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    TokenReader reader(data, false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    for (;;) {
        switch (reader.readNext()) {
        case XmlToken::Invalid:
            return {};
        // The document type is never written: the renderer follows the style sheet
        // instructions of its internal subset too. Declared entities would be expanded
        // there without a bound on their total.
        case XmlToken::StartElement:
            if (reader.declaresEntities())
                return {};
            if (localName(reader.qualifiedName()) == "image" && !harmlessImage(reader)) {
                reader.skipCurrentElement();
                break;
            }
            // The names as written, with the declarations of their prefixes among the
            // attributes.
            writer.writeStartElement(qt(reader.qualifiedName()));
            for (size_t i = 0; i < reader.attributeCount(); ++i)
                writer.writeAttribute(qt(reader.attributeName(i)), qt(reader.attributeValue(i)));
            break;
        case XmlToken::EndElement:
            writer.writeEndElement();
            break;
        case XmlToken::Characters:
            writer.writeCharacters(qt(reader.text()));
            break;
        case XmlToken::Comment:
            writer.writeComment(qt(reader.text()));
            break;
        case XmlToken::StartDocument:
            writer.writeStartDocument();
            break;
        case XmlToken::EndDocument:
            writer.writeEndDocument();
            return out;
        case XmlToken::ProcessingInstruction:
        case XmlToken::NoToken:
            break;
        }
    }
}

// The view box in whole pixels, scaled down to the bounds; empty when the drawing has none.
QSize boundedSize(const QSvgRenderer &renderer)
{
    const QRectF box = renderer.viewBoxF();
    double width = box.width();
    double height = box.height();
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(box.x()) || !std::isfinite(box.y())
        || !(width > 0) || !(height > 0))
        return {};
    constexpr double kRange = 1e9;
    if (std::fabs(box.x()) < kRange && std::fabs(box.y()) < kRange && width < kRange && height < kRange) {
        // The renderer's integer view box.
        const QSize whole = box.toRect().size();
        width = whole.width();
        height = whole.height();
        if (width <= 0 || height <= 0)
            return {};
    }
    double scale = 1.0;
    const double longer = std::max(width, height);
    if (longer > kSvgMaxSide)
        scale = kSvgMaxSide / longer;
    if (width * scale * height * scale > static_cast<double>(kSvgMaxPixels))
        scale = std::sqrt(static_cast<double>(kSvgMaxPixels) / (width * height));
    if (scale == 1.0)
        return QSize(static_cast<int>(width), static_cast<int>(height));
    return QSize(std::max(1, static_cast<int>(width * scale)), std::max(1, static_cast<int>(height * scale)));
}

// Drawings are rasterised on several threads at once; together they hold at most this
// many pixels (one drawing larger than that waits until it is alone), so a book of many
// huge drawings needs no more memory than two of them one after the other.
class RasterBudget {
public:
    static constexpr long long kPixels = 2 * kSvgMaxPixels;

    explicit RasterBudget(long long pixels) : pixels(pixels)
    {
        Shared &s = shared();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait(lock, [&] { return s.inUse == 0 || s.inUse + pixels <= kPixels; });
        s.inUse += pixels;
    }
    ~RasterBudget()
    {
        Shared &s = shared();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.inUse -= pixels;
        }
        s.changed.notify_all();
    }
    RasterBudget(const RasterBudget &) = delete;
    RasterBudget &operator=(const RasterBudget &) = delete;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        long long inUse = 0;
    };
    static Shared &shared()
    {
        static Shared s;
        return s;
    }
    long long pixels;
};

} // namespace

std::optional<PixelSize> pictureSize(const std::string &name, const std::string &data)
{
    const Bytes b(data);
    if (isJpeg(b))
        return jpegSize(b);
    if (isGif(b))
        return pair(b.littleEndian16(6), b.littleEndian16(8));
    if (isPng(b))
        return pair(b.bigEndian16(18), b.bigEndian16(22));
    if (!endsWith(name, "svg"))
        return std::nullopt;
    const QSvgRenderer renderer(withoutExternalReferences(data));
    const QSize size = boundedSize(renderer);
    if (size.isEmpty())
        return std::nullopt;
    return PixelSize {size.width(), size.height()};
}

const char *rasterSubtype(const std::string &data)
{
    const Bytes b(data);
    return isJpeg(b) ? "jpeg" : isGif(b) ? "gif" : isPng(b) ? "png" : nullptr;
}

bool isSvgDrawing(const std::string &storedName, const std::string &block)
{
    return !rasterSubtype(block) && endsWith(storedName, "svg");
}

void rasteriseSvg(const std::string &storedName, std::string &block)
{
    if (!isSvgDrawing(storedName, block))
        return;
    QSvgRenderer renderer(withoutExternalReferences(block));
    const QSize size = boundedSize(renderer);
    // A drawing without a usable view box has no image; the picture is stored empty.
    block.clear();
    if (size.isEmpty())
        return;
    const RasterBudget budget(static_cast<long long>(size.width()) * size.height());
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull())
        return;
    image.fill(Qt::white); // JPEG has no transparency
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(85);
    if (!writer.write(image))
        return;
    block.assign(jpeg.constData(), static_cast<size_t>(jpeg.size()));
}

} // namespace morvela
