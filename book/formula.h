#pragma once
// A formula object (MathML) as text an EPUB 2 reader can show: its symbols in reading
// order, with sup and sub for scripts.
#include <optional>
#include <string>

namespace morvela {

// The XHTML markup (escaped text, sup and sub) for the MathML document; none when the
// document's root is not MathML (a chart, a drawing).
std::optional<std::string> formulaMarkup(const std::string &mathml);

} // namespace morvela
