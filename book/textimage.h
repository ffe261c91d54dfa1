#pragma once
// Texts drawn as PNG images (headings, drop caps, the contents title).
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
class ZipWriter;

enum class TextImageMode { Normal, Tight };

// The text a picture shows for a stored heading or drop-cap text: those are escaped for
// XHTML, the picture shows the characters themselves.
QString drawnText(const std::string &escaped);
// Image size: tight width + 2 by the line height (normal) or the tight height + 2 (tight).
QSize textImageSize(const QString &text, const QFont &font, TextImageMode mode);
// The text drawn in black on transparent (a null image when it would be too large).
QImage drawTextImage(const QString &text, const QFont &font, TextImageMode mode);
// PNG bytes of drawTextImage (empty when there is no image).
std::string renderTextImage(const QString &text, const QFont &font, TextImageMode mode);
// The contents title, unescaped UTF-8: the document's own, else "Contents".
std::string contentsTitle(const BookContent &book);
// The size contents.png is drawn at, for the img element that shows it.
QSize contentsImageSize(const BookContent &book);

// Heading and drop-cap pictures drawn while the walk goes on, each kind on a thread of its
// own, as the walk meets their texts; writeTextImages takes those that are what it would
// draw. One walk's worth: a walk started again needs a fresh one.
class TextImagesAhead {
public:
    TextImagesAhead();
    ~TextImagesAhead();
    TextImagesAhead(const TextImagesAhead &) = delete;
    TextImagesAhead &operator=(const TextImagesAhead &) = delete;
    // text as drawnText gives it.
    void heading(int index, const QString &text, const QFont &font);
    void dropCap(int index, const QString &text, const QFont &font);

private:
    friend void writeTextImages(const BookContent &, const BookOptions &, ZipWriter &, std::vector<std::string> &,
                                TextImagesAhead *);
    struct Drawers;
    std::unique_ptr<Drawers> drawers_;
};

// Writes contents.png, h1ima%d.png and dcima%d.png as the switches ask; a text too large to
// draw is stored as an empty entry, with a line in warnings.
void writeTextImages(const BookContent &book, const BookOptions &options, ZipWriter &writer,
                     std::vector<std::string> &warnings, TextImagesAhead *ahead = nullptr);
} // namespace morvela
