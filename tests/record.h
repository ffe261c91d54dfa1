#pragma once
// What one conversion's parts hand each other, held together for tests that fill some by
// hand and call one layer: the document's styles, the heading list, the book parts and
// the walk's state over them.
#include "book/bookparts.h"
#include "odf/document.h"
#include "walk/state.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ConversionRecord {
    morvela::DocumentStyles document;
    morvela::Headings headings;
    morvela::BookParts parts;
    morvela::WalkState walk{document, parts};

    ConversionRecord() = default;
    ConversionRecord(const ConversionRecord &o)
        : document(o.document), headings(o.headings), parts(o.parts)
    {
    }
    ConversionRecord &operator=(const ConversionRecord &) = delete;

    morvela::BookContent content() const { return {document, headings, parts}; }
    // One heading entry, as the style parser would make it (text stored escaped).
    void heading(int level, std::optional<std::string> text = std::nullopt)
    {
        headings.add(std::move(text), level);
    }
    void setHeadings(const std::vector<int> &levels, const std::vector<std::optional<std::string>> &texts)
    {
        headings = morvela::Headings();
        for (size_t j = 0; j < levels.size(); ++j)
            heading(levels[j], j < texts.size() ? texts[j] : std::nullopt);
    }
};
