#include "zip/writer.h"

#include "zip/deflatepool.h"
#include "zip/fileseek.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <unistd.h>

namespace morvela {

namespace {

constexpr int kMaxWorkers = 64;
constexpr size_t kBufferedLimit = 32u << 20; // all entries waiting or being deflated
constexpr size_t kEntriesPerWorker = 8; // entries in flight, per worker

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
#ifdef SYNC_FILE_RANGE_WRITE
        // The book is synced before it takes its name: starting the disk writes as the
        // archive grows leaves that sync little to wait for.
        if (error == 0 && done > 0)
            ::sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(done), SYNC_FILE_RANGE_WRITE);
#endif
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
        zlib_filefunc64_def io {sinkOpen, sinkRead, sinkWrite, sinkTell, sinkSeek, sinkClose, sinkError, &sink};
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

    // The entry being written: either buffered in `current`, to be deflated whole when it
    // closes (on a worker, or here without workers), or open in minizip (direct path:
    // stored entries, entries past kDirectLimit).
    std::unique_ptr<DeflateJob> current;
    bool directOpen = false;

    // Entries closed but not yet in the archive, in archive order.
    std::deque<std::unique_ptr<DeflateJob>> queue;
    size_t queuedBytes = 0;
    // After the queue, so that its workers are stopped before the jobs they hold go.
    DeflatePool pool;
    int error = 0; // the first errno of a failed file operation
    bool exhausted = false; // out of memory deflating without workers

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
        zip_fileinfo info {};
        info.dosDate = (1u + (1u << 5)) << 16;
        info.internal_fa = text ? 1 : 0;
        return info;
    }

    // Raw: the bytes written are deflated already. A name that is not ASCII is marked as
    // UTF-8 (general-purpose flag bit 11), or readers take it for code page 437.
    void openInZip(const std::string &name, const zip_fileinfo *info, int method, int level, bool raw)
    {
        const bool ascii =
            std::all_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        check(zipOpenNewFileInZip4(file, name.c_str(), info, nullptr, 0, nullptr, 0, nullptr, method, level, raw,
                                   -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, ascii ? 0 : 1u << 11));
    }

    void openDirect(const std::string &name, bool stored)
    {
        directOpen = true;
        const zip_fileinfo info = entryInfo(false);
        openInZip(name, &info, stored ? 0 : Z_DEFLATED, stored ? 0 : kZlibLevel, false);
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

    void submit(std::unique_ptr<DeflateJob> job, size_t held = 0)
    {
        job->queued = job->data.size() + held;
        queuedBytes += job->queued;
        DeflateJob &queued = *job;
        queue.push_back(std::move(job));
        pool.submit(queued, workers);
    }

    // Writes the finished entries at the head of the queue; with `wait`, blocks until
    // the head is finished first.
    void writeReady(bool wait)
    {
        while (!queue.empty()) {
            DeflateJob &job = *queue.front();
            if (!pool.finished(job, wait))
                return;
            if (!job.ok)
                failed = true;
            // In raw mode minizip cannot see deflate's text guess, so it is passed as
            // the internal attributes.
            const zip_fileinfo info = entryInfo(job.text);
            openInZip(job.name, &info, job.stored ? 0 : Z_DEFLATED, job.stored ? 0 : job.level, true);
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
        pool.stop();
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
        std::unique_ptr<DeflateJob> job = std::move(current);
        openDirect(job->name, false);
        writeDirect(job->data.data(), job->data.size());
    }
};

ZipWriter::ZipWriter() : d(std::make_unique<Impl>()) { }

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
bool ZipWriter::exhausted() const { return d->exhausted || d->pool.exhausted(); }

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
    d->current = std::make_unique<DeflateJob>();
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
    auto job = std::make_unique<DeflateJob>(deflated.take());
    job->name = name;
    job->done = true;
    job->queued = job->size;
    d->queuedBytes += job->queued;
    d->queue.push_back(std::move(job));
    if (d->workers <= 0)
        d->drain();
    else
        d->throttle();
}

void ZipWriter::writeMadeEntry(const std::string &name, std::string data, std::function<void(std::string &)> make,
                               size_t held)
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
    auto job = std::make_unique<DeflateJob>();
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
