#pragma once
#include <cstdint>
#include <string>

namespace morvela {

// Reads a regular file whole, up to limit bytes. False for anything else (a folder, a pipe
// that would block the conversion, a device), for a larger file and when it cannot be read.
bool readRegularFile(const std::string &path, std::string &out, uint64_t limit = UINT64_MAX);

} // namespace morvela
