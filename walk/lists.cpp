// Lists and tables map one to one onto ul/li and table/tr/td.
#include "walk/walk_internal.h"
#include "base/format.h"

#include <algorithm>
#include <charconv>

namespace morvela {

void listStart(Walk &w)
{
    const std::string name = attribute(w, "text:style-name");
    if (name.empty()) {
        write(w, "<ul>");
        return;
    }
    // The style parser made a record "list_" + name for the list style; using it here
    // gives it a rule in the style sheet.
    findStyle(w.c, "list_" + name);
    write(w, formatted("<ul class=\"list_%s\">", xmlEscape(name).c_str()));
}

void listEnd(Walk &w)
{
    write(w, "</ul>");
}

void listItemStart(Walk &w)
{
    w.nestedParagraphEnded = false;
    write(w, "<li>");
    w.inListItem = true;
}

void listItemEnd(Walk &w)
{
    write(w, "</li>");
    w.inListItem = false;
}

void tableStart(Walk &w)
{
    ++w.tableDepth;
    write(w, "<table>");
}

void tableEnd(Walk &w)
{
    if (w.tableDepth > 0)
        --w.tableDepth;
    write(w, "</table>");
}

void rowStart(Walk &w)
{
    write(w, "<tr>");
}

void rowEnd(Walk &w)
{
    write(w, "</tr>");
}

namespace {

// A cell's span over columns or rows as its attribute, when it spans more than one.
void appendSpan(std::string &markup, const Walk &w, const char *attributeName,
                const char *qualifiedName)
{
    const std::string value = attribute(w, qualifiedName);
    int span = 0;
    const char *end = value.data() + value.size();
    if (std::from_chars(value.data(), end, span).ptr == end && span > 1)
        appendf(markup, " %s=\"%d\"", attributeName, span);
}

} // namespace

void cellStart(Walk &w)
{
    w.nestedParagraphEnded = false;
    std::string markup = "<td";
    std::string name = attribute(w, "table:style-name");
    if (!name.empty()) {
        // Cell styles are named table.cell; the style table stores them with an underscore.
        std::replace(name.begin(), name.end(), '.', '_');
        findStyle(w.c, name);
        appendf(markup, " class=\"%s\"", xmlEscape(name).c_str());
    }
    // The cells a span covers are not written, so the span keeps the columns in place.
    appendSpan(markup, w, "colspan", "table:number-columns-spanned");
    appendSpan(markup, w, "rowspan", "table:number-rows-spanned");
    markup += '>';
    write(w, markup);
}

void cellEnd(Walk &w)
{
    write(w, "</td>");
}

} // namespace morvela
