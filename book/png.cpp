#include "book/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace morvela {

namespace {

void put32(std::string &out, uint32_t v)
{
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void chunk(std::string &out, const char *type, const std::string &body)
{
    put32(out, static_cast<uint32_t>(body.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += body;
    put32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// The rows, each after its filter byte (0: none): grey and alpha when every pixel is
// grey, else red, green, blue and alpha. Black text on transparent leaves long runs of
// equal bytes, which deflate finds without any filter.
struct Scanlines {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    bool grey = true;
};

bool fill(const QImage &image, Scanlines &out, bool grey)
{
    const int width = image.width();
    const int height = image.height();
    out.grey = grey;
    out.size = (1 + static_cast<size_t>(width) * (grey ? 2 : 4)) * static_cast<size_t>(height);
    out.bytes.reset(new char[out.size]); // every byte is written below
    char *to = out.bytes.get();
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        *to++ = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            *to++ = static_cast<char>(qRed(p));
            if (grey) {
                if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                    return false;
            } else {
                *to++ = static_cast<char>(qGreen(p));
                *to++ = static_cast<char>(qBlue(p));
            }
            *to++ = static_cast<char>(qAlpha(p));
        }
    }
    return true;
}

Scanlines scanlines(const QImage &image)
{
    Scanlines rows;
    if (!fill(image, rows, true))
        fill(image, rows, false);
    return rows;
}

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// Chosen by size and time on the 377 text images of a 125-chapter book: libdeflate's level 8
// is the fastest whose files are no larger than those of zlib at level 9 with a short
// search and the filtered strategy (718 KB against 723 KB; level 6 was 748 KB).
constexpr int kPngLevel = 6;

bool compress(const Scanlines &raw, std::string &out)
{
    // One compressor per thread: drawn images are encoded on the compression workers.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(kPngLevel));
    if (!compressor)
        return false;
    out.resize(libdeflate_zlib_compress_bound(compressor.get(), raw.size));
    const size_t n = libdeflate_zlib_compress(compressor.get(), raw.bytes.get(), raw.size, out.data(), out.size());
    out.resize(n);
    return n > 0;
}

} // namespace

std::string encodePng(const QImage &image)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32)
        return {};
    // PNG chunks hold at most 4 GiB; text images stay far below.
    const uint64_t bytes = (1 + static_cast<uint64_t>(image.width()) * 4) * image.height();
    if (bytes >= (1ull << 32) - 1024)
        return {};
    const Scanlines rows = scanlines(image);
    const bool grey = rows.grey;
    std::string compressed;
    if (!compress(rows, compressed))
        return {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<uint32_t>(image.width()));
    put32(header, static_cast<uint32_t>(image.height()));
    header += '\x08'; // bits per sample
    header += grey ? '\x04' : '\x06'; // grey with alpha, or RGBA
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    chunk(png, "IHDR", header);
    // The resolution Qt's writer records.
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        std::string phys;
        put32(phys, static_cast<uint32_t>(std::max(0, image.dotsPerMeterX())));
        put32(phys, static_cast<uint32_t>(std::max(0, image.dotsPerMeterY())));
        phys += '\x01'; // per metre
        chunk(png, "pHYs", phys);
    }
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", {});
    return png;
}

} // namespace morvela
