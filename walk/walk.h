#pragma once
#include <string>

namespace morvela {
struct ConversionContext;
class HeadingList;
class TokenReader;
// The body walk: one forward pass over content.xml writing the chapter entries.
void convertContent(ConversionContext &context, const std::string &text);
// The same walk over a token reader, reading the heading list as it is filled.
void convertContent(ConversionContext &context, TokenReader &reader, HeadingList &headings);
} // namespace morvela
