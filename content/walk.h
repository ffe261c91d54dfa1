#pragma once
#include <string>

namespace morvela {
struct ConversionContext;
// The body walk: one forward pass over content.xml writing the chapter entries.
void convertContent(ConversionContext &context, const std::string &text);
} // namespace morvela
