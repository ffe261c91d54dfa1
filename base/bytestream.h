#pragma once
// Bytes read from their start, a piece at a time: a member inflated as it is asked for, a
// text still being written, or bytes already in memory.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace morvela {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Copies up to max bytes; fewer only at the end (or where the bytes cannot be read).
    virtual size_t read(char *out, size_t max) = 0;
};

// Bytes in memory, which must outlive the stream.
class HeldBytes : public ByteStream {
public:
    explicit HeldBytes(std::string_view bytes) : left(bytes) { }
    size_t read(char *out, size_t max) override
    {
        const size_t n = std::min(max, left.size());
        if (n > 0) // an empty view may have no data to copy from
            std::memcpy(out, left.data(), n);
        left.remove_prefix(n);
        return n;
    }

private:
    std::string_view left;
};

} // namespace morvela
