#pragma once
#include <string>

namespace morvela {

// Reads a regular file whole. False for anything else (a folder, a pipe that would block
// the conversion, a device) and when it cannot be read.
bool readRegularFile(const std::string &path, std::string &out);

} // namespace morvela
