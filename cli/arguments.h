#pragma once
// Command-line arguments are bytes: a file name among them need not be UTF-8, and must
// reach the file system exactly as it was typed.
#include <QString>

#include <set>
#include <string>
#include <utility>

#include <sys/types.h>

namespace morvela {

// Valid UTF-8 is decoded; every other byte becomes a lone surrogate (U+DC80 to U+DCFF),
// which argumentBytes turns back into that byte.
QString argumentText(const char *bytes);
std::string argumentBytes(const QString &text);

// The books of a batch, each claimed by one input: a book is the same when its folder is
// the same folder however it is reached ("a/x.epub", "./a/x.epub", a link to "a"), or, once
// it exists, when it is the same file (a link to it, a name that a case-blind file system
// takes for another).
class BookClaims {
public:
    // False when an earlier claim leads to the same book.
    bool claim(const std::string &book);

private:
    std::set<std::string> paths_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

} // namespace morvela
