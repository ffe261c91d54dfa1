#include "book/formula.h"

#include "base/format.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <vector>

namespace morvela {

namespace {

const QLatin1String kMathMl("http://www.w3.org/1998/Math/MathML");

// Nesting deeper than this is read as if flat: each level copies what it holds into the
// one around it, so a hostile depth would cost its square.
constexpr size_t kMaxDepth = 64;

// An element being read and the markup of its children so far.
struct Node {
    QString name;
    std::string text;      // what its own text (mi, mn, mo) or its children gave
    std::vector<std::string> children; // scripts and fractions need their pieces apart
    bool takesPieces = false;
};

bool piecewise(const QString &name)
{
    static const char *const names[] = {"msup", "msub", "msubsup", "munder", "mover", "munderover",
                                        "mfrac", "mroot", "mfenced"};
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// An operator between two operands is set off by spaces; brackets, primes and the like
// stand next to what they hold.
std::string operatorText(const std::string &op)
{
    if (op == "," || op == ";")
        return op + " ";
    static const char *const tight[] = {"(", ")", "[", "]", "{", "}", "|", "!", "'", "\xe2\x80\xb2",
                                        "\xe2\x81\xa1", "\xe2\x81\xa2", "\xe2\x81\xa3"};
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
std::string joined(const Node &n, const QXmlStreamAttributes &attributes)
{
    const std::vector<std::string> &p = n.children;
    if (n.name == QLatin1String("msup") || n.name == QLatin1String("mover"))
        return piece(p, 0) + script("sup", piece(p, 1));
    if (n.name == QLatin1String("msub") || n.name == QLatin1String("munder"))
        return piece(p, 0) + script("sub", piece(p, 1));
    if (n.name == QLatin1String("msubsup") || n.name == QLatin1String("munderover"))
        return piece(p, 0) + script("sub", piece(p, 1)) + script("sup", piece(p, 2));
    if (n.name == QLatin1String("mfrac"))
        return operand(piece(p, 0)) + "/" + operand(piece(p, 1));
    if (n.name == QLatin1String("mroot"))
        return script("sup", piece(p, 1)) + "\xe2\x88\x9a(" + trimmed(piece(p, 0)) + ")";
    // mfenced
    const QString open = attributes.hasAttribute(QLatin1String("open"))
        ? attributes.value(QLatin1String("open")).toString() : QStringLiteral("(");
    const QString close = attributes.hasAttribute(QLatin1String("close"))
        ? attributes.value(QLatin1String("close")).toString() : QStringLiteral(")");
    std::string out = xmlEscape(open.toStdString());
    for (size_t i = 0; i < p.size(); ++i)
        out += (i ? ", " : "") + trimmed(p[i]);
    return out + xmlEscape(close.toStdString());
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
    QXmlStreamReader r(QByteArray::fromRawData(mathml.data(), static_cast<qsizetype>(mathml.size())));
    std::vector<Node> open;
    // Attributes of each open mfenced, for its brackets.
    std::vector<QXmlStreamAttributes> attributes;
    size_t flattened = 0; // elements below kMaxDepth, read as part of their ancestor
    bool rooted = false;
    std::string result;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        // Qt would expand declared entities at every use, without a bound for the document.
        if (token == QXmlStreamReader::DTD && !r.entityDeclarations().isEmpty())
            return std::nullopt;
        if (token == QXmlStreamReader::StartElement) {
            if (!rooted) {
                if (r.namespaceUri() != kMathMl || r.name() != QLatin1String("math"))
                    return std::nullopt;
                rooted = true;
            }
            // The source text of the formula editor, not a rendering of it.
            if (r.name() == QLatin1String("annotation") || r.name() == QLatin1String("annotation-xml")) {
                r.skipCurrentElement();
                continue;
            }
            if (open.size() >= kMaxDepth) {
                ++flattened;
                continue;
            }
            Node n;
            n.name = r.name().toString();
            n.takesPieces = piecewise(n.name);
            open.push_back(std::move(n));
            attributes.push_back(r.attributes());
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            // Text stands only in token elements; the layout between elements is not text.
            Node &n = open.back();
            const std::string text = xmlEscape(r.text().toString().trimmed().toStdString());
            if (!text.empty() && !n.takesPieces)
                n.text += n.name == QLatin1String("mo") ? operatorText(text) : text;
        } else if (token == QXmlStreamReader::EndElement) {
            if (flattened > 0) {
                --flattened;
                continue;
            }
            if (open.empty())
                break;
            Node n = std::move(open.back());
            open.pop_back();
            std::string markup = n.takesPieces ? joined(n, attributes.back()) : std::move(n.text);
            attributes.pop_back();
            if (n.name == QLatin1String("msqrt"))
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
    if (!rooted)
        return std::nullopt;
    return singleSpaced(result);
}

} // namespace morvela
