#pragma once
#include <string>

namespace morvela {
struct ConversionContext;
// Fills the style table from styles.xml (contentPass 0) or content.xml (contentPass 1);
// the content pass also builds the heading list and appends background pictures.
void parseStyles(ConversionContext &context, const std::string &text, int contentPass);
} // namespace morvela
