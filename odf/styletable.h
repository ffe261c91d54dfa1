#pragma once
// The flat table of document styles: one record of 31 integer slots per named style.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvela {

enum StyleProperty : int {
    italic = 0,
    bold,
    underline,
    lineThrough,
    superscript,
    subscript,
    fontSize,
    textIndent,
    horizontalPos,
    verticalPos,
    hidden,
    textAlign,
    marginBottom,
    marginTop,
    marginLeft,
    marginRight,
    borderBottom,
    borderTop,
    borderLeft,
    borderRight,
    color,
    dropCapLines,
    dropCapLength,
    asChar,
    wrap,
    pageBreakBefore,
    textBox,
    numbered,
    backgroundImage,
    backgroundColor,
    wrappedParagraphs,
    kStylePropertyCount
};
static_assert(kStylePropertyCount == 31, "a style record has 31 slots");

// The values of the textAlign, horizontalPos and verticalPos slots.
struct TextAlign {
    enum : int32_t { Center = 1, Start = 2, End = 3, Justify = 4 };
};
struct HorizontalPos {
    enum : int32_t { Center = 1, Left = 2, Right = 3 };
};
struct VerticalPos {
    enum : int32_t { Top = 1, Middle = 2, Bottom = 3 };
};

struct StyleRecord {
    std::string name;
    std::optional<std::string> parentName;
    std::array<int32_t, kStylePropertyCount> values {};
    std::array<uint8_t, kStylePropertyCount> isSet {};
    uint8_t isEmpty = 1;
    std::optional<std::string> fontName;
    std::optional<std::string> dropCapStyleName;
    // The language its text is in, as a language tag ("de-AT", from fo:language and
    // fo:country); empty where the style says its text has none or names one not well formed.
    std::optional<std::string> language;
    uint8_t used = 0;
    // CSS declarations (" name: value;\n" each) that only strict books write: formatting
    // the classic output never had. They leave isEmpty alone, so the classic book is as it was.
    std::string extendedCss;

    bool has(StyleProperty p) const { return isSet[p] != 0; }
    int32_t value(StyleProperty p) const { return values[p]; }
};
bool operator==(const StyleRecord &a, const StyleRecord &b);

// One level of a list style: how its items are marked.
struct ListLevel {
    bool numbered = false; // a number level (else bullets or a picture)
    std::string format; // style:num-format: "1", "a", "A", "i", "I"; empty for none
    std::string prefix, suffix;
    int start = 1;
    int displayLevels = 1; // how many levels' numbers the label shows ("1.2.")
};
bool operator==(const ListLevel &a, const ListLevel &b);
constexpr int kListLevels = 10;
using ListLevels = std::array<ListLevel, kListLevels>; // level 1 at index 0

// Records are only appended, so an index stays valid for the whole conversion.
// Lookups go through an index by name, so they cost the same for 60,000 styles as for ten.
class StyleTable {
public:
    int append(std::string name);
    int size() const { return static_cast<int>(records.size()); }
    bool empty() const { return records.empty(); }
    StyleRecord &operator[](int i) { return records[static_cast<size_t>(i)]; }
    const StyleRecord &operator[](int i) const { return records[static_cast<size_t>(i)]; }
    // Index of the first record of that name, or -1; marks nothing.
    int firstIndexOf(std::string_view name) const;

    std::vector<StyleRecord> records;

    // List styles by name (as written, without "list_"): the levels their lists take.
    std::unordered_map<std::string, ListLevels> listStyles;
    // Width of each page layout's text area (page width less the side margins), in
    // inches, and the layout of the first master page, the one the body starts on.
    std::unordered_map<std::string, double> pageTextWidths;
    std::optional<std::string> firstMasterLayout;
    // The CSS generic family of each font declaration ("monospace" for a fixed pitch), by
    // its style:name; none when the declaration gives none.
    std::unordered_map<std::string, std::string> fontGenerics;
    // Table column styles: each one's share of its table (style:rel-column-width, else its
    // width in thousandths of an inch), by the style table's name.
    std::unordered_map<std::string, double> columnWidths;
    // The outline numbering of headings: level 1 at index 0.
    ListLevels outline {};
    // The body's text width in inches; 0 when the styles do not say.
    double textWidth() const;
    // The same records, list styles and page layouts (what the walk reads of the table).
    bool operator==(const StyleTable &other) const;
    bool operator!=(const StyleTable &other) const { return !(*this == other); }

private:
    std::unordered_map<std::string, int> firstByName;
};

void setStyleProperty(StyleTable &styles, int index, StyleProperty slot, int32_t value);
// First record of exactly that name, marked used; -1 when there is none (or no name).
int findStyle(StyleTable &styles, const char *name);
int findStyle(StyleTable &styles, std::string_view name);

// Parent-style inheritance: nearest earlier record of the parent's name wins per slot.
void resolveStyleInheritance(StyleTable &styles);

// Reads a number as C's "%f" does, but always with the full stop as decimal point,
// whatever locale the user runs in. False when no number is there.
bool readFloat(const char *text, float &out);

// Units.
double lengthToInches(const char *text);
int lengthToHundredths(const char *text); // inches * 100, truncated toward zero
int pointsToPercent(const char *text); // fontSize slot value for a size in points
std::optional<int32_t> parseColour(const char *text); // "#rrggbb"

} // namespace morvela
