#include "zip/zipio.h"

#include "base/growingtext.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <optional>

#include <libdeflate.h>
#include <zlib.h>

namespace morvela {

// ---- reader ---------------------------------------------------------------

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

// A seek of minizip's on a position in a file of `end` bytes: 0, or -1 (the position unchanged).
// A relative offset may be negative, in two's complement, as fseeko would take it: minizip
// steps back so over an entry's extra field when it is asked for the field's bytes.
long seekTo(uint64_t &pos, uint64_t end, ZPOS64_T offset, int origin)
{
    if (origin == ZLIB_FILEFUNC_SEEK_SET) {
        pos = offset;
        return 0;
    }
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = end;
    else
        return -1;
    const bool back = static_cast<int64_t>(offset) < 0;
    if (back ? 0 - offset > base : offset > UINT64_MAX - base)
        return -1;
    pos = base + offset; // modulo 2^64: base less the distance when stepping back
    return 0;
}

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
    zlib_filefunc64_def io{sourceOpen, sourceRead,  sourceWrite, sourceTell,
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

struct OdtReader::Impl {
    unzFile file = nullptr;
    // The archive stays open as a descriptor, read through it (openSource): a second
    // handle for reading a member on another thread reads the same file.
    SourceFile source;
    std::string path;
    uint64_t totalLimit = kTotalLimit;
    uint64_t indexLimit = kIndexLimit;
    // Bytes read of members read for the first time, and of members read again.
    std::atomic<uint64_t> firstReads{0};
    std::atomic<uint64_t> readsAgain{0};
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

    // Reads one member to its end in chunks, handing each to sink; data.reserve is
    // called once with what the header promises, within bounds.
    Member readMember(unzFile from, const std::string &name,
                      const std::function<void(uint64_t)> &reserve,
                      const std::function<void(const char *, size_t)> &sink);
};

OdtReader::OdtReader(uint64_t totalLimit, uint64_t indexLimit) : d(std::make_unique<Impl>())
{
    d->totalLimit = totalLimit;
    d->indexLimit = indexLimit;
}
OdtReader::~OdtReader() = default;

bool OdtReader::open(const std::string &path)
{
    d->close();
    // Only a regular file is opened: a pipe with no writer would block for ever, a device
    // may act on being opened. O_NONBLOCK and the second look close the gap between them.
    struct stat st {};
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

void OdtReader::openMembers(std::vector<Member> members)
{
    d->close();
    d->given = std::move(members);
    // The first of two members of one name wins, as in an archive.
    for (size_t i = 0; i < d->given->size(); ++i)
        d->givenIndex.emplace(lowerName((*d->given)[i].storedName), i);
}

const Member *OdtReader::Impl::findGiven(const std::string &name) const
{
    const auto found = givenIndex.find(lowerName(name));
    return found == givenIndex.end() ? nullptr : &(*given)[found->second];
}

bool OdtReader::isOpen() const { return d->file != nullptr || d->given; }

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

void OdtReader::Impl::buildIndex()
{
    // minizip compares a stored name as far as its first NUL within the
    // kMinizipNameBuffer bytes it reads of it; the byte after them stays NUL here.
    std::string name(kMinizipNameBuffer + 1, '\0');
    uint64_t held = 0;
    for (int r = unzGoToFirstFile(file); r == UNZ_OK; r = unzGoToNextFile(file)) {
        unz_file_info64 info{};
        unz64_file_pos pos{};
        std::fill(name.begin(), name.end(), '\0');
        // minizip's own lookup stops at a damaged entry too: the ones before it are found.
        if (unzGetCurrentFileInfo64(file, &info, name.data(), kMinizipNameBuffer, nullptr, 0, nullptr, 0)
                != UNZ_OK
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

const unz64_file_pos *OdtReader::Impl::locate(const std::string &name) const
{
    // The name as far as its first NUL; minizip refuses one as long as its buffer.
    const std::string_view wanted(name.c_str());
    if (wanted.size() >= kMinizipNameBuffer)
        return nullptr;
    const auto found = index.find(lookupKey(wanted));
    return found != index.end() ? &found->second : nullptr;
}

bool OdtReader::contains(const std::string &name)
{
    if (d->given)
        return d->findGiven(name) != nullptr;
    return d->file && d->locate(name);
}

Member OdtReader::Impl::readMember(unzFile from, const std::string &name,
                                   const std::function<void(uint64_t)> &reserve,
                                   const std::function<void(const char *, size_t)> &sink)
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
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(from, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        m.status = MemberStatus::Damaged;
        return m;
    }
    // The name is taken by the length minizip reports: a name as long as the
    // buffer would not be terminated.
    std::string stored(info.size_filename, '\0');
    std::string extra(info.size_file_extra, '\0');
    if ((info.size_filename > 0 || info.size_file_extra > 0)
        && unzGetCurrentFileInfo64(from, &info, stored.data(), static_cast<uLong>(stored.size()),
                                   extra.data(), static_cast<uLong>(extra.size()), nullptr, 0)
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
    if (unzOpenCurrentFile(from) != UNZ_OK) {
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
    // Reserving what the header promises saves the copies of a growing buffer on big
    // members; the promise is capped by the limit and by deflate's largest ratio, so a
    // lying header cannot make it reserve much more than the archive could hold.
    reserve(std::min<uint64_t>(
        {info.uncompressed_size, kMemberLimit, uint64_t(info.compressed_size) * 1032 + 64}));
    char chunk[64 * 1024];
    bool ok = true;
    uint64_t size = 0;
    uLong crc = crc32_z(0L, nullptr, 0);
    for (;;) {
        const int n = unzReadCurrentFile(from, chunk, sizeof chunk);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (size + static_cast<uint64_t>(n) > kMemberLimit
            || budget.fetch_add(static_cast<uint64_t>(n)) + static_cast<uint64_t>(n) > totalLimit) {
            unzCloseCurrentFile(from);
            m.status = MemberStatus::TooLarge;
            return m;
        }
        size += static_cast<uint64_t>(n);
        crc = crc32_z(crc, reinterpret_cast<const Bytef *>(chunk), static_cast<size_t>(n));
        sink(chunk, static_cast<size_t>(n));
    }
    // minizip checks the CRC on closing only when the stated size was read in full, so a
    // stream that ends early (or a zip64 member) is checked here: the bytes read must be
    // exactly those the directory states.
    if (size != info.uncompressed_size || crc != info.crc)
        ok = false;
    if (unzCloseCurrentFile(from) != UNZ_OK)
        ok = false;
    m.status = ok ? MemberStatus::Ok : MemberStatus::Damaged;
    return m;
}

Member OdtReader::read(const std::string &name)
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

bool OdtReader::canStream() const { return d->file != nullptr || d->given; }

Member OdtReader::stream(const std::string &name, GrowingText &out)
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
    const std::unique_ptr<std::remove_pointer_t<unzFile>, Closer> own(
        d->file ? openSource(d->source, d->path) : nullptr);
    Member m = d->readMember(
        own.get(), name, [](uint64_t) {}, [&](const char *bytes, size_t n) { out.append(bytes, n); });
    out.finish();
    return m;
}

bool OdtReader::anyEncrypted()
{
    if (!d->file)
        return false;
    for (int r = unzGoToFirstFile(d->file); r == UNZ_OK; r = unzGoToNextFile(d->file)) {
        unz_file_info info{};
        if (unzGetCurrentFileInfo(d->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK
            && (info.flag & 1u))
            return true;
    }
    return false;
}

// ---- writer ---------------------------------------------------------------
//
// Deflating is most of a conversion's work, and each entry's deflate stream depends only
// on its own bytes. So an entry is buffered until it closes, deflated whole by libdeflate
// (on a worker thread when there are workers), and written in its turn through minizip's
// raw mode: the archive bytes are the same with any number of workers. An entry that grows
// past kDirectLimit is streamed through zlib at level 9 instead, after the entries before
// it, so memory stays bounded whatever the size of one entry; which of the two an entry
// gets depends on its size alone.

namespace {

constexpr int kLevel = 9;      // zlib, for entries streamed past kDirectLimit
// libdeflate's level 5 is the fastest whose books are no larger than zlib's at level 9
// (generated books of 2, 125 and 300 chapters: 0.1 to 0.5% smaller, 2.3 times as fast).
constexpr int kWholeLevel = 5;
constexpr int kMaxWorkers = 64;
constexpr size_t kDirectLimit = 8u << 20;     // one buffered entry
constexpr size_t kBufferedLimit = 32u << 20;  // all entries waiting or being deflated
constexpr size_t kEntriesPerWorker = 8;       // entries in flight, per worker


} // namespace

int usableCores()
{
#ifdef __linux__
    // The cores this process may run on (taskset, cgroup cpusets), not all the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return static_cast<int>(std::thread::hardware_concurrency());
}

namespace {

int workerCount(int asked)
{
    if (asked >= 0)
        return asked > kMaxWorkers ? kMaxWorkers : asked;
    const int cores = usableCores();
    if (cores <= 0)
        return 1;
    return cores > kMaxWorkers ? kMaxWorkers : cores;
}

} // namespace

namespace {

struct Job {
    std::string name;
    std::string data;       // the entry's bytes; released once deflated
    std::function<void(std::string &)> make; // turns data into the entry's bytes first
    size_t queued = 0;      // what the job counts in the writer's buffered bytes
    std::string compressed; // the raw deflate stream, or the bytes themselves when stored
    uLong crc = 0;
    size_t size = 0;
    int level = kWholeLevel; // recorded in the header's flags
    bool streamed = false;   // through zlib at level 9, as a streamed EntryDeflater does
    bool stored = false;     // deflate would not have saved enough
    bool text = false; // deflate's guess, which minizip records in the central directory
    bool ok = false;
    bool done = false; // guarded by the pool's mutex
};

// A raw deflate stream as minizip makes one (level 9, memLevel 8, default strategy), fed
// in any pieces: deflate's output does not depend on how its input is cut.
class RawDeflate {
public:
    explicit RawDeflate(Job &job) : job(job)
    {
        ok = deflateInit2(&zs, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        initialised = ok;
        job.crc = crc32_z(0L, nullptr, 0);
        job.size = 0;
        job.level = kLevel;
        job.stored = false;
    }
    ~RawDeflate()
    {
        if (initialised)
            deflateEnd(&zs);
    }
    RawDeflate(const RawDeflate &) = delete;
    RawDeflate &operator=(const RawDeflate &) = delete;

    void add(const char *data, size_t size)
    {
        if (!ok || size == 0)
            return;
        job.crc = crc32_z(job.crc, reinterpret_cast<const Bytef *>(data), size);
        job.size += size;
        ok = pump(data, size, Z_NO_FLUSH);
    }
    // Ends the stream and records the result in the job.
    void finish()
    {
        if (ok)
            ok = pump(nullptr, 0, Z_FINISH);
        job.ok = ok;
        job.text = zs.data_type == Z_TEXT;
    }

private:
    bool pump(const char *in, size_t left, int flush)
    {
        int r = Z_OK;
        do {
            // avail_in and avail_out are 32 bits wide: feed in slices.
            const uInt take = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
            zs.avail_in = take;
            const int step = take == left ? flush : Z_NO_FLUSH;
            do {
                const size_t at = job.compressed.size();
                const size_t room = std::max<size_t>(deflateBound(&zs, take), 64 * 1024);
                job.compressed.resize(at + room);
                zs.next_out = reinterpret_cast<Bytef *>(&job.compressed[at]);
                zs.avail_out = static_cast<uInt>(room);
                r = deflate(&zs, step);
                job.compressed.resize(at + room - zs.avail_out);
            } while (zs.avail_out == 0 || (step == Z_FINISH && r == Z_OK));
            in += take - zs.avail_in;
            left -= take - zs.avail_in;
        } while (left > 0 && r == Z_OK);
        // Z_BUF_ERROR only says a call had nothing left to do.
        return flush == Z_FINISH ? r == Z_STREAM_END : (r == Z_OK || r == Z_BUF_ERROR);
    }

    Job &job;
    z_stream zs{};
    bool ok = false;
    bool initialised = false;
};

// zlib's guess at text, which it makes from the literals of its first block (here the
// first 64 KiB): no byte of the control codes that text never holds, and some byte that
// text does.
bool looksLikeText(const std::string &data)
{
    bool any = false;
    const size_t end = std::min<size_t>(data.size(), 64 * 1024);
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c <= 6 || (c >= 14 && c <= 25) || (c >= 28 && c <= 31))
            return false;
        any = any || c >= 32 || c == 9 || c == 10 || c == 13;
    }
    return any;
}

// PNG, JPEG, GIF and WOFF files (and zlib streams) are compressed already.
bool compressedFormat(const std::string &data)
{
    static const std::string_view signatures[] = {
        {"\x89PNG", 4}, {"\xff\xd8\xff", 3}, {"GIF8", 4}, {"wOFF", 4}, {"wOF2", 4}};
    const std::string_view head(data.data(), std::min<size_t>(data.size(), 4));
    for (const std::string_view &s : signatures) {
        if (head.substr(0, s.size()) == s)
            return true;
    }
    return false;
}

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// One compressor per thread and level, kept for the thread's entries (each holds up to
// about 1 MB of tables).
libdeflate_compressor *compressorAt(int level)
{
    thread_local Compressor fast, normal;
    Compressor &c = level == 1 ? fast : normal;
    if (!c)
        c.reset(libdeflate_alloc_compressor(level));
    if (!c)
        throw std::bad_alloc();
    return c.get();
}

// Whether deflating saves at least a thirty-second of the bytes.
bool worthDeflating(size_t size, size_t deflated) { return deflated > 0 && deflated < size - size / 32; }

// Deflates the whole entry, or stores it when deflate saves less than a thirty-second of
// its bytes: pictures and fonts that are compressed already gain nothing, and a reader
// then spends no time inflating them. For those a fast trial at level 1 decides, at a
// third of the cost of the real level.
void deflateWhole(Job &job)
{
    const std::string &data = job.data;
    job.size = data.size();
    job.crc = libdeflate_crc32(0, data.data(), data.size());
    job.level = kWholeLevel;
    job.compressed.resize(libdeflate_deflate_compress_bound(compressorAt(kWholeLevel), data.size()));
    size_t n = 0;
    if (compressedFormat(data)) {
        n = libdeflate_deflate_compress(compressorAt(1), data.data(), data.size(),
                                        job.compressed.data(), job.compressed.size());
    }
    if (n == 0 || worthDeflating(data.size(), n)) {
        n = libdeflate_deflate_compress(compressorAt(kWholeLevel), data.data(), data.size(),
                                        job.compressed.data(), job.compressed.size());
    }
    job.stored = !worthDeflating(data.size(), n);
    if (job.stored) {
        job.compressed = std::move(job.data);
        job.text = false;
    } else {
        job.compressed.resize(n);
        job.compressed.shrink_to_fit();
        job.text = looksLikeText(data);
    }
    job.ok = true;
}

void deflateJob(Job &job)
{
    bool made = true;
    if (job.make) {
        try {
            job.make(job.data);
        } catch (...) {
            made = false;
        }
        job.make = nullptr;
    }
    if (job.streamed) {
        RawDeflate stream(job);
        stream.add(job.data.data(), job.data.size());
        stream.finish();
    } else {
        deflateWhole(job);
    }
    job.ok = job.ok && made;
    std::string().swap(job.data);
}

} // namespace

struct EntryDeflater::Impl {
    EntryDeflater::Mode mode;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pending;
    bool ended = false;
    std::thread thread;
    Job job;

    void run()
    {
        try {
            deflate();
        } catch (const std::exception &) {
            // Out of memory: the entry fails when it is written.
            job.ok = false;
            std::lock_guard<std::mutex> lock(mutex);
            pending.clear();
        }
    }

    // Whole: the bytes are gathered and deflated at their end, as the writer does; past
    // kDirectLimit they are streamed through zlib as they come, as the writer does too.
    void deflate()
    {
        std::optional<RawDeflate> stream;
        if (mode == EntryDeflater::Mode::Streamed)
            stream.emplace(job);
        for (;;) {
            std::string chunk;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return ended || !pending.empty(); });
                if (pending.empty())
                    break;
                chunk = std::move(pending.front());
                pending.pop_front();
            }
            if (stream) {
                stream->add(chunk.data(), chunk.size());
                continue;
            }
            job.data += chunk;
            if (job.data.size() > kDirectLimit) {
                stream.emplace(job);
                stream->add(job.data.data(), job.data.size());
                std::string().swap(job.data);
            }
        }
        if (stream)
            stream->finish();
        else
            deflateJob(job);
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }

    // No more bytes: waits for the end of the stream (made here when nothing was fed).
    void end()
    {
        close();
        if (thread.joinable())
            thread.join();
        else if (!job.done)
            run();
        job.done = true;
    }
};

EntryDeflater::EntryDeflater(Mode mode) : d(std::make_unique<Impl>())
{
    d->mode = mode;
}

EntryDeflater::~EntryDeflater()
{
    if (d->thread.joinable())
        d->end();
}

void EntryDeflater::close()
{
    if (!d->thread.joinable())
        d->thread = std::thread([this] { d->run(); });
    d->close();
}

void EntryDeflater::feed(const char *data, size_t size)
{
    if (!d->thread.joinable())
        d->thread = std::thread([this] { d->run(); });
    if (size == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pending.emplace_back(data, size);
    }
    d->changed.notify_all();
}

namespace {

// minizip writes the book through these functions: a buffer in front of pwrite. minizip
// writes a header a field at a time and, closing each entry, goes back to its local header
// to put in the CRC and sizes; through stdio each entry cost a handful of writes and seeks,
// here a whole buffer goes out at once and a header still in the buffer is changed there.
struct SinkFile {
    int fd = -1;
    std::unique_ptr<char[]> buffer; // bytes [start, start + buffered) of the file
    uint64_t start = 0;
    size_t buffered = 0;
    uint64_t pos = 0;
    uint64_t end = 0;
    int error = 0; // the first errno of a failed write

    bool flush()
    {
        size_t done = 0;
        while (error == 0 && done < buffered) {
            const ssize_t n = ::pwrite(fd, buffer.get() + done, buffered - done, static_cast<off_t>(start + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : EIO;
            else
                done += static_cast<size_t>(n);
        }
        start = pos;
        buffered = 0;
        return error == 0;
    }
};

constexpr size_t kSinkBuffer = 256 * 1024;

voidpf ZCALLBACK sinkOpen(voidpf opaque, const void *filename, int mode)
{
    auto &f = *static_cast<SinkFile *>(opaque);
    if (!(mode & ZLIB_FILEFUNC_MODE_CREATE) || f.fd >= 0)
        return nullptr;
    if (!f.buffer) {
        f.buffer.reset(new (std::nothrow) char[kSinkBuffer]);
        if (!f.buffer) {
            f.error = ENOMEM;
            return nullptr;
        }
    }
    f.fd = ::open(static_cast<const char *>(filename), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    f.start = f.pos = f.end = 0;
    f.buffered = 0;
    f.error = f.fd < 0 ? errno : 0;
    return f.fd < 0 ? nullptr : &f;
}

// A failed write is kept in the sink and not shown to minizip, which sees it only when the
// file is closed: after a header write that fails, minizip's entry is half open and the next
// one allocates its directory record again, leaking the first. The writer asks the sink
// after every call instead (ZipWriter::Impl::check); what comes after a failure is dropped.
uLong ZCALLBACK sinkWrite(voidpf, voidpf stream, const void *buf, uLong size)
{
    auto &f = *static_cast<SinkFile *>(stream);
    const char *data = static_cast<const char *>(buf);
    size_t left = static_cast<size_t>(size);
    while (left > 0 && f.error == 0) {
        // Into the buffer where the write falls within it or just after what it holds.
        if (f.pos >= f.start && f.pos - f.start <= f.buffered && f.pos - f.start < kSinkBuffer) {
            const size_t at = static_cast<size_t>(f.pos - f.start);
            const size_t n = std::min(left, kSinkBuffer - at);
            std::memcpy(f.buffer.get() + at, data, n);
            f.buffered = std::max(f.buffered, at + n);
            f.pos += n;
            f.end = std::max(f.end, f.pos);
            data += n;
            left -= n;
            continue;
        }
        f.flush();
    }
    return size;
}

uLong ZCALLBACK sinkRead(voidpf, voidpf, void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK sinkTell(voidpf, voidpf stream) { return static_cast<SinkFile *>(stream)->pos; }

long ZCALLBACK sinkSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto &f = *static_cast<SinkFile *>(stream);
    return seekTo(f.pos, f.end, offset, origin);
}

int ZCALLBACK sinkClose(voidpf, voidpf stream)
{
    auto &f = *static_cast<SinkFile *>(stream);
    f.flush();
    if (f.fd >= 0 && ::close(f.fd) != 0 && f.error == 0)
        f.error = errno;
    f.fd = -1;
    return f.error == 0 ? 0 : -1;
}

int ZCALLBACK sinkError(voidpf, voidpf) { return 0; }

} // namespace

struct ZipWriter::Impl {
    zipFile file = nullptr;
    SinkFile sink;

    zipFile openSink(const std::string &at)
    {
        zlib_filefunc64_def io{sinkOpen, sinkRead, sinkWrite, sinkTell, sinkSeek, sinkClose, sinkError, &sink};
        zipFile opened = zipOpen2_64(at.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
        if (!opened && sink.fd >= 0) {
            ::close(sink.fd);
            sink.fd = -1;
        }
        return opened;
    }
    std::string path;
    bool entryOpen = false;
    bool failed = false;
    int workers = 1;

    // The entry being written: either buffered in `current` (parallel path) or open
    // in minizip (direct path: no workers, stored entries, very large entries).
    std::unique_ptr<Job> current;
    bool directOpen = false;

    // Entries closed but not yet in the archive, in archive order.
    std::deque<std::unique_ptr<Job>> queue;
    size_t queuedBytes = 0;
    std::deque<Job *> todo; // not yet picked up by a worker
    std::vector<std::thread> pool;
    std::mutex mutex;
    std::condition_variable wake; // workers: work or stop
    std::condition_variable done; // writer: a job finished
    bool stopping = false;
    int error = 0; // the first errno of a failed file operation
    std::atomic<bool> exhausted{false}; // a worker ran out of memory

    void check(int r)
    {
        if (r == ZIP_OK && sink.error == 0)
            return;
        failed = true;
        if (error == 0)
            error = sink.error ? sink.error : r == ZIP_ERRNO ? errno : 0;
    }

    // Every entry has the same time stamp, so the bytes do not depend on the clock: the
    // earliest valid DOS date, 1980-01-01 00:00 (day and month 0 are no date, and some
    // tools refuse them).
    static zip_fileinfo entryInfo(bool text)
    {
        zip_fileinfo info{};
        info.dosDate = (1u + (1u << 5)) << 16;
        info.internal_fa = text ? 1 : 0;
        return info;
    }

    // minizip's zipOpenNewFileInZip2 with the general-purpose flag bits given: a name
    // that is not ASCII is marked as UTF-8 (bit 11), or readers take it for code page 437.
    void openInZip(const std::string &name, const zip_fileinfo *info, int method, int level, int raw)
    {
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        check(zipOpenNewFileInZip4(file, name.c_str(), info, nullptr, 0, nullptr, 0, nullptr, method,
                                   level, raw, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                   0, 0, ascii ? 0 : 1u << 11));
    }

    void openDirect(const std::string &name, bool stored)
    {
        directOpen = true;
        const zip_fileinfo info = entryInfo(false);
        openInZip(name, &info, stored ? 0 : Z_DEFLATED, stored ? 0 : kLevel, 0);
    }

    void writeDirect(const char *data, size_t size)
    {
        // minizip takes an unsigned length; feed very large blocks in slices.
        while (size > 0) {
            const unsigned slice = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
            check(zipWriteInFileInZip(file, data, slice));
            data += slice;
            size -= slice;
        }
    }

    void workerLoop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !todo.empty(); });
            if (stopping)
                return;
            Job *job = todo.front();
            todo.pop_front();
            lock.unlock();
            try {
                deflateJob(*job);
            } catch (const std::exception &) {
                // Out of memory: the entry fails, and with it the archive.
                job->ok = false;
                exhausted = true;
            }
            lock.lock();
            job->done = true;
            done.notify_all();
        }
    }

    void submit(std::unique_ptr<Job> job, size_t held = 0)
    {
        if (pool.empty()) {
            pool.reserve(static_cast<size_t>(workers));
            for (int i = 0; i < workers; ++i)
                pool.emplace_back([this] { workerLoop(); });
        }
        job->queued = job->data.size() + held;
        queuedBytes += job->queued;
        {
            std::lock_guard<std::mutex> lock(mutex);
            todo.push_back(job.get());
            queue.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Writes the finished entries at the head of the queue; with `wait`, blocks until
    // the head is finished first.
    void writeReady(bool wait)
    {
        while (!queue.empty()) {
            Job &job = *queue.front();
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!job.done) {
                    if (!wait)
                        return;
                    done.wait(lock, [&job] { return job.done; });
                }
            }
            if (!job.ok)
                failed = true;
            // In raw mode minizip cannot see deflate's text guess, so it is passed as
            // the internal attributes.
            const zip_fileinfo info = entryInfo(job.text);
            openInZip(job.name, &info, job.stored ? 0 : Z_DEFLATED, job.stored ? 0 : job.level, 1);
            writeDirect(job.compressed.data(), job.compressed.size());
            check(zipCloseFileInZipRaw(file, static_cast<uLong>(job.size), job.crc));
            queuedBytes -= job.queued;
            queue.pop_front();
            wait = false; // only the one entry was waited for
        }
    }

    void drain()
    {
        while (!queue.empty())
            writeReady(true);
    }

    // Keeps the entries in flight within bounds. Each wait is for the oldest entry, which
    // is written first; with only a few in flight the producer would stop at every entry
    // while the workers finish the ones before it, so the count allows several per worker
    // and memory is bounded by their bytes. Entries made on the workers (drawn images)
    // hold more than their bytes say, in pixels: behind one of them only a few wait.
    void throttle(bool made = false)
    {
        const size_t perWorker = made ? 1 : kEntriesPerWorker;
        const size_t most = perWorker * static_cast<size_t>(workers) + (made ? 2 : kEntriesPerWorker);
        writeReady(false);
        while (!queue.empty() && (queue.size() > most || queuedBytes > kBufferedLimit))
            writeReady(true);
    }

    void stopPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &t : pool)
            t.join();
        pool.clear();
        stopping = false;
        todo.clear();
        queue.clear();
        queuedBytes = 0;
    }

    // Drops whatever is in flight and closes the file as it stands.
    void abandon()
    {
        stopPool();
        current.reset();
        if (file) {
            if (directOpen)
                zipCloseFileInZip(file);
            zipClose(file, nullptr);
            file = nullptr;
        }
        entryOpen = false;
        directOpen = false;
    }

    // Moves the buffered entry to minizip's direct path, after everything before it.
    void goDirect()
    {
        drain();
        std::unique_ptr<Job> job = std::move(current);
        openDirect(job->name, false);
        writeDirect(job->data.data(), job->data.size());
    }
};

ZipWriter::ZipWriter() : d(std::make_unique<Impl>()) {}

ZipWriter::~ZipWriter()
{
    if (d->file)
        discard();
    d->stopPool();
}

bool ZipWriter::create(const std::string &path, int workers)
{
    if (d->file)
        discard();
    d->path = path;
    d->failed = false;
    d->error = 0;
    d->workers = workerCount(workers);
    d->file = d->openSink(path);
    if (!d->file) {
        d->failed = true;
        d->error = d->sink.error;
    }
    return d->file != nullptr;
}

bool ZipWriter::restart()
{
    if (!d->file)
        return false;
    d->abandon();
    d->failed = false;
    // Opening for writing truncates the file, an unnamed one reached through /proc too.
    d->file = d->openSink(d->path);
    if (!d->file)
        d->failed = true;
    return d->file != nullptr;
}

int ZipWriter::workers() const { return d->workers; }
bool ZipWriter::exhausted() const { return d->exhausted; }

bool ZipWriter::isOpen() const { return d->file != nullptr; }
bool ZipWriter::entryOpen() const { return d->entryOpen; }
bool ZipWriter::failed() const { return d->failed; }
int ZipWriter::error() const { return d->error; }

void ZipWriter::openEntry(const std::string &name, bool stored)
{
    if (!d->file) {
        d->failed = true;
        return;
    }
    if (d->entryOpen)
        closeEntry();
    d->entryOpen = true;
    if (stored) {
        d->drain();
        d->openDirect(name, stored);
        return;
    }
    d->current = std::make_unique<Job>();
    d->current->name = name;
}

void ZipWriter::write(const char *data, size_t size)
{
    if (!d->file || !d->entryOpen) {
        d->failed = true;
        return;
    }
    if (d->current) {
        if (d->current->data.size() + size <= kDirectLimit) {
            d->current->data.append(data, size);
            return;
        }
        d->goDirect();
    }
    d->writeDirect(data, size);
}

void ZipWriter::closeEntry()
{
    if (!d->file || !d->entryOpen)
        return;
    d->entryOpen = false;
    if (d->current && d->workers <= 0) {
        try {
            deflateJob(*d->current);
        } catch (const std::bad_alloc &) {
            d->current->ok = false;
            d->exhausted = true;
        }
        d->current->done = true;
        d->queue.push_back(std::move(d->current));
        d->drain();
        return;
    }
    if (d->current) {
        d->submit(std::move(d->current));
        d->throttle();
        return;
    }
    d->directOpen = false;
    d->check(zipCloseFileInZip(d->file));
}

void ZipWriter::writeEntry(const std::string &name, const std::string &data, bool stored)
{
    openEntry(name, stored);
    write(data);
    closeEntry();
}

void ZipWriter::writeStreamedEntry(const std::string &name, const std::string &data)
{
    openEntry(name);
    if (d->current)
        d->current->streamed = true;
    write(data);
    closeEntry();
}

void ZipWriter::writeEntry(const std::string &name, EntryDeflater &deflated)
{
    if (!d->file) {
        d->failed = true;
        return;
    }
    if (d->entryOpen)
        closeEntry();
    EntryDeflater::Impl &e = *deflated.d;
    e.end();
    auto job = std::make_unique<Job>(std::move(e.job));
    job->name = name;
    job->done = true;
    job->queued = job->size;
    d->queuedBytes += job->queued;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->queue.push_back(std::move(job));
    }
    if (d->workers <= 0)
        d->drain();
    else
        d->throttle();
}

void ZipWriter::writeMadeEntry(const std::string &name, std::string data,
                               std::function<void(std::string &)> make, size_t held)
{
    if (d->workers <= 0) {
        make(data);
        writeEntry(name, data);
        return;
    }
    if (!d->file) {
        d->failed = true;
        return;
    }
    if (d->entryOpen)
        closeEntry();
    auto job = std::make_unique<Job>();
    job->name = name;
    job->data = std::move(data);
    job->make = std::move(make);
    d->submit(std::move(job), held);
    d->throttle(true);
}

bool ZipWriter::finish()
{
    if (!d->file)
        return false;
    closeEntry();
    d->drain();
    d->stopPool();
    d->check(zipClose(d->file, nullptr));
    d->file = nullptr;
    return !d->failed;
}

void ZipWriter::discard()
{
    d->abandon();
    // An unnamed file (reached through /proc) vanishes with its descriptor.
    if (!d->path.empty() && d->path.rfind("/proc/", 0) != 0)
        std::remove(d->path.c_str());
}

} // namespace morvela
