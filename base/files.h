#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace morvela {

// A file descriptor closed when it goes out of scope; -1 holds none.
struct Descriptor {
    int fd = -1;
    ~Descriptor();
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) { }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// Reads a regular file whole, up to limit bytes. False for anything else (a folder, a pipe
// that would block the conversion, a device), for a larger file and when it cannot be read.
bool readRegularFile(const std::string &path, std::string &out, uint64_t limit = UINT64_MAX);

// Whether the process with this id is gone; false for an id of 0 or less, which names none.
bool processGone(long pid);

// What a killed run left, open at fd and about to be removed through path: locked here (so
// nobody else holds its lock), of the given type (S_IFREG, S_IFDIR) and still the entry
// path names, not one put under that name since.
bool lockedLeftover(int fd, const std::string &path, mode_t type);

} // namespace morvela
