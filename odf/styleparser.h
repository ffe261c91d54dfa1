#pragma once
#include <optional>
#include <string>

namespace morvela {
struct ConversionContext;
class TokenReader;

// What a pass over content.xml tells as it goes, for a body walk running beside it.
class ContentPassObserver {
public:
    virtual ~ContentPassObserver() = default;
    // At the first office:body start tag: what comes before the body has been read.
    virtual void bodyStarts(const ConversionContext &context) = 0;
    virtual void headingAdded(const std::optional<std::string> &text, int level) = 0;
    // A bookmark of the body and its place (a chapter number or kBookmarkInNotes).
    virtual void bookmarkAdded(const std::string &name, int place) = 0;
};

// Fills the style table from styles.xml (contentPass 0) or content.xml (contentPass 1);
// the content pass also builds the heading list, records where each bookmark is written
// and appends background pictures.
void parseStyles(ConversionContext &context, const std::string &text, int contentPass,
                 ContentPassObserver *observer = nullptr);
// The same over the tokens of a reader that follows the walk's (see TokenReader).
void parseStyles(ConversionContext &context, TokenReader &tokens, int contentPass,
                 ContentPassObserver *observer = nullptr);
} // namespace morvela
