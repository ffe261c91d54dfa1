/*
 * Reads XML with QXmlStreamReader and hands the tokens out in batches. In threaded mode a second
 * thread runs produce, which fills batches and queues them in ready; readNext takes them through
 * nextBatch, which returns the used ones by way of spare. Without the thread, nextBatch calls fill
 * directly. The names, texts and attribute values handed out are views into the current batch, so
 * they end when readNext moves on to another batch.
 */
#include "content/tokenreader.h"

#include <QBuffer>
#include <QByteArray>

namespace morvela {

namespace {

// A batch is handed over when it holds this many tokens or bytes; a few in flight keep
// the reading thread busy without holding more than a few MiB.
constexpr size_t kTokensPerBatch = 2048;
// Tested before each token, so one long text can carry a batch past this size.
constexpr size_t kBytesPerBatch = 256 * 1024;
// Eight batches of 256 KiB come to about 2 MiB of text, besides the one being read and the one
// being filled.
constexpr size_t kBatchesInFlight = 8;

} // namespace

// Names and texts are kept as offsets into bytes, not as pointers, because bytes may move in
// memory while it grows.
struct TokenReader::Batch {
    struct Token {
        QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
        bool atEnd = false;
        size_t name = 0, nameSize = 0;
        size_t text = 0, textSize = 0;
        // The token's attributes are the entries from firstAttribute up to, but without,
        // attributeEnd; equal values mean none.
        size_t firstAttribute = 0, attributeEnd = 0;
    };
    struct Attribute {
        size_t name, nameSize, value, valueSize;
    };
    std::vector<Token> tokens;
    std::vector<Attribute> attributes;
    std::string bytes;
    // Set on the batch holding the last token.
    bool last = false;
    bool error = false;
    long long line = 0, column = 0;
    std::string errorText;

    void clear()
    {
        tokens.clear();
        attributes.clear();
        bytes.clear();
        last = error = false;
        line = column = 0;
        errorText.clear();
    }
    std::string_view view(size_t at, size_t size) const
    {
        return std::string_view(bytes).substr(at, size);
    }
};

void appendUtf8(std::string &out, QStringView s)
{
    const char16_t *p = s.utf16();
    const size_t n = static_cast<size_t>(s.size());
    const size_t base = out.size();
    // Grown by the full length first so that the loop can write in place. For "café" the string
    // grows by 4, three letters are written, one place is dropped again, and the two bytes of the
    // "é" are appended: 5 bytes.
    out.resize(base + n);
    char *d = &out[base];
    size_t i = 0;
    for (; i < n && p[i] < 0x80; ++i)
        d[i] = static_cast<char>(p[i]);
    out.resize(base + i);
    if (i < n) {
        // Anything beyond ASCII goes through Qt's own encoder, so the bytes are Qt's.
        const QByteArray rest = s.mid(static_cast<qsizetype>(i)).toUtf8();
        out.append(rest.constData(), static_cast<size_t>(rest.size()));
    }
}

TokenReader::TokenReader(const std::string &text, bool threaded_)
    : source(text), current(std::make_unique<Batch>()), threaded(threaded_)
{
    // Run on the thread that will do the reading, since a QBuffer belongs to the thread that makes
    // it.
    auto start = [this] {
        buffer = std::make_unique<QBuffer>();
        // fromRawData does not copy, so the bytes of source must stay in place and unchanged while
        // the reader works.
        buffer->setData(QByteArray::fromRawData(source.data(), static_cast<qsizetype>(source.size())));
        buffer->open(QIODevice::ReadOnly);
        xml = std::make_unique<QXmlStreamReader>(buffer.get());
    };
    if (threaded) {
        // From here on xml and buffer are the worker's, current and position the caller's. What
        // both touch, such as ready, spare and stop, is guarded by the mutex.
        thread = std::thread([this, start] {
            start();
            produce();
            // The reader's objects belong to this thread; they go with it.
            xml.reset();
            buffer.reset();
        });
    } else {
        start();
    }
    // Before the first readNext the current token is NoToken.
    current->tokens.emplace_back();
    position = 0;
}

TokenReader::~TokenReader()
{
    if (threaded) {
        {
            // Set under the lock, or the worker could miss it between its test and its wait and
            // join would never return. A worker busy in fill finishes that batch first.
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
}

// Appends tokens until a limit is reached, and returns false once the document's last token is in
// the batch, be it the end or an error.
bool TokenReader::fill(Batch &b)
{
    QXmlStreamReader &r = *xml;
    while (b.tokens.size() < kTokensPerBatch && b.bytes.size() < kBytesPerBatch) {
        Batch::Token t;
        t.type = r.readNext();
        switch (t.type) {
        case QXmlStreamReader::StartElement: {
            t.name = b.bytes.size();
            appendUtf8(b.bytes, r.qualifiedName());
            t.nameSize = b.bytes.size() - t.name;
            t.firstAttribute = b.attributes.size();
            const QXmlStreamAttributes attributes = r.attributes();
            for (const QXmlStreamAttribute &a : attributes) {
                Batch::Attribute at{};
                at.name = b.bytes.size();
                appendUtf8(b.bytes, a.qualifiedName());
                at.nameSize = b.bytes.size() - at.name;
                at.value = b.bytes.size();
                appendUtf8(b.bytes, a.value());
                at.valueSize = b.bytes.size() - at.value;
                b.attributes.push_back(at);
            }
            t.attributeEnd = b.attributes.size();
            break;
        }
        case QXmlStreamReader::EndElement:
            t.name = b.bytes.size();
            appendUtf8(b.bytes, r.qualifiedName());
            t.nameSize = b.bytes.size() - t.name;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            t.text = b.bytes.size();
            appendUtf8(b.bytes, r.text());
            t.textSize = b.bytes.size() - t.text;
            break;
        // Other tokens keep their type only, so text() is empty for a comment.
        default:
            break;
        }
        t.atEnd = r.atEnd();
        b.tokens.push_back(t);
        if (t.type == QXmlStreamReader::Invalid || t.type == QXmlStreamReader::EndDocument
            || t.atEnd) {
            b.last = true;
            // Copied now because the worker destroys the XML reader when it is done, perhaps long
            // before the caller asks.
            b.error = r.hasError();
            b.line = r.lineNumber();
            b.column = r.columnNumber();
            b.errorText = r.errorString().toUtf8().toStdString();
            return false;
        }
    }
    return true;
}

void TokenReader::produce()
{
    for (;;) {
        std::unique_ptr<Batch> b;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits while eight batches are ready, which keeps a slow caller from having the whole
            // document pile up in memory.
            changed.wait(lock, [&] { return stop || ready.size() < kBatchesInFlight; });
            if (stop)
                return;
            if (!spare.empty()) {
                b = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!b)
            b = std::make_unique<Batch>();
        b->clear();
        // Parsing runs without the lock, so the caller can take finished batches meanwhile.
        const bool more = fill(*b);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready.push_back(std::move(b));
            if (!more)
                produced = true;
        }
        changed.notify_all();
        if (!more)
            return;
    }
}

std::unique_ptr<TokenReader::Batch> TokenReader::nextBatch()
{
    if (!threaded) {
        auto b = std::move(current);
        b->clear();
        fill(*b);
        return b;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // The used batch goes back for refilling, which saves allocations; views into it must not be
    // used any more.
    spare.push_back(std::move(current));
    changed.notify_all();
    // Nothing but a new batch ends this wait, so it must not be reached after the last one.
    // readNext sees to that by testing last first.
    changed.wait(lock, [&] { return !ready.empty(); });
    auto b = std::move(ready.front());
    ready.pop_front();
    changed.notify_all();
    return b;
}

QXmlStreamReader::TokenType TokenReader::readNext()
{
    if (position + 1 < current->tokens.size()) {
        ++position;
    } else if (current->last) {
        // The last token stays current, as the XML reader keeps reporting it.
    } else {
        // Called on the caller's thread before each fetch, the first included, while the old token
        // is still current.
        if (onBatch)
            onBatch();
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
    const Batch::Token &t = current->tokens[position];
    return current->view(t.name, t.nameSize);
}

std::string_view TokenReader::text() const
{
    const Batch::Token &t = current->tokens[position];
    return current->view(t.text, t.textSize);
}

// An attribute that is present but empty gives an empty view, a missing one gives nullopt. Names
// are compared with their prefix, as written in the document.
std::optional<std::string_view> TokenReader::attribute(std::string_view qualifiedName) const
{
    const Batch::Token &t = current->tokens[position];
    for (size_t i = t.firstAttribute; i < t.attributeEnd; ++i) {
        const Batch::Attribute &a = current->attributes[i];
        if (current->view(a.name, a.nameSize) == qualifiedName)
            return current->view(a.value, a.valueSize);
    }
    return std::nullopt;
}

// Expects to be on a start tag and stops on its end tag. For <a><b/></a>, called on a, the depth
// goes 1, 2, 1, 0.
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

// Returns false at the first end tag, normally the parent's, so a caller has to read or skip each
// child to its end before asking for the next.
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
    // Collects the text at every depth: <p>a<b>c</b>d</p> gives "acd", and the reader is left on
    // the end tag of p.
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
            // On broken XML the text gathered so far is returned; hasError tells this from a
            // complete element.
            if (tokenType() == QXmlStreamReader::Invalid)
                return result;
            break;
        }
    }
    return result;
}

// True only when the failing token is the current one. The worker may have met the error far
// ahead, and the tokens before it are still to be read.
bool TokenReader::hasError() const
{
    return current->last && position + 1 == current->tokens.size() && current->error;
}
// Line and column are 0 until the last batch is current; from then on they give the place where
// parsing ended, not that of the current token.
long long TokenReader::lineNumber() const { return current->line; }
long long TokenReader::columnNumber() const { return current->column; }
std::string TokenReader::errorString() const { return current->errorText; }

} // namespace morvela
