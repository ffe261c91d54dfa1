#pragma once
// Heading lists filled by hand, for tests that call one layer with a ConversionRecord.
#include "walk/state.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

using morvela::ConversionRecord;

// One heading entry, as the style parser would make it (text stored escaped).
inline void addHeading(ConversionRecord &c, int level, std::optional<std::string> text = std::nullopt)
{
    c.headings.add(std::move(text), level);
}

inline void setHeadings(ConversionRecord &c, const std::vector<int> &levels,
                        const std::vector<std::optional<std::string>> &texts)
{
    c.headings = morvela::Headings();
    for (size_t j = 0; j < levels.size(); ++j)
        addHeading(c, levels[j], j < texts.size() ? texts[j] : std::nullopt);
}
