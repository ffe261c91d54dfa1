#pragma once
// Standard input as the document and standard output as the book, by way of files: an
// archive is read by seeking in it, and a book is written before it is known to be whole.
#include <cstdint>
#include <string>

namespace morvela {

// Copies standard input into a new file at path, at most limit bytes; empty, or what
// went wrong.
std::string saveStandardInput(const std::string &path, uint64_t limit);
// Copies the file to standard output; empty, or the system's reason.
std::string sendToStandardOutput(const std::string &path);

} // namespace morvela
