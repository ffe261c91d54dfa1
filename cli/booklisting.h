#pragma once
// The paths of the books written, one a line on standard output, for a script to read.
#include <string>

class BookListing {
public:
    // Made first thing in main: a reader that goes away (`| head -c0`) must not kill the
    // program with SIGPIPE, and a closed standard stream must not lend its number to the
    // next file opened (the book would receive the paths).
    BookListing();
    void add(const std::string &path);
    // One line for the user when paths printed were lost, else empty.
    std::string lost();
    // Standard output was closed when the program started (it now leads to /dev/null).
    bool standardOutputClosed() const { return closed_; }

private:
    bool closed_ = false;
    bool printed_ = false;
    int error_ = 0;
};
