#pragma once
// What an EPUB 3 book says of its own accessibility, from what the walk found in it.
#include <string>

namespace morvela {
struct BookContent;
struct BookOptions;

// The package's accessibility metadata lines (meta elements, each on its own line), true to
// the book: its access modes, features, hazards, a summary, and the conformance claim only
// where the book meets it.
std::string accessibilityMetadata(const BookContent &book, const BookOptions &options);

} // namespace morvela
