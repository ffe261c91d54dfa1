#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "odf/document.h"

namespace morvela {
class TokenReader;

// What a pass over content.xml tells as it goes, for a body walk running beside it.
class ContentPassObserver {
public:
    virtual ~ContentPassObserver() = default;
    // At the first office:body start tag: what comes before the body has been read.
    virtual void bodyStarts(const DocumentStyles &document) = 0;
    virtual void headingAdded(const std::optional<std::string> &text, int level) = 0;
    // A link target of the body (by targetKey) and its place (a chapter number or
    // kBookmarkInNotes).
    virtual void bookmarkAdded(const std::string &key, int place) = 0;
};

// Fills the style table from styles.xml or content.xml; the content pass also builds the
// heading list that splits the book into chapters, records where each bookmark is written
// and appends background pictures.
void readStylesAndChapters(DocumentStyles &document, CompleteHeadings &headings, const std::string &text,
                           StyleMember member, ContentPassObserver *observer = nullptr);
// The same over the tokens of a reader that follows the walk's (see TokenReader).
void readStylesAndChapters(DocumentStyles &document, CompleteHeadings &headings, TokenReader &tokens,
                           StyleMember member, ContentPassObserver *observer = nullptr);
// The level text:outline-level gives a heading: 1 when absent or unreadable, at most 10.
int headingOutlineLevel(std::string_view value);
} // namespace morvela
