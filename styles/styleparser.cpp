#include "styles/styleparser.h"
#include "content/context.h"
namespace morvela {
// Placeholder until the style parser lands: fills nothing.
void parseStyles(ConversionContext &, const std::string &, int) {}
}
