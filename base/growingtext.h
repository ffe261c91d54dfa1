#pragma once
#include "base/bytestream.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvela {

// The bytes of a member written by one thread while others read them. Blocks of fixed
// size that never move, so what was written stays where it is.
//
// Told how to get the bytes again (freeBehindFirstReader), it holds only a few blocks:
// those the first reader has not passed yet. The writer then waits while that reader is
// that far behind, and every later reader (or flatten) reads the member again from its start.
class GrowingText {
public:
    using Reopen = std::function<std::unique_ptr<ByteStream>()>;
    class Reader;

    // Before the first append. The reader that comes first reads the held blocks; once it
    // is gone nothing is held, and the writer no longer waits.
    void freeBehindFirstReader(Reopen reopen);

    void append(const char *data, size_t size);
    void finish(); // no more bytes will come
    uint64_t size() const;
    // The whole text in one string; only once it is complete.
    std::string flatten();
    // A reader that read the member again did not get the bytes the first reading gave:
    // what it read cannot be trusted.
    bool readAgainFailed() const;
    // Frees the bytes: no reader is left, nor will one come. The writer stops waiting and
    // keeps nothing of what it still writes.
    void release();

private:
    static constexpr size_t kBlock = 1u << 20;
    // While freeing, blocks held at most before the writer waits for the first reader.
    static constexpr size_t kHeldBlocks = 3;

    void passed(uint64_t position); // the first reader needs nothing before position
    bool holding() const; // under the mutex: the writer waits for the first reader

    mutable std::mutex mutex;
    std::condition_variable grown; // the readers wait for bytes
    std::condition_variable freed; // the writer waits for room
    std::vector<std::unique_ptr<char[]>> blocks; // the freed ones empty
    std::vector<std::unique_ptr<char[]>> spare; // freed, for the writer to fill again
    uint64_t total = 0;
    uint64_t heldFrom = 0; // the first byte still held, at a block's start
    bool complete = false;
    Reopen reopen; // set: blocks are freed
    int readers = 0; // readers made so far
    bool firstGone = false; // the first reader is done: nothing is held any more
    bool released = false;
    bool againFailed = false;
};

// One reader's way through the text, from its start.
class GrowingText::Reader : public ByteStream {
public:
    explicit Reader(GrowingText &text);
    ~Reader() override;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    // Copies max bytes, waiting for them; fewer only at the end of the complete text.
    size_t read(char *out, size_t max) override;

private:
    GrowingText &text;
    uint64_t position = 0;
    bool first = false; // reads the held blocks
    std::unique_ptr<ByteStream> again; // else the member read anew
};

} // namespace morvela
