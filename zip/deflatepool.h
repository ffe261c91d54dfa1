#pragma once
// The writer's deflating, inside the zip layer only (the other layers see EntryDeflater).
//
// Deflating is most of a conversion's work, and each entry's deflate stream depends only
// on its own bytes. So an entry is buffered until it closes, deflated whole by libdeflate
// (on a worker thread when there are workers), and written in its turn through minizip's
// raw mode: the archive bytes are the same with any number of workers. An entry that grows
// past kDirectLimit is streamed through zlib at level 9 instead, after the entries before
// it, so memory stays bounded whatever the size of one entry; which of the two an entry
// gets depends on its size alone.
//
// Threads: the writer's thread owns every job and lends it to the pool; one worker deflates
// it, then sets `done` under the pool's mutex, and only after that does the writer touch the
// job again. The writer waits for the jobs in archive order, the oldest first. Stopping lets
// each worker finish the job it holds and forgets the ones not picked up; the writer then
// throws them all away.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvela {

constexpr int kZlibLevel = 9; // for entries streamed past kDirectLimit
// libdeflate's level 5 is the fastest whose books are no larger than zlib's at level 9
// (generated books of 2, 125 and 300 chapters: 0.1 to 0.5% smaller, 2.3 times as fast).
constexpr int kWholeLevel = 5;
constexpr size_t kDirectLimit = 8u << 20; // one buffered entry

struct DeflateJob {
    std::string name;
    std::string data; // the entry's bytes; released once deflated
    std::function<void(std::string &)> make; // turns data into the entry's bytes first
    size_t queued = 0; // what the job counts in the writer's buffered bytes
    std::string compressed; // the raw deflate stream, or the bytes themselves when stored
    unsigned long crc = 0;
    size_t size = 0;
    int level = kWholeLevel; // recorded in the header's flags
    bool streamed = false; // through zlib at level 9, as a streamed EntryDeflater does
    bool stored = false; // deflate would not have saved enough
    bool text = false; // deflate's guess, which minizip records in the central directory
    bool ok = false;
    bool done = false; // guarded by the pool's mutex while a worker may hold the job
};

// Makes the job's bytes (make), then deflates them whole or, when streamed, through zlib;
// the job is not ok when either failed. Throws when out of memory.
void deflateJob(DeflateJob &job);

// Worker threads that deflate jobs in whatever order they pick them up.
class DeflatePool {
public:
    DeflatePool() = default;
    ~DeflatePool() { stop(); }
    DeflatePool(const DeflatePool &) = delete;
    DeflatePool &operator=(const DeflatePool &) = delete;

    // Hands the job to a worker; the first job starts `threads` of them. The job must stay
    // where it is until it is done, or until stop().
    void submit(DeflateJob &job, int threads);
    // Whether the job is done (a job that never came here counts as it says); with wait,
    // blocks until it is.
    bool finished(DeflateJob &job, bool wait);
    // Joins the workers once each has finished the job it holds; jobs not picked up stay
    // undone and are forgotten.
    void stop();
    // A worker ran out of memory (its job failed).
    bool exhausted() const { return exhausted_; }

private:
    void work();

    std::vector<std::thread> threads_;
    std::deque<DeflateJob *> todo_; // not yet picked up by a worker
    std::mutex mutex_;
    std::condition_variable wake_; // workers: work or stop
    std::condition_variable done_; // the writer: a job finished
    bool stopping_ = false;
    std::atomic<bool> exhausted_ {false};
};

} // namespace morvela
