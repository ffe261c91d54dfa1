#pragma once
// The body walk's view of content.xml: the tokens of Qt's stream reader, with names,
// texts and attribute values already in UTF-8. They are read by expat, several times
// faster, while the document is UTF-8 XML 1.0 without a document type; from an error or
// anything else on, Qt's reader reads (the member again, passing the tokens given), so a
// broken document ends where and with the message it always did. In the threaded form a
// thread of its own runs the XML reading ahead of the walk and of the style parser's pass
// that follows it (the pipeline's rules: convert/pipeline.h); either way each reader sees
// exactly the tokens, in the order, that QXmlStreamReader gives.
#include "odf/xmlsource.h"

#include <QXmlStreamReader>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvela {

// Appends the UTF-8 form of s (the bytes QString::toUtf8 gives).
void appendUtf8(std::string &out, QStringView s);

class TokenReader {
public:
    using TokenType = QXmlStreamReader::TokenType;
    struct Batch;

    // The text must outlive the reader. With followers, the threaded reader's tokens
    // also go to that many other readers (see the follower constructor).
    TokenReader(const std::string &text, bool threaded);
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

    TokenType readNext();
    bool atEnd() const;
    TokenType tokenType() const;
    bool isStartElement() const { return tokenType() == QXmlStreamReader::StartElement; }
    bool isEndElement() const { return tokenType() == QXmlStreamReader::EndElement; }
    std::string_view qualifiedName() const;
    std::string_view text() const;
    // The first attribute of the current start tag with this qualified name.
    std::optional<std::string_view> attribute(std::string_view qualifiedName) const;

    // The same loops as QXmlStreamReader's functions of these names.
    void skipCurrentElement();
    bool readNextStartElement();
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

    class Reading;
    struct Shared;

private:
    void start(std::function<std::unique_ptr<XmlSource>()> makeSource, int readers);
    std::shared_ptr<const Batch> nextBatch();

    std::shared_ptr<Shared> shared;
    std::shared_ptr<Shared> replay; // the walk's own reading once it gave up its place
    KeptTokens *keeping = nullptr;  // where an unthreaded reader keeps what it reads
    KeptTokens kept;                // what a reader of kept tokens reads
    size_t keptTaken = 0;
    size_t place = 0;               // this reader's queue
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
