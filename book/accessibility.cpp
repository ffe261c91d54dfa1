#include "book/accessibility.h"

#include "book/bookparts.h"

namespace morvela {

std::string accessibilityMetadata(const BookContent &, const BookOptions &) { return std::string(); }

} // namespace morvela
