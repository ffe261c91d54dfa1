#pragma once
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct ConversionContext;
// The text of OEBPS/text/style.css: fixed head, font faces, one rule per used style.
std::string writeStyleSheet(ConversionContext &context, const BookOptions &options,
                            const std::vector<std::string> &fontNames, int fontCount);
} // namespace morvela
