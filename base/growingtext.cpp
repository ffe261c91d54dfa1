#include "base/growingtext.h"

#include <algorithm>
#include <cstring>

namespace morvela {

void GrowingText::append(const char *data, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (size > 0) {
            const size_t at = static_cast<size_t>(total % kBlock);
            if (at == 0 && total / kBlock == blocks.size())
                blocks.push_back(std::unique_ptr<char[]>(new char[kBlock])); // not zeroed: written before read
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

size_t GrowingText::readAt(uint64_t offset, char *out, size_t max)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Whole reads only, as from a buffer: Qt's reader takes a short read for the end
    // of the data and reports a premature end of the document.
    grown.wait(lock, [&] { return complete || total >= offset + max; });
    size_t copied = 0;
    while (copied < max && offset < total) {
        const size_t at = static_cast<size_t>(offset % kBlock);
        const size_t n = static_cast<size_t>(std::min<uint64_t>({max - copied, kBlock - at, total - offset}));
        std::memcpy(out + copied, blocks[static_cast<size_t>(offset / kBlock)].get() + at, n);
        copied += n;
        offset += n;
    }
    return copied;
}

uint64_t GrowingText::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return total;
}

std::string GrowingText::flatten() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    out.reserve(static_cast<size_t>(total));
    for (uint64_t at = 0; at < total; at += kBlock)
        out.append(blocks[static_cast<size_t>(at / kBlock)].get(),
                   static_cast<size_t>(std::min<uint64_t>(kBlock, total - at)));
    return out;
}

void GrowingText::release()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::unique_ptr<char[]>>().swap(blocks);
    total = 0;
}

} // namespace morvela
