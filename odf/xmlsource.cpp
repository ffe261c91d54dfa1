/*
 * Bounds the nesting of XML while its bytes stream past, without building any tree.
 * XmlSource::read pulls raw chunks from its stream, passes them through its XmlLimiter and hands
 * out the shaped bytes. The limiter is a byte-level state machine that keeps its state, depth and
 * half-read deep tag in members, so a chunk may break anywhere; one limiter therefore serves one
 * document, fed in order from its start. Dropping is decided for tags alone: comments,
 * instructions, declarations, CDATA and character data are copied at any depth.
 */
#include "odf/xmlsource.h"

#include <algorithm>
#include <cstring>

namespace morvela {

// Text and tags are taken in runs that move i themselves; the other states take one byte a turn
// and reach the ++i at the end. With n of zero nothing changes.
void XmlLimiter::feed(const char *p, size_t n, std::string &out)
{
    size_t i = 0;
    // Called after a byte has been tested, so the tests see b next to the bytes before it.
    auto markup = [&](char b) {
        third = beforeLast;
        beforeLast = last;
        last = b;
    };
    // Follows the quotes of attribute values and literals: true for a quote or a quoted byte.
    auto quoted = [&](char b) {
        // Only the kind of quote that opened a value closes it: the apostrophe in "it's" is
        // content.
        if (quote) {
            if (b == quote)
                quote = 0;
            return true;
        }
        if (b == '"' || b == '\'') {
            quote = b;
            return true;
        }
        return false;
    };
    // A byte of a processing instruction or a comment; at its end the state is after.
    auto instruction = [&](char b, State after) {
        out += b;
        if (last == '?' && b == '>')
            state = after;
        markup(b);
    };
    auto comment = [&](char b, State after) {
        out += b;
        if (beforeLast == '-' && last == '-' && b == '>')
            state = after;
        markup(b);
    };
    while (i < n) {
        const char b = p[i];
        switch (state) {
        case State::Text: {
            // Character data up to the next markup, in one copy.
            const void *lt = std::memchr(p + i, '<', n - i);
            const size_t stop = lt ? static_cast<size_t>(static_cast<const char *>(lt) - p) : n;
            out.append(p + i, stop - i);
            i = stop;
            if (i < n) {
                state = State::Open;
                ++i;
            }
            continue;
        }
        case State::Open:
            // Cleared for each piece of markup, so the dashes that open "<!--" do not count
            // towards its closing "-->".
            last = beforeLast = third = 0;
            quote = 0;
            if (b == '!') {
                out += "<!";
                state = State::Bang;
            } else if (b == '?') {
                out += "<?";
                state = State::Instruction;
            } else {
                closing = b == '/';
                // The two tests differ by one so that a start tag and its end tag agree. With 1000
                // elements open, a start tag is deep and raises depth to 1001; its end tag sees
                // 1001, is deep too and brings back 1000; the next end tag sees 1000 and is
                // written.
                deep = closing ? depth > kMaxDepth : depth >= kMaxDepth;
                held.clear();
                std::string &to = deep ? held : out;
                to += '<';
                to += b;
                state = State::Tag;
            }
            break;
        case State::Tag: {
            // Up to the end of the tag (a ">" outside quotes), in one copy.
            size_t close = i;
            // quoted must run first on each byte, since it tracks the quotes; the ">" in a="x>y"
            // is then passed over.
            while (close < n && (quoted(p[close]) || p[close] != '>'))
                ++close;
            if (close > i) {
                (deep ? held : out).append(p + i, close - i);
                // Kept across calls, so "/" at the end of one chunk and ">" at the start of the
                // next still make an empty element.
                last = p[close - 1];
            }
            i = close;
            if (i == n)
                continue;
            const bool empty = !closing && last == '/';
            if (!deep) {
                out += '>';
            } else if (closing) {
                // The end of a deep element: written only if its start was.
                if (!deepKept.empty()) {
                    if (deepKept.back()) {
                        out += held + '>';
                        deepParagraph = false;
                    }
                    deepKept.pop_back();
                }
            } else if (empty) {
                // No end tag will follow, so nothing goes on deepKept.
                out += held + '>';
            } else {
                // A paragraph or heading carries the walk's text, so one at a time is
                // kept down there; every other deep element is left out.
                const size_t end = held.find_first_of(" \t\r\n/", 1);
                // For <text:p a="b" the space is at 7, so the name is the 6 characters from 1:
                // text:p.
                const std::string_view name =
                    std::string_view(held).substr(1, end == std::string::npos ? std::string::npos : end - 1);
                const bool keep = !deepParagraph && (name == "text:p" || name == "text:h");
                if (keep) {
                    out += held + '>';
                    deepParagraph = true;
                }
                // Dropped elements are recorded too, so each deep end tag pops the entry of its
                // own start.
                deepKept.push_back(keep);
            }
            held.clear();
            if (closing) {
                // A stray end tag must not make depth negative, or later elements could nest past
                // the limit.
                if (depth > 0)
                    --depth;
            } else if (!empty) {
                ++depth;
            }
            state = State::Text;
            break;
        }
        case State::Instruction:
            instruction(b, State::Text);
            break;
        case State::Bang:
            out += b;
            state = b == '-' ? State::BangDash : b == '[' ? State::CData : State::Declaration;
            break;
        case State::BangDash:
            out += b;
            state = b == '-' ? State::Comment : State::Declaration;
            break;
        case State::Comment:
            comment(b, State::Text);
            break;
        case State::CData:
            out += b;
            if (beforeLast == ']' && last == ']' && b == '>')
                state = State::Text;
            markup(b);
            break;
        case State::Declaration:
            out += b;
            // quoted updates quote even when the first test fails, so the ">" test below already
            // knows whether b lies in a literal.
            if (!quoted(b) && b == '[')
                state = State::Subset;
            else if (!quote && b == '>')
                state = State::Text;
            break;
        case State::Subset:
            // The internal subset of a document type: literals, comments and processing
            // instructions may hold a "]" that does not end it.
            out += b;
            if (b == '"' || b == '\'') {
                quote = b;
                state = State::SubsetQuote;
            } else if (third == '<' && beforeLast == '!' && last == '-' && b == '-') {
                state = State::SubsetComment;
            } else if (last == '<' && b == '?') {
                state = State::SubsetInstruction;
            } else if (b == ']') {
                state = State::Declaration;
            }
            markup(b);
            break;
        case State::SubsetQuote:
            out += b;
            if (b == quote) {
                quote = 0;
                state = State::Subset;
            }
            markup(b);
            break;
        case State::SubsetComment:
            comment(b, State::Subset);
            break;
        case State::SubsetInstruction:
            instruction(b, State::Subset);
            break;
        }
        ++i;
    }
}

XmlSource::XmlSource(std::string_view text) : bytes(std::make_unique<HeldBytes>(text)) { }

XmlSource::XmlSource(GrowingText &text) : bytes(std::make_unique<GrowingText::Reader>(text)) { }

size_t XmlSource::read(char *out, size_t max)
{
    constexpr size_t kChunk = 64 * 1024;
    // A loop, because a chunk full of dropped tags may yield few shaped bytes or none.
    while (shaped.size() - taken < max && !ended) {
        if (taken > 0) {
            shaped.erase(0, taken);
            taken = 0;
        }
        raw.resize(kChunk);
        const size_t n = bytes->read(raw.data(), kChunk);
        // A short read is taken as the end, so the stream must fill the chunk while bytes remain.
        // Input of exactly 64 KiB takes a second read, of zero bytes, to end.
        ended = n < kChunk;
        limiter.feed(raw.data(), n, shaped);
    }
    const size_t n = std::min(max, shaped.size() - taken);
    std::memcpy(out, shaped.data() + taken, n);
    taken += n;
    if (taken == shaped.size()) {
        shaped.clear();
        taken = 0;
    }
    return n;
}

} // namespace morvela
