#pragma once
// The tokens of an XML member, read by expat, with names, texts and attribute values in
// UTF-8. No token grows with the document: a text comes in pieces of at most kTextRun
// bytes (the readers take them as one text), and nesting is bounded on the way in (see
// XmlLimiter). Entities are never expanded: the first use of one ends the tokens with an
// error. In the threaded form a thread of its own runs the XML reading ahead of the walk
// and of the styles-and-chapters pass that follows it (the pipeline's rules:
// convert/pipeline.h); either way each reader sees the same tokens in the same order.
#include "odf/xmlsource.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvela {

enum class XmlToken {
    NoToken, // before the first readNext
    Invalid, // the error that ends the tokens
    StartDocument,
    EndDocument,
    StartElement,
    EndElement,
    Characters,
    Comment,
    ProcessingInstruction,
};

// The name without its prefix.
inline std::string_view localName(std::string_view qualifiedName)
{
    const size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

class TokenReader {
public:
    static constexpr size_t kTextRun = 64 * 1024;
    struct Batch;

    // The text must outlive the reader. With followers, the threaded reader's tokens
    // also go to that many other readers (see the follower constructor).
    TokenReader(std::string_view text, bool threaded);
    TokenReader(GrowingText &text, bool threaded, int followers = 0);
    // A reader that sees the same tokens as leader, on another thread, from the same XML
    // reading (leader must be threaded, with a follower place left).
    explicit TokenReader(TokenReader &leader);
    // Tokens one unthreaded reader read, for another to read again without a second XML
    // reading (see keepTokens).
    using KeptTokens = std::vector<std::shared_ptr<const Batch>>;
    // A reader of the tokens another reader kept, in their order, to their end.
    explicit TokenReader(KeptTokens kept);
    ~TokenReader();
    TokenReader(const TokenReader &) = delete;
    TokenReader &operator=(const TokenReader &) = delete;

    XmlToken readNext();
    bool atEnd() const;
    XmlToken tokenType() const;
    bool isStartElement() const { return tokenType() == XmlToken::StartElement; }
    bool isEndElement() const { return tokenType() == XmlToken::EndElement; }
    std::string_view qualifiedName() const;
    std::string_view text() const;
    // The first attribute of the current start tag with this qualified name.
    std::optional<std::string_view> attribute(std::string_view qualifiedName) const;
    // Every attribute of the current start tag, its namespace declarations ("xmlns",
    // "xmlns:p") among them, so that a reader can tell what a prefix stands for.
    size_t attributeCount() const;
    std::string_view attributeName(size_t i) const;
    std::string_view attributeValue(size_t i) const;

    // Reads past the end tag of the current element.
    void skipCurrentElement();
    // Reads on to the next start tag; false at an end tag or the end of the document.
    bool readNextStartElement();
    // The text of the current element and its children; reads past its end tag.
    std::string readElementTextWithChildren();

    // Called on the walk's thread each time the walk moves on to the next batch of tokens.
    std::function<void()> onBatch;

    // From now on an unthreaded reader keeps every batch it reads in *into as well.
    void keepTokens(KeptTokens *into) { keeping = into; }

    // While this reader waits for a follower (true), the reading goes on without bound for
    // it, so the follower is never kept waiting for a reader that waits for it. Said
    // through FollowerWait, so every wait is undone.
    void waitingForFollower(bool waiting);
    // Stops the reading: the followers see the end of the tokens at their next batch (an
    // early exit of the walk, so that nothing waits for the rest of the member).
    void abandon();

    // The threaded reading ran out of memory: the tokens ended early with an error.
    bool failed() const;
    bool hasError() const;
    // Where the error is (with none, about where the document ends).
    long long lineNumber() const;
    long long columnNumber() const;
    std::string errorString() const;
    // The document type declares entities (none is expanded: the first use is an error);
    // known from the first start tag on.
    bool declaresEntities() const;

    class Reading;
    struct Shared;

private:
    void start(std::function<std::unique_ptr<XmlSource>()> makeSource, int readers);
    std::shared_ptr<const Batch> nextBatch();

    std::shared_ptr<Shared> shared;
    std::shared_ptr<Shared> replay; // the walk's own reading once it gave up its place
    KeptTokens *keeping = nullptr; // where an unthreaded reader keeps what it reads
    KeptTokens kept; // what a reader of kept tokens reads
    size_t keptTaken = 0;
    size_t place = 0; // this reader's queue
    std::shared_ptr<const Batch> current;
    size_t position = 0;
    bool threaded;
};

// The lifetime of one wait of a reader for its follower (see waitingForFollower).
class FollowerWait {
public:
    explicit FollowerWait(TokenReader *reader) : reader(reader)
    {
        if (reader)
            reader->waitingForFollower(true);
    }
    ~FollowerWait()
    {
        if (reader)
            reader->waitingForFollower(false);
    }
    FollowerWait(const FollowerWait &) = delete;
    FollowerWait &operator=(const FollowerWait &) = delete;

private:
    TokenReader *reader;
};

} // namespace morvela
