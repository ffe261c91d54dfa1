#pragma once
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
class OutputForm;
struct DocumentFont;
struct ListLevel;
struct StyleRecord;

// The number types a reader draws itself for a numbered list level, in the order their
// rules stand in the style sheet; any other style:num-format is counted in decimal.
enum class ListNumberType { Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman, None };
ListNumberType listNumberType(const ListLevel &level);
// Its CSS list-style-type, which also names an ol's class ("lst-decimal").
const char *cssListType(ListNumberType type);

// Whether the style sheet has a rule for the style (were it used), so that markup may name
// it: a style of properties, or of a font or extended declarations the form writes.
bool styleHasRule(const StyleRecord &style, const OutputForm &form);

// The text of OEBPS/text/style.css: fixed head, a face for each font stored, one rule per used style.
std::string writeStyleSheet(const BookContent &book, const BookOptions &request, const OutputForm &form,
                            const std::vector<DocumentFont> &fonts);

// The warning for the text colours the style sheet changed to stand out from their
// background; empty when it changed none.
std::string recolouredStylesWarning(const BookContent &book, const OutputForm &form);
} // namespace morvela
