/*
 * Gives back an empty string for every call, reading no argument.
 */
#include "styles/stylesheet.h"
#include "content/context.h"
namespace morvela {
std::string writeStyleSheet(ConversionContext &, const BookOptions &, const std::vector<std::string> &, int) { return {}; }
}
