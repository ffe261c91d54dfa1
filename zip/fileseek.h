#pragma once
// What the source reader and the writer share in handing minizip a file of their own.
#include <minizip/ioapi.h>

#include <cstdint>

namespace morvela {

// A seek of minizip's on a position in a file of `end` bytes: 0, or -1 (the position unchanged).
// A relative offset may be negative, in two's complement, as fseeko would take it: minizip
// steps back so over an entry's extra field when it is asked for the field's bytes.
inline long seekTo(uint64_t &pos, uint64_t end, ZPOS64_T offset, int origin)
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

} // namespace morvela
