/*
 * Keeps style records in order of arrival, with a map from name to positions, since one name may
 * have several records. Records are appended and given their values first; resolveStyleInheritance
 * then fills what children leave unset from earlier records. Lookups through the context also mark
 * the style found as used. The remaining functions turn attribute text into numbers.
 */
#include "styles/styletable.h"

#include "content/context.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace morvela {

int StyleTable::append(std::string name)
{
    const int index = static_cast<int>(records.size());
    // The map takes its copy of the name before the move below gives the string away. Positions
    // are added in rising order, so each list stays sorted.
    byName[name].push_back(index);
    StyleRecord r;
    r.name = std::move(name);
    records.push_back(std::move(r));
    return index;
}

// When a name repeats, the earliest record wins; -1 means there is none.
int StyleTable::firstIndexOf(std::string_view name) const
{
    auto it = byName.find(std::string(name));
    return it == byName.end() || it->second.empty() ? -1 : it->second.front();
}

const std::vector<int> *StyleTable::indicesOf(std::string_view name) const
{
    auto it = byName.find(std::string(name));
    return it == byName.end() ? nullptr : &it->second;
}

int appendStyle(ConversionContext &context, std::string_view name)
{
    return context.styles.append(std::string(name));
}

// An index out of range is ignored, so the -1 of a failed lookup does no harm here. The isSet flag
// is what tells a stored 0 from no value.
void setStyleProperty(ConversionContext &context, int index, StyleProperty slot, int32_t value)
{
    if (index < 0 || index >= context.styles.size())
        return;
    StyleRecord &r = context.styles[index];
    r.values[slot] = value;
    r.isSet[slot] = 1;
    r.isEmpty = 0;
}

int findStyle(ConversionContext &context, std::string_view name)
{
    const int index = context.styles.firstIndexOf(name);
    if (index >= 0)
        context.styles[index].used = 1;
    return index;
}

int findStyle(ConversionContext &context, const char *name)
{
    if (!name)
        return -1;
    return findStyle(context, std::string_view(name));
}

// One forward pass is enough, because every earlier record is already resolved: with A, B (parent
// A) and C (parent B) in that order, B takes from A first, then C gets A's values through B.
void resolveStyleInheritance(StyleTable &styles)
{
    for (int k = 1; k < styles.size(); ++k) {
        StyleRecord &child = styles[k];
        if (!child.parentName)
            continue;
        const std::vector<int> *parents = styles.indicesOf(*child.parentName);
        if (!parents)
            continue;
        // Nearest earlier record first; only unset slots are filled, so it wins.
        for (auto it = parents->rbegin(); it != parents->rend(); ++it) {
            const int j = *it;
            // Skips later records and the child itself, so a style naming itself or a circle of
            // parents cannot loop.
            if (j >= k)
                continue;
            const StyleRecord &parent = styles[j];
            for (int s = 0; s < kStylePropertyCount; ++s) {
                if (!child.isSet[s] && parent.isSet[s]) {
                    child.values[s] = parent.values[s];
                    child.isSet[s] = 1;
                }
            }
            if (!child.fontName && parent.fontName)
                child.fontName = parent.fontName;
        }
    }
    // Runs after the pass above so that inherited values count too.
    for (StyleRecord &r : styles.records) {
        for (uint8_t f : r.isSet) {
            if (f) {
                r.isEmpty = 0;
                break;
            }
        }
    }
}

double lengthToInches(const char *text)
{
    if (!text)
        return 0.0;
    const size_t n = std::strlen(text);
    float number = 0.0f;
    // Too short to carry a unit: read what is there as inches.
    if (n < 2) {
        std::sscanf(text, "%f", &number);
        return std::isfinite(number) ? number : 0.0;
    }
    const std::string digits(text, n - 2);
    const char *unit = text + n - 2;
    if (std::sscanf(digits.c_str(), "%f", &number) != 1)
        number = 0.0f;
    if (!std::isfinite(number))
        number = 0.0f;
    // Any other ending, "in" included, leaves the number as it is: "2in" gives 2, while "36pt"
    // gives 36 / 72 = 0.5.
    double inches = number;
    if (std::strcmp(unit, "mm") == 0)
        inches = static_cast<double>(number) / static_cast<double>(25.4f);
    else if (std::strcmp(unit, "cm") == 0)
        inches = static_cast<double>(number) / static_cast<double>(2.54f);
    else if (std::strcmp(unit, "pc") == 0)
        inches = static_cast<double>(number) / static_cast<double>(6.0f);
    else if (std::strcmp(unit, "pt") == 0)
        inches = static_cast<double>(number) / static_cast<double>(72.0f);
    return inches;
}

// Truncates toward zero, clamped into the int range (hostile documents carry huge numbers).
static int truncatedInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    // The limits are tested before the cast, since converting a double outside the int range is
    // undefined.
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int lengthToHundredths(const char *text)
{
    return truncatedInt(lengthToInches(text) * 100.0);
}

int pointsToPercent(const char *text)
{
    if (!text)
        return 0;
    float points = 0.0f;
    if (std::sscanf(text, "%fpt", &points) != 1 || !std::isfinite(points))
        return 0;
    // Takes 12 points as 100 percent: "12pt" gives 100.49, cut to 100, and "10pt" gives about
    // 83.82, cut to 83.
    return truncatedInt(static_cast<double>(points) * static_cast<double>(100.0f)
                            / static_cast<double>(12.0f)
                        + static_cast<double>(0.49f));
}

// No value is kept apart from black, which is 0; "#ff8000" gives 0xff8000.
std::optional<int32_t> parseColour(const char *text)
{
    if (!text || text[0] != '#')
        return std::nullopt;
    unsigned int value = 0;
    if (std::sscanf(text, "#%x", &value) != 1)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace morvela
