#include "odf/tokenreader.h"

#include "base/format.h"
// The distributions' expat is built with document type support; the header shows its
// bounds on entity expansion only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include "odf/expatparser.h"
#include "odf/namespacescope.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace morvela {

namespace {

// A batch is handed over when it holds this many tokens or bytes; a few in flight keep
// the reading thread busy without holding more than a few MiB.
constexpr size_t kTokensPerBatch = 2048;
constexpr size_t kBytesPerBatch = 256 * 1024;
constexpr size_t kBatchesInFlight = 4;
// While the walk waits for its follower, batches wait for the walk up to this many; beyond
// it the walk gives up its place and later reads the member again from the start on its
// own thread (a link to a heading near the end of the book, or to none, would otherwise
// hold most of the book's tokens).
constexpr size_t kBatchesWhileWaiting = 64;

} // namespace

struct TokenReader::Batch {
    // Where a name, text or value is in bytes.
    struct Span {
        size_t at = 0, size = 0;
    };
    struct Token {
        XmlToken type = XmlToken::NoToken;
        bool atEnd = false;
        Span name, text;
        size_t firstAttribute = 0, attributeEnd = 0;
    };
    struct Attribute {
        Span name, value;
    };
    std::vector<Token> tokens;
    std::vector<Attribute> attributes;
    std::string bytes;
    // Set on the batch holding the last token.
    bool last = false;
    bool error = false;
    bool entities = false; // the document type declares entities
    long long line = 0, column = 0;
    std::string errorText;

    std::string_view view(Span s) const { return std::string_view(bytes).substr(s.at, s.size); }
};

// One reading of the member by expat.
class TokenReader::Reading {
public:
    explicit Reading(std::unique_ptr<XmlSource> source);
    // Adds the next tokens to an empty batch; false once it holds the last one.
    bool fill(Batch &b);

private:
    static Reading &of(void *data) { return *static_cast<Reading *>(data); }
    static void XMLCALL onEntity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                 const XML_Char *, const XML_Char *, const XML_Char *);
    static void XMLCALL onSkippedEntity(void *data, const XML_Char *, int);
    static void XMLCALL onDoctypeStart(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int);
    static void XMLCALL onDoctypeEnd(void *data);
    static void XMLCALL onUnprocessed(void *data, const XML_Char *s, int size);
    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes);
    static void XMLCALL onEnd(void *data, const XML_Char *name);
    static void XMLCALL onText(void *data, const XML_Char *s, int size);
    static void XMLCALL onCDataStart(void *data);
    static void XMLCALL onCDataEnd(void *data);
    static void XMLCALL onComment(void *data, const XML_Char *text);
    static void XMLCALL onInstruction(void *data, const XML_Char *, const XML_Char *);

    Batch::Token &add(XmlToken type);
    Batch::Span addName(const XML_Char *name);
    void addAttribute(const XML_Char *name, const XML_Char *value);
    void endText();

    std::unique_ptr<XmlSource> source;
    ExpatParser parser;
    Batch *batch = nullptr; // the batch expat's handlers add to
    bool started = false;
    bool entities = false; // the document type declares entities
    const char *stopped = nullptr; // why the handlers stopped the reading
    std::optional<std::pair<long long, long long>> stoppedAt; // the tag they stopped at
    bool textOpen = false;
    NamespaceScope namespaces;
    size_t textAt = 0; // where the open text starts in the batch's bytes
    std::string carried; // an open text at the end of the previous batch
    // What the previous batch held: room for about as much is made up front, so that a
    // batch seldom grows (and copies itself) while it fills, nor holds twice its room.
    size_t lastTokens = 0, lastAttributes = 0, lastBytes = 0;
};

// The XML reading and the queues of the readers that get its batches.
struct TokenReader::Shared {
    std::unique_ptr<Reading> reading; // lives on the reading thread when threaded

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::deque<std::shared_ptr<const Batch>>> queues;
    std::vector<bool> gone; // readers destroyed: their queues take nothing
    int waiting = 0; // the leader waits for a follower
    std::function<std::unique_ptr<XmlSource>()> makeSource;
    uint64_t batchesMade = 0;
    bool leaderLeft = false; // the leader reads on its own from batch leaderResumes
    uint64_t leaderResumes = 0;
    int followersLeft = 0; // follower places not yet taken
    int alive = 0;
    bool stop = false;
    bool failed = false; // the reading ran out of memory: every reader gets `failure` next
    std::shared_ptr<const Batch> failure;
    bool abandoned = false; // every reader gets `ended` once its queue is empty
    std::shared_ptr<const Batch> ended;
    std::thread thread;

    bool fill(Batch &batch) { return reading->fill(batch); }
    void produce();
    bool roomFor(size_t q) const
    {
        if (q == 0 && (leaderLeft || waiting > 0))
            return true;
        return gone[q] || queues[q].size() < kBatchesInFlight;
    }
};

namespace {

// A batch of one token: NoToken before the first readNext, or the last token of a reading.
std::shared_ptr<TokenReader::Batch> oneTokenBatch(XmlToken type, bool last)
{
    auto b = std::make_shared<TokenReader::Batch>();
    b->tokens.emplace_back();
    b->tokens.back().type = type;
    b->tokens.back().atEnd = last;
    b->last = last;
    return b;
}

} // namespace

TokenReader::TokenReader(std::string_view text, bool threaded_) : threaded(threaded_)
{
    start([text] { return std::make_unique<XmlSource>(text); }, 1);
}

TokenReader::TokenReader(GrowingText &text, bool threaded_, int followers) : threaded(threaded_)
{
    start([&text] { return std::make_unique<XmlSource>(text); }, 1 + followers);
}

TokenReader::TokenReader(KeptTokens tokens)
    : kept(std::move(tokens)), current(oneTokenBatch(XmlToken::NoToken, false)), threaded(false)
{
    // Kept from a reading that stopped early: the tokens end where it stopped.
    if (kept.empty() || !kept.back()->last)
        kept.push_back(oneTokenBatch(XmlToken::EndDocument, true));
}

TokenReader::TokenReader(TokenReader &leader) : shared(leader.shared), threaded(true)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    place = shared->queues.size() - static_cast<size_t>(shared->followersLeft);
    --shared->followersLeft;
    ++shared->alive;
    current = oneTokenBatch(XmlToken::NoToken, false);
}

void TokenReader::start(std::function<std::unique_ptr<XmlSource>()> makeSource, int readers)
{
    shared = std::make_shared<Shared>();
    Shared &sh = *shared;
    sh.queues.resize(static_cast<size_t>(readers));
    sh.gone.assign(static_cast<size_t>(readers), false);
    sh.followersLeft = readers - 1;
    sh.alive = 1;
    sh.makeSource = makeSource;
    auto open = [&sh, makeSource] { sh.reading = std::make_unique<Reading>(makeSource()); };
    if (threaded) {
        // Made here, so that a reading that runs out of memory can still end every reader.
        auto failure = oneTokenBatch(XmlToken::Invalid, true);
        failure->error = true;
        failure->errorText = "out of memory";
        sh.failure = std::move(failure);
        sh.ended = oneTokenBatch(XmlToken::EndDocument, true);
        sh.thread = std::thread([&sh, open] {
            try {
                open();
                sh.produce();
            } catch (const std::exception &) {
                {
                    std::lock_guard<std::mutex> lock(sh.mutex);
                    sh.failed = true;
                }
                sh.changed.notify_all();
            }
            // The reading's objects belong to this thread; they go with it.
            sh.reading.reset();
        });
    } else {
        open();
    }
    // Before the first readNext the current token is NoToken.
    current = oneTokenBatch(XmlToken::NoToken, false);
    position = 0;
}

TokenReader::~TokenReader()
{
    if (!threaded)
        return;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->gone[place] = true;
        shared->queues[place].clear();
        last = --shared->alive == 0;
        if (last)
            shared->stop = true;
    }
    shared->changed.notify_all();
    if (last && shared->thread.joinable())
        shared->thread.join();
}

void TokenReader::waitingForFollower(bool waiting)
{
    if (!threaded)
        return;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->waiting += waiting ? 1 : -1;
    }
    shared->changed.notify_all();
}

void TokenReader::abandon()
{
    if (!threaded)
        return;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->abandoned = true;
        shared->stop = true;
    }
    shared->changed.notify_all();
}

namespace {
// The bytes handed to expat at a time; a batch ends after the piece that fills it.
constexpr int kPiece = 16 * 1024;
} // namespace

TokenReader::Reading::Reading(std::unique_ptr<XmlSource> from) : source(std::move(from))
{
    // The encoding the document declares (UTF-8, UTF-16, ISO-8859-1 or US-ASCII); the
    // tokens are UTF-8 whatever it is.
    // Names as written; the namespace rules are checked by NamespaceScope.
    parser = ownExpatParser(XML_ParserCreate(nullptr), this);
    XML_Parser p = parser.get();
    // No entity is expanded (see onEntity).
    XML_SetEntityDeclHandler(p, onEntity);
    XML_SetSkippedEntityHandler(p, onSkippedEntity);
    XML_SetDoctypeDeclHandler(p, onDoctypeStart, onDoctypeEnd);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    XML_SetCdataSectionHandler(p, onCDataStart, onCDataEnd);
    XML_SetCommentHandler(p, onComment);
    XML_SetProcessingInstructionHandler(p, onInstruction);
}

bool TokenReader::Reading::fill(Batch &b)
{
    batch = &b;
    // Capped, so that one huge tag does not make every later batch reserve as much.
    auto room = [](size_t n, size_t cap) { return std::min(n + n / 8 + 16, cap); };
    b.tokens.reserve(room(lastTokens, 2 * kTokensPerBatch));
    b.attributes.reserve(room(lastAttributes, 2 * kTokensPerBatch));
    b.bytes.reserve(room(lastBytes, kBytesPerBatch + TokenReader::kTextRun));
    if (!started) {
        started = true;
        add(XmlToken::StartDocument);
    }
    if (textOpen) {
        textAt = b.bytes.size();
        b.bytes += carried;
        carried.clear();
    }
    XML_Parser p = parser.get();
    while (b.tokens.size() < kTokensPerBatch && b.bytes.size() < kBytesPerBatch) {
        void *buffer = XML_GetBuffer(p, kPiece);
        if (!buffer)
            throw std::bad_alloc();
        const size_t n = source->read(static_cast<char *>(buffer), kPiece);
        const bool end = n < kPiece;
        const bool ok = XML_ParseBuffer(p, static_cast<int>(n), end) == XML_STATUS_OK;
        if (!ok && XML_GetErrorCode(p) == XML_ERROR_NO_MEMORY)
            throw std::bad_alloc();
        if (!ok || end) {
            // The text before an error is the document's too.
            endText();
            Batch::Token &t = add(ok ? XmlToken::EndDocument : XmlToken::Invalid);
            t.atEnd = true;
            b.last = true;
            b.error = !ok;
            b.entities = entities;
            b.line = static_cast<long long>(XML_GetCurrentLineNumber(p));
            b.column = static_cast<long long>(XML_GetCurrentColumnNumber(p));
            if (stoppedAt)
                std::tie(b.line, b.column) = *stoppedAt;
            if (stopped)
                b.errorText = stopped;
            else if (entities && XML_GetErrorCode(p) == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
                b.errorText = "the document uses an XML entity";
            else if (!ok)
                b.errorText = XML_ErrorString(XML_GetErrorCode(p));
            batch = nullptr;
            parser.reset();
            source.reset();
            return false;
        }
    }
    // A text still open goes on in the next batch.
    if (textOpen) {
        carried.assign(b.bytes, textAt, std::string::npos);
        b.bytes.resize(textAt);
    }
    b.entities = entities;
    lastTokens = b.tokens.size();
    lastAttributes = b.attributes.size();
    lastBytes = b.bytes.size() + carried.size();
    batch = nullptr;
    return true;
}

TokenReader::Batch::Token &TokenReader::Reading::add(XmlToken type)
{
    Batch &b = *batch;
    b.tokens.emplace_back();
    Batch::Token &t = b.tokens.back();
    t.type = type;
    t.firstAttribute = t.attributeEnd = b.attributes.size();
    return t;
}

TokenReader::Batch::Span TokenReader::Reading::addName(const XML_Char *name)
{
    std::string &bytes = batch->bytes;
    Batch::Span span {bytes.size(), std::strlen(name)};
    bytes.append(name, span.size);
    return span;
}

void TokenReader::Reading::addAttribute(const XML_Char *name, const XML_Char *value)
{
    Batch::Attribute at;
    at.name = addName(name);
    at.value = addName(value);
    batch->attributes.push_back(at);
}

void TokenReader::Reading::endText()
{
    if (!textOpen)
        return;
    textOpen = false;
    Batch::Token &t = add(XmlToken::Characters);
    t.text = {textAt, batch->bytes.size() - textAt};
}

void XMLCALL TokenReader::Reading::onEntity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                            const XML_Char *, const XML_Char *, const XML_Char *)
{
    // A few declarations can expand to gigabytes, and no document needs one: from here on
    // the first byte any entity would add (even &amp;) ends the reading, so the book keeps
    // what came before.
    Reading &r = of(data);
    r.entities = true;
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(r.parser.get(), 1.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(r.parser.get(), 0);
}

void XMLCALL TokenReader::Reading::onSkippedEntity(void *data, const XML_Char *, int)
{
    // A reference to an entity of a document type that is not read: its text would be lost.
    Reading &r = of(data);
    r.stopped = XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY);
    XML_StopParser(r.parser.get(), XML_FALSE);
}

void XMLCALL TokenReader::Reading::onDoctypeStart(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    // After a parameter entity it does not read, expat skips the declarations that follow
    // unseen; another reader of the same bytes may not (see onUnprocessed).
    XML_SetDefaultHandlerExpand(of(data).parser.get(), onUnprocessed);
}

void XMLCALL TokenReader::Reading::onDoctypeEnd(void *data)
{
    XML_SetDefaultHandlerExpand(of(data).parser.get(), nullptr);
}

void XMLCALL TokenReader::Reading::onUnprocessed(void *data, const XML_Char *s, int size)
{
    static constexpr std::string_view kEntity = "<!ENTITY";
    if (startsWith(std::string_view(s, static_cast<size_t>(size)), kEntity))
        of(data).entities = true;
}

void XMLCALL TokenReader::Reading::onStart(void *data, const XML_Char *name, const XML_Char **attributes)
{
    Reading &r = of(data);
    if (const XML_Error e = r.namespaces.startTag(name, attributes); e != XML_ERROR_NONE) {
        // Where the tag starts, as expat tells its own errors in start tags.
        r.stopped = XML_ErrorString(e);
        r.stoppedAt.emplace(static_cast<long long>(XML_GetCurrentLineNumber(r.parser.get())),
                            static_cast<long long>(XML_GetCurrentColumnNumber(r.parser.get())));
        XML_StopParser(r.parser.get(), XML_FALSE);
        return;
    }
    r.endText();
    Batch &b = *r.batch;
    const Batch::Span qname = r.addName(name);
    const size_t first = b.attributes.size();
    // The namespace declarations first, as written, then the attributes in their order
    // (most tags declare nothing).
    const bool declares = r.namespaces.tagDeclares();
    for (const XML_Char **a = attributes; declares && *a; a += 2) {
        if (NamespaceScope::isDeclaration(a[0]))
            r.addAttribute(a[0], a[1]);
    }
    for (const XML_Char **a = attributes; *a; a += 2) {
        if (!declares || !NamespaceScope::isDeclaration(a[0]))
            r.addAttribute(a[0], a[1]);
    }
    Batch::Token &t = r.add(XmlToken::StartElement);
    t.name = qname;
    t.firstAttribute = first;
}

void XMLCALL TokenReader::Reading::onEnd(void *data, const XML_Char *name)
{
    Reading &r = of(data);
    r.namespaces.endTag();
    r.endText();
    const Batch::Span qname = r.addName(name);
    r.add(XmlToken::EndElement).name = qname;
}

void XMLCALL TokenReader::Reading::onText(void *data, const XML_Char *s, int size)
{
    Reading &r = of(data);
    std::string &bytes = r.batch->bytes;
    size_t n = static_cast<size_t>(size);
    for (;;) {
        if (!r.textOpen) {
            r.textOpen = true;
            r.textAt = bytes.size();
        }
        const size_t room = kTextRun - (bytes.size() - r.textAt);
        if (n <= room) {
            bytes.append(s, n);
            return;
        }
        // A text of kTextRun bytes ends, cut where a character starts.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.append(s, cut);
        s += cut;
        n -= cut;
        r.endText();
    }
}

void XMLCALL TokenReader::Reading::onCDataStart(void *data)
{
    // A CDATA section is a text of its own, even when empty.
    Reading &r = of(data);
    r.endText();
    r.textOpen = true;
    r.textAt = r.batch->bytes.size();
}

void XMLCALL TokenReader::Reading::onCDataEnd(void *data) { of(data).endText(); }

void XMLCALL TokenReader::Reading::onComment(void *data, const XML_Char *text)
{
    Reading &r = of(data);
    r.endText();
    Batch &b = *r.batch;
    Batch::Span span {b.bytes.size(), 0};
    b.bytes += text;
    span.size = b.bytes.size() - span.at;
    r.add(XmlToken::Comment).text = span;
}

void XMLCALL TokenReader::Reading::onInstruction(void *data, const XML_Char *, const XML_Char *)
{
    Reading &r = of(data);
    r.endText();
    r.add(XmlToken::ProcessingInstruction);
}

void TokenReader::Shared::produce()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] {
                if (stop)
                    return true;
                for (size_t q = 0; q < queues.size(); ++q) {
                    if (!roomFor(q))
                        return false;
                }
                return true;
            });
            if (stop)
                return;
        }
        auto b = std::make_shared<Batch>();
        const bool more = fill(*b);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!leaderLeft && waiting > 0 && queues[0].size() >= kBatchesWhileWaiting) {
                leaderLeft = true;
                leaderResumes = batchesMade;
            }
            for (size_t q = 0; q < queues.size(); ++q) {
                if (!gone[q] && !(q == 0 && leaderLeft))
                    queues[q].push_back(b);
            }
            ++batchesMade;
        }
        changed.notify_all();
        if (!more)
            return;
    }
}

std::shared_ptr<const TokenReader::Batch> TokenReader::nextBatch()
{
    if (!shared && !replay) {
        // A reader of kept tokens: the last batch ends the reading, so none is asked for after it.
        return kept[std::min(keptTaken++, kept.size() - 1)];
    }
    if (!threaded || replay) {
        auto b = std::make_shared<Batch>();
        (replay ? replay : shared)->fill(*b);
        if (keeping)
            keeping->push_back(b);
        return b;
    }
    Shared &sh = *shared;
    std::unique_lock<std::mutex> lock(sh.mutex);
    sh.changed.wait(
        lock, [&] { return !sh.queues[place].empty() || (place == 0 && sh.leaderLeft) || sh.failed || sh.abandoned; });
    if (sh.failed)
        return sh.failure;
    if (sh.abandoned && sh.queues[place].empty())
        return sh.ended;
    if (sh.queues[place].empty()) {
        // Given up while waiting: the same reading again, up to where the queue stopped.
        const uint64_t skip = sh.leaderResumes;
        auto again = std::make_shared<Shared>();
        auto makeSource = sh.makeSource;
        lock.unlock();
        again->reading = std::make_unique<Reading>(makeSource());
        Batch scratch;
        for (uint64_t i = 0; i < skip; ++i) {
            scratch = Batch();
            again->fill(scratch);
        }
        replay = std::move(again);
        return nextBatch();
    }
    auto b = std::move(sh.queues[place].front());
    sh.queues[place].pop_front();
    lock.unlock();
    sh.changed.notify_all();
    return b;
}

XmlToken TokenReader::readNext()
{
    if (position + 1 < current->tokens.size()) {
        ++position;
    } else if (current->last) {
        // The last token stays current, as the XML reader keeps reporting it.
    } else {
        if (onBatch)
            onBatch();
        current.reset();
        current = nextBatch();
        position = 0;
    }
    return tokenType();
}

bool TokenReader::atEnd() const { return current->tokens[position].atEnd; }

XmlToken TokenReader::tokenType() const { return current->tokens[position].type; }

std::string_view TokenReader::qualifiedName() const { return current->view(current->tokens[position].name); }

std::string_view TokenReader::text() const { return current->view(current->tokens[position].text); }

std::optional<std::string_view> TokenReader::attribute(std::string_view qualifiedName) const
{
    const Batch::Token &t = current->tokens[position];
    for (size_t i = t.firstAttribute; i < t.attributeEnd; ++i) {
        const Batch::Attribute &a = current->attributes[i];
        if (current->view(a.name) == qualifiedName)
            return current->view(a.value);
    }
    return std::nullopt;
}

size_t TokenReader::attributeCount() const
{
    const Batch::Token &t = current->tokens[position];
    return t.attributeEnd - t.firstAttribute;
}

std::string_view TokenReader::attributeName(size_t i) const
{
    return current->view(current->attributes[current->tokens[position].firstAttribute + i].name);
}

std::string_view TokenReader::attributeValue(size_t i) const
{
    return current->view(current->attributes[current->tokens[position].firstAttribute + i].value);
}

void TokenReader::skipCurrentElement()
{
    int depth = 1;
    // Also stops at the end of the document, where a reader that is not at a start tag
    // would otherwise read on forever.
    while (depth && !atEnd() && readNext() != XmlToken::Invalid) {
        if (isEndElement())
            --depth;
        else if (isStartElement())
            ++depth;
    }
}

bool TokenReader::readNextStartElement()
{
    while (readNext() != XmlToken::Invalid) {
        if (isEndElement() || tokenType() == XmlToken::EndDocument)
            return false;
        if (isStartElement())
            return true;
    }
    return false;
}

std::string TokenReader::readElementTextWithChildren()
{
    // XmlToken::readElementText(IncludeChildElements), without its recursion.
    if (!isStartElement())
        return {};
    std::string result;
    int depth = 1;
    while (!atEnd()) {
        switch (readNext()) {
        case XmlToken::Characters:
            result.append(text());
            break;
        case XmlToken::EndElement:
            if (--depth == 0)
                return result;
            break;
        case XmlToken::StartElement:
            ++depth;
            break;
        case XmlToken::ProcessingInstruction:
        case XmlToken::Comment:
            break;
        default:
            if (tokenType() == XmlToken::Invalid)
                return result;
            break;
        }
    }
    return result;
}

bool TokenReader::failed() const
{
    if (!threaded)
        return false;
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->failed;
}

bool TokenReader::hasError() const { return current->last && position + 1 == current->tokens.size() && current->error; }
long long TokenReader::lineNumber() const { return current->line; }
long long TokenReader::columnNumber() const { return current->column; }
std::string TokenReader::errorString() const { return current->errorText; }
bool TokenReader::declaresEntities() const { return current->entities; }

} // namespace morvela
