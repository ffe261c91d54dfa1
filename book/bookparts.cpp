#include "book/bookparts.h"

#include "book/bookoptions.h"

namespace morvela {

bool drawsDropCaps(const BookOptions &options, const BookParts &parts)
{
    return options.dropCapImages && !parts.noDropCapStyle;
}

} // namespace morvela
