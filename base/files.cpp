#include "base/files.h"

#include "base/format.h"

#include <cerrno>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

bool readRegularFile(const std::string &path, std::string &out, uint64_t limit)
{
    out.clear();
    // Opened without waiting, then looked at: a pipe put in the file's place after a first
    // look would otherwise block the open.
    const Descriptor file {::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st { };
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (static_cast<uint64_t>(st.st_size) > limit)
        return false;
    // The stated size is reserved once, so a large file is not held twice while it grows.
    out.reserve(static_cast<size_t>(st.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0)
            return true;
        // A file that grows while it is read still obeys the bound.
        if (out.size() + static_cast<size_t>(n) > limit) {
            std::string().swap(out);
            return false;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
}

bool processGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool lockedLeftover(int fd, const std::string &path, mode_t type)
{
    struct stat held {
    }, named {};
    return ::fstat(fd, &held) == 0 && (held.st_mode & S_IFMT) == type && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev;
}

void visitLeftovers(const std::string &folder, std::string_view prefix, int openFlags,
                    const std::function<bool(std::string_view rest)> &restFits,
                    const std::function<void(int fd, const std::string &path)> &visit)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (!startsWith(name, prefix))
            continue;
        const std::string_view owner = name.substr(prefix.size());
        const size_t dash = owner.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash >= 10
            || owner.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos
            || !restFits(owner.substr(dash + 1)) || !processGone(std::stol(std::string(owner.substr(0, dash)))))
            continue;
        const std::string path = folder + '/' + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | openFlags);
        if (fd < 0)
            continue;
        visit(fd, path);
        ::close(fd);
    }
}

} // namespace morvela
