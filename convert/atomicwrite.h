#pragma once
// A book replaces the one at its path in one step or not at all: it is written to a part
// file beside it and renamed over it only when complete.
#include "convert/driver.h"

#include <string>

namespace morvela {

// Where an existing book's path leads: the file to replace, or why it must not be.
struct OutputTarget {
    ConvertStatus refusal = ConvertStatus::Ok;
    std::string file;
};
OutputTarget outputTarget(const std::string &epubPath);

// Part files of the same book left by runs that were killed. One is stale when the process
// its name gives is gone and nobody holds its lock (the lock covers a writer on another
// machine or in another process namespace, whose number means nothing here).
void removeStaleParts(const std::string &book);

// The file a book is written to before it is renamed over the book's path. Where the
// system allows (Linux's O_TMPFILE) it has no name until it is complete, so a killed
// conversion leaves nothing behind; otherwise it is "BOOK.part-PID-N". Either way it is
// locked while it lives, so that a later run can tell a part file whose writer is gone
// (removeStaleParts).
class PartFile {
public:
    explicit PartFile(const std::string &book);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Where the zip writer opens it: through the descriptor, so it is this very file.
    std::string writerPath() const;
    // Puts the complete file at the book's path in one step.
    bool commit();
    // The system's reason when the file could not be made or committed.
    int error() const { return error_; }

private:
    bool link();
    std::string procPath() const;
    std::string nextName() const;

    std::string book_;
    std::string name_; // the part file's name while it has one
    int fd_ = -1;
    bool unnamed_ = false;
    int error_ = 0;
};

} // namespace morvela
