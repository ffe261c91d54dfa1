/*
 * Loads a whole file into a string, checking its type with stat first because merely opening a
 * pipe could block the caller.
 */
#include "epub/files.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace morvela {

bool readRegularFile(const std::string &path, std::string &out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace morvela
