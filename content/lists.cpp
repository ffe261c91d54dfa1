// Lists and tables map one to one onto ul/li and table/tr/td.
#include "content/walk_internal.h"
#include "epub/format.h"

#include <algorithm>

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
    write(w, "<table>");
}

void tableEnd(Walk &w)
{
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

void cellStart(Walk &w)
{
    std::string name = attribute(w, "table:style-name");
    if (name.empty()) {
        write(w, "<td>");
        return;
    }
    // Cell styles are named table.cell; the style table stores them with an underscore.
    std::replace(name.begin(), name.end(), '.', '_');
    findStyle(w.c, name);
    write(w, formatted("<td class=\"%s\">", xmlEscape(name).c_str()));
}

void cellEnd(Walk &w)
{
    write(w, "</td>");
}

} // namespace morvela
