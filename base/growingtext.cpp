/*
 * Hands bytes from one writing thread to reading threads, with one mutex over the shared state and
 * two condition variables. append fills fixed-size blocks and wakes readers through grown; read
 * copies out and wakes a waiting writer through freed. Without a reopen function the blocks stay
 * until release. With one, the first reader's progress drives passed, which empties blocks for
 * reuse, while a later reader pulls from a stream of its own. finish must follow the last append,
 * since a read reaching past the total waits for it or for release.
 */
#include "base/growingtext.h"

#include <algorithm>
#include <cstring>

namespace morvela {

void GrowingText::freeBehindFirstReader(Reopen how)
{
    std::lock_guard<std::mutex> lock(mutex);
    reopen = std::move(how);
}

bool GrowingText::holding() const
{
    // With blocks of 1 MiB, heldFrom 0 and total 3 MiB give true; the answer turns false once
    // passed has moved heldFrom to 1 MiB.
    return reopen && !firstGone && !released && total >= heldFrom + kHeldBlocks * kBlock;
}

void GrowingText::append(const char *data, size_t size)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (size > 0) {
            if (released || (reopen && firstGone)) {
                // Nobody reads these bytes where they are; only how many there are counts.
                total += size;
                break;
            }
            const size_t at = static_cast<size_t>(total % kBlock);
            if (at == 0 && total / kBlock == blocks.size()) {
                if (holding()) {
                    // What was written so far goes to the readers before the wait for them.
                    grown.notify_all();
                    freed.wait(lock, [&] { return !holding(); });
                    // The wait gave up the mutex, so released or firstGone may be set by now and
                    // the tests at the top must run again.
                    continue;
                }
                if (!spare.empty()) {
                    blocks.push_back(std::move(spare.back()));
                    spare.pop_back();
                } else {
                    blocks.push_back(std::unique_ptr<char[]>(new char[kBlock])); // not zeroed: written before read
                }
            }
            const size_t n = std::min(size, kBlock - at);
            std::memcpy(blocks[static_cast<size_t>(total / kBlock)].get() + at, data, n);
            total += n;
            data += n;
            size -= n;
        }
    }
    grown.notify_all();
}

void GrowingText::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        complete = true;
    }
    grown.notify_all();
}

uint64_t GrowingText::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return total;
}

// read calls this with the mutex already held.
void GrowingText::passed(uint64_t position)
{
    if (!reopen || heldFrom + kBlock > position)
        return;
    // An emptied block keeps its slot, so position / kBlock stays a valid index. With heldFrom 0
    // and position 2.5 MiB, slots 0 and 1 are emptied and heldFrom becomes 2 MiB.
    while (heldFrom + kBlock <= position) {
        auto &block = blocks[static_cast<size_t>(heldFrom / kBlock)];
        if (spare.size() < 2)
            spare.push_back(std::move(block));
        block.reset();
        heldFrom += kBlock;
    }
    freed.notify_all();
}

std::string GrowingText::flatten()
{
    std::string out(static_cast<size_t>(size()), '\0');
    Reader reader(*this);
    out.resize(reader.read(out.data(), out.size()));
    return out;
}

bool GrowingText::readAgainFailed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return againFailed;
}

void GrowingText::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        std::vector<std::unique_ptr<char[]>>().swap(blocks);
        std::vector<std::unique_ptr<char[]>>().swap(spare);
    }
    freed.notify_all();
    grown.notify_all();
}

GrowingText::Reader::Reader(GrowingText &of) : text(of)
{
    Reopen how;
    {
        std::lock_guard<std::mutex> lock(text.mutex);
        // Without reopen the count is not touched and each reader uses the blocks.
        first = !text.reopen || text.readers++ == 0;
        if (!first)
            how = text.reopen;
    }
    // Called outside the mutex, so that opening the stream does not hold up the writer.
    if (how)
        again = how();
}

GrowingText::Reader::~Reader()
{
    if (!first)
        return;
    {
        std::lock_guard<std::mutex> lock(text.mutex);
        if (!text.reopen)
            return;
        text.firstGone = true;
        // The blocks go but their slots stay; append sees firstGone and from then on just counts.
        for (auto &block : text.blocks)
            block.reset();
        std::vector<std::unique_ptr<char[]>>().swap(text.spare);
    }
    text.freed.notify_all();
}

size_t GrowingText::Reader::read(char *out, size_t max)
{
    std::unique_lock<std::mutex> lock(text.mutex);
    // Whole reads only, as from a buffer: Qt's reader takes a short read for the end
    // of the data and reports a premature end of the document.
    text.grown.wait(lock, [&] { return text.complete || text.released || text.total >= position + max; });
    if (text.released)
        return 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(max, text.total - position));
    if (!first) {
        // The same bytes as the first reading gave, and as many: they end where it ended.
        lock.unlock();
        // The lock is off here, since the reopened stream may be slow and touches none of the
        // shared blocks.
        const size_t got = again ? again->read(out, wanted) : 0;
        position += got;
        if (got < wanted) {
            lock.lock();
            text.againFailed = true;
        }
        return got;
    }
    size_t copied = 0;
    while (copied < wanted) {
        const uint64_t at = position + copied;
        const size_t in = static_cast<size_t>(at % kBlock);
        const size_t n = std::min(wanted - copied, kBlock - in);
        std::memcpy(out + copied, text.blocks[static_cast<size_t>(at / kBlock)].get() + in, n);
        copied += n;
    }
    position += copied;
    text.passed(position);
    return copied;
}

} // namespace morvela
