#include "zip/deflatepool.h"

#include "zip/writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace morvela {

namespace {

// A raw deflate stream as minizip makes one (level 9, memLevel 8, default strategy), fed
// in any pieces: deflate's output does not depend on how its input is cut.
class RawDeflate {
public:
    explicit RawDeflate(DeflateJob &job) : job(job)
    {
        ok = deflateInit2(&zs, kZlibLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        initialised = ok;
        job.crc = crc32_z(0L, nullptr, 0);
        job.size = 0;
        job.level = kZlibLevel;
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

    DeflateJob &job;
    z_stream zs {};
    bool ok = false;
    bool initialised = false;
};

// Deflating is throughput: the threads that deflate run behind the reading and the walk,
// whose chain decides when a book is done, and take a core whenever that chain waits
// (4 cores, plain 1,000-chapter book 0.523 -> 0.503 s, 300 chapters 0.179 -> 0.167 s,
// every switch 0.276 -> 0.269 s). Raising a thread's own nice value needs no privilege.
constexpr int kDeflateNice = 6;

void yieldToTheWalk()
{
#ifdef SYS_gettid
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kDeflateNice);
#endif
}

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
void deflateWhole(DeflateJob &job)
{
    const std::string &data = job.data;
    job.size = data.size();
    job.crc = libdeflate_crc32(0, data.data(), data.size());
    job.level = kWholeLevel;
    job.compressed.resize(libdeflate_deflate_compress_bound(compressorAt(kWholeLevel), data.size()));
    size_t n = 0;
    if (compressedFormat(data)) {
        n = libdeflate_deflate_compress(compressorAt(1), data.data(), data.size(), job.compressed.data(),
                                        job.compressed.size());
    }
    if (n == 0 || worthDeflating(data.size(), n)) {
        n = libdeflate_deflate_compress(compressorAt(kWholeLevel), data.data(), data.size(), job.compressed.data(),
                                        job.compressed.size());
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

} // namespace

void deflateJob(DeflateJob &job)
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

void DeflatePool::submit(DeflateJob &job, int threads)
{
    if (threads_.empty()) {
        threads_.reserve(static_cast<size_t>(threads));
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        todo_.push_back(&job);
    }
    wake_.notify_one();
}

bool DeflatePool::finished(DeflateJob &job, bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!job.done && wait)
        done_.wait(lock, [&job] { return job.done; });
    return job.done;
}

void DeflatePool::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
    stopping_ = false;
    todo_.clear();
}

void DeflatePool::work()
{
    yieldToTheWalk();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
        if (stopping_)
            return;
        DeflateJob *job = todo_.front();
        todo_.pop_front();
        lock.unlock();
        try {
            deflateJob(*job);
        } catch (const std::exception &) {
            // Out of memory: the entry fails, and with it the archive.
            job->ok = false;
            exhausted_ = true;
        }
        lock.lock();
        job->done = true;
        done_.notify_all();
    }
}

struct EntryDeflater::Impl {
    EntryDeflater::Mode mode;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pending;
    bool ended = false;
    std::thread thread;
    DeflateJob job;

    void run()
    {
        yieldToTheWalk();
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

EntryDeflater::EntryDeflater(Mode mode) : d(std::make_unique<Impl>()) { d->mode = mode; }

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

DeflateJob EntryDeflater::take()
{
    d->end();
    return std::move(d->job);
}

} // namespace morvela
