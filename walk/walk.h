#pragma once
#include <string>

namespace morvela {
struct WalkState;
class CompleteHeadings;
class SharedHeadings;
class TokenReader;
// The body walk: one forward pass over content.xml writing the chapter entries, with the
// whole heading list in hand.
void convertContent(WalkState &context, const CompleteHeadings &headingList, const std::string &text);
// The same walk over a token reader, reading the heading list as it is filled.
void convertContent(WalkState &context, TokenReader &reader, SharedHeadings &headings);
} // namespace morvela
