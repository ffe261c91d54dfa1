#pragma once
#include <string>

namespace morvela {
struct WalkState;
class Headings;
class HeadingList;
class TokenReader;
// The body walk: one forward pass over content.xml writing the chapter entries, with the
// whole heading list in hand.
void convertContent(WalkState &context, const Headings &headingList, const std::string &text);
// The same walk over a token reader, reading the heading list as it is filled.
void convertContent(WalkState &context, TokenReader &reader, HeadingList &headings);
} // namespace morvela
