#include "odf/styletable.h"

#include <cmath>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <limits>

namespace morvela {

int StyleTable::append(std::string name)
{
    const int index = static_cast<int>(records.size());
    firstByName.try_emplace(name, index);
    StyleRecord r;
    r.name = std::move(name);
    records.push_back(std::move(r));
    return index;
}

int StyleTable::firstIndexOf(std::string_view name) const
{
    auto it = firstByName.find(std::string(name));
    return it == firstByName.end() ? -1 : it->second;
}

double StyleTable::textWidth() const
{
    if (firstMasterLayout) {
        auto it = pageTextWidths.find(*firstMasterLayout);
        if (it != pageTextWidths.end())
            return it->second;
    }
    // Without a master page a document has its one layout, if any.
    return pageTextWidths.size() == 1 ? pageTextWidths.begin()->second : 0.0;
}

bool operator==(const StyleRecord &a, const StyleRecord &b)
{
    return a.name == b.name && a.parentName == b.parentName && a.values == b.values && a.isSet == b.isSet
        && a.isEmpty == b.isEmpty && a.fontName == b.fontName && a.dropCapStyleName == b.dropCapStyleName
        && a.language == b.language && a.used == b.used && a.extendedCss == b.extendedCss;
}

bool operator==(const ListLevel &a, const ListLevel &b)
{
    return a.numbered == b.numbered && a.format == b.format && a.prefix == b.prefix && a.suffix == b.suffix
        && a.start == b.start && a.displayLevels == b.displayLevels;
}

bool StyleTable::operator==(const StyleTable &other) const
{
    // firstByName follows from the records.
    return records == other.records && listStyles == other.listStyles && pageTextWidths == other.pageTextWidths
        && firstMasterLayout == other.firstMasterLayout && fontGenerics == other.fontGenerics
        && columnWidths == other.columnWidths && outline == other.outline;
}

void setStyleProperty(StyleTable &styles, int index, StyleProperty slot, int32_t value)
{
    if (index < 0 || index >= styles.size())
        return;
    StyleRecord &r = styles[index];
    r.values[slot] = value;
    r.isSet[slot] = 1;
    r.isEmpty = 0;
}

int findStyle(StyleTable &styles, std::string_view name)
{
    const int index = styles.firstIndexOf(name);
    if (index >= 0)
        styles[index].used = 1;
    return index;
}

int findStyle(StyleTable &styles, const char *name)
{
    if (!name)
        return -1;
    return findStyle(styles, std::string_view(name));
}

void resolveStyleInheritance(StyleTable &styles)
{
    // For every name, what the records of that name seen so far give a child: per slot
    // the value of the nearest (latest) record that sets it, and the latest font name.
    // Filling a child from this is the same as scanning its earlier parents nearest
    // first, but costs the same for thousands of records of one name as for one.
    struct Inherited {
        std::array<int32_t, kStylePropertyCount> values {};
        std::array<uint8_t, kStylePropertyCount> isSet {};
        const std::string *fontName = nullptr; // points into the table, which no longer grows
        const std::string *language = nullptr;
    };
    std::unordered_map<std::string_view, Inherited> byName;
    byName.reserve(static_cast<size_t>(styles.size()));
    for (int k = 0; k < styles.size(); ++k) {
        StyleRecord &child = styles[k];
        if (child.parentName) {
            auto it = byName.find(*child.parentName);
            if (it != byName.end()) {
                const Inherited &parent = it->second;
                for (int s = 0; s < kStylePropertyCount; ++s) {
                    if (!child.isSet[s] && parent.isSet[s]) {
                        child.values[s] = parent.values[s];
                        child.isSet[s] = 1;
                    }
                }
                if (!child.fontName && parent.fontName)
                    child.fontName = *parent.fontName;
                if (!child.language && parent.language)
                    child.language = *parent.language;
            }
        }
        // Only now does the record act as a parent, so it never inherits from itself
        // and a parent later in the table gives nothing. Its slots are final here, so
        // this is also where it stops counting as empty.
        Inherited &own = byName[child.name];
        for (int s = 0; s < kStylePropertyCount; ++s) {
            if (child.isSet[s]) {
                own.values[s] = child.values[s];
                own.isSet[s] = 1;
                child.isEmpty = 0;
            }
        }
        if (child.fontName)
            own.fontName = &*child.fontName;
        if (child.language)
            own.language = &*child.language;
    }
}

bool readFloat(const char *text, float &out)
{
    if (!text)
        return false;
    // The application sets the user's locale, and in a comma-decimal locale "%f" would
    // read "2.5in" as 2.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    const float value = strtof_l(text, &end, cLocale);
    if (end == text)
        return false;
    out = value;
    return true;
}

double lengthToInches(const char *text)
{
    if (!text)
        return 0.0;
    // The unit is the last two characters; text too short to carry one is read as inches.
    const size_t n = std::strlen(text);
    const size_t numberLength = n < 2 ? n : n - 2;
    const std::string digits(text, numberLength);
    const char *unit = text + numberLength;
    float number = 0.0f;
    if (!readFloat(digits.c_str(), number) || !std::isfinite(number))
        return 0.0;
    static const struct {
        const char *name;
        float perInch;
    } units[] = {{"mm", 25.4f}, {"cm", 2.54f}, {"pc", 6.0f}, {"pt", 72.0f}};
    for (const auto &u : units) {
        if (std::strcmp(unit, u.name) == 0)
            return static_cast<double>(number) / static_cast<double>(u.perInch);
    }
    return number;
}

// Truncates toward zero, clamped into the int range (hostile documents carry huge numbers).
static int truncatedInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int lengthToHundredths(const char *text) { return truncatedInt(lengthToInches(text) * 100.0); }

int pointsToPercent(const char *text)
{
    if (!text)
        return 0;
    float points = 0.0f;
    if (!readFloat(text, points) || !std::isfinite(points))
        return 0;
    return truncatedInt(static_cast<double>(points) * static_cast<double>(100.0f) / static_cast<double>(12.0f)
                        + static_cast<double>(0.49f));
}

std::optional<int32_t> parseColour(const char *text)
{
    if (!text || text[0] != '#')
        return std::nullopt;
    // Read as "#%x" reads (white space, sign, optional 0x, hex digits), but an overlong
    // number saturates instead of overflowing.
    const char *p = text + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    auto hexDigit = [](char ch) {
        return ch >= '0' && ch <= '9' ? ch - '0'
            : ch >= 'a' && ch <= 'f'  ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F'  ? ch - 'A' + 10
                                      : -1;
    };
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0)
        p += 2;
    if (hexDigit(*p) < 0)
        return std::nullopt;
    uint64_t value = 0;
    for (; hexDigit(*p) >= 0; ++p) {
        value = value * 16 + static_cast<uint64_t>(hexDigit(*p));
        if (value > 0xffffffffu) {
            value = 0xffffffffu;
            break;
        }
    }
    const uint32_t bits = static_cast<uint32_t>(negative ? 0u - value : value);
    return static_cast<int32_t>(bits);
}

} // namespace morvela
