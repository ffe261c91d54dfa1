#include "zip/source.h"

#include "base/growingtext.h"
#include "zip/fileseek.h"

#include <libdeflate.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace morvela {

namespace {

// minizip reads the archive through these functions: pread on the descriptor the reader
// opened, each handle with a position and a buffer of its own. A handle on another thread
// then shares only the descriptor, whose offset pread leaves alone, and reads the very file
// that was opened even if the document is saved again meanwhile; and minizip's many small
// reads (a header field at a time) and its backward search for the directory's end cost a
// system call per buffer, not one or two per read.
struct SourceFile {
    int fd = -1;
    uint64_t size = 0; // at opening, for seeks from the end
};

struct SourceHandle {
    const SourceFile *file = nullptr;
    uint64_t pos = 0;
    std::vector<char> buffer;
    uint64_t bufferStart = 0;
    size_t buffered = 0;
    bool failed = false;
};

constexpr size_t kSourceBuffer = 64 * 1024;

// A member's bytes are inflated (or copied) this much at a time.
constexpr size_t kMemberChunk = 64 * 1024;

// Hands on the bytes of the current member as stored (opened raw), until its end: false
// when minizip fails or take refuses (then `refused`).
using Take = std::function<bool(const char *, size_t)>;

bool copyStored(unzFile from, const Take &take, bool &refused)
{
    std::vector<char> chunk(kMemberChunk);
    for (;;) {
        const int n = unzReadCurrentFile(from, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (n <= 0)
            return n == 0;
        if (!take(chunk.data(), static_cast<size_t>(n))) {
            refused = true;
            return false;
        }
    }
}

struct InflateStream {
    z_stream z {};
    bool open = false;
    InflateStream() { open = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~InflateStream()
    {
        if (open)
            inflateEnd(&z);
    }
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;
};

// Inflates the current member (opened raw) as it is read, to the end of its deflate stream.
bool inflateStream(unzFile from, const Take &take, bool &refused)
{
    InflateStream stream;
    if (!stream.open)
        return false;
    z_stream &z = stream.z;
    std::vector<char> in(kMemberChunk), out(kMemberChunk);
    for (;;) {
        const int n = unzReadCurrentFile(from, in.data(), static_cast<unsigned>(in.size()));
        if (n < 0)
            return false;
        if (n == 0)
            return true; // the stream ends early: the size check tells
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = static_cast<uInt>(n);
        int r = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                return false;
            const size_t produced = out.size() - z.avail_out;
            if (produced > 0 && !take(out.data(), produced)) {
                refused = true;
                return false;
            }
        } while (z.avail_out == 0 && r != Z_STREAM_END);
        if (r == Z_STREAM_END)
            return true; // what follows the stream is no part of the member
    }
}

// The current member's stored bytes (opened raw), at most `size`.
bool readRaw(unzFile from, uint64_t size, std::string &out)
{
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < out.size()) {
        const size_t want = std::min(out.size() - done, kMemberChunk);
        const int n = unzReadCurrentFile(from, &out[done], static_cast<unsigned>(want));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return true;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// Inflates a whole deflate stream into out, which holds room for what it should give: the
// bytes it gave, or more than that room when it is damaged or gives more.
uint64_t inflateWhole(const std::string &compressed, std::string &out)
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
    if (!decompressor)
        decompressor.reset(libdeflate_alloc_decompressor());
    if (!decompressor)
        throw std::bad_alloc();
    size_t given = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(decompressor.get(), compressed.data(), compressed.size(),
                                                              out.data(), out.size(), &given);
    return r == LIBDEFLATE_SUCCESS ? given : uint64_t(out.size()) + 1;
}

// Reads up to size bytes at `at`; fewer at the file's end or on an error (then `failed`).
size_t readAt(int fd, char *out, size_t size, uint64_t at, bool &failed)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

voidpf ZCALLBACK sourceOpen(voidpf opaque, const void *, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto *handle = new (std::nothrow) SourceHandle();
    if (!handle)
        return nullptr;
    handle->file = static_cast<const SourceFile *>(opaque);
    try {
        handle->buffer.resize(kSourceBuffer);
    } catch (const std::bad_alloc &) {
        delete handle;
        return nullptr;
    }
    return handle;
}

uLong ZCALLBACK sourceRead(voidpf, voidpf stream, void *buf, uLong size)
{
    SourceHandle &h = *static_cast<SourceHandle *>(stream);
    char *out = static_cast<char *>(buf);
    size_t done = 0;
    while (done < size) {
        const uint64_t end = h.bufferStart + h.buffered;
        if (h.pos >= h.bufferStart && h.pos < end) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, end - h.pos));
            std::memcpy(out + done, h.buffer.data() + (h.pos - h.bufferStart), n);
            done += n;
            h.pos += n;
            continue;
        }
        const size_t wanted = static_cast<size_t>(size - done);
        if (wanted >= kSourceBuffer) {
            const size_t n = readAt(h.file->fd, out + done, wanted, h.pos, h.failed);
            done += n;
            h.pos += n;
            break;
        }
        // The buffer is filled from the read onwards or, for a read before it (the search
        // for the directory's end goes backwards), so that it ends where the read ends.
        uint64_t start = h.pos;
        if (h.buffered > 0 && h.pos < h.bufferStart)
            start = h.pos + wanted > kSourceBuffer ? h.pos + wanted - kSourceBuffer : 0;
        h.bufferStart = start;
        h.buffered = readAt(h.file->fd, h.buffer.data(), kSourceBuffer, start, h.failed);
        if (h.pos >= start + h.buffered)
            break; // at or past the end
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK sourceWrite(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK sourceTell(voidpf, voidpf stream) { return static_cast<SourceHandle *>(stream)->pos; }

long ZCALLBACK sourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    SourceHandle &h = *static_cast<SourceHandle *>(stream);
    return seekTo(h.pos, h.file->size, offset, origin);
}

int ZCALLBACK sourceClose(voidpf, voidpf stream)
{
    delete static_cast<SourceHandle *>(stream);
    return 0;
}

int ZCALLBACK sourceError(voidpf, voidpf stream) { return static_cast<SourceHandle *>(stream)->failed ? 1 : 0; }

unzFile openSource(const SourceFile &source, const std::string &path)
{
    zlib_filefunc64_def io {sourceOpen, sourceRead,  sourceWrite, sourceTell,
                            sourceSeek, sourceClose, sourceError, const_cast<SourceFile *>(&source)};
    return unzOpen2_64(path.c_str(), &io);
}

uint64_t littleEndian(const std::string &bytes, size_t at, size_t size)
{
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// minizip leaves a size the directory gives as 0xFFFFFFFF as it is, though the entry's
// zip64 record holds the real one (`zip -fz` writes such entries for small members); the
// record holds a field for each of the sizes so marked, the uncompressed size first.
void takeZip64Sizes(unz_file_info64 &info, const std::string &extra)
{
    constexpr ZPOS64_T kMarked = 0xFFFFFFFFu;
    if (info.uncompressed_size != kMarked && info.compressed_size != kMarked)
        return;
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint64_t id = littleEndian(extra, at, 2);
        const size_t size = static_cast<size_t>(littleEndian(extra, at + 2, 2));
        at += 4;
        if (size > extra.size() - at)
            return;
        if (id == 0x0001) {
            const size_t end = at + size;
            for (ZPOS64_T *field : {&info.uncompressed_size, &info.compressed_size}) {
                if (*field != kMarked)
                    continue;
                if (end - at < 8)
                    return;
                *field = littleEndian(extra, at, 8);
                at += 8;
            }
            return;
        }
        at += size;
    }
}

} // namespace

struct ZipSource::Impl {
    unzFile file = nullptr;
    // The archive stays open as a descriptor, read through it (openSource): a second
    // handle for reading a member on another thread reads the same file.
    SourceFile source;
    std::string path;
    uint64_t totalLimit = kTotalLimit;
    uint64_t indexLimit = kIndexLimit;
    // Bytes read of members read for the first time, and of members read again.
    std::atomic<uint64_t> firstReads {0};
    std::atomic<uint64_t> readsAgain {0};
    std::mutex readMutex;
    std::unordered_set<ZPOS64_T> readBefore; // directory positions, under readMutex
    // Where each member's directory entry is, by the name as the case-insensitive lookup
    // compares it, the first of a name kept; made on opening, read-only after. Without it
    // each lookup reads the directory from its start, a seek and a read per entry, for
    // every picture of a book.
    std::unordered_map<std::string, unz64_file_pos> index;
    // The directory needs more memory than indexLimit allows: every member is refused.
    bool overfull = false;
    // openMembers' members, in place of an archive.
    std::optional<std::vector<Member>> given;
    // Their names in lower case, as an archive's are looked up; a flat document may give many.
    std::unordered_map<std::string, size_t> givenIndex;
    const Member *findGiven(const std::string &name) const;

    void buildIndex();
    // Where `name`'s directory entry is; nullptr when there is none.
    const unz64_file_pos *locate(const std::string &name) const;

    void close()
    {
        if (file)
            unzClose(file);
        file = nullptr;
        if (source.fd >= 0)
            ::close(source.fd);
        source = SourceFile();
        path.clear();
        index.clear();
        overfull = false;
        firstReads = 0;
        readsAgain = 0;
        readBefore.clear();
        given.reset();
        givenIndex.clear();
    }
    ~Impl() { close(); }

    // Reads one member to its end, into *whole when given, else in chunks handed to sink;
    // reserve is called once with what the header promises, within bounds (not when the
    // member is inflated whole).
    Member readMember(unzFile from, const std::string &name, const std::function<void(uint64_t)> &reserve,
                      const std::function<void(const char *, size_t)> &sink, std::string *whole = nullptr);
};

ZipSource::ZipSource(uint64_t totalLimit, uint64_t indexLimit) : d(std::make_unique<Impl>())
{
    d->totalLimit = totalLimit;
    d->indexLimit = indexLimit;
}
ZipSource::~ZipSource() = default;

bool ZipSource::open(const std::string &path)
{
    d->close();
    // Only a regular file is opened: a pipe with no writer would block for ever, a device
    // may act on being opened. O_NONBLOCK and the second look close the gap between them.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    d->source.fd = fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        d->close();
        return false;
    }
    d->source.size = static_cast<uint64_t>(st.st_size);
    d->path = path;
    d->file = openSource(d->source, path);
    if (!d->file) {
        d->close();
        return false;
    }
    d->buildIndex();
    return true;
}

namespace {
std::string lowerName(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

void ZipSource::openMembers(std::vector<Member> members)
{
    d->close();
    d->given = std::move(members);
    // The first of two members of one name wins, as in an archive.
    for (size_t i = 0; i < d->given->size(); ++i)
        d->givenIndex.emplace(lowerName((*d->given)[i].storedName), i);
}

const Member *ZipSource::Impl::findGiven(const std::string &name) const
{
    const auto found = givenIndex.find(lowerName(name));
    return found == givenIndex.end() ? nullptr : &(*given)[found->second];
}

bool ZipSource::isOpen() const { return d->file != nullptr || d->given; }

namespace {

// What an entry of the index costs besides its key's bytes: the map's node, bucket and
// allocation overheads, and the key's own allocation.
constexpr uint64_t kIndexEntryCost = 128;
// The size of the buffer minizip's lookup reads a stored name into (its
// UNZ_MAXFILENAMEINZIP, private to unzip.c).
constexpr size_t kMinizipNameBuffer = 256;

// A name as minizip's case-insensitive lookup compares it: ASCII a-z folded to A-Z.
std::string lookupKey(std::string_view name)
{
    std::string key(name);
    for (char &c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    }
    return key;
}

} // namespace

void ZipSource::Impl::buildIndex()
{
    // minizip compares a stored name as far as its first NUL within the
    // kMinizipNameBuffer bytes it reads of it; the byte after them stays NUL here.
    std::string name(kMinizipNameBuffer + 1, '\0');
    uint64_t held = 0;
    for (int r = unzGoToFirstFile(file); r == UNZ_OK; r = unzGoToNextFile(file)) {
        unz_file_info64 info {};
        unz64_file_pos pos {};
        std::fill(name.begin(), name.end(), '\0');
        // minizip's own lookup stops at a damaged entry too: the ones before it are found.
        if (unzGetCurrentFileInfo64(file, &info, name.data(), kMinizipNameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzGetFilePos64(file, &pos) != UNZ_OK)
            return;
        std::string key = lookupKey(name.c_str());
        held += key.size() + kIndexEntryCost;
        if (held > indexLimit) {
            // Looking names up one by one instead would read the whole directory for every
            // picture: far more members than any document has only mean harm.
            index.clear();
            overfull = true;
            return;
        }
        index.emplace(std::move(key), pos);
    }
}

const unz64_file_pos *ZipSource::Impl::locate(const std::string &name) const
{
    // The name as far as its first NUL; minizip refuses one as long as its buffer.
    const std::string_view wanted(name.c_str());
    if (wanted.size() >= kMinizipNameBuffer)
        return nullptr;
    const auto found = index.find(lookupKey(wanted));
    return found != index.end() ? &found->second : nullptr;
}

bool ZipSource::contains(const std::string &name)
{
    if (d->given)
        return d->findGiven(name) != nullptr;
    return d->file && d->locate(name);
}

Member ZipSource::Impl::readMember(unzFile from, const std::string &name, const std::function<void(uint64_t)> &reserve,
                                   const std::function<void(const char *, size_t)> &sink, std::string *whole)
{
    Member m;
    if (!from || name.empty())
        return m;
    if (overfull) {
        m.status = MemberStatus::TooLarge;
        return m;
    }
    const unz64_file_pos *pos = locate(name);
    if (!pos)
        return m;
    if (unzGoToFilePos64(from, pos) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    // The 64-bit form, so that zip64 sizes are what is compared below.
    unz_file_info64 info {};
    if (unzGetCurrentFileInfo64(from, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    // The name is taken by the length minizip reports: a name as long as the
    // buffer would not be terminated.
    std::string stored(info.size_filename, '\0');
    std::string extra(info.size_file_extra, '\0');
    if ((info.size_filename > 0 || info.size_file_extra > 0)
        && unzGetCurrentFileInfo64(from, &info, stored.data(), static_cast<uLong>(stored.size()), extra.data(),
                                   static_cast<uLong>(extra.size()), nullptr, 0)
            != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    takeZip64Sizes(info, extra);
    m.storedName = std::move(stored);
    if (info.flag & 1u) {
        m.status = MemberStatus::Encrypted;
        return m;
    }
    // Read raw and inflated here: the CRC is then computed once (minizip would compute its
    // own as well), and a member read whole is inflated by libdeflate, about twice as fast.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(from, &method, &level, 1) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    if (method != 0 && method != Z_DEFLATED) {
        unzCloseCurrentFile(from);
        m.status = MemberStatus::Damaged;
        return m;
    }
    // The walk reads a picture to learn whether the book can hold it, the driver again to
    // store it: a member's bytes count once against the limit, and reading it again
    // against a limit of its own, so that a picture referenced many times still has a bound.
    bool again = false;
    {
        const std::lock_guard<std::mutex> lock(readMutex);
        again = !readBefore.insert(pos->pos_in_zip_directory).second;
    }
    std::atomic<uint64_t> &budget = again ? readsAgain : firstReads;
    // deflate's largest ratio: a header that promises more than that is lying.
    const uint64_t mostInflated = uint64_t(info.compressed_size) * 1032 + 64;
    bool ok = true;
    bool tooLarge = false;
    uint64_t size = 0;
    uint32_t crc = 0;
    if (whole && method == Z_DEFLATED && info.uncompressed_size <= std::min(kMemberLimit, mostInflated)) {
        std::string compressed;
        ok = readRaw(from, info.compressed_size, compressed);
        const uint64_t promised = info.uncompressed_size;
        if (ok && budget.fetch_add(promised) + promised > totalLimit) {
            tooLarge = true;
        } else if (ok) {
            whole->resize(static_cast<size_t>(promised));
            size = inflateWhole(compressed, *whole);
            ok = size == promised;
            if (ok)
                crc = libdeflate_crc32(0, whole->data(), whole->size());
        }
    } else {
        // Reserving what the header promises saves the copies of a growing buffer on big
        // members; the promise is capped by the limit and by deflate's largest ratio, so a
        // lying header cannot make it reserve much more than the archive could hold.
        reserve(std::min<uint64_t>({info.uncompressed_size, kMemberLimit, mostInflated}));
        auto take = [&](const char *bytes, size_t n) {
            if (size + n > kMemberLimit || budget.fetch_add(n) + n > totalLimit) {
                tooLarge = true;
                return false;
            }
            size += n;
            crc = libdeflate_crc32(crc, bytes, n);
            if (whole)
                whole->append(bytes, n);
            else
                sink(bytes, n);
            return true;
        };
        ok = method == Z_DEFLATED ? inflateStream(from, take, tooLarge) : copyStored(from, take, tooLarge);
    }
    if (tooLarge) {
        unzCloseCurrentFile(from);
        m.status = MemberStatus::TooLarge;
        return m;
    }
    // The bytes read must be exactly those the directory states (zip64 sizes too).
    if (size != info.uncompressed_size || crc != info.crc)
        ok = false;
    if (unzCloseCurrentFile(from) != UNZ_OK)
        ok = false;
    m.status = ok ? MemberStatus::Ok : MemberStatus::Damaged;
    return m;
}

Member ZipSource::read(const std::string &name)
{
    if (d->given) {
        const Member *m = d->findGiven(name);
        return m ? *m : Member();
    }
    std::string data;
    Member m = d->readMember(
        d->file, name, [&](uint64_t promised) { data.reserve(static_cast<size_t>(promised)); }, nullptr, &data);
    if (m.status == MemberStatus::Ok)
        m.data = std::move(data);
    return m;
}

bool ZipSource::canStream() const { return d->file != nullptr || d->given; }

Member ZipSource::stream(const std::string &name, GrowingText &out)
{
    // A handle of its own, as this runs beside readers of the first; closed on every way
    // out, a failed allocation in the middle of the member too.
    struct Closer {
        void operator()(std::remove_pointer_t<unzFile> *file) const { unzClose(file); }
    };
    if (d->given) {
        Member m;
        if (const Member *held = d->findGiven(name)) {
            m.status = held->status;
            m.storedName = held->storedName;
            out.append(held->data.data(), held->data.size());
        }
        out.finish();
        return m;
    }
    const std::unique_ptr<std::remove_pointer_t<unzFile>, Closer> own(d->file ? openSource(d->source, d->path)
                                                                              : nullptr);
    Member m = d->readMember(
        own.get(), name, [](uint64_t) {}, [&](const char *bytes, size_t n) { out.append(bytes, n); });
    out.finish();
    return m;
}

bool ZipSource::anyEncrypted()
{
    if (!d->file)
        return false;
    for (int r = unzGoToFirstFile(d->file); r == UNZ_OK; r = unzGoToNextFile(d->file)) {
        unz_file_info info {};
        if (unzGetCurrentFileInfo(d->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK && (info.flag & 1u))
            return true;
    }
    return false;
}

} // namespace morvela
