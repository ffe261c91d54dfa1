/*
 * Gives fixed answers for the parts of the book's package: each text is empty whatever the context
 * or options, and the date is 1 January 1970.
 */
#include "epub/package.h"
#include "content/context.h"
namespace morvela {
BookDate bookDate() { return {1970, 1, 1}; }
std::string notesFile(const ConversionContext &) { return {}; }
std::string containerFile() { return {}; }
std::string contentsPage(const ConversionContext &, const BookOptions &) { return {}; }
std::string packageFile(const ConversionContext &, const BookOptions &, int, const BookDate &) { return {}; }
std::string coverPage(const BookOptions &) { return {}; }
std::string navigationFile(const ConversionContext &, const BookOptions &) { return {}; }
}
