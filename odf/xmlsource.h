#pragma once
// Hands a member's bytes to QXmlStreamReader as a device, so the reader decodes them as
// it goes instead of holding a UTF-16 copy of the whole member (three times its size).
// The bytes are either the whole member or a member still being inflated (GrowingText),
// in which case a read waits for the next bytes; either way they are shaped on the way
// (XmlLimiter) so that the reader's memory stays bounded.
#include "base/growingtext.h"

#include <QIODevice>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvela {

// Shapes the bytes of an XML member on their way to the XML reader, so that neither one
// token nor the reader's stack of open elements grows with the document (the reader holds a
// text or a tag stack whole, at two bytes a character):
//  - character data (CDATA too) is cut every kTextRun bytes by an empty comment (or by
//    ending and reopening the CDATA section), never inside a reference or a UTF-8
//    sequence; every reader of the tokens takes the pieces as one text;
//  - elements nested deeper than kMaxDepth lose their start and end tags, their content
//    staying at that depth; kept there are empty elements and, one at a time, the
//    paragraphs and headings that carry the text.
// Documents shallower than that and without such long texts pass byte for byte.
class XmlLimiter {
public:
    static constexpr size_t kTextRun = 64 * 1024;
    static constexpr int kMaxDepth = 1000;
    // Appends the shaped form of the next bytes of the member to out.
    void feed(const char *data, size_t size, std::string &out);

private:
    enum class State {
        Text, Reference, Open, Tag, Instruction, Bang, BangDash, Comment, CData,
        Declaration, Subset, SubsetQuote, SubsetComment, SubsetInstruction
    };
    State state = State::Text;
    size_t run = 0;     // bytes of the text token so far
    int depth = 0;      // open elements
    char quote = 0;     // the quote of the attribute value or literal being read
    char last = 0, beforeLast = 0, third = 0; // the bytes just seen in markup
    bool closing = false;  // the tag being read is an end tag
    bool deep = false;     // ... and lies below kMaxDepth
    std::string held;      // a deep tag, until it is known whether it is written
    std::vector<bool> deepKept; // for each open deep element, whether its tags are written
    bool deepParagraph = false; // a deep paragraph or heading is open
};

// A member's bytes, whole or still arriving, through an XmlLimiter.
class XmlDevice : public QIODevice {
public:
    // Copies up to max bytes from offset, fewer only at the end of the member.
    using Read = std::function<size_t(uint64_t offset, char *out, size_t max)>;
    explicit XmlDevice(Read read) : read(std::move(read)) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    Read read;
    XmlLimiter limiter;
    std::string raw, shaped;
    size_t taken = 0; // of shaped
    uint64_t position = 0;
    bool ended = false;
};

class XmlSource {
public:
    explicit XmlSource(const std::string &text);
    explicit XmlSource(GrowingText &text);
    QIODevice *device() { return &xml; }

private:
    XmlDevice xml;
};

} // namespace morvela
