#pragma once
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
struct DocumentFont;
// The text of OEBPS/text/style.css: fixed head, a face for each font stored, one rule per used style.
std::string writeStyleSheet(const BookContent &book, const BookOptions &options,
                            const std::vector<DocumentFont> &fonts);
} // namespace morvela
