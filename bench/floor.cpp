// floor: the work no converter can avoid, timed with zlib alone on one thread.
//
//   floor [--repeat N] SOURCE.odt BOOK.epub
//
// It inflates styles.xml, content.xml and the pictures of the source, and deflates at
// level 9, with minizip's settings, the bytes of every deflated entry of the book
// (read back from it beforehand, untimed). Prints the median of N runs:
//   floor <seconds> inflate <seconds> deflate <seconds> in <bytes> out <bytes>
#include <minizip/unzip.h>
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
        unz_file_info info{};
        if (unzGetCurrentFileInfo(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        Member m;
        m.name = name;
        m.method = static_cast<int>(info.compression_method);
        m.size = info.uncompressed_size;
        // want is asked before any data is read: it can judge by name, method and size, while raw
        // is still empty.
        if (!want(m))
            continue;
        int method = 0, level = 0;
        // With the last argument 1 minizip hands out the compressed bytes untouched, which leaves
        // the inflating to the timed part.
        if (unzOpenCurrentFile2(unz, &method, &level, raw ? 1 : 0) != UNZ_OK) {
            ok = false;
            break;
        }
        char chunk[1 << 16];
        int n;
        // 0 marks the end of the member and a negative value an error, so the sign of n after the
        // loop tells the two apart.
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

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Inflates every member (stored ones cost nothing); returns false on a bad stream.
bool inflateAll(const std::vector<Member> &members, std::vector<std::string> &buffers)
{
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &m = members[i];
        if (m.method == 0)
            continue;
        // Negative window bits mean a bare deflate stream without zlib header and checksum, the
        // form a zip archive holds.
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return false;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m.raw.data()));
        zs.avail_in = static_cast<uInt>(m.raw.size());
        // The whole member is inflated in one call, so buffers[i] must already have the member's
        // full uncompressed size.
        zs.next_out = reinterpret_cast<Bytef *>(buffers[i].data());
        zs.avail_out = static_cast<uInt>(buffers[i].size());
        const int r = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        // Anything but Z_STREAM_END means that the stream was damaged, cut short or larger than
        // its stated size.
        if (r != Z_STREAM_END)
            return false;
    }
    return true;
}

bool deflateAll(const std::vector<Member> &members, std::vector<std::string> &buffers)
{
    for (size_t i = 0; i < members.size(); ++i) {
        // Here raw is plain data: the caller passes the book's members, which were inflated while
        // being read.
        const std::string &data = members[i].raw;
        z_stream zs{};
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
    std::vector<const char *> paths;
    for (int i = 1; i < argc; ++i) {
        // A count that is zero, negative or no number becomes 1. A --repeat in last place has no
        // value and is taken for a path.
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: floor [--repeat N] SOURCE.odt BOOK.epub\n");
        return 2;
    }

    std::vector<Member> source, book;
    const bool sourceOk = readMembers(paths[0], true, [](const Member &m) {
        return m.name == "styles.xml" || m.name == "content.xml" || m.name.rfind("Pictures/", 0) == 0;
    }, source);
    const bool bookOk = readMembers(paths[1], false, [](const Member &m) { return m.method != 0; }, book);
    if (!sourceOk || !bookOk) {
        std::fprintf(stderr, "floor: cannot read %s\n", sourceOk ? paths[1] : paths[0]);
        return 1;
    }

    std::vector<std::string> inflated, deflated;
    size_t in = 0, out = 0;
    for (const Member &m : source) {
        // Buffers are allocated and filled before the clock starts, so the runs time zlib and not
        // the first touch of fresh memory. Stored members count towards the total too, though
        // inflateAll passes over them.
        inflated.emplace_back(m.size, '\0');
        in += m.size;
    }
    for (const Member &m : book) {
        // deflateAll makes a single call for each member, so the buffer has to take the worst
        // case; 64 bytes are added to zlib's bound.
        deflated.emplace_back(compressBound(static_cast<uLong>(m.raw.size())) + 64, '\0');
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
        // Each column gets its own median, so the printed total need not be the sum of the other
        // two: runs of 1+5, 2+1 and 3+3 seconds give 2, 3 and 6.
        inflating.push_back(seconds(t1 - t0));
        deflating.push_back(seconds(t2 - t1));
        total.push_back(seconds(t2 - t0));
    }
    std::printf("floor %.6f inflate %.6f deflate %.6f in %zu out %zu\n", median(total),
                median(inflating), median(deflating), in, out);
    return 0;
}
