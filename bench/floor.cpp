// floor: the work no converter can avoid, timed with zlib alone on one thread.
//
//   floor [--repeat N] [--levels] SOURCE.odt BOOK.epub
//
// It inflates styles.xml, content.xml and the pictures of the source, and deflates at
// level 9, with minizip's settings, the bytes of every entry of the book but mimetype
// (read back from it beforehand, untimed; stored pictures and fonts too, as a book
// deflated at level 9 throughout would have them). Prints the median of N runs, with the
// bytes of the source members, of the book's entries and of those entries at level 9:
//   floor <seconds> inflate <seconds> deflate <seconds> in <bytes> out <bytes> zlib9 <bytes>
// With --levels it also prints, for the same entries, the median time and the bytes of
// zlib at level 9 and of libdeflate at each of its levels 1 to 12 (one line each):
//   zlib 9 <seconds> <bytes>
//   libdeflate L <seconds> <bytes>
#include <minizip/unzip.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Member {
    std::string name;
    int method = 0;
    // For the book, read with raw false, this holds the inflated bytes instead, ready to be
    // deflated again.
    std::string raw; // as stored in the archive
    size_t size = 0; // uncompressed
};

// Every member for which `want` says yes; `raw` reads the stored bytes, else inflated ones.
template <typename Want>
bool readMembers(const char *path, bool raw, Want want, std::vector<Member> &out)
{
    unzFile unz = unzOpen(path);
    if (!unz)
        return false;
    bool ok = true;
    for (int r = unzGoToFirstFile(unz); ok && r == UNZ_OK; r = unzGoToNextFile(unz)) {
        char name[4096];
        unz_file_info info {};
        if (unzGetCurrentFileInfo(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        Member m;
        m.name = name;
        m.method = static_cast<int>(info.compression_method);
        m.size = info.uncompressed_size;
        if (!want(m))
            continue;
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(unz, &method, &level, raw ? 1 : 0) != UNZ_OK) {
            ok = false;
            break;
        }
        char chunk[1 << 16];
        int n;
        while ((n = unzReadCurrentFile(unz, chunk, sizeof chunk)) > 0)
            m.raw.append(chunk, static_cast<size_t>(n));
        if (n < 0)
            ok = false;
        unzCloseCurrentFile(unz);
        out.push_back(std::move(m));
    }
    unzClose(unz);
    return ok;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Inflates every member (stored ones cost nothing); returns false on a bad stream.
bool inflateAll(const std::vector<Member> &members, std::vector<std::string> &buffers)
{
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &m = members[i];
        if (m.method == 0)
            continue;
        z_stream zs {};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return false;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m.raw.data()));
        zs.avail_in = static_cast<uInt>(m.raw.size());
        zs.next_out = reinterpret_cast<Bytef *>(buffers[i].data());
        zs.avail_out = static_cast<uInt>(buffers[i].size());
        const int r = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        if (r != Z_STREAM_END)
            return false;
    }
    return true;
}

bool deflateAll(const std::vector<Member> &members, std::vector<std::string> &buffers)
{
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string &data = members[i].raw;
        z_stream zs {};
        if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = reinterpret_cast<Bytef *>(buffers[i].data());
        zs.avail_out = static_cast<uInt>(buffers[i].size());
        const int r = deflate(&zs, Z_FINISH);
        deflateEnd(&zs);
        if (r != Z_STREAM_END)
            return false;
    }
    return true;
}

// Deflates every member whole at one libdeflate level; the compressed bytes in all.
size_t libdeflateAll(const std::vector<Member> &members, std::vector<std::string> &buffers, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    if (!c)
        return 0;
    size_t total = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string &data = members[i].raw;
        total += libdeflate_deflate_compress(c, data.data(), data.size(), buffers[i].data(), buffers[i].size());
    }
    libdeflate_free_compressor(c);
    return total;
}

size_t zlibSize(const std::vector<Member> &members, std::vector<std::string> &buffers)
{
    size_t total = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string &data = members[i].raw;
        z_stream zs {};
        deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = reinterpret_cast<Bytef *>(buffers[i].data());
        zs.avail_out = static_cast<uInt>(buffers[i].size());
        deflate(&zs, Z_FINISH);
        total += zs.total_out;
        deflateEnd(&zs);
    }
    return total;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For three runs this is v[1], for four the mean of v[1] and v[2]. The list must not be empty,
    // which a repeat of at least 1 ensures.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int repeat = 3;
    bool levels = false;
    std::vector<const char *> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--levels"))
            levels = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: floor [--repeat N] [--levels] SOURCE.odt BOOK.epub\n");
        return 2;
    }

    std::vector<Member> source, book;
    const bool sourceOk = readMembers(
        paths[0], true,
        [](const Member &m) {
            return m.name == "styles.xml" || m.name == "content.xml" || m.name.rfind("Pictures/", 0) == 0;
        },
        source);
    const bool bookOk = readMembers(
        paths[1], false, [](const Member &m) { return m.name != "mimetype"; }, book);
    if (!sourceOk || !bookOk) {
        std::fprintf(stderr, "floor: cannot read %s\n", sourceOk ? paths[1] : paths[0]);
        return 1;
    }

    std::vector<std::string> inflated, deflated;
    size_t in = 0, out = 0;
    for (const Member &m : source) {
        inflated.emplace_back(m.size, '\0');
        in += m.size;
    }
    for (const Member &m : book) {
        deflated.emplace_back(m.raw.size() + m.raw.size() / 8 + 1024, '\0'); // room for either compressor
        out += m.raw.size();
    }

    std::vector<double> total, inflating, deflating;
    for (int run = 0; run < repeat; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!inflateAll(source, inflated)) {
            std::fprintf(stderr, "floor: a member of %s does not inflate\n", paths[0]);
            return 1;
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!deflateAll(book, deflated)) {
            std::fprintf(stderr, "floor: deflate failed\n");
            return 1;
        }
        const auto t2 = std::chrono::steady_clock::now();
        inflating.push_back(seconds(t1 - t0));
        deflating.push_back(seconds(t2 - t1));
        total.push_back(seconds(t2 - t0));
    }
    const size_t zlib9 = zlibSize(book, deflated);
    std::printf("floor %.6f inflate %.6f deflate %.6f in %zu out %zu zlib9 %zu\n", median(total), median(inflating),
                median(deflating), in, out, zlib9);
    if (levels) {
        std::printf("zlib 9 %.6f %zu\n", median(deflating), zlib9);
        for (int level = 1; level <= 12; ++level) {
            std::vector<double> times;
            size_t bytes = 0;
            for (int run = 0; run < repeat; ++run) {
                const auto t0 = std::chrono::steady_clock::now();
                bytes = libdeflateAll(book, deflated, level);
                times.push_back(seconds(std::chrono::steady_clock::now() - t0));
            }
            std::printf("libdeflate %d %.6f %zu\n", level, median(times), bytes);
        }
    }
    return 0;
}
