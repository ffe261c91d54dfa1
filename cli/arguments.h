#pragma once
// Command-line arguments are bytes: a file name among them need not be UTF-8, and must
// reach the file system exactly as it was typed.
#include <QString>

#include <string>

namespace morvela {

// Valid UTF-8 is decoded; every other byte becomes a lone surrogate (U+DC80 to U+DCFF),
// which argumentBytes turns back into that byte.
QString argumentText(const char *bytes);
std::string argumentBytes(const QString &text);

} // namespace morvela
