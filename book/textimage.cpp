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

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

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
    std::string name;
    QString text;
    const QFont *font;
    TextImageMode mode;
};

struct Drawn {
    std::string name;
    QImage image;
    bool tooLarge = false;
};

// Draws its list in order on a thread of its own, a bounded number of pixels ahead of the
// writer. Qt's font rasteriser keeps state between drawings on one thread (a glyph can
// come out a shade different after other texts were drawn), and each thread has its own:
// a list drawn in the same order on a fresh thread gives the same pictures whatever the
// number of compression workers.
class Drawer {
public:
    // At most `ahead` bytes of pixels wait for the writer.
    Drawer(std::vector<Drawing> list, size_t ahead)
        : list(std::move(list)), aheadBytes(ahead), finished(this->list.empty())
    {
        if (!finished)
            thread = std::thread([this] { run(); });
    }
    ~Drawer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }
    Drawer(const Drawer &) = delete;
    Drawer &operator=(const Drawer &) = delete;

    // The next picture in the list's order; false after the last.
    bool next(Drawn &out)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !ready.empty() || finished; });
        if (ready.empty()) {
            if (failed)
                throw std::bad_alloc();
            return false;
        }
        out = std::move(ready.front());
        ready.pop_front();
        readyBytes -= static_cast<size_t>(out.image.sizeInBytes());
        changed.notify_all();
        return true;
    }

private:
    void run()
    {
        try {
            for (const Drawing &d : list) {
                Drawn drawn {d.name, drawTextImage(d.text, *d.font, d.mode), false};
                drawn.tooLarge = drawn.image.isNull() && !textImageSize(d.text, *d.font, d.mode).isEmpty();
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stopping || readyBytes < aheadBytes; });
                if (stopping)
                    break;
                readyBytes += static_cast<size_t>(drawn.image.sizeInBytes());
                ready.push_back(std::move(drawn));
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        changed.notify_all();
    }

    std::vector<Drawing> list;
    size_t aheadBytes;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Drawn> ready;
    size_t readyBytes = 0;
    bool stopping = false;
    bool finished = false;
    bool failed = false;
    std::thread thread;
};

} // namespace

void writeTextImages(const BookContent &book, const BookOptions &options, ZipWriter &writer,
                     std::vector<std::string> &warnings)
{
    // The headings and the drop caps are drawn on two threads at once, and each picture is
    // encoded and deflated on a compression worker, in the archive's order.
    std::vector<Drawing> headings, dropCaps;
    const int count = book.headings.count();
    if (drawsHeadings(options, book.parts)) {
        headings.push_back(
            {entryNameOf(contentsImageHref()), contentsImageText(book), &book.parts.headingFont, TextImageMode::Normal});
        for (int i = 0; i < count; ++i) {
            const std::optional<std::string> &entry = book.headings[static_cast<size_t>(i)].text;
            headings.push_back({entryNameOf(headingImageHref(i)), drawnText(entry ? *entry : std::string()),
                                &book.parts.headingFont, TextImageMode::Normal});
        }
    }
    if (drawsDropCaps(options, book.parts)) {
        for (int i = 0; i < count; ++i) {
            if (hasDropCap(book.parts, i))
                dropCaps.push_back({entryNameOf(dropCapImageHref(i)),
                                    drawnText(book.parts.dropCapTexts[static_cast<size_t>(i)]), &book.parts.dropCapFont,
                                    TextImageMode::Tight});
        }
    }
    // Two threads must not draw with one font: a font keeps what it has loaded for the
    // thread that uses it in data that its copies share.
    if (book.parts.headingFont == book.parts.dropCapFont) {
        headings.insert(headings.end(), dropCaps.begin(), dropCaps.end());
        dropCaps.clear();
    }
    // The headings are written as soon as they are drawn; the drop caps, a few kilobytes of
    // pixels each, are drawn meanwhile, most of them before the writer reaches them.
    Drawer first(std::move(headings), 1u << 20);
    Drawer second(std::move(dropCaps), 3u << 20);
    for (Drawer *drawer : {&first, &second}) {
        Drawn drawn;
        while (drawer->next(drawn)) {
            if (drawn.tooLarge)
                warnings.push_back(textImageWarning(drawn.name));
            const size_t held = static_cast<size_t>(drawn.image.sizeInBytes());
            writer.writeMadeEntry(
                drawn.name, {}, [image = std::move(drawn.image)](std::string &data) { data = encodePng(image); }, held);
        }
    }
}

} // namespace morvela
