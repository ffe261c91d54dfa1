#pragma once
// A member's bytes on their way to the XML reader (TokenReader), whole or still being
// inflated (GrowingText, where a read waits for the next bytes), with their nesting bounded
// on the way (XmlLimiter): the reader keeps every open element, at about 140 bytes each.
#include "base/growingtext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvela {

// Elements nested deeper than kMaxDepth lose their start and end tags, their content
// staying at that depth; kept there are empty elements and, one at a time, the paragraphs
// and headings that carry the text. Documents no deeper than that pass byte for byte.
class XmlLimiter {
public:
    static constexpr int kMaxDepth = 1000;
    // Appends the shaped form of the next bytes of the member to out.
    void feed(const char *data, size_t size, std::string &out);

private:
    enum class State {
        Text,
        Open,
        Tag,
        Instruction,
        Bang,
        BangDash,
        Comment,
        CData,
        Declaration,
        Subset,
        SubsetQuote,
        SubsetComment,
        SubsetInstruction
    };
    State state = State::Text;
    int depth = 0; // open elements
    char quote = 0; // the quote of the attribute value or literal being read
    char last = 0, beforeLast = 0, third = 0; // the bytes just seen in markup
    bool closing = false; // the tag being read is an end tag
    bool deep = false; // ... and lies below kMaxDepth
    std::string held; // a deep tag, until it is known whether it is written
    std::vector<bool> deepKept; // for each open deep element, whether its tags are written
    bool deepParagraph = false; // a deep paragraph or heading is open
};

class XmlSource {
public:
    // The text must outlive the source.
    explicit XmlSource(std::string_view text);
    explicit XmlSource(GrowingText &text);
    // Copies up to max shaped bytes, fewer only at the end of the member.
    size_t read(char *out, size_t max);

private:
    std::unique_ptr<ByteStream> bytes; // the member's, unshaped
    XmlLimiter limiter;
    std::string raw, shaped;
    size_t taken = 0; // of shaped
    bool ended = false;
};

} // namespace morvela
