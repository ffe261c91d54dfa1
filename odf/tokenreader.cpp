#include "odf/tokenreader.h"

#include <QByteArray>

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
constexpr size_t kBatchesInFlight = 8;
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
        QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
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
    long long line = 0, column = 0;
    std::string errorText;

    Span add(QStringView s)
    {
        Span span{bytes.size(), 0};
        appendUtf8(bytes, s);
        span.size = bytes.size() - span.at;
        return span;
    }
    std::string_view view(Span s) const { return std::string_view(bytes).substr(s.at, s.size); }
};

void appendUtf8(std::string &out, QStringView s)
{
    const char16_t *p = s.utf16();
    const size_t n = static_cast<size_t>(s.size());
    const size_t base = out.size();
    // At most three bytes for each UTF-16 unit (a pair of them makes four).
    out.resize(base + 3 * n);
    auto *d = reinterpret_cast<unsigned char *>(&out[base]);
    size_t i = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            *d++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *d++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c >= 0xDC00 || i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF)
                break; // a lone surrogate: Qt's encoder decides what it becomes
            const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            *d++ = static_cast<unsigned char>(0xF0 | (u >> 18));
            *d++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
            ++i;
        } else {
            *d++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *d++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(reinterpret_cast<char *>(d) - out.data()));
    if (i < n) {
        const QByteArray rest = s.mid(static_cast<qsizetype>(i)).toUtf8();
        out.append(rest.constData(), static_cast<size_t>(rest.size()));
    }
}

// The XML reading and the queues of the readers that get its batches.
struct TokenReader::Shared {
    std::unique_ptr<XmlSource> source; // both live on the reading thread when threaded
    std::unique_ptr<QXmlStreamReader> xml;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::deque<std::shared_ptr<const Batch>>> queues;
    std::vector<bool> gone;    // readers destroyed: their queues take nothing
    int waiting = 0;           // the leader waits for a follower
    std::function<std::unique_ptr<XmlSource>()> makeSource;
    uint64_t batchesMade = 0;
    bool leaderLeft = false;   // the leader reads on its own from batch leaderResumes
    uint64_t leaderResumes = 0;
    int followersLeft = 0;     // follower places not yet taken
    int alive = 0;
    bool stop = false;
    bool failed = false; // the reading ran out of memory: every reader gets `failure` next
    std::shared_ptr<const Batch> failure;
    std::thread thread;

    bool fill(Batch &batch);
    void produce();
    bool roomFor(size_t q) const
    {
        if (q == 0 && (leaderLeft || waiting > 0))
            return true;
        return gone[q] || queues[q].size() < kBatchesInFlight;
    }
};

TokenReader::TokenReader(const std::string &text, bool threaded_) : threaded(threaded_)
{
    start([&text] { return std::make_unique<XmlSource>(text); }, 1);
}

TokenReader::TokenReader(GrowingText &text, bool threaded_, int followers) : threaded(threaded_)
{
    start([&text] { return std::make_unique<XmlSource>(text); }, 1 + followers);
}

TokenReader::TokenReader(TokenReader &leader) : shared(leader.shared), threaded(true)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    place = shared->queues.size() - static_cast<size_t>(shared->followersLeft);
    --shared->followersLeft;
    ++shared->alive;
    auto b = std::make_shared<Batch>();
    b->tokens.emplace_back();
    current = b;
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
    auto open = [&sh, makeSource] {
        sh.source = makeSource();
        sh.xml = std::make_unique<QXmlStreamReader>(sh.source->device());
    };
    if (threaded) {
        // Made here, so that a reading that runs out of memory can still end every reader.
        auto failure = std::make_shared<Batch>();
        failure->tokens.emplace_back();
        failure->tokens.back().type = QXmlStreamReader::Invalid;
        failure->tokens.back().atEnd = true;
        failure->last = failure->error = true;
        failure->errorText = "out of memory";
        sh.failure = std::move(failure);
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
            // The reader's objects belong to this thread; they go with it.
            sh.xml.reset();
            sh.source.reset();
        });
    } else {
        open();
    }
    // Before the first readNext the current token is NoToken.
    auto b = std::make_shared<Batch>();
    b->tokens.emplace_back();
    current = b;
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

bool TokenReader::Shared::fill(Batch &b)
{
    QXmlStreamReader &r = *xml;
    while (b.tokens.size() < kTokensPerBatch && b.bytes.size() < kBytesPerBatch) {
        Batch::Token t;
        t.type = r.readNext();
        // Names and texts as Qt reports them for every kind of token (an error keeps the
        // name of the element it stopped in); attributes belong to start tags.
        t.name = b.add(r.qualifiedName());
        t.text = b.add(r.text());
        t.firstAttribute = b.attributes.size();
        if (t.type == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attributes = r.attributes();
            for (const QXmlStreamAttribute &a : attributes) {
                Batch::Attribute at;
                at.name = b.add(a.qualifiedName());
                at.value = b.add(a.value());
                b.attributes.push_back(at);
            }
        }
        t.attributeEnd = b.attributes.size();
        t.atEnd = r.atEnd();
        b.tokens.push_back(t);
        // Qt's reader may report the end of the document before it knows it is at the
        // end; it is done when it says so (an error always ends it).
        if (t.atEnd) {
            b.last = true;
            b.error = r.hasError();
            b.line = r.lineNumber();
            b.column = r.columnNumber();
            b.errorText = r.errorString().toUtf8().toStdString();
            return false;
        }
    }
    return true;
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
    if (!threaded || replay) {
        auto b = std::make_shared<Batch>();
        (replay ? replay : shared)->fill(*b);
        return b;
    }
    Shared &sh = *shared;
    std::unique_lock<std::mutex> lock(sh.mutex);
    sh.changed.wait(lock, [&] {
        return !sh.queues[place].empty() || (place == 0 && sh.leaderLeft) || sh.failed;
    });
    if (sh.failed)
        return sh.failure;
    if (sh.queues[place].empty()) {
        // Given up while waiting: the same reading again, up to where the queue stopped.
        const uint64_t skip = sh.leaderResumes;
        auto again = std::make_shared<Shared>();
        again->source = sh.makeSource();
        lock.unlock();
        again->xml = std::make_unique<QXmlStreamReader>(again->source->device());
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

QXmlStreamReader::TokenType TokenReader::readNext()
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

QXmlStreamReader::TokenType TokenReader::tokenType() const
{
    return current->tokens[position].type;
}

std::string_view TokenReader::qualifiedName() const
{
    return current->view(current->tokens[position].name);
}

std::string_view TokenReader::text() const
{
    return current->view(current->tokens[position].text);
}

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

void TokenReader::skipCurrentElement()
{
    int depth = 1;
    // Also stops at the end of the document, where a reader that is not at a start tag
    // would otherwise read on forever.
    while (depth && !atEnd() && readNext() != QXmlStreamReader::Invalid) {
        if (isEndElement())
            --depth;
        else if (isStartElement())
            ++depth;
    }
}

bool TokenReader::readNextStartElement()
{
    while (readNext() != QXmlStreamReader::Invalid) {
        if (isEndElement() || tokenType() == QXmlStreamReader::EndDocument)
            return false;
        if (isStartElement())
            return true;
    }
    return false;
}

std::string TokenReader::readElementTextWithChildren()
{
    // QXmlStreamReader::readElementText(IncludeChildElements), without its recursion.
    if (!isStartElement())
        return {};
    std::string result;
    int depth = 1;
    while (!atEnd()) {
        switch (readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            result.append(text());
            break;
        case QXmlStreamReader::EndElement:
            if (--depth == 0)
                return result;
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Comment:
            break;
        default:
            if (tokenType() == QXmlStreamReader::Invalid)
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

bool TokenReader::hasError() const
{
    return current->last && position + 1 == current->tokens.size() && current->error;
}
long long TokenReader::lineNumber() const { return current->line; }
long long TokenReader::columnNumber() const { return current->column; }
std::string TokenReader::errorString() const { return current->errorText; }

} // namespace morvela
