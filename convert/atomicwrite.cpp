#include "convert/atomicwrite.h"

#include "base/files.h"
#include "base/format.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

namespace {

// The folder a path names a file in ("/" for "/x", "." for "x").
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A part file's name: the book's name, ".part-", the writer's process id, "-", a number.
std::string partPrefix(const std::string &book) { return book + ".part-"; }

} // namespace

void removeStaleParts(const std::string &book)
{
    // What follows the writer's process id is the number nextName gives.
    const auto counter = [](std::string_view n) {
        return !n.empty() && n.size() < 10 && n.find_first_not_of("0123456789") == std::string_view::npos;
    };
    visitLeftovers(folderOf(book), partPrefix(book.substr(book.rfind('/') + 1)), O_NONBLOCK, counter,
                   [](int fd, const std::string &path) {
                       if (lockedLeftover(fd, path, S_IFREG))
                           ::unlink(path.c_str());
                   });
}

PartFile::PartFile(const std::string &book) : book_(book)
{
#ifdef O_TMPFILE
    fd_ = ::open(folderOf(book).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    if (unnamed_ && ::access(procPath().c_str(), F_OK) != 0) {
        // Without /proc the unnamed file can be neither written by path nor linked.
        ::close(fd_);
        fd_ = -1;
        unnamed_ = false;
    }
#endif
    // A number another file already has (a part of an earlier process of the same id)
    // is passed over.
    for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
        name_ = nextName();
        fd_ = ::open(name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX | LOCK_NB);
    } else {
        error_ = errno;
        name_.clear();
    }
}

PartFile::~PartFile()
{
    if (!name_.empty())
        ::unlink(name_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
}

std::string PartFile::writerPath() const
{
    return unnamed_ || ::access(procPath().c_str(), F_OK) == 0 ? procPath() : name_;
}

bool PartFile::commit()
{
    const bool done = link();
    if (!done)
        error_ = errno;
    return done;
}

bool PartFile::link()
{
    if (fd_ < 0 || ::fsync(fd_) != 0)
        return false;
    if (unnamed_) {
        // rename() replaces an existing book in one step, linkat() does not: the file
        // is linked under a part name first.
        for (int tries = 0; name_.empty() && tries < 100; ++tries) {
            const std::string name = nextName();
            if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name_ = name;
            else if (errno != EEXIST)
                return false;
        }
    }
    if (name_.empty() || std::rename(name_.c_str(), book_.c_str()) != 0)
        return false;
    name_.clear();
    return true;
}

std::string PartFile::procPath() const { return formatted("/proc/self/fd/%d", fd_); }

std::string PartFile::nextName() const
{
    static std::atomic<unsigned> counter {0};
    return partPrefix(book_) + formatted("%d-%u", static_cast<int>(::getpid()), counter.fetch_add(1));
}

OutputTarget outputTarget(const std::string &epubPath)
{
    struct stat st { };
    if (::lstat(epubPath.c_str(), &st) != 0)
        return {ConvertStatus::Ok, epubPath}; // a new book (or one creating it will refuse)
    std::string file = epubPath;
    if (S_ISLNK(st.st_mode)) {
        // Written through, as the shell's ">" does: the link stays, its file gets the book.
        // A link to nothing is refused: what it names may lie anywhere.
        std::unique_ptr<char, void (*)(void *)> real(::realpath(epubPath.c_str(), nullptr), std::free);
        if (!real || ::stat(real.get(), &st) != 0)
            return {ConvertStatus::OutputNotAFile, {}};
        file = real.get();
    }
    // Renaming over a device, a pipe or a socket would replace it (/dev/null as root).
    if (!S_ISREG(st.st_mode))
        return {ConvertStatus::OutputNotAFile, {}};
    // rename() needs only the folder's permission; root passes access() for any file, so
    // a book that nobody may write is kept all the same. On a read-only file system no
    // permission would help, so that is told apart.
    const bool writable = ::access(file.c_str(), W_OK) == 0;
    if (!writable && errno == EROFS)
        return {ConvertStatus::OutputOnReadOnlyFileSystem, {}};
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !writable)
        return {ConvertStatus::OutputReadOnly, {}};
    return {ConvertStatus::Ok, file};
}

} // namespace morvela
