#include "book/formula.h"

#include "base/format.h"
#include "odf/tokenreader.h"

#include <optional>
#include <string_view>
#include <vector>

namespace morvela {

namespace {

constexpr std::string_view kMathMl = "http://www.w3.org/1998/Math/MathML";

// Nesting deeper than this is read as if flat: each level copies what it holds into the
// one around it, so a hostile depth would cost its square.
constexpr size_t kMaxDepth = 64;

// An element being read and the markup of its children so far.
struct Node {
    std::string name; // without its prefix
    std::string text; // what its own text (mi, mn, mo) or its children gave
    std::vector<std::string> children; // scripts and fractions need their pieces apart
    bool takesPieces = false;
    std::optional<std::string> open, close; // an mfenced's brackets, when it names them
};

bool piecewise(std::string_view name)
{
    static const char *const names[] = {"msup",       "msub",  "msubsup", "munder", "mover",
                                        "munderover", "mfrac", "mroot",   "mfenced"};
    for (const char *n : names) {
        if (name == n)
            return true;
    }
    return false;
}

// The root is a math element, and the member binds a prefix (or the default) to MathML.
// The reader gives names as written, not their namespaces, so the binding is looked for
// in the bytes; no other kind of object has a math root.
bool isMathRoot(const TokenReader &r, const std::string &mathml)
{
    return localName(r.qualifiedName()) == "math" && mathml.find(kMathMl) != std::string::npos;
}

// The markup built here spaces with ' ' only; a token's own text may hold any white space.
std::string trimmed(std::string_view s, std::string_view space = " ") { return std::string(trimmedView(s, space)); }

// An operator between two operands is set off by spaces; brackets, primes and the like
// stand next to what they hold.
std::string operatorText(const std::string &op)
{
    if (op == "," || op == ";")
        return op + " ";
    static const char *const tight[] = {
        "(", ")", "[", "]", "{", "}", "|", "!", "'", "\xe2\x80\xb2", "\xe2\x81\xa1", "\xe2\x81\xa2", "\xe2\x81\xa3"};
    for (const char *t : tight) {
        if (op == t)
            return op;
    }
    return " " + op + " ";
}

// A fraction's part in brackets unless it is one symbol.
std::string operand(const std::string &piece)
{
    const std::string t = trimmed(piece);
    if (t.find(' ') == std::string::npos && t.find('<') == std::string::npos)
        return t;
    return "(" + t + ")";
}

std::string script(const char *tag, const std::string &piece)
{
    return formatted("<%s>%s</%s>", tag, trimmed(piece).c_str(), tag);
}

std::string piece(const std::vector<std::string> &pieces, size_t i)
{
    return i < pieces.size() ? pieces[i] : std::string();
}

// The markup of an element from its pieces.
std::string joined(const Node &n)
{
    const std::vector<std::string> &p = n.children;
    if (n.name == "msup" || n.name == "mover")
        return piece(p, 0) + script("sup", piece(p, 1));
    if (n.name == "msub" || n.name == "munder")
        return piece(p, 0) + script("sub", piece(p, 1));
    if (n.name == "msubsup" || n.name == "munderover")
        return piece(p, 0) + script("sub", piece(p, 1)) + script("sup", piece(p, 2));
    if (n.name == "mfrac")
        return operand(piece(p, 0)) + "/" + operand(piece(p, 1));
    if (n.name == "mroot")
        return script("sup", piece(p, 1)) + "\xe2\x88\x9a(" + trimmed(piece(p, 0)) + ")";
    // mfenced
    std::string out = xmlEscape(n.open.value_or("("));
    for (size_t i = 0; i < p.size(); ++i)
        out += (i ? ", " : "") + trimmed(p[i]);
    return out + xmlEscape(n.close.value_or(")"));
}

// Runs of spaces the pieces left become one, and a script follows its base directly.
std::string singleSpaced(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == ' ' && (out.empty() || out.back() == ' '))
            continue;
        if (ch == '<' && !out.empty() && out.back() == ' '
            && (s.compare(i, 5, "<sup>") == 0 || s.compare(i, 5, "<sub>") == 0))
            out.pop_back();
        out += ch;
    }
    return trimmed(out);
}

} // namespace

std::optional<std::string> formulaMarkup(const std::string &mathml)
{
    // The reader that reads content.xml: no entity is ever expanded, nesting is bounded.
    TokenReader r(mathml, false);
    std::vector<Node> open;
    size_t flattened = 0; // elements below kMaxDepth, read as part of their ancestor
    bool rooted = false;
    std::string result;
    while (!r.atEnd()) {
        const XmlToken token = r.readNext();
        if (token == XmlToken::StartElement) {
            if (!rooted) {
                if (!isMathRoot(r, mathml))
                    return std::nullopt;
                rooted = true;
            }
            const std::string_view name = localName(r.qualifiedName());
            // The source text of the formula editor, not a rendering of it.
            if (name == "annotation" || name == "annotation-xml") {
                r.skipCurrentElement();
                continue;
            }
            if (open.size() >= kMaxDepth) {
                ++flattened;
                continue;
            }
            Node n;
            n.name = std::string(name);
            n.takesPieces = piecewise(n.name);
            if (n.name == "mfenced") {
                if (const auto v = r.attribute("open"))
                    n.open = std::string(*v);
                if (const auto v = r.attribute("close"))
                    n.close = std::string(*v);
            }
            open.push_back(std::move(n));
        } else if (token == XmlToken::Characters && !open.empty()) {
            // Text stands only in token elements; the layout between elements is not text.
            Node &n = open.back();
            const std::string text = xmlEscape(trimmed(r.text(), " \t\n\r"));
            if (!text.empty() && !n.takesPieces)
                n.text += n.name == "mo" ? operatorText(text) : text;
        } else if (token == XmlToken::EndElement) {
            if (flattened > 0) {
                --flattened;
                continue;
            }
            if (open.empty())
                break;
            Node n = std::move(open.back());
            open.pop_back();
            std::string markup = n.takesPieces ? joined(n) : std::move(n.text);
            if (n.name == "msqrt")
                markup = "\xe2\x88\x9a(" + trimmed(markup) + ")";
            if (open.empty()) {
                result = std::move(markup);
                break;
            }
            Node &parent = open.back();
            if (parent.takesPieces)
                parent.children.push_back(std::move(markup));
            else
                parent.text += markup;
        }
    }
    // A formula that declares entities is refused whole, as the other members are.
    if (!rooted || r.declaresEntities())
        return std::nullopt;
    return singleSpaced(result);
}

} // namespace morvela
