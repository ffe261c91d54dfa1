#include "zip/source.h"

#include "base/bytestream.h"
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

    // A member open for reading, with the checks its bytes go through on the way.
    struct MemberPull {
        unzFile from = nullptr; // open until the end or a failure
        unz_file_info64 info {};
        std::atomic<uint64_t> *budget = nullptr;
        uint64_t totalLimit = 0;
        uint64_t size = 0;
        uLong crc = 0;
        // The next bytes of the member; 0 at its end, m.status then saying how it ended.
        size_t next(char *out, size_t max, Member &m);
    };
    // Opens name's member: false, with m.status saying why, when it cannot be read.
    bool openMember(unzFile from, const std::string &name, Member &m, MemberPull &pull);
    // Reads one member to its end in chunks, handing each to sink; data.reserve is
    // called once with what the header promises, within bounds.
    Member readMember(unzFile from, const std::string &name, const std::function<void(uint64_t)> &reserve,
                      const std::function<void(const char *, size_t)> &sink);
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

bool ZipSource::Impl::openMember(unzFile from, const std::string &name, Member &m, MemberPull &pull)
{
    if (!from || name.empty())
        return false;
    if (overfull) {
        m.status = MemberStatus::TooLarge;
        return false;
    }
    const unz64_file_pos *pos = locate(name);
    if (!pos)
        return false;
    if (unzGoToFilePos64(from, pos) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return false;
    }
    // The 64-bit form, so that zip64 sizes are what is compared below.
    unz_file_info64 &info = pull.info;
    if (unzGetCurrentFileInfo64(from, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return false;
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
        return false;
    }
    takeZip64Sizes(info, extra);
    m.storedName = std::move(stored);
    if (info.flag & 1u) {
        m.status = MemberStatus::Encrypted;
        return false;
    }
    if (unzOpenCurrentFile(from) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return false;
    }
    // The walk reads a picture to learn whether the book can hold it, the driver again to
    // store it: a member's bytes count once against the limit, and reading it again
    // against a limit of its own, so that a picture referenced many times still has a bound.
    bool again = false;
    {
        const std::lock_guard<std::mutex> lock(readMutex);
        again = !readBefore.insert(pos->pos_in_zip_directory).second;
    }
    pull.from = from;
    pull.budget = again ? &readsAgain : &firstReads;
    pull.totalLimit = totalLimit;
    pull.crc = 0;
    return true;
}

size_t ZipSource::Impl::MemberPull::next(char *out, size_t max, Member &m)
{
    if (!from)
        return 0;
    const int n = unzReadCurrentFile(from, out, static_cast<unsigned>(std::min<size_t>(max, 1u << 30)));
    bool ok = n >= 0;
    if (n > 0) {
        if (size + static_cast<uint64_t>(n) > kMemberLimit
            || budget->fetch_add(static_cast<uint64_t>(n)) + static_cast<uint64_t>(n) > totalLimit) {
            unzCloseCurrentFile(from);
            from = nullptr;
            m.status = MemberStatus::TooLarge;
            return 0;
        }
        size += static_cast<uint64_t>(n);
        crc = libdeflate_crc32(static_cast<uint32_t>(crc), out, static_cast<size_t>(n)); // faster than zlib's
        return static_cast<size_t>(n);
    }
    // minizip checks the CRC on closing only when the stated size was read in full, so a
    // stream that ends early (or a zip64 member) is checked here: the bytes read must be
    // exactly those the directory states.
    if (size != info.uncompressed_size || crc != info.crc)
        ok = false;
    if (unzCloseCurrentFile(from) != UNZ_OK)
        ok = false;
    from = nullptr;
    m.status = ok ? MemberStatus::Ok : MemberStatus::Damaged;
    return 0;
}

Member ZipSource::Impl::readMember(unzFile from, const std::string &name, const std::function<void(uint64_t)> &reserve,
                                   const std::function<void(const char *, size_t)> &sink)
{
    Member m;
    MemberPull pull;
    if (!openMember(from, name, m, pull))
        return m;
    // Reserving what the header promises saves the copies of a growing buffer on big
    // members; the promise is capped by the limit and by deflate's largest ratio, so a
    // lying header cannot make it reserve much more than the archive could hold.
    const unz_file_info64 &info = pull.info;
    reserve(std::min<uint64_t>({info.uncompressed_size, kMemberLimit, uint64_t(info.compressed_size) * 1032 + 64}));
    char chunk[64 * 1024];
    while (const size_t n = pull.next(chunk, sizeof chunk, m))
        sink(chunk, n);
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
        d->file, name, [&](uint64_t promised) { data.reserve(static_cast<size_t>(promised)); },
        [&](const char *bytes, size_t n) { data.append(bytes, n); });
    if (m.status == MemberStatus::Ok)
        m.data = std::move(data);
    return m;
}

bool ZipSource::canStream() const { return d->file != nullptr || d->given; }

namespace {

// A handle of its own, as it is used beside readers of the first; closed on every way out,
// a failed allocation in the middle of the member too.
struct Closer {
    void operator()(std::remove_pointer_t<unzFile> *file) const { unzClose(file); }
};
using OwnHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, Closer>;

} // namespace

// A member inflated piece by piece as it is asked for.
class ZipSource::Pieces : public ByteStream {
public:
    explicit Pieces(OwnHandle handle) : handle(std::move(handle)) { }
    size_t read(char *out, size_t max) override
    {
        size_t got = 0;
        while (got < max) {
            const size_t n = pull.next(out + got, max - got, m);
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

    OwnHandle handle;
    Impl::MemberPull pull;
    Member m;
};

Member ZipSource::stream(const std::string &name, GrowingText &out)
{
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
    const OwnHandle own(d->file ? openSource(d->source, d->path) : nullptr);
    Member m = d->readMember(
        own.get(), name, [](uint64_t) {}, [&](const char *bytes, size_t n) { out.append(bytes, n); });
    out.finish();
    return m;
}

std::unique_ptr<ByteStream> ZipSource::readInPieces(const std::string &name)
{
    if (d->given) {
        const Member *held = d->findGiven(name);
        return held ? std::make_unique<HeldBytes>(held->data) : nullptr;
    }
    auto pieces = std::make_unique<Pieces>(OwnHandle(d->file ? openSource(d->source, d->path) : nullptr));
    if (!d->openMember(pieces->handle.get(), name, pieces->m, pieces->pull))
        return nullptr;
    return pieces;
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
