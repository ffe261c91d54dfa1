#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvela {

// The bytes of a member written by one thread while others read them. Blocks of fixed
// size that never move, so what was written stays where it is.
class GrowingText {
public:
    void append(const char *data, size_t size);
    void finish(); // no more bytes will come
    // Copies max bytes from offset, waiting for them; fewer only at the end of the
    // complete text.
    size_t readAt(uint64_t offset, char *out, size_t max);
    uint64_t size() const;
    // The whole text in one string; only once it is complete.
    std::string flatten() const;
    // Frees the bytes once no reader is left.
    void release();

private:
    static constexpr size_t kBlock = 1u << 20;
    mutable std::mutex mutex;
    std::condition_variable grown;
    std::vector<std::unique_ptr<char[]>> blocks;
    uint64_t total = 0;
    bool complete = false;
};

} // namespace morvela
