#pragma once
// Heading lists filled by hand, for tests that call one layer with a ConversionRecord.
#include "walk/state.h"

#include <optional>
#include <string>
#include <vector>

using morvela::ConversionRecord;

// The heading list of several entries at once, as the style parser would make it (texts
// stored escaped): one level and one text each.
inline void setHeadings(ConversionRecord &c, const std::vector<int> &levels,
                        const std::vector<std::optional<std::string>> &texts)
{
    for (size_t j = 0; j < levels.size(); ++j)
        c.headings.add(texts[j], levels[j]);
}
