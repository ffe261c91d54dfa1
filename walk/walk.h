#pragma once
#include <string>

namespace morvela {
struct BookOptions;
class OutputForm;
struct WalkState;
class CompleteHeadings;
class SharedHeadings;
class TokenReader;
// The body walk: one forward pass over content.xml writing the chapter entries in the form
// asked for, with the whole heading list in hand.
void convertContent(WalkState &context, const BookOptions &request, const OutputForm &form,
                    const CompleteHeadings &headingList, const std::string &text);
// The same walk over a token reader, reading the heading list as it is filled.
void convertContent(WalkState &context, const BookOptions &request, const OutputForm &form, TokenReader &reader,
                    SharedHeadings &headings);
} // namespace morvela
