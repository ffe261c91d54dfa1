// Lists and tables. A list is a ul of li items; where the form numbers lists, a numbered
// level is an ol instead, whose items the reader numbers while its marker shows the
// document's label, the others unmarked with the label as text. A table is table/tr/td,
// with th for header rows and col widths where the form writes them; a spanning cell takes
// the place of the cells it covers.
#include "walk/walk_internal.h"
#include "base/format.h"
#include "book/stylesheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace morvela {

namespace {

std::string alphaNumber(int n, char first)
{
    // a..z, aa, ab, ...: base 26 without a zero digit.
    std::string out;
    for (; n > 0; n = (n - 1) / 26)
        out.insert(out.begin(), static_cast<char>(first + (n - 1) % 26));
    return out;
}

std::string romanNumber(int n, bool upper)
{
    static const struct {
        int value;
        const char *digits;
    } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                  {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto &r : kRoman) {
        for (; n >= r.value; n -= r.value)
            out += r.digits;
    }
    if (upper) {
        for (char &ch : out)
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

// Whether number n of this type has a form of its own: letters from 1, roman digits from 1
// to 3999 (else it is written, or counted, in decimal).
bool ownForm(ListNumberType type, int n)
{
    switch (type) {
    case ListNumberType::LowerAlpha:
    case ListNumberType::UpperAlpha:
        return n >= 1;
    case ListNumberType::LowerRoman:
    case ListNumberType::UpperRoman:
        return n >= 1 && n <= 3999;
    case ListNumberType::Decimal:
    case ListNumberType::None:
        break;
    }
    return false;
}

// Whether the reader's own marker for this list type can show number n.
bool readerCanShow(ListNumberType type, int n) { return type == ListNumberType::Decimal || ownForm(type, n); }

std::string numberText(const ListLevel &level, int n)
{
    const ListNumberType type = listNumberType(level);
    if (type == ListNumberType::None)
        return std::string();
    if (!ownForm(type, n))
        return std::to_string(n);
    switch (type) {
    case ListNumberType::LowerAlpha:
        return alphaNumber(n, 'a');
    case ListNumberType::UpperAlpha:
        return alphaNumber(n, 'A');
    default:
        return romanNumber(n, type == ListNumberType::UpperRoman);
    }
}

const ListLevel *listLevel(const Walk::OpenList &list)
{
    return list.levels ? &(*list.levels)[static_cast<size_t>(list.level - 1)] : nullptr;
}

// The list's counters: those of the list it continues (by xml:id, or the last list of
// its style), else new ones.
int listNumbering(Walk &w, const std::string &style)
{
    const std::string continues = attribute(w, "text:continue-list");
    if (!continues.empty()) {
        const auto it = w.numberingById.find(continues);
        if (it != w.numberingById.end())
            return it->second;
    }
    if (attribute(w, "text:continue-numbering") == "true") {
        const auto it = w.lastNumberingOfStyle.find(style);
        if (it != w.lastNumberingOfStyle.end())
            return it->second;
    }
    w.numberings.emplace_back();
    return static_cast<int>(w.numberings.size()) - 1;
}

// A numbered level is an ol with its number type, any other a ul.
void numberedListStart(Walk &w)
{
    Walk::OpenList list;
    const std::string name = attribute(w, "text:style-name");
    list.style = name;
    if (!w.openLists.empty()) {
        const Walk::OpenList &outer = w.openLists.back();
        if (list.style.empty())
            list.style = outer.style;
        list.level = std::min(outer.level + 1, kListLevels);
        list.numbering = outer.numbering;
    } else {
        list.numbering = listNumbering(w, list.style);
        const std::string id = attribute(w, "xml:id");
        if (!id.empty())
            w.numberingById[id] = list.numbering;
        w.lastNumberingOfStyle[list.style] = list.numbering;
    }
    const auto levels = w.c.document.styles.listStyles.find(list.style);
    if (levels != w.c.document.styles.listStyles.end())
        list.levels = &levels->second;
    const ListLevel *level = listLevel(list);
    list.ordered = level && level->numbered;
    std::string classes;
    if (!name.empty()) {
        findStyle(w.c.document.styles, "list_" + name);
        classes = "list_" + name;
    }
    if (list.ordered)
        classes += std::string(classes.empty() ? "" : " ") + "lst-" + cssListType(listNumberType(*level));
    const char *element = list.ordered ? "ol" : "ul";
    openElement(w, classed(element, classes));
    w.openLists.push_back(std::move(list));
}

// The number of an item of the innermost list, counted in its numbering; deeper levels
// start again after it.
int countItem(Walk &w, const ListLevel &level)
{
    const Walk::OpenList &list = w.openLists.back();
    auto &counts = w.numberings[static_cast<size_t>(list.numbering)];
    const size_t at = static_cast<size_t>(list.level - 1);
    const int n = w.itemStartValue >= 0 ? w.itemStartValue : counts[at] ? *counts[at] + 1 : level.start;
    counts[at] = n;
    for (size_t deeper = at + 1; deeper < counts.size(); ++deeper)
        counts[deeper].reset();
    return n;
}

// "(I)", "1.2)": the level's prefix, the numbers of the levels it shows, its suffix.
std::string itemLabel(const Walk &w, const ListLevel &level, int n)
{
    const Walk::OpenList &list = w.openLists.back();
    const auto &counts = w.numberings[static_cast<size_t>(list.numbering)];
    std::string numbers;
    const int first = std::max(1, list.level - level.displayLevels + 1);
    for (int l = first; l < list.level; ++l) {
        const ListLevel &outer = (*list.levels)[static_cast<size_t>(l - 1)];
        // A level without numbers adds no empty place.
        const std::string text = numberText(outer, counts[static_cast<size_t>(l - 1)].value_or(outer.start));
        if (!text.empty())
            numbers += text + '.';
    }
    numbers += numberText(level, n);
    return level.prefix + numbers + level.suffix;
}

} // namespace

std::string outlineLabel(Walk &w, int level, int startValue)
{
    const auto &outline = w.c.document.styles.outline;
    if (level < 1 || level > kListLevels)
        return std::string();
    const size_t at = static_cast<size_t>(level - 1);
    const ListLevel &own = outline[at];
    auto &counts = w.outlineCounts;
    counts[at] = startValue >= 0 ? startValue : counts[at] ? *counts[at] + 1 : own.start;
    for (size_t deeper = at + 1; deeper < counts.size(); ++deeper)
        counts[deeper].reset();
    if (!own.numbered)
        return std::string();
    std::string numbers;
    for (int l = std::max(1, level - own.displayLevels + 1); l < level; ++l) {
        const ListLevel &outer = outline[static_cast<size_t>(l - 1)];
        const std::string text = numberText(outer, counts[static_cast<size_t>(l - 1)].value_or(outer.start));
        if (!text.empty())
            numbers += text + '.';
    }
    numbers += numberText(own, *counts[at]);
    if (numbers.empty() && own.prefix.empty() && own.suffix.empty())
        return std::string();
    return xmlEscape(own.prefix + numbers + own.suffix) + ' ';
}

void decideListItem(Walk &w, std::string_view child)
{
    // LibreOffice's cached label and page breaks say nothing about the item.
    if (child == "text:number" || child == "text:soft-page-break")
        return;
    const bool header = w.pendingItem == Walk::PendingItem::Header;
    w.pendingItem = Walk::PendingItem::None;
    w.itemLabel.clear();
    // An item that holds only a deeper list, and a header, have no number of their own.
    const bool text = child == "text:p" || child == "text:h";
    const ListLevel *level = w.openLists.empty() ? nullptr : listLevel(w.openLists.back());
    if (!header && text && level && w.openLists.back().ordered) {
        const int n = countItem(w, *level);
        Walk::OpenList &list = w.openLists.back();
        // The reader draws the number when its marker says the same ("1.", "a.", "IV.")
        // and its count has reached it; otherwise the label is the item's text.
        const ListNumberType type = listNumberType(*level);
        if (level->prefix.empty() && level->suffix == "." && (level->displayLevels == 1 || list.level == 1)
            && n == list.readerNumbered + 1 && readerCanShow(type, n)) {
            ++list.readerNumbered;
            openElement(w, StartTag("li"));
            return;
        }
        w.itemLabel = xmlEscape(itemLabel(w, *level, n));
    } else if (!header && text) {
        openElement(w, StartTag("li"));
        return;
    }
    // Out of the reader's count and without its marker.
    openElement(w, StartTag("li").attribute("class", "unmarked"));
}

namespace {

// An item (or header) still undecided at its end, empty or holding nothing that decides
// it, is written now.
void settleItem(Walk &w)
{
    if (w.pendingItem != Walk::PendingItem::None)
        decideListItem(w, std::string_view());
}

} // namespace

void writeItemLabel(Walk &w)
{
    if (w.itemLabel.empty())
        return;
    openElement(w, StartTag("span").attribute("class", "label"));
    writeText(w, w.itemLabel);
    closeElement(w, "span");
    writeText(w, " ");
    w.itemLabel.clear();
}

void listStart(Walk &w)
{
    if (w.form.numbersLists()) {
        numberedListStart(w);
        return;
    }
    const std::string name = attribute(w, "text:style-name");
    if (name.empty()) {
        openElement(w, StartTag("ul"));
        return;
    }
    // The style parser made a record "list_" + name for the list style; using it here
    // gives it a rule in the style sheet.
    findStyle(w.c.document.styles, "list_" + name);
    openElement(w, StartTag("ul").attribute("class", "list_" + name));
}

void listEnd(Walk &w)
{
    if (!w.form.numbersLists()) {
        closeElement(w, "ul");
        return;
    }
    settleItem(w);
    const bool ordered = !w.openLists.empty() && w.openLists.back().ordered;
    if (!w.openLists.empty())
        w.openLists.pop_back();
    closeElement(w, ordered ? "ol" : "ul");
}

void listItemStart(Walk &w)
{
    w.nestedParagraphEnded = false;
    if (w.form.numbersLists()) {
        w.pendingItem = Walk::PendingItem::Item;
        const std::string start = attribute(w, "text:start-value");
        int value = -1;
        const char *end = start.data() + start.size();
        if (std::from_chars(start.data(), end, value).ptr != end || value < 0)
            value = -1;
        w.itemStartValue = value;
    } else {
        openElement(w, StartTag("li"));
    }
    w.inListItem = true;
}

void listItemEnd(Walk &w)
{
    settleItem(w);
    closeElement(w, "li");
    w.inListItem = false;
}

// A list header: unnumbered paragraphs of the list, written straight into the list, or
// where lists are numbered, as an item without a marker, as a list holds only items.
void listHeaderStart(Walk &w)
{
    if (!w.form.numbersLists())
        return;
    w.nestedParagraphEnded = false;
    w.pendingItem = Walk::PendingItem::Header;
    w.itemStartValue = -1;
}

void listHeaderEnd(Walk &w)
{
    if (!w.form.numbersLists())
        return;
    settleItem(w);
    closeElement(w, "li");
}

namespace {

// The columns' shares of the table, before its first row, when the styles give every
// column one.
void writeColumns(Walk &w)
{
    std::vector<double> columns;
    columns.swap(w.pendingColumns);
    double total = 0;
    for (double c : columns)
        total += c;
    if (w.columnsUnknown || columns.empty() || !(total > 0))
        return;
    // HTML5 has no col outside a colgroup.
    const bool grouped = w.form.groupsTableRows();
    if (grouped)
        openElement(w, StartTag("colgroup"));
    for (double c : columns) {
        const long long tenths = std::llround(c / total * 1000);
        emptyElement(w, StartTag("col").attribute("style", formatted("width:%lld.%lld%%", tenths / 10, tenths % 10)));
    }
    if (grouped)
        closeElement(w, "colgroup");
}

// No table holds more columns than this one would write.
constexpr size_t kMaxColumns = 1024;

} // namespace

void tableStart(Walk &w)
{
    ++w.tableDepth;
    if (w.form.blocksOnlyWhereAllowed())
        liftForTable(w);
    // The table's style is named where it says something (a page break).
    const std::string name = w.form.namesTableStyles() ? attribute(w, "table:style-name") : std::string();
    const int index = name.empty() ? -1 : findStyle(w.c.document.styles, name);
    const bool styled = index >= 0 && !w.c.document.styles[index].extendedCss.empty();
    openElement(w, classed("table", styled ? std::string_view(name) : std::string_view()));
    if (w.form.marksHeaderCells())
        w.headerRows.push_back(false);
    if (w.form.groupsTableRows())
        w.rowGroups.push_back(Walk::RowGroup::None);
    if (w.form.writesColumnWidths()) {
        w.pendingColumns.clear();
        w.columnsUnknown = false;
    }
}

void tableColumn(Walk &w)
{
    if (!w.form.writesColumnWidths() || w.columnsUnknown)
        return;
    std::string name = attribute(w, "table:style-name");
    std::replace(name.begin(), name.end(), '.', '_');
    const auto &widths = w.c.document.styles.columnWidths;
    const auto width = widths.find(name);
    const std::string repeat = attribute(w, "table:number-columns-repeated");
    size_t count = 1;
    if (!repeat.empty() && std::from_chars(repeat.data(), repeat.data() + repeat.size(), count).ec != std::errc())
        count = 1;
    if (width == widths.end() || count > kMaxColumns - w.pendingColumns.size()) {
        w.columnsUnknown = true;
        return;
    }
    w.pendingColumns.insert(w.pendingColumns.end(), count, width->second);
}

void headerRowsStart(Walk &w)
{
    if (!w.headerRows.empty())
        w.headerRows.back() = true;
    // A head may only come first; header rows after others stay rows of their own.
    if (!w.rowGroups.empty() && w.rowGroups.back() == Walk::RowGroup::None) {
        if (w.form.writesColumnWidths())
            writeColumns(w);
        openElement(w, StartTag("thead"));
        w.rowGroups.back() = Walk::RowGroup::Head;
    }
}

void headerRowsEnd(Walk &w)
{
    if (!w.headerRows.empty())
        w.headerRows.back() = false;
    if (!w.rowGroups.empty() && w.rowGroups.back() == Walk::RowGroup::Head) {
        closeElement(w, "thead");
        w.rowGroups.back() = Walk::RowGroup::AfterHead;
    }
}

void tableEnd(Walk &w)
{
    if (w.tableDepth > 0)
        --w.tableDepth;
    closeElement(w, "table");
    if (!w.headerRows.empty())
        w.headerRows.pop_back();
    if (!w.rowGroups.empty())
        w.rowGroups.pop_back();
    w.pendingColumns.clear();
}

void rowStart(Walk &w)
{
    if (w.form.writesColumnWidths())
        writeColumns(w);
    // After a head the other rows are a body (HTML5 has no rows beside groups).
    if (!w.rowGroups.empty()) {
        Walk::RowGroup &group = w.rowGroups.back();
        if (group == Walk::RowGroup::AfterHead) {
            openElement(w, StartTag("tbody"));
            group = Walk::RowGroup::Body;
        } else if (group == Walk::RowGroup::None) {
            group = Walk::RowGroup::Bare;
        }
    }
    openElement(w, StartTag("tr"));
}

void rowEnd(Walk &w) { closeElement(w, "tr"); }

namespace {

// A cell's span over columns or rows as its attribute, when it spans more than one.
void addSpan(StartTag &tag, const Walk &w, const char *attributeName, const char *qualifiedName)
{
    const std::string value = attribute(w, qualifiedName);
    int span = 0;
    const char *end = value.data() + value.size();
    if (std::from_chars(value.data(), end, span).ptr == end && span > 1)
        tag.attribute(attributeName, span);
}

// A header cell with nothing in it heads nothing: it becomes a data cell, where its bytes
// are still held (else it stays as written).
void demoteHeaderCell(Walk &w, const OutputMark &mark)
{
    std::string *held = heldOutputAt(w.c, mark);
    static constexpr std::string_view kEnd = "</th>";
    if (!held || held->compare(mark.at, 3, "<th") != 0 || !endsWith(*held, kEnd))
        return;
    std::string &out = *held;
    out.replace(out.size() - kEnd.size(), kEnd.size(), "</td>");
    // Values are escaped, so the first ">" ends the start tag.
    static constexpr std::string_view kScope = " scope=\"col\"";
    const size_t scope = out.find(kScope, mark.at);
    if (scope < out.find('>', mark.at))
        out.erase(scope, kScope.size());
    out[mark.at + 2] = 'd';
}

} // namespace

void cellStart(Walk &w)
{
    w.nestedParagraphEnded = false;
    // The cells of header rows are headers (headerRows is empty where they are not marked).
    const char *element = !w.headerRows.empty() && w.headerRows.back() ? "th" : "td";
    w.openCells.push_back(element);
    std::string name = attribute(w, "table:style-name");
    // Cell styles are named table.cell; the style table stores them with an underscore.
    std::replace(name.begin(), name.end(), '.', '_');
    if (!name.empty())
        findStyle(w.c.document.styles, name);
    StartTag tag = classed(element, name);
    if (w.form.groupsTableRows() && element[1] == 'h')
        tag.attribute("scope", "col");
    // The cells a span covers are not written, so the span keeps the columns in place.
    addSpan(tag, w, "colspan", "table:number-columns-spanned");
    addSpan(tag, w, "rowspan", "table:number-rows-spanned");
    if (w.form.keepsHeaderCellsNamed())
        w.cellNames.push_back({outputMark(w.c), element[1] == 'h', false, std::string()});
    openElement(w, std::move(tag));
}

void cellEnd(Walk &w)
{
    const char *element = "td";
    if (!w.openCells.empty()) {
        element = w.openCells.back();
        w.openCells.pop_back();
    }
    if (w.cellNames.empty())
        return closeElement(w, element);
    const Walk::CellName cell = std::move(w.cellNames.back());
    w.cellNames.pop_back();
    if (cell.header && !cell.named && !cell.formulas.empty())
        addAttributeAt(w.c, cell.mark, "th", "aria-label", cell.formulas, AttributeValue::Escaped);
    // What a table in the cell says names the cell around it too.
    if (cell.named && !w.cellNames.empty())
        w.cellNames.back().named = true;
    closeElement(w, element);
    if (cell.header && !cell.named && cell.formulas.empty())
        demoteHeaderCell(w, cell.mark);
}

} // namespace morvela
