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

// The book for an input: its extension (what follows the last full stop of the file name,
// if any) replaced by ".epub"; in outputFolder when that is not empty.
std::string bookPathFor(const std::string &input, const std::string &outputFolder);

} // namespace morvela
