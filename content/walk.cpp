/*
 * Gives convertContent an empty body, so calling it changes nothing.
 */
#include "content/walk.h"
#include "content/context.h"
namespace morvela {
void convertContent(ConversionContext &, const std::string &) {}
}
