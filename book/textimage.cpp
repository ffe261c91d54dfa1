#include "book/textimage.h"

#include "book/bookfiles.h"
#include "book/bookparts.h"
#include "book/bookoptions.h"
#include "base/format.h"
#include "book/png.h"
#include "book/warnings.h"
#include "zip/zipio.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace morvela {

namespace {

struct Layout {
    QSize size;
    QPoint baseline;
};

Layout layout(const QString &text, const QFont &font, TextImageMode mode)
{
    const QFontMetrics metrics(font);
    const QRect tight = metrics.tightBoundingRect(text);
    // One transparent pixel on the left and right of the ink; tight mode also above
    // and below, normal mode keeps the font's full line height.
    if (mode == TextImageMode::Tight)
        return {QSize(tight.width() + 2, tight.height() + 2), QPoint(1 - tight.left(), 1 - tight.top())};
    return {QSize(tight.width() + 2, metrics.height()), QPoint(1 - tight.left(), metrics.ascent())};
}

// A text long enough to need a larger picture is stored as an empty entry.
constexpr long long kMaxPixels = 32ll << 20;

QString contentsImageText(const BookContent &book)
{
    const std::string title = contentsTitle(book);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

} // namespace

std::string contentsTitle(const BookContent &book)
{
    return book.parts.tocTitle.empty() ? std::string("Contents") : book.parts.tocTitle;
}

QSize contentsImageSize(const BookContent &book)
{
    return textImageSize(contentsImageText(book), book.parts.headingFont, TextImageMode::Normal);
}

QString drawnText(const std::string &escaped)
{
    QString text = QString::fromUtf8(escaped.data(), static_cast<qsizetype>(escaped.size()));
    if (!text.contains(QLatin1Char('&')))
        return text;
    // The stored texts are escaped for XHTML; the picture shows the characters themselves.
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QSize textImageSize(const QString &text, const QFont &font, TextImageMode mode)
{
    return layout(text, font, mode).size;
}

QImage drawTextImage(const QString &text, const QFont &font, TextImageMode mode)
{
    const Layout l = layout(text, font, mode);
    if (l.size.isEmpty() || static_cast<long long>(l.size.width()) * l.size.height() > kMaxPixels)
        return {};
    QImage image(l.size, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(l.baseline, text);
    painter.end();
    return image;
}

std::string renderTextImage(const QString &text, const QFont &font, TextImageMode mode)
{
    return encodePng(drawTextImage(text, font, mode));
}

namespace {

// A text to draw and the entry its picture goes to.
struct Drawing {
    int index; // the entry's number
    std::string name;
    QString text;
    QFont font;
    TextImageMode mode;
};

Drawing headingDrawing(int index, const QString &text, const QFont &font)
{
    return {index, entryNameOf(headingImageHref(index)), text, font, TextImageMode::Normal};
}

Drawing dropCapDrawing(int index, const QString &text, const QFont &font)
{
    return {index, entryNameOf(dropCapImageHref(index)), text, font, TextImageMode::Tight};
}

// What a waiting picture costs besides its bytes.
constexpr size_t kDrawnOverhead = 256;

// A text's picture: encoded where it was drawn while the walk goes on; afterwards the
// pixels, encoded on a compression worker, so that the drawing thread is not the only one
// encoding.
struct Picture {
    std::string png;
    QImage image;
    bool tooLarge = false;
    size_t bytes() const { return png.size() + static_cast<size_t>(image.sizeInBytes()) + kDrawnOverhead; }
    void encode()
    {
        png = encodePng(image);
        image = QImage();
    }
};

struct Drawn {
    Drawing asked;
    Picture picture;
};

bool sameDrawing(const Drawing &a, const Drawing &b)
{
    return a.index == b.index && a.mode == b.mode && a.name == b.name && a.text == b.text && a.font == b.font;
}

// A copy of a font that loads its engine for itself: the copies of one font share the slot
// that holds what it loaded, for whichever thread used it last.
QFont ownCopy(const QFont &font)
{
    QFont own = font;
    const int stretch = font.stretch();
    own.setStretch(stretch == 100 ? 101 : 100);
    own.setStretch(stretch);
    own.setResolveMask(font.resolveMask());
    return own;
}

// Draws what it is handed, in that order, on a thread of its own, a bounded number of PNG
// bytes ahead of the writer. Qt's font rasteriser keeps state between drawings on one
// thread (a glyph can come out a shade different after other texts were drawn), and each
// thread has its own: a list drawn in the same order on a fresh thread gives the same
// pictures whatever the number of compression workers.
class Drawer {
public:
    // encodes: PNGs are encoded here until close() (while the walk goes on).
    Drawer(size_t ahead, bool encodes) : aheadBytes(ahead), encodes(encodes) { }
    ~Drawer()
    {
        stop();
        if (thread.joinable())
            thread.join();
    }
    Drawer(const Drawer &) = delete;
    Drawer &operator=(const Drawer &) = delete;

    // Adds a text to the end of the list; false when it will not be drawn here (no thread
    // could be started, or the drawer stopped).
    bool add(Drawing d)
    {
        if (!lastFont || !(*lastFont == d.font)) {
            lastFont = d.font;
            drawFont = ownCopy(d.font);
        }
        d.font = drawFont;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping || closed || failed)
                return false;
            todo.push_back(std::move(d));
        }
        changed.notify_all();
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                std::lock_guard<std::mutex> lock(mutex);
                todo.clear();
                stopping = true;
                return false;
            }
        }
        return true;
    }

    // Nothing more will be added.
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }

    // Draws nothing more; what is drawn stays to be taken.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            todo.clear();
        }
        changed.notify_all();
    }

    // The next picture in the list's order; false after the last (once closed or stopped).
    bool next(Drawn &out)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [this] { return !ready.empty() || failed || ((closed || stopping) && todo.empty() && !drawing); });
        if (ready.empty()) {
            if (failed)
                throw std::bad_alloc();
            return false;
        }
        out = std::move(ready.front());
        ready.pop_front();
        readyBytes -= out.picture.bytes();
        changed.notify_all();
        return true;
    }

private:
    void run()
    {
        try {
            for (;;) {
                Drawing d;
                bool encodeHere = false;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [this] {
                        // One picture is drawn whatever the bound, so none can wait for itself.
                        return stopping || (!todo.empty() && (readyBytes < aheadBytes || ready.empty()))
                            || (closed && todo.empty());
                    });
                    if (stopping || todo.empty())
                        break;
                    encodeHere = encodes && !closed;
                    d = std::move(todo.front());
                    todo.pop_front();
                    drawing = true;
                }
                Drawn drawn {std::move(d), {}};
                draw(drawn, encodeHere);
                std::lock_guard<std::mutex> lock(mutex);
                drawing = false;
                readyBytes += drawn.picture.bytes();
                ready.push_back(std::move(drawn));
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        drawing = false;
        todo.clear();
        stopping = true;
        changed.notify_all();
    }

    // A text drawn before in the same font and mode is the same picture: chapters that
    // open with the same letter share their drop cap's pixels and PNG bytes, copied rather
    // than drawn and encoded again (within a bound, for books whose texts all differ).
    void draw(Drawn &drawn, bool encodeHere)
    {
        const Drawing &a = drawn.asked;
        QString key = a.text;
        key += QChar(0);
        key += a.font.key();
        key += a.mode == TextImageMode::Tight ? QLatin1String("\0t") : QLatin1String("\0n");
        Picture &p = drawn.picture;
        const auto seen = drawnBefore.find(key);
        if (seen != drawnBefore.end()) {
            Picture &before = seen->second;
            if (encodeHere && before.png.empty() && !before.image.isNull())
                before.encode();
            p = before;
            return;
        }
        p.image = drawTextImage(a.text, a.font, a.mode);
        p.tooLarge = p.image.isNull() && !textImageSize(a.text, a.font, a.mode).isEmpty();
        if (encodeHere)
            p.encode();
        if (remembered + p.bytes() <= kRememberedBytes) {
            remembered += p.bytes();
            drawnBefore.emplace(std::move(key), p);
        }
    }

    static constexpr size_t kRememberedBytes = 1u << 20;
    std::unordered_map<QString, Picture> drawnBefore; // touched only by the drawing thread
    size_t remembered = 0;

    size_t aheadBytes;
    bool encodes;
    // Touched only by the thread that adds.
    std::optional<QFont> lastFont;
    QFont drawFont;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Drawing> todo;
    std::deque<Drawn> ready;
    size_t readyBytes = 0;
    bool drawing = false;
    bool closed = false;
    bool stopping = false;
    bool failed = false;
    std::thread thread;
};

// PNG bytes a list may have drawn ahead of the writer. What waits sits on top of the
// walk's own peak, so the bounds stay below a 300-chapter book's headings (600 pictures,
// 2.4 MB) and drop caps (0.3 MB): twice these was no faster there, and 5 MB higher at the
// peak of a 1,000-chapter book. The rest is drawn when the writer has taken these.
constexpr size_t kHeadingsAhead = 2u << 20;
constexpr size_t kDropCapsAhead = 512u << 10;
// After the walk the writer takes each picture as it is drawn.
constexpr size_t kLateAhead = 1u << 20;

// Stores the picture under its entry's name; a text too large to draw is warned of.
void store(Drawn drawn, ZipWriter &writer, std::vector<std::string> &warnings)
{
    const std::string &name = drawn.asked.name;
    Picture &p = drawn.picture;
    if (p.tooLarge)
        warnings.push_back(textImageWarning(name));
    if (p.image.isNull()) {
        writer.writeEntry(name, p.png);
        return;
    }
    const size_t held = static_cast<size_t>(p.image.sizeInBytes());
    writer.writeMadeEntry(
        name, {}, [image = std::move(p.image)](std::string &data) { data = encodePng(image); }, held);
}

// Writes the list's pictures in its order (ascending entry numbers): those drawn ahead while
// they are what the list asks for; the rest are drawn now, in the list's order, on a thread
// of their own. A drawing ahead that the list does not ask for is thrown away.
void writeDrawings(const std::vector<Drawing> &list, Drawer *ahead, ZipWriter &writer,
                   std::vector<std::string> &warnings)
{
    std::optional<Drawn> held;
    bool aheadDone = !ahead;
    std::unique_ptr<Drawer> late;
    size_t queued = 0; // list[queued..] are not yet handed to late
    for (size_t j = 0; j < list.size(); ++j) {
        const Drawing &want = list[j];
        std::optional<Drawn> got;
        while (!got && !aheadDone) {
            if (!held) {
                Drawn d;
                if (!ahead->next(d)) {
                    aheadDone = true;
                    break;
                }
                held = std::move(d);
            }
            // The walk never met this one: it comes later from late.
            if (held->asked.index > want.index)
                break;
            if (sameDrawing(held->asked, want))
                got = std::move(held);
            held.reset();
        }
        if (!got) {
            if (!late)
                late = std::make_unique<Drawer>(kLateAhead, false);
            // Once nothing more comes from ahead, the rest is drawn in one go.
            const size_t upTo = aheadDone ? list.size() : j + 1;
            for (queued = std::max(queued, j); queued < upTo; ++queued)
                if (!late->add(list[queued]))
                    throw std::bad_alloc();
            got.emplace();
            if (!late->next(*got))
                throw std::bad_alloc();
        }
        store(std::move(*got), writer, warnings);
    }
    if (ahead)
        ahead->stop();
}

} // namespace

struct TextImagesAhead::Drawers {
    Drawer headings {kHeadingsAhead, true};
    Drawer dropCaps {kDropCapsAhead, true};
};

TextImagesAhead::TextImagesAhead() : drawers_(std::make_unique<Drawers>()) { }
TextImagesAhead::~TextImagesAhead() = default;

void TextImagesAhead::heading(int index, const QString &text, const QFont &font)
{
    drawers_->headings.add(headingDrawing(index, text, font));
}

void TextImagesAhead::dropCap(int index, const QString &text, const QFont &font)
{
    drawers_->dropCaps.add(dropCapDrawing(index, text, font));
}

void writeTextImages(const BookContent &book, const BookOptions &options, ZipWriter &writer,
                     std::vector<std::string> &warnings, TextImagesAhead *ahead)
{
    std::vector<Drawing> headings, dropCaps;
    const int count = book.headings.count();
    const bool drawHeadings = drawsHeadings(options, book.parts);
    // The contents title is known only after the walk: drawn first on a thread of its own,
    // it is the same picture as when it came before the headings on theirs.
    Drawer contents(kLateAhead, false);
    if (drawHeadings) {
        if (!contents.add({-1, entryNameOf(contentsImageHref()), contentsImageText(book), book.parts.headingFont,
                           TextImageMode::Normal}))
            throw std::bad_alloc();
        for (int i = 0; i < count; ++i) {
            const std::optional<std::string> &entry = book.headings[static_cast<size_t>(i)].text;
            headings.push_back(headingDrawing(i, drawnText(entry ? *entry : std::string()), book.parts.headingFont));
        }
    }
    contents.close();
    if (drawsDropCaps(options, book.parts)) {
        for (int i = 0; i < count; ++i) {
            if (hasDropCap(book.parts, i))
                dropCaps.push_back(dropCapDrawing(i, drawnText(book.parts.dropCapTexts[static_cast<size_t>(i)]),
                                                  book.parts.dropCapFont));
        }
    }
    Drawer *aheadHeadings = ahead ? &ahead->drawers_->headings : nullptr;
    Drawer *aheadDropCaps = ahead ? &ahead->drawers_->dropCaps : nullptr;
    for (Drawer *d : {aheadHeadings, aheadDropCaps})
        if (d)
            d->close();
    Drawn drawn;
    if (contents.next(drawn))
        store(std::move(drawn), writer, warnings);
    writeDrawings(headings, aheadHeadings, writer, warnings);
    writeDrawings(dropCaps, aheadDropCaps, writer, warnings);
}

} // namespace morvela
