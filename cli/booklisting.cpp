/*
 * Prints the book paths on standard output and remembers whether they could be lost. The
 * constructor settles the three standard streams first, add keeps the first print error, and lost
 * flushes and turns what was kept into one message.
 */
#include "booklisting.h"

#include "base/format.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

BookListing::BookListing()
{
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            closed_ = true;
        // The lowest free number: this one, the lower ones being open by now.
        ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
}

void BookListing::add(const std::string &path)
{
    printed_ = true;
    if (std::printf("%s\n", path.c_str()) < 0 && error_ == 0)
        error_ = errno;
}

std::string BookListing::lost()
{
    if (!printed_)
        return {};
    if (closed_)
        return "standard output is closed: the paths of the books written were lost";
    // Output to a pipe or file is buffered, so a full disk or vanished reader may show only at
    // this flush.
    if (std::fflush(stdout) != 0 && error_ == 0)
        error_ = errno;
    if (error_ == 0 && !std::ferror(stdout))
        return {};
    // EIO stands in when the stream has its error flag set but no errno was kept.
    return morvela::formatted("standard output cannot be written (%s): the paths of the books written were lost",
                              std::strerror(error_ != 0 ? error_ : EIO));
}
