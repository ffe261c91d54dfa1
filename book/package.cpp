#include "book/package.h"

#include "base/format.h"
#include "book/accessibility.h"
#include "book/bookfiles.h"
#include "book/bookoptions.h"
#include "book/bookparts.h"
#include "book/outputform.h"
#include "book/textimage.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace morvela {

namespace {

// The contents and cover pages of a classic book always said English.
std::string pageLanguage(const BookOptions &options, const OutputForm &form)
{
    return form.namesBookLanguage() ? bookLanguage(options) : "en";
}

// The heading style's name, escaped for an attribute (a document may name a style anything);
// none when there is no heading style.
std::optional<std::string> headingStyleClass(const BookContent &c)
{
    // Either end out of range means no heading style. The contents page then falls back to a plain
    // h1 without class or picture.
    if (c.parts.headingStyleIndex < 0 || c.parts.headingStyleIndex >= c.document.styleCount())
        return std::nullopt;
    return xmlEscape(c.document.styles[c.parts.headingStyleIndex].name);
}

// A point of the navigation map, opened at a nesting depth (two spaces more a level);
// closePoint ends it.
void openPoint(std::string &out, int depth, int id, int playOrder, const std::string &label, const std::string &src)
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

// Must get the depth its openPoint had, so that the end tag lines up with the start tag. Callers
// that nest get this by counting down their number of open points.
void closePoint(std::string &out, int depth)
{
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + "      </navPoint>\n";
}

// Every point of the classic navigation map has this one form.
void appendNavPoint(std::string &out, int id, int playOrder, const std::string &label, const std::string &src,
                    int depth = 0)
{
    openPoint(out, depth, id, playOrder, label, src);
    closePoint(out, depth);
}

// The depth of every titled entry as HeadingNesting nests them (0 at the top; -1 for an
// entry with no text), for the navigation and the contents page.
std::vector<int> headingDepths(const CompleteHeadings &h)
{
    std::vector<int> depths(static_cast<size_t>(h.count()), -1);
    HeadingNesting nesting;
    for (int j = 0; j < h.count(); ++j) {
        if (h.text(j))
            depths[static_cast<size_t>(j)] = nesting.add(h.level(j));
    }
    return depths;
}

// Where heading entry j is: its chapter's start for a first-level heading, else its anchor.
std::string headingHref(const CompleteHeadings &h, int j)
{
    return h.level(j) == 1 ? chapterHref(h.chapter(j)) : chapterHref(h.chapter(j)) + formatted("#c%d", j);
}

void appendContentsPoint(std::string &out, const BookFile &contents, int playOrder, int depth = 0)
{
    appendNavPoint(out, 1, playOrder, "Contents", contents.href, depth);
}

} // namespace

namespace {

bool hasIsbn(const BookOptions &options) { return !options.isbn.empty() && options.isbn != "0"; }

std::string nameBasedIdentifier(const BookOptions &options)
{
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
    return formatted("urn:uuid:%.8s-%.4s-%.4s-%.4s-%.12s", hex.constData(), hex.constData() + 8, hex.constData() + 12,
                     hex.constData() + 16, hex.constData() + 20);
}

// The ISBN's digits (and a check digit X) where they make an ISBN-10 or ISBN-13; else none.
std::optional<std::string> isbnDigits(const std::string &isbn)
{
    std::string digits;
    for (const char ch : isbn) {
        if (ch >= '0' && ch <= '9')
            digits += ch;
        else if (ch == 'X' || ch == 'x')
            digits += 'X';
    }
    const size_t x = digits.find('X');
    if (digits.size() == 13 ? x != std::string::npos : digits.size() != 10 || (x != std::string::npos && x != 9))
        return std::nullopt;
    return digits;
}

} // namespace

std::string bookIdentifier(const BookOptions &options)
{
    // Without an ISBN every book would share one identifier, and reading systems that
    // tell books apart by it (libraries, sync) would mix them up.
    if (hasIsbn(options))
        return xmlEscape(options.isbn);
    return nameBasedIdentifier(options);
}

bool isbnLeftOut(const BookOptions &options, const OutputForm &form)
{
    return form.identifiesByUrn() && hasIsbn(options) && !isbnDigits(options.isbn);
}

std::string packageIdentifier(const BookOptions &options, const OutputForm &form)
{
    if (!form.identifiesByUrn())
        return bookIdentifier(options);
    if (hasIsbn(options)) {
        if (const std::optional<std::string> digits = isbnDigits(options.isbn))
            return "urn:isbn:" + *digits;
    }
    return nameBasedIdentifier(options);
}

namespace {

// Reproducible output: the moment the build system names instead of now; none when unset
// or unreadable.
std::optional<std::time_t> sourceDateEpoch()
{
    const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(epoch, &end, 10);
    if (errno != 0 || !end || *end != '\0')
        return std::nullopt;
    return static_cast<std::time_t>(value);
}

} // namespace

BookDate bookDate()
{
    const std::optional<std::time_t> epoch = sourceDateEpoch();
    const std::time_t moment = epoch.value_or(std::time(nullptr));
    // The named moment is read in UTC (the convention), so that the time zone of the
    // machine does not change the bytes.
    std::tm day {};
    if (!(epoch ? gmtime_r(&moment, &day) : localtime_r(&moment, &day)))
        return {1970, 1, 1};
    return {day.tm_year + 1900, day.tm_mon + 1, day.tm_mday};
}

BookMoment bookModified()
{
    const std::time_t moment = sourceDateEpoch().value_or(std::time(nullptr));
    std::tm t {};
    if (!gmtime_r(&moment, &t))
        return {};
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string bookLanguage(const BookOptions &options)
{
    return options.language.empty() ? std::string("en") : xmlEscape(options.language);
}

std::string textFileHead(std::string_view languageTag, std::string_view title)
{
    // XHTML 1.1 has xml:lang only; its lang attribute is gone.
    const std::string language = languageTag.empty() ? std::string() : " xml:lang=\"" + std::string(languageTag) + '"';
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\""
        + language
        + ">\n"
          "<head>\n"
          " <link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\" />\n"
          " <title>";
    out += title;
    out += "</title>\n"
           "</head>\n"
           "<body>\n";
    return out;
}

std::string xhtml5Head(std::string_view language, std::string_view title, const char *styleSheet,
                       std::string_view headExtra)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<!DOCTYPE html>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
    if (!language.empty()) {
        out += " lang=\"";
        out += language;
        out += "\" xml:lang=\"";
        out += language;
        out += '"';
    }
    out += ">\n<head>\n <meta charset=\"utf-8\" />\n <title>";
    out += title;
    out += "</title>\n";
    if (styleSheet)
        appendf(out, " <link rel=\"stylesheet\" href=\"%s\" type=\"text/css\" />\n", styleSheet);
    out += headExtra;
    out += "</head>\n<body>\n";
    return out;
}

ChapterFrame chapterFrame(const BookOptions &options, const OutputForm &form, std::string_view heading,
                          int headingEntry)
{
    ChapterFrame frame;
    if (!form.titlesEveryFile())
        return frame;
    // A heading of spaces alone names nothing a reader could show.
    const bool titled = heading.find_first_not_of(' ') != std::string_view::npos;
    const std::string_view title = titled ? heading : std::string_view(options.title);
    const std::string language = bookLanguage(options);
    if (!form.writesXhtml5()) {
        frame.head = textFileHead(language, title);
        return frame;
    }
    frame.head = xhtml5Head(language, title, "style.css");
    if (form.wrapsChaptersInSections()) {
        // Named by its heading where it has one, else by the book's title, as the
        // navigation names it.
        frame.head += "<section epub:type=\"chapter\" role=\"doc-chapter\"";
        if (titled && headingEntry >= 0)
            appendf(frame.head, " aria-labelledby=\"c%d\"", headingEntry);
        else
            frame.head += " aria-label=\"" + options.title + '"';
        frame.head += ">\n";
        frame.tail = "</section>\n</body>\n</html>\n";
    }
    return frame;
}

std::string notesFileHead(const BookOptions &options, const OutputForm &form)
{
    // Classic notes files name no language.
    const std::string language = form.namesBookLanguage() ? bookLanguage(options) : std::string();
    return form.writesXhtml5() ? xhtml5Head(language, "Notes", "style.css") : textFileHead(language, "Notes");
}

std::string notesFileTail() { return "</body>\n</html>\n"; }

std::string endnotesSection(const BookParts &parts)
{
    if (parts.endnotes.empty())
        return {};
    // Each item starts with its back link, which shows the note's own mark: a number of the
    // list's beside it would show a second one, and a different one where marks are cited.
    return "<section epub:type=\"endnotes\" role=\"doc-endnotes\" aria-label=\"Notes\">\n"
           "<ol style=\"list-style-type:none\">\n"
        + parts.endnotes + "</ol>\n</section>\n";
}

std::string notesFile(const BookContent &book, const BookOptions &options, const OutputForm &form)
{
    return notesFileHead(options, form) + book.parts.notes + endnotesSection(book.parts) + notesFileTail();
}

// The path to the package file counts from the root of the archive. The paths inside the package
// file count from OEBPS, where it lies itself.
std::string containerFile()
{
    return "<?xml version=\"1.0\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>\n"
           "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\" />\n"
           "  </rootfiles>\n"
           "</container>";
}

std::string contentsPage(const BookContent &book, const BookFiles &files, const BookOptions &options,
                         const OutputForm &form)
{
    const CompleteHeadings &h = book.headings;
    std::string out;
    // The page is a contents list a screen reader can announce as such; the navigation
    // document holds the one that reading systems build their menu from.
    if (form.writesXhtml5())
        out = xhtml5Head(pageLanguage(options, form), "Table of Contents", "style.css")
            + "<nav epub:type=\"toc\" role=\"doc-toc\">\n";
    else
        out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\""
            + pageLanguage(options, form)
            + "\">\n"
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
    } else {
        // The picture draws the contents' own title.
        const std::string drawn = form.drawsTextWithItsSpaces() ? xmlEscape(oneLine(title)) : std::string();
        const std::string alt = drawn.empty() ? std::string("Contents") : drawn;
        if (!form.imagesCarrySize()) {
            appendf(out, "<h1 class=\"%s\"><img src=\"../images/contents.png\" alt=\"%s\" /></h1>\n", style->c_str(),
                    alt.c_str());
        } else {
            const QSize size = contentsImageSize(book);
            appendf(out,
                    "<h1 class=\"%s\"><img width=\"%d\" height=\"%d\" src=\"../images/contents.png\" "
                    "alt=\"%s\" /></h1>\n",
                    style->c_str(), size.width(), size.height(), alt.c_str());
        }
    }

    out += " <div class=\"toc\">\n";
    // Nested headings indent by the nesting the navigation shows.
    const bool nested = form.nestsHeadings();
    const std::vector<int> depths = nested ? headingDepths(h) : std::vector<int>();
    for (int j = 0; j < h.count(); ++j) {
        const std::string *text = h.text(j);
        if (!text)
            continue;
        const int level = h.level(j);
        const int indent = nested ? depths[static_cast<size_t>(j)] : level - 1;
        for (int k = 0; k < indent; ++k)
            out += "&#160;";
        if (level == 1)
            appendf(out, " <a href=\"text%d.xhtml\">%s</a><br />\n", h.chapter(j), text->c_str());
        else
            appendf(out, " <a href=\"text%d.xhtml#c%d\">%s</a><br />\n", h.chapter(j), j, text->c_str());
    }
    if (files.has(FileRole::Notes))
        out += " <a href=\"notes.xhtml\">Notes</a><br />\n";
    out += " </div>\n";
    if (form.writesXhtml5())
        out += "</nav>\n";
    out += "</body>\n</html>\n";
    return out;
}

namespace {
// The cover's meta element, where the book has a cover picture.
void appendCoverMeta(std::string &out, const BookFiles &files);
// Everything after the metadata: the manifest, the spine and the guide, from the file list.
void appendManifestSpineGuide(std::string &out, const BookFiles &files);
} // namespace

std::string packageFile(const BookFiles &files, const BookOptions &options, const BookDate &date)
{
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
    out += "    <dc:language>" + bookLanguage(options) + "</dc:language>\n";
    appendf(out, "    <dc:date opf:event=\"creation\">%04d-%02d-%02d</dc:date>\n", date.year, date.month, date.day);
    if (!options.description.empty())
        out += "    <dc:description>" + options.description + "</dc:description>\n";
    for (const std::string &subject : options.subjects)
        out += "    <dc:subject>" + subject + "</dc:subject>\n";
    appendCoverMeta(out, files);
    out += "  </metadata>\n";
    appendManifestSpineGuide(out, files);
    return out;
}

std::string epub3PackageFile(const BookContent &book, const BookFiles &files, const BookOptions &options,
                             const OutputForm &form, const BookDate &date, const BookMoment &modified)
{
    const std::string language = bookLanguage(options);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package version=\"3.0\" unique-identifier=\"BookId\" xmlns=\"http://www.idpf.org/2007/opf\" "
                      "xml:lang=\""
        + language
        + "\">\n"
          "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    out += "    <dc:identifier id=\"BookId\">" + packageIdentifier(options, form) + "</dc:identifier>\n";
    out += "    <dc:title>" + options.title + "</dc:title>\n";
    if (!options.author.empty())
        out += "    <dc:creator id=\"creator\">" + options.author
            + "</dc:creator>\n"
              "    <meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
    if (!options.publisher.empty())
        out += "    <dc:publisher>" + options.publisher + "</dc:publisher>\n";
    out += "    <dc:language>" + language + "</dc:language>\n";
    appendf(out, "    <dc:date>%04d-%02d-%02d</dc:date>\n", date.year, date.month, date.day);
    if (!options.description.empty())
        out += "    <dc:description>" + options.description + "</dc:description>\n";
    for (const std::string &subject : options.subjects)
        out += "    <dc:subject>" + subject + "</dc:subject>\n";
    appendf(out, "    <meta property=\"dcterms:modified\">%04d-%02d-%02dT%02d:%02d:%02dZ</meta>\n", modified.year,
            modified.month, modified.day, modified.hour, modified.minute, modified.second);
    // Kindle and older reading systems find the cover by it; EPUB 3 keeps it for them.
    appendCoverMeta(out, files);
    out += accessibilityMetadata(book, options);
    out += "  </metadata>\n";
    appendManifestSpineGuide(out, files);
    return out;
}

namespace {

void appendCoverMeta(std::string &out, const BookFiles &files)
{
    if (const BookFile *cover = files.find(FileRole::CoverImage))
        out += "    <meta name=\"cover\" content=\"" + cover->id + "\" />\n";
}

void appendManifestSpineGuide(std::string &out, const BookFiles &files)
{
    out += "  <manifest>\n";
    for (const BookFile &f : files.all()) {
        appendf(out, "    <item id=\"%s\" href=\"%s\" media-type=\"%s\"", f.id.c_str(), f.href.c_str(),
                f.mediaType.c_str());
        if (!f.properties.empty())
            appendf(out, " properties=\"%s\"", f.properties.c_str());
        out += " />\n";
    }

    out += "  </manifest>\n  <spine toc=\"" + files.find(FileRole::Navigation)->id + "\">\n";
    for (const BookFile *f : files.spine())
        appendf(out, "    <itemref idref=\"%s\" />\n", f->id.c_str());

    out += "  </spine>\n  <guide>\n";
    bool namesText = false;
    for (const BookFile *f : files.guide()) {
        static const char *const kinds[][2] = {{"", ""}, {"cover", "Cover"}, {"toc", "Contents"}, {"text", "Text"}};
        const char *const *kind = kinds[static_cast<int>(f->guide)];
        appendf(out, "    <reference type=\"%s\" title=\"%s\" href=\"%s\" />\n", kind[0], kind[1], f->href.c_str());
        namesText = namesText || f->guide == GuideType::Text;
    }
    // The classic book of an empty body has no chapter, yet its guide has always named the
    // first one.
    if (!namesText)
        appendf(out, "    <reference type=\"text\" title=\"Text\" href=\"%s\" />\n", chapterHref(0).c_str());
    out += "  </guide>\n</package>\n";
}

} // namespace

std::string coverPage(const BookOptions &options, const OutputForm &form)
{
    if (form.writesXhtml5()) {
        // HTML5 has no height in percent: the page's own style says it.
        std::string out = xhtml5Head(pageLanguage(options, form), "Cover", nullptr,
                                     "<style>\n"
                                     "  @page {padding: 0; margin:0}\n"
                                     "  body { text-align: center; padding:0; margin: 0;}\n"
                                     "  div { text-align: center; padding:0; margin: 0;}\n"
                                     "  img { padding:0; margin: 0; height: 100%;}\n"
                                     "</style>\n");
        out += "<div>\n  <img role=\"doc-cover\" alt=\"Cover of " + options.title + "\" src=\"../images/cover."
            + options.coverType + "\" />\n</div>\n</body>\n</html>\n";
        return out;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\""
        + pageLanguage(options, form)
        + "\">\n"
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

namespace {

// The points of the headings nested by level, with the contents page among them; the depth
// of the deepest point.
int appendNestedPoints(std::string &points, int &playOrder, const CompleteHeadings &h, const BookFile *contents,
                       int tocAt)
{
    int depth = 1;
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
            appendContentsPoint(points, *contents, playOrder++, open);
        }
        const int d = depths[static_cast<size_t>(j)];
        if (d < 0)
            continue;
        while (open > d)
            closePoint(points, --open);
        openPoint(points, d, j + 2, playOrder++, *h.text(j), headingHref(h, j));
        open = d + 1;
        depth = std::max(depth, open);
    }
    while (open > 0)
        closePoint(points, --open);
    return depth;
}

// The points of the headings all at the top, the level shown by an indent of the label.
void appendFlatPoints(std::string &points, int &playOrder, const CompleteHeadings &h, const BookFile *contents,
                      int tocAt, const OutputForm &form)
{
    for (int j = 0; j < h.count(); ++j) {
        if (contents && j == tocAt)
            appendContentsPoint(points, *contents, playOrder++);
        const std::string *text = h.text(j);
        if (!text)
            continue;
        const int level = h.level(j);
        if (level == 1) {
            appendNavPoint(points, j + 2, playOrder++, *text, chapterHref(h.chapter(j)));
            continue;
        }
        std::string label;
        if (level > 1) {
            label = ".";
            for (int k = 1; k < level; ++k)
                label += form.navigationIndent();
        }
        label += *text;
        appendNavPoint(points, j + 2, playOrder++, label, chapterHref(h.chapter(j)) + formatted("#c%d", j));
    }
}

} // namespace

std::string navigationFile(const BookContent &book, const BookFiles &files, const BookOptions &options,
                           const OutputForm &form)
{
    const CompleteHeadings &h = book.headings;
    const BookFile *contents = files.find(FileRole::ContentsPage);
    const int tocAt = contentsPosition(book);

    std::string points;
    int playOrder = 1;
    int depth = 1;
    if (const BookFile *cover = files.find(FileRole::CoverPage))
        appendNavPoint(points, 0, playOrder++, "Cover", cover->href);
    if (form.nestsHeadings())
        depth = appendNestedPoints(points, playOrder, h, contents, tocAt);
    else
        appendFlatPoints(points, playOrder, h, contents, tocAt, form);
    if (contents && tocAt == h.count())
        appendContentsPoint(points, *contents, playOrder++);
    if (form.navigatesWithoutHeadings() && playOrder == (files.has(FileRole::CoverPage) ? 2 : 1))
        appendNavPoint(points, 1, playOrder++, options.title, chapterHref(0));
    if (const BookFile *notes = files.find(FileRole::Notes))
        appendNavPoint(points, h.count() + 2, playOrder, "Notes", notes->href);

    std::string out = "<?xml version=\"1.0\"?>\n";
    if (form.ncxNamesItsDtd())
        out += "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
               "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n";
    appendf(out,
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
            packageIdentifier(options, form).c_str(), depth, options.title.c_str());
    if (!options.author.empty())
        out += "    <docAuthor>\n      <text>" + options.author + "</text>\n    </docAuthor>\n";
    out += "    <navMap>\n";
    out += points;
    out += "    </navMap>\n</ncx>\n";
    return out;
}

namespace {

// The first chapter in reading order: the text's start.
const BookFile *firstChapter(const BookFiles &files)
{
    for (const BookFile *f : files.spine()) {
        if (f->role == FileRole::Chapter)
            return f;
    }
    return nullptr;
}

// A link of the navigation document's lists; its text is never empty, which a checker and
// a screen reader would both take for a broken entry.
void appendNavLink(std::string &out, const std::string &href, const std::string &label, const BookOptions &options)
{
    const bool blank = label.find_first_not_of(' ') == std::string::npos;
    appendf(out, "<a href=\"%s\">%s</a>", href.c_str(), blank ? options.title.c_str() : label.c_str());
}

// The table of contents as nested lists, nested as the navigation map nests its points;
// the notes close it. A book without a titled heading lists its first chapter.
void appendContentsLists(std::string &out, const BookContent &book, const BookFiles &files, const BookOptions &options)
{
    const CompleteHeadings &h = book.headings;
    const std::vector<int> depths = headingDepths(h);
    out += "  <ol>\n";
    int last = -1; // the depth of the item still open; -1 none
    const auto indent = [&out](int depth) { out += std::string(static_cast<size_t>(depth) * 2 + 3, ' '); };
    for (int j = 0; j < h.count(); ++j) {
        const int d = depths[static_cast<size_t>(j)];
        if (d < 0)
            continue;
        if (d > last && last >= 0) {
            out += '\n';
            indent(last);
            out += " <ol>\n";
        } else if (last >= 0) {
            out += "</li>\n";
            for (int k = last; k > d; --k) {
                indent(k - 1);
                out += " </ol>\n";
                indent(k - 1);
                out += "</li>\n";
            }
        }
        indent(d);
        out += "<li>";
        appendNavLink(out, headingHref(h, j), *h.text(j), options);
        last = d;
    }
    if (last >= 0) {
        out += "</li>\n";
        for (int k = last; k > 0; --k) {
            indent(k - 1);
            out += " </ol>\n";
            indent(k - 1);
            out += "</li>\n";
        }
    } else if (const BookFile *first = firstChapter(files)) {
        out += "   <li>";
        appendNavLink(out, first->href, options.title, options);
        out += "</li>\n";
    }
    if (const BookFile *notes = files.find(FileRole::Notes))
        out += "   <li><a href=\"" + notes->href + "\">Notes</a></li>\n";
    out += "  </ol>\n";
}

} // namespace

std::string navigationDocument(const BookContent &book, const BookFiles &files, const BookOptions &options)
{
    std::string out = xhtml5Head(bookLanguage(options), options.title, nullptr);
    out += " <nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">\n";
    appendf(out, "  <h1>%s</h1>\n", xmlEscape(contentsTitle(book)).c_str());
    appendContentsLists(out, book, files, options);
    out += " </nav>\n";

    // Where a reading system jumps to when asked for the cover, the contents or the text.
    std::string landmarks;
    const auto landmark = [&landmarks](const BookFile *file, const char *type, const char *label) {
        if (file)
            appendf(landmarks, "   <li><a epub:type=\"%s\" href=\"%s\">%s</a></li>\n", type, file->href.c_str(), label);
    };
    landmark(files.find(FileRole::CoverPage), "cover", "Cover");
    landmark(files.find(FileRole::ContentsPage), "toc", "Table of Contents");
    landmark(firstChapter(files), "bodymatter", "Start of Content");
    landmark(files.find(FileRole::Notes), "endnotes", "Notes");
    if (!landmarks.empty())
        out += " <nav epub:type=\"landmarks\" hidden=\"\">\n  <h2>Landmarks</h2>\n  <ol>\n" + landmarks
            + "  </ol>\n </nav>\n";
    out += "</body>\n</html>\n";
    return out;
}

} // namespace morvela
