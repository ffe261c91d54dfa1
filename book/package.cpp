#include "book/package.h"

#include "book/bookparts.h"
#include "book/bookoptions.h"
#include "base/format.h"
#include "book/fonts.h"
#include "book/pictures.h"
#include "book/textimage.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace morvela {

namespace {

bool hasNotes(const BookContent &c) { return !c.parts.notes.empty(); }

// The heading style's name, escaped for an attribute (a document may name a style anything);
// none when there is no heading style.
std::optional<std::string> headingStyleClass(const BookContent &c)
{
    if (c.parts.headingStyleIndex < 0 || c.parts.headingStyleIndex >= c.document.styleCount())
        return std::nullopt;
    return xmlEscape(c.document.styles[c.parts.headingStyleIndex].name);
}

// A point of the navigation map, opened at a nesting depth (two spaces more a level);
// closePoint ends it.
void openPoint(std::string &out, int depth, int id, int playOrder, const std::string &label,
               const std::string &src)
{
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    const char *p = pad.c_str();
    appendf(out,
            "%s      <navPoint id=\"navPoint-%d\" playOrder=\"%d\">\n"
            "%s        <navLabel>\n"
            "%s          <text>%s</text>\n"
            "%s        </navLabel>\n"
            "%s        <content src=\"%s\" />\n",
            p, id, playOrder, p, p, label.c_str(), p, p, src.c_str());
}

void closePoint(std::string &out, int depth)
{
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + "      </navPoint>\n";
}

// Every point of the classic navigation map has this one form.
void appendNavPoint(std::string &out, int id, int playOrder, const std::string &label,
                    const std::string &src, int depth = 0)
{
    openPoint(out, depth, id, playOrder, label, src);
    closePoint(out, depth);
}

// Strict books nest the headings by level: each under the nearest shallower titled heading
// before it, so a jump of several levels goes one deeper. The depth of every titled entry
// (0 at the top; -1 for an entry with no text), for the navigation and the contents page.
std::vector<int> headingDepths(const CompleteHeadings &h)
{
    std::vector<int> depths(static_cast<size_t>(h.count()), -1);
    std::vector<int> open; // levels of the headings the next one may nest under
    for (int j = 0; j < h.count(); ++j) {
        if (!h.text(j))
            continue;
        while (!open.empty() && open.back() >= h.level(j))
            open.pop_back();
        depths[static_cast<size_t>(j)] = static_cast<int>(open.size());
        open.push_back(h.level(j));
    }
    return depths;
}

void appendContentsPoint(std::string &out, int playOrder, int depth = 0)
{
    appendNavPoint(out, 1, playOrder, "Contents", "text/toc.xhtml", depth);
}

// Where the contents page stands in reading order; the walk keeps it within
// 0..headingCount, a value outside is taken as the nearer end.
int contentsPosition(const BookContent &c)
{
    return c.parts.tocPosition < 0 ? 0 : (c.parts.tocPosition > c.headings.count() ? c.headings.count() : c.parts.tocPosition);
}

// A strict book of an empty body still has one chapter, which the spine and the guide name.
bool emptyBodyChapter(const BookContent &c, const BookOptions &options)
{
    return options.strict && c.headings.count() <= 0;
}

} // namespace

std::string bookIdentifier(const BookOptions &options)
{
    // Without an ISBN every book would share one identifier, and reading systems that
    // tell books apart by it (libraries, sync) would mix them up.
    if (!options.isbn.empty() && options.isbn != "0")
        return xmlEscape(options.isbn);
    // The namespace is this program's own; the name is the title and author as the
    // package file writes them, one line each.
    static const unsigned char kNamespace[16] = {0x02, 0x40, 0x89, 0xb2, 0xba, 0x92, 0x48, 0x67,
                                                 0xac, 0xed, 0x93, 0x1e, 0xa8, 0x52, 0xfd, 0xaf};
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(QByteArrayView(reinterpret_cast<const char *>(kNamespace), sizeof kNamespace));
    const std::string name = options.title + '\n' + options.author;
    sha1.addData(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    QByteArray bytes = sha1.result().left(16);
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x50); // version 5
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    const QByteArray hex = bytes.toHex();
    return formatted("urn:uuid:%.8s-%.4s-%.4s-%.4s-%.12s", hex.constData(), hex.constData() + 8,
                     hex.constData() + 12, hex.constData() + 16, hex.constData() + 20);
}

bool hasContentsPage(const BookContent &book) { return book.headings.count() > 1; }
bool hasCoverPage(const BookOptions &options) { return options.hasCover() && options.kindleFlavour == 0; }

BookDate bookDate()
{
    std::time_t moment = std::time(nullptr);
    bool reproducible = false;
    // Reproducible output: the moment the build system names instead of now, in UTC
    // (the convention), so that the time zone of the machine does not change the bytes.
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char *end = nullptr;
        errno = 0;
        const long long value = std::strtoll(epoch, &end, 10);
        if (errno == 0 && end && *end == '\0') {
            moment = static_cast<std::time_t>(value);
            reproducible = true;
        }
    }
    std::tm day {};
    if (!(reproducible ? gmtime_r(&moment, &day) : localtime_r(&moment, &day)))
        return {1970, 1, 1};
    return {day.tm_year + 1900, day.tm_mon + 1, day.tm_mday};
}

std::string notesFileHead()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
           "<head>\n"
           " <link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\" />\n"
           " <title>Notes</title>\n"
           "</head>\n"
           "<body>\n";
}

std::string notesFileTail() { return "</body>\n</html>\n"; }

std::string notesFile(const BookContent &book)
{
    return notesFileHead() + book.parts.notes + notesFileTail();
}

std::string containerFile()
{
    return "<?xml version=\"1.0\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>\n"
           "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\" />\n"
           "  </rootfiles>\n"
           "</container>";
}

std::string contentsPage(const BookContent &book, const BookOptions &options)
{
    const CompleteHeadings &h = book.headings;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n"
        "<head>\n"
        " <title>Table of Contents</title>\n"
        " <link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\" />\n"
        "</head>\n"
        "<body>\n";

    const std::string title = contentsTitle(book);
    const std::optional<std::string> style = headingStyleClass(book);
    if (!style) {
        appendf(out, " <h1>%s</h1>\n", xmlEscape(title).c_str());
    } else if (!options.headingImages) {
        appendf(out, "<h1 class=\"%s\">%s</h1>\n", style->c_str(), xmlEscape(title).c_str());
    } else if (!options.kindleFlavour) {
        appendf(out, "<h1 class=\"%s\"><img src=\"../images/contents.png\" alt=\"Contents\" /></h1>\n",
                style->c_str());
    } else {
        const QSize size = contentsImageSize(book);
        appendf(out,
                "<h1 class=\"%s\"><img width=\"%d\" height=\"%d\" src=\"../images/contents.png\" "
                "alt=\"Contents\" /></h1>\n",
                style->c_str(), size.width(), size.height());
    }

    out += " <div class=\"toc\">\n";
    // Strict books indent by the nesting the navigation shows.
    const std::vector<int> depths = options.strict ? headingDepths(h) : std::vector<int>();
    for (int j = 0; j < h.count(); ++j) {
        const std::string *text = h.text(j);
        if (!text)
            continue;
        const int level = h.level(j);
        const int indent = options.strict ? depths[static_cast<size_t>(j)] : level - 1;
        for (int k = 0; k < indent; ++k)
            out += "&#160;";
        if (level == 1)
            appendf(out, " <a href=\"text%d.xhtml\">%s</a><br />\n", h.chapter(j), text->c_str());
        else
            appendf(out, " <a href=\"text%d.xhtml#c%d\">%s</a><br />\n", h.chapter(j), j, text->c_str());
    }
    if (hasNotes(book))
        out += " <a href=\"notes.xhtml\">Notes</a><br />\n";
    out += " </div>\n</body>\n</html>\n";
    return out;
}

std::string packageFile(const BookContent &book, const BookOptions &options,
                        const std::vector<DocumentFont> &fonts, const BookDate &date)
{
    const CompleteHeadings &h = book.headings;
    const bool kindle = options.kindleFlavour != 0;
    const bool contents = hasContentsPage(book);
    const bool coverPage = hasCoverPage(options);
    const int tocAt = contentsPosition(book);

    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package version=\"2.0\" unique-identifier=\"BookId\" xmlns=\"http://www.idpf.org/2007/opf\">\n"
        "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n";
    out += "    <dc:title>" + options.title + "</dc:title>\n";
    if (!options.author.empty())
        out += "    <dc:creator opf:role=\"aut\">" + options.author + "</dc:creator>\n";
    const std::string identifier = bookIdentifier(options);
    out += formatted("    <dc:identifier id=\"BookId\" opf:scheme=\"%s\">",
                     startsWith(identifier, "urn:uuid:") ? "UUID" : "ISBN")
        + identifier + "</dc:identifier>\n";
    if (!options.publisher.empty())
        out += "    <dc:publisher>" + options.publisher + "</dc:publisher>\n";
    out += "    <dc:language>" + (options.language.empty() ? std::string("en") : xmlEscape(options.language))
        + "</dc:language>\n";
    appendf(out, "    <dc:date opf:event=\"creation\">%04d-%02d-%02d</dc:date>\n", date.year, date.month,
            date.day);
    if (!options.description.empty())
        out += "    <dc:description>" + options.description + "</dc:description>\n";
    for (const std::string &subject : options.subjects)
        out += "    <dc:subject>" + subject + "</dc:subject>\n";
    if (options.hasCover())
        out += "    <meta name=\"cover\" content=\"coverimage\" />\n";

    out += "  </metadata>\n  <manifest>\n"
           "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\" />\n";
    if (options.hasCover()) {
        appendf(out, "    <item id=\"coverimage\" href=\"images/cover.%s\" media-type=\"image/",
                options.coverType.c_str());
        out += mediaSubtype(options.coverType);
        out += "\" />\n";
    }
    if (drawsHeadings(options, book.parts)) {
        for (int i = 0; i < h.count(); ++i)
            appendf(out, "    <item id=\"h1ima%d\" href=\"images/h1ima%d.png\" media-type=\"image/png\" />\n",
                    i, i);
        out += "    <item id=\"tocima\" href=\"images/contents.png\" media-type=\"image/png\" />\n";
    }
    if (drawsDropCaps(options, book.parts)) {
        for (int i = 0; i < h.count(); ++i) {
            if (hasDropCap(book.parts, i))
                appendf(out,
                        "    <item id=\"dcima%d\" href=\"images/dcima%d.png\" media-type=\"image/png\" />\n",
                        i, i);
        }
    }
    out += "    <item id=\"stylesheet\" href=\"text/style.css\" media-type=\"text/css\" />\n";
    if (contents)
        out += "    <item id=\"toc\" href=\"text/toc.xhtml\" media-type=\"application/xhtml+xml\" />\n";
    if (coverPage)
        out += "    <item id=\"coverpage\" href=\"text/coverpage.xhtml\" media-type=\"application/xhtml+xml\" />\n";
    for (int j = 0; j < h.count(); ++j) {
        if (h.opensChapter(j))
            appendf(out,
                    "    <item id=\"text%d\" href=\"text/text%d.xhtml\" media-type=\"application/xhtml+xml\" />\n",
                    h.chapter(j), h.chapter(j));
    }
    if (emptyBodyChapter(book, options))
        out += "    <item id=\"text0\" href=\"text/text0.xhtml\" media-type=\"application/xhtml+xml\" />\n";
    if (hasNotes(book))
        out += "    <item id=\"notes\" href=\"text/notes.xhtml\" media-type=\"application/xhtml+xml\" />\n";
    for (int i = 0; i < book.document.pictureCount(); ++i) {
        // A picture the book goes without keeps its number but is named nowhere.
        if (!book.parts.pictureStored(i))
            continue;
        const size_t n = static_cast<size_t>(i);
        const PictureName name = splitPictureName(book.document.pictureHrefs[n], kindle);
        appendf(out, "    <item id=\"image%d\" href=\"images/image%d.%s\" media-type=\"image/", i, i,
                storedExtension(book.document.pictureHrefs[n], kindle, options.strict, book.parts.storedSubtype(i)).c_str());
        // The type of the bytes stored; only pictures not stored by the driver (none in a
        // whole conversion) fall back to the extension.
        out += n < book.parts.storedPictures.size() ? *book.parts.storedPictures[n] : mediaSubtype(name.outExt);
        out += "\" />\n";
    }
    if (options.embedFonts) {
        // A font whose file was not found keeps its number but is named nowhere.
        for (size_t j = 0; j < fonts.size(); ++j) {
            if (fonts[j].stored)
                appendf(out,
                        "    <item id=\"font%zu\" href=\"fonts/font%zu.ttf\" media-type=\"font/truetype\" />\n",
                        j, j);
        }
    }

    out += "  </manifest>\n  <spine toc=\"ncx\">\n";
    if (coverPage)
        out += "    <itemref idref=\"coverpage\" />\n";
    for (int j = 0; j < h.count(); ++j) {
        if (contents && j == tocAt)
            out += "    <itemref idref=\"toc\" />\n";
        if (h.opensChapter(j))
            appendf(out, "    <itemref idref=\"text%d\" />\n", h.chapter(j));
    }
    if (contents && tocAt == book.headings.count())
        out += "    <itemref idref=\"toc\" />\n";
    if (emptyBodyChapter(book, options))
        out += "    <itemref idref=\"text0\" />\n";
    if (hasNotes(book))
        out += "    <itemref idref=\"notes\" />\n";

    out += "  </spine>\n  <guide>\n";
    if (coverPage)
        out += "    <reference type=\"cover\" title=\"Cover\" href=\"text/coverpage.xhtml\" />\n";
    if (contents)
        out += "    <reference type=\"toc\" title=\"Contents\" href=\"text/toc.xhtml\" />\n";
    out += "    <reference type=\"text\" title=\"Text\" href=\"text/text0.xhtml\" />\n  </guide>\n</package>\n";
    return out;
}

std::string coverPage(const BookOptions &options)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n"
        "  <head>\n"
        "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
        "    <title>Cover</title>\n"
        "    <style type=\"text/css\" title=\"override_css\">\n"
        "      @page {padding: 0; margin:0}\n"
        "      body { text-align: center; padding:0; margin: 0;}\n"
        "      div { text-align: center; padding:0; margin: 0;}\n"
        "      img { padding:0; margin: 0;}\n"
        "    </style>\n"
        "  </head>\n"
        "  <body>\n"
        "    <div>\n";
    appendf(out, "      <img height=\"100%%\" alt=\"Cover\" src=\"../images/cover.%s\" />\n",
            options.coverType.c_str());
    out += "    </div>\n  </body>\n</html>\n";
    return out;
}

std::string navigationFile(const BookContent &book, const BookOptions &options)
{
    const CompleteHeadings &h = book.headings;
    const bool contents = hasContentsPage(book);
    const int tocAt = contentsPosition(book);

    std::string points;
    int playOrder = 1;
    int depth = 1;
    if (hasCoverPage(options))
        appendNavPoint(points, 0, playOrder++, "Cover", "text/coverpage.xhtml");
    if (options.strict) {
        const std::vector<int> depths = headingDepths(h);
        int open = 0; // points not yet closed, the innermost last
        for (int j = 0; j < h.count(); ++j) {
            if (contents && j == tocAt) {
                // Where it stands in reading order, beside the heading that follows it.
                int k = j;
                while (k < h.count() && depths[static_cast<size_t>(k)] < 0)
                    ++k;
                const int at = k < h.count() ? depths[static_cast<size_t>(k)] : 0;
                while (open > at)
                    closePoint(points, --open);
                appendContentsPoint(points, playOrder++, open);
            }
            const int d = depths[static_cast<size_t>(j)];
            if (d < 0)
                continue;
            while (open > d)
                closePoint(points, --open);
            const std::string src = h.level(j) == 1 ? formatted("text/text%d.xhtml", h.chapter(j))
                                                    : formatted("text/text%d.xhtml#c%d", h.chapter(j), j);
            openPoint(points, d, j + 2, playOrder++, *h.text(j), src);
            open = d + 1;
            depth = std::max(depth, open);
        }
        while (open > 0)
            closePoint(points, --open);
    } else {
        for (int j = 0; j < h.count(); ++j) {
            if (contents && j == tocAt)
                appendContentsPoint(points, playOrder++);
            const std::string *text = h.text(j);
            if (!text)
                continue;
            const int level = h.level(j);
            if (level == 1) {
                appendNavPoint(points, j + 2, playOrder++, *text, formatted("text/text%d.xhtml", h.chapter(j)));
                continue;
            }
            std::string label;
            if (level > 1) {
                label = ".";
                // Numeric references: the NCX DTD declares no &emsp;, and a reader that
                // does not load the DTD would lose the characters.
                for (int k = 1; k < level; ++k)
                    label += options.kindleFlavour ? "&#8195;&#8195;" : "   ";
            }
            label += *text;
            appendNavPoint(points, j + 2, playOrder++, label, formatted("text/text%d.xhtml#c%d", h.chapter(j), j));
        }
    }
    if (contents && tocAt == book.headings.count())
        appendContentsPoint(points, playOrder++);
    // A strict book with no titled heading still has a point: its first page.
    if (options.strict && playOrder == (hasCoverPage(options) ? 2 : 1))
        appendNavPoint(points, 1, playOrder++, options.title, "text/text0.xhtml");
    if (hasNotes(book))
        appendNavPoint(points, book.headings.count() + 2, playOrder, "Notes", "text/notes.xhtml");

    std::string out;
    appendf(out,
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" \"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
            "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
            "    <head>\n"
            "        <meta name=\"dtb:uid\" content=\"%s\" />\n"
            "        <meta name=\"dtb:depth\" content=\"%d\" />\n"
            "        <meta name=\"dtb:totalPageCount\" content=\"0\" />\n"
            "        <meta name=\"dtb:maxPageNumber\" content=\"0\" />\n"
            "    </head>\n"
            "    <docTitle>\n"
            "        <text>%s</text>\n"
            "    </docTitle>\n",
            bookIdentifier(options).c_str(), depth, options.title.c_str());
    if (!options.author.empty())
        out += "    <docAuthor>\n      <text>" + options.author + "</text>\n    </docAuthor>\n";
    out += "    <navMap>\n";
    out += points;
    out += "    </navMap>\n</ncx>\n";
    return out;
}

} // namespace morvela
