#pragma once
#include <string>

namespace morvela {
struct BookOptions;
class OutputForm;
struct WalkState;
class Headings;
class HeadingList;
class TokenReader;
// The body walk: one forward pass over content.xml writing the chapter entries in the form
// asked for, with the whole heading list in hand.
void convertContent(WalkState &context, const BookOptions &request, const OutputForm &form,
                    const Headings &headingList, const std::string &text);
// The same walk over a token reader, reading the heading list as it is filled.
void convertContent(WalkState &context, const BookOptions &request, const OutputForm &form,
                    TokenReader &reader, HeadingList &headings);
} // namespace morvela
