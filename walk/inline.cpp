// Inline markup of paragraphs and headings: spans, tabs, spaces, line breaks, links, bookmarks.
#include "walk/walk_internal.h"
#include "base/format.h"

#include <algorithm>

namespace morvela {

namespace {

// A hostile document can ask for billions of spaces; no real text needs more than this.
constexpr long kMaxSpaces = 10000;

// Cross-references and tables of contents that Word and LibreOffice generate carry
// these names; they are noise in a book.
bool reservedBookmark(std::string_view name)
{
    return startsWith(name, "_Ref") || startsWith(name, "__Ref") || startsWith(name, "_Toc")
        || startsWith(name, "OLE_");
}

// The repeat count: leading decimal digits, saturating; anything else counts 0.
long spaceCount(const std::string &value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    if (i < value.size() && value[i] == '+')
        ++i;
    long count = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        count = count * 10 + (value[i] - '0');
        if (count > kMaxSpaces)
            return kMaxSpaces;
    }
    return count;
}

// A link with no scheme names a file beside the document, which the book does not hold.
bool relativeLink(std::string_view target)
{
    auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
    if (target.empty() || !letter(target[0]))
        return true;
    for (char ch : target.substr(1)) {
        if (ch == ':')
            return false;
        if (!letter(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.')
            return true;
    }
    return true;
}

// The anchor of a bookmark in a strict book: once per name, and not an a inside a link.
void writeBookmarkAnchor(Walk &w, const std::string &name)
{
    if (!w.anchoredBookmarks.insert(name).second)
        return;
    const char *element = w.anchorOpen ? "span" : "a";
    write(w, formatted("<%s id=\"%s\"></%s>", element, bookmarkId(name).c_str(), element));
}

} // namespace

std::string bookmarkId(std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string id = "bm-";
    for (char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.') {
            id += ch;
        } else {
            id += '_';
            id += kHex[byte >> 4];
            id += kHex[byte & 15];
        }
    }
    return id;
}

void spanStart(Walk &w)
{
    const std::string name = attribute(w, "text:style-name");
    if (name.empty()) {
        write(w, "<span>");
        return;
    }
    const int index = findStyle(w.c.document.styles, name);
    // A style with no properties (or none at all) has no rule in the style sheet.
    if (index != -1 && w.c.document.styles[index].isEmpty == 0)
        write(w, formatted("<span class=\"%s\">", xmlEscape(name).c_str()));
    else
        write(w, "<span>");
}

void spanEnd(Walk &w)
{
    write(w, "</span>");
}

void tabElement(Walk &w)
{
    write(w, kindle(w) ? "&emsp;" : "<span style=\"padding-left:2em;\"/>");
}

void lineBreak(Walk &w)
{
    write(w, "<br />");
}

void spaceRun(Walk &w)
{
    const std::string value = attribute(w, "text:c");
    const long count = value.empty() ? 1 : spaceCount(value);
    std::string run;
    run.reserve(static_cast<size_t>(count) * 6);
    for (long i = 0; i < count; ++i)
        run += "&nbsp;";
    write(w, run);
}

void linkStart(Walk &w)
{
    w.anchorOpen = false;
    const std::string target = attribute(w, "xlink:href");
    if (target.empty())
        return;
    if (target[0] == '#') {
        // The bookmarks these name are not written, so the link would lead nowhere.
        if (reservedBookmark(std::string_view(target).substr(1)))
            return;
        const size_t bar = target.rfind('|');
        if (bar != std::string::npos) {
            // "#" title "|" kind: a heading, found by its text (stored escaped).
            const std::string title = xmlEscape(std::string_view(target).substr(1, bar - 1));
            const std::optional<size_t> found = w.headings.firstWithText(title);
            if (!found)
                return;
            write(w, formatted("<a href=\"text%d.xhtml\">", w.headings.chapterOf(*found)));
            w.anchorOpen = true;
            return;
        }
        // A bookmark: the link names the file that holds it unless that is this one.
        const std::optional<int> place = w.headings.bookmarkPlace(target.substr(1));
        if (!place)
            return; // nowhere to land: the text stays, without the link
        const int here = w.c.captureOn ? kBookmarkInNotes : std::max(w.c.chapterNumber, 0);
        std::string file;
        if (*place != here)
            file = *place == kBookmarkInNotes ? std::string("notes.xhtml")
                                              : formatted("text%d.xhtml", *place);
        if (strict(w))
            write(w, formatted("<a href=\"%s#%s\">", file.c_str(), bookmarkId(target.substr(1)).c_str()));
        else
            write(w, formatted("<a href=\"%s%s\">", file.c_str(), xmlEscape(target).c_str()));
        w.anchorOpen = true;
        return;
    }
    // The book holds no file beside the document: the text stays, without the link.
    if (strict(w) && relativeLink(target))
        return;
    write(w, formatted("<a href=\"%s\">", xmlEscape(target).c_str()));
    w.anchorOpen = true;
}

void linkEnd(Walk &w)
{
    if (!w.anchorOpen)
        return;
    write(w, "</a>");
    w.anchorOpen = false;
}

namespace {

// A range bookmark's anchor stays open until its end; a point bookmark's closes at once.
void bookmarkAnchor(Walk &w, bool point)
{
    const std::string name = attribute(w, "text:name");
    if (name.empty() || reservedBookmark(name))
        return;
    if (strict(w)) {
        writeBookmarkAnchor(w, name);
        return;
    }
    write(w, formatted("<a name=\"%s\">%s", xmlEscape(name).c_str(), point ? "</a>" : ""));
    if (!point)
        w.anchorOpen = true;
}

} // namespace

void bookmarkStart(Walk &w)
{
    bookmarkAnchor(w, false);
}

void bookmarkPoint(Walk &w)
{
    // A bookmark without a range, as Writer saves one set at the cursor.
    bookmarkAnchor(w, true);
}

void bookmarkEnd(Walk &w)
{
    // A strict anchor is closed where it opens.
    if (strict(w))
        return;
    if (attribute(w, "text:name").empty())
        return;
    if (w.anchorOpen)
        write(w, "</a>");
    w.anchorOpen = false;
}

} // namespace morvela
