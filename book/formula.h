#pragma once
// A formula object (MathML) as text an EPUB 2 reader can show: its symbols in reading
// order, with sup and sub for scripts.
#include <optional>
#include <string>

namespace morvela {

// The XHTML markup (escaped text, sup and sub) for the MathML document; none when the
// document's root is not MathML (a chart, a drawing).
std::optional<std::string> formulaMarkup(const std::string &mathml);

// The formula as MathML for an EPUB 3 book: a math element in the default namespace, of
// presentation elements and their attributes only (mfenced as an mrow between brackets,
// semantics as its expression), its alttext the editor's StarMath source, else the linear
// text; display block or inline. None when formulaMarkup gives none. altText, when given,
// receives the alttext (escaped) too.
std::optional<std::string> formulaMathMl(const std::string &mathml, bool block, std::string *altText = nullptr);

} // namespace morvela
