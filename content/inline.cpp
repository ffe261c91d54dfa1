// Inline markup of paragraphs and headings: spans, tabs, spaces, line breaks, links, bookmarks.
#include "content/walk_internal.h"
#include "epub/format.h"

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

} // namespace

void spanStart(Walk &w)
{
    const std::string name = attribute(w, "text:style-name");
    if (name.empty()) {
        write(w, "<span>");
        return;
    }
    const int index = findStyle(w.c, name);
    // A style with no properties (or none at all) has no rule in the style sheet.
    if (index != -1 && w.c.styles[index].isEmpty == 0)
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
        write(w, formatted("<a href=\"%s%s\">", file.c_str(), xmlEscape(target).c_str()));
        w.anchorOpen = true;
        return;
    }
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

void bookmarkStart(Walk &w)
{
    const std::string name = attribute(w, "text:name");
    if (name.empty() || reservedBookmark(name))
        return;
    write(w, formatted("<a name=\"%s\">", xmlEscape(name).c_str()));
    w.anchorOpen = true;
}

void bookmarkPoint(Walk &w)
{
    // A bookmark without a range, as Writer saves one set at the cursor.
    const std::string name = attribute(w, "text:name");
    if (name.empty() || reservedBookmark(name))
        return;
    write(w, formatted("<a name=\"%s\"></a>", xmlEscape(name).c_str()));
}

void bookmarkEnd(Walk &w)
{
    if (attribute(w, "text:name").empty())
        return;
    if (w.anchorOpen)
        write(w, "</a>");
    w.anchorOpen = false;
}

} // namespace morvela
