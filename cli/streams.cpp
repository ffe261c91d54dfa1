/*
 * Copies bytes between the standard streams and named files one piece at a time, so the buffer
 * stays the same size however long the data is. Both directions loop over readSome and writeAll,
 * which retry interrupted calls and leave errno for the caller to put into words. An empty string
 * returned means success.
 */
#include "cli/streams.h"

#include "base/files.h"
#include "base/format.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace morvela {

namespace {

constexpr size_t kPiece = 256 * 1024;

// Writes it all, through short writes and signals; false with errno set otherwise.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write of 60 bytes out of 100 leaves 40 for the next turn.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One read, retried through signals.
ssize_t readSome(int fd, char *data, size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

std::string saveStandardInput(const std::string &path, uint64_t limit)
{
    Descriptor out;
    // O_EXCL makes an existing path, even a symbolic link, an error instead of overwriting it.
    out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0)
        return formatted("a file for it cannot be made (%s)", std::strerror(errno));
    std::vector<char> piece(kPiece);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = readSome(STDIN_FILENO, piece.data(), piece.size());
        if (n < 0)
            return formatted("cannot be read (%s)", std::strerror(errno));
        if (n == 0)
            return total == 0 ? "is empty" : std::string();
        total += static_cast<uint64_t>(n);
        // Checked before writing, so the file never outgrows limit; input of exactly limit bytes
        // passes.
        if (total > limit)
            return formatted("holds more than %llu MiB", static_cast<unsigned long long>(limit >> 20));
        if (!writeAll(out.fd, piece.data(), static_cast<size_t>(n)))
            return formatted("cannot be kept (%s)", std::strerror(errno));
    }
}

std::string sendToStandardOutput(const std::string &path)
{
    Descriptor in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        return std::strerror(errno);
    std::vector<char> piece(kPiece);
    for (;;) {
        const ssize_t n = readSome(in.fd, piece.data(), piece.size());
        if (n < 0)
            return std::strerror(errno);
        // Unlike saveStandardInput, an empty file counts as success here.
        if (n == 0)
            return {};
        // Pieces already sent cannot be taken back when a later one fails.
        if (!writeAll(STDOUT_FILENO, piece.data(), static_cast<size_t>(n)))
            return std::strerror(errno);
    }
}

} // namespace morvela
