#pragma once
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
struct DocumentFont;
struct ListLevel;
struct StyleRecord;

// The number types a reader draws itself for a numbered list level, in the order their
// rules stand in the style sheet; any other style:num-format is counted in decimal.
enum class ListNumberType { Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman, None };
ListNumberType listNumberType(const ListLevel &level);
// Its CSS list-style-type, which strict books also name an ol's class by ("lst-decimal").
const char *cssListType(ListNumberType type);

// Whether the style sheet has a rule for the style (were it used), so that markup may name
// it: a style of properties, or in a strict book, of a font or declarations only strict
// books write.
bool styleHasRule(const StyleRecord &style, const BookOptions &options);

// The text of OEBPS/text/style.css: fixed head, a face for each font stored, one rule per used style.
std::string writeStyleSheet(const BookContent &book, const BookOptions &options,
                            const std::vector<DocumentFont> &fonts);
} // namespace morvela
