/*
 * Decides from the options and the parsed parts whether drop caps and headings are drawn as
 * images.
 */
#include "book/bookparts.h"

#include "book/bookoptions.h"

namespace morvela {

bool drawsDropCaps(const BookOptions &options, const BookParts &parts)
{
    return options.dropCapImages && !parts.noDropCapStyle;
}

bool hasDropCap(const BookParts &parts, int j)
{
    // The sign test must precede the cast, which would turn -1 into a huge index.
    return j >= 0 && static_cast<size_t>(j) < parts.dropCapTexts.size()
        && !parts.dropCapTexts[static_cast<size_t>(j)].empty();
}

bool drawsHeadings(const BookOptions &options, const BookParts &parts)
{
    return options.headingImages && parts.headingStyleIndex != -1;
}

} // namespace morvela
