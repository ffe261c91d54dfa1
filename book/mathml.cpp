// A formula's MathML for an EPUB 3 book, rebuilt from its tokens: what the formula editor
// writes is a document from outside, so only presentation elements and attributes whose
// values the MathML schema takes are written again, in the default namespace, and every
// text escaped anew. Nothing is copied through as bytes.
#include "book/formula.h"

#include "base/format.h"
#include "odf/tokenreader.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace morvela {

namespace {

constexpr std::string_view kMathMl = "http://www.w3.org/1998/Math/MathML";
// As in the linear text: past this depth elements are not written, so a hostile nesting
// costs no more than a flat formula.
constexpr size_t kMaxDepth = 64;

// What an element may hold, which decides how it is written.
enum class Kind {
    Row, // any number of expressions
    Token, // text only
    Empty, // nothing: written as an empty element
    Fixed, // exactly `arity` expressions
    Table, // mtr only
    TableRow, // mtd only
    Multiscripts, // a base, then pairs of scripts, mprescripts once between them
    Fenced, // written as an mrow between its brackets, since MathML Core has no mfenced
    Semantics, // not written: its first child stands for it, its annotations are dropped
};

// What an attribute's value may be; a value the check refuses is dropped with its name.
enum class Shape {
    Word, // one of the words
    Words, // a space-separated list of them
    Length, // a length, or one of the words
    Lengths, // a space-separated list of lengths
    Integer,
    Number,
    Text, // any text
};

const char *const kBooleans[] = {"true", "false", nullptr};
const char *const kForms[] = {"prefix", "infix", "postfix", nullptr};
const char *const kDirections[] = {"ltr", "rtl", nullptr};
const char *const kVariants[] = {"normal",
                                 "bold",
                                 "italic",
                                 "bold-italic",
                                 "double-struck",
                                 "bold-fraktur",
                                 "script",
                                 "bold-script",
                                 "fraktur",
                                 "sans-serif",
                                 "bold-sans-serif",
                                 "sans-serif-italic",
                                 "sans-serif-bold-italic",
                                 "monospace",
                                 "initial",
                                 "tailed",
                                 "looped",
                                 "stretched",
                                 nullptr};
const char *const kVertical[] = {"top", "bottom", "center", "baseline", "axis", nullptr};
const char *const kHorizontal[] = {"left", "center", "right", nullptr};
const char *const kLines[] = {"none", "solid", "dashed", nullptr};
const char *const kNotations[] = {"longdiv",
                                  "actuarial",
                                  "phasorangle",
                                  "radical",
                                  "box",
                                  "roundedbox",
                                  "circle",
                                  "left",
                                  "right",
                                  "top",
                                  "bottom",
                                  "updiagonalstrike",
                                  "downdiagonalstrike",
                                  "verticalstrike",
                                  "horizontalstrike",
                                  "northeastarrow",
                                  "madruwb",
                                  "updiagonalarrow",
                                  "text",
                                  nullptr};
const char *const kSizes[] = {"small", "normal", "big", nullptr};
const char *const kThicknesses[] = {"thin", "medium", "thick", nullptr};
const char *const kInfinity[] = {"infinity", nullptr};

struct AttributeRule {
    const char *name;
    Shape shape;
    const char *const *words = nullptr;
};

const AttributeRule kAttributes[] = {
    {"accent", Shape::Word, kBooleans},
    {"accentunder", Shape::Word, kBooleans},
    {"align", Shape::Word, kVertical},
    {"bevelled", Shape::Word, kBooleans},
    {"columnalign", Shape::Words, kHorizontal},
    {"columnlines", Shape::Words, kLines},
    {"columnspacing", Shape::Lengths},
    {"columnspan", Shape::Integer},
    {"denomalign", Shape::Word, kHorizontal},
    {"depth", Shape::Length},
    {"dir", Shape::Word, kDirections},
    {"displaystyle", Shape::Word, kBooleans},
    {"equalcolumns", Shape::Word, kBooleans},
    {"equalrows", Shape::Word, kBooleans},
    {"fence", Shape::Word, kBooleans},
    {"form", Shape::Word, kForms},
    {"frame", Shape::Word, kLines},
    {"height", Shape::Length},
    {"largeop", Shape::Word, kBooleans},
    {"linethickness", Shape::Length, kThicknesses},
    {"lquote", Shape::Text},
    {"lspace", Shape::Length},
    {"mathsize", Shape::Length, kSizes},
    {"mathvariant", Shape::Word, kVariants},
    {"maxsize", Shape::Length, kInfinity},
    {"minsize", Shape::Length},
    {"movablelimits", Shape::Word, kBooleans},
    {"notation", Shape::Words, kNotations},
    {"numalign", Shape::Word, kHorizontal},
    {"rowalign", Shape::Words, kVertical},
    {"rowlines", Shape::Words, kLines},
    {"rowspacing", Shape::Lengths},
    {"rowspan", Shape::Integer},
    {"rquote", Shape::Text},
    {"rspace", Shape::Length},
    {"scriptlevel", Shape::Integer},
    {"scriptminsize", Shape::Length},
    {"scriptsizemultiplier", Shape::Number},
    {"separator", Shape::Word, kBooleans},
    {"stretchy", Shape::Word, kBooleans},
    {"symmetric", Shape::Word, kBooleans},
    {"voffset", Shape::Length},
    {"width", Shape::Length},
};

struct ElementRule {
    const char *name;
    Kind kind;
    int arity; // Fixed only
    const char *attributes; // the attributes kept, each followed by a space
};

#define TOKEN_ATTRIBUTES "mathvariant mathsize dir "
constexpr ElementRule kElements[] = {
    {"math", Kind::Row, 0, ""},
    {"mrow", Kind::Row, 0, "dir "},
    {"mi", Kind::Token, 0, TOKEN_ATTRIBUTES},
    {"mn", Kind::Token, 0, TOKEN_ATTRIBUTES},
    {"mo", Kind::Token, 0,
     TOKEN_ATTRIBUTES "form fence separator lspace rspace stretchy symmetric maxsize minsize largeop movablelimits "
                      "accent "},
    {"mtext", Kind::Token, 0, TOKEN_ATTRIBUTES},
    {"ms", Kind::Token, 0, TOKEN_ATTRIBUTES "lquote rquote "},
    {"mspace", Kind::Empty, 0, "width height depth "},
    {"msup", Kind::Fixed, 2, ""},
    {"msub", Kind::Fixed, 2, ""},
    {"msubsup", Kind::Fixed, 3, ""},
    {"munder", Kind::Fixed, 2, "accentunder "},
    {"mover", Kind::Fixed, 2, "accent "},
    {"munderover", Kind::Fixed, 3, "accent accentunder "},
    {"mfrac", Kind::Fixed, 2, "linethickness numalign denomalign bevelled "},
    {"msqrt", Kind::Row, 0, ""},
    {"mroot", Kind::Fixed, 2, ""},
    {"mfenced", Kind::Fenced, 0, ""},
    {"mtable", Kind::Table, 0,
     "align rowalign columnalign columnspacing rowspacing columnlines rowlines frame equalrows equalcolumns "
     "displaystyle "},
    {"mtr", Kind::TableRow, 0, "rowalign columnalign "},
    {"mtd", Kind::Row, 0, "rowspan columnspan rowalign columnalign "},
    {"mstyle", Kind::Row, 0, "displaystyle scriptlevel scriptminsize scriptsizemultiplier mathvariant mathsize dir "},
    {"mpadded", Kind::Row, 0, "width height depth lspace voffset "},
    {"mphantom", Kind::Row, 0, ""},
    {"menclose", Kind::Row, 0, "notation "},
    {"merror", Kind::Row, 0, ""},
    {"mmultiscripts", Kind::Multiscripts, 0, ""},
    {"mprescripts", Kind::Empty, 0, ""},
    {"none", Kind::Empty, 0, ""},
    {"semantics", Kind::Semantics, 0, ""},
};
#undef TOKEN_ATTRIBUTES

const ElementRule *elementRule(std::string_view name)
{
    for (const ElementRule &e : kElements) {
        if (name == e.name)
            return &e;
    }
    return nullptr;
}

const AttributeRule *attributeRule(const ElementRule &element, std::string_view name)
{
    // The element's list is space-separated names, each followed by a space.
    const std::string_view list(element.attributes);
    for (size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
        if ((at == 0 || list[at - 1] == ' ') && at + name.size() < list.size() && list[at + name.size()] == ' ') {
            for (const AttributeRule &a : kAttributes) {
                if (name == a.name)
                    return &a;
            }
        }
    }
    return nullptr;
}

bool oneOf(std::string_view value, const char *const *words)
{
    for (; *words; ++words) {
        if (value == *words)
            return true;
    }
    return false;
}

// Each word of a space-separated list passes the check (and there is one at least).
template <typename Check>
bool eachWord(std::string_view value, Check check)
{
    bool any = false;
    size_t i = 0;
    while (i < value.size()) {
        if (isXmlSpace(value[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < value.size() && !isXmlSpace(value[end]))
            ++end;
        if (!check(value.substr(i, end - i)))
            return false;
        any = true;
        i = end;
    }
    return any;
}

// A number as MathML writes it: a sign, digits with at most one point.
size_t numberLength(std::string_view s, bool sign)
{
    size_t i = 0;
    if (sign && i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            break;
    }
    return digits > 0 ? i : 0;
}

// A length: a number with an optional unit, or one of the named spaces.
bool isLength(std::string_view v)
{
    static const char *const units[] = {"", "em", "ex", "px", "in", "cm", "mm", "pt", "pc", "%", nullptr};
    static const char *const spaces[] = {
        "veryverythinmathspace", "verythinmathspace",  "thinmathspace",          "mediummathspace",
        "thickmathspace",        "verythickmathspace", "veryverythickmathspace", nullptr};
    if (startsWith(v, "negative"))
        return oneOf(v.substr(8), spaces);
    if (oneOf(v, spaces))
        return true;
    const size_t n = numberLength(v, true);
    return n > 0 && oneOf(v.substr(n), units);
}

bool accepted(const AttributeRule &a, std::string_view raw)
{
    const std::string_view v = trimmedView(raw);
    const auto word = [&a](std::string_view w) { return a.words && oneOf(w, a.words); };
    switch (a.shape) {
    case Shape::Word:
        return word(v);
    case Shape::Words:
        return eachWord(v, word);
    case Shape::Length:
        return word(v) || isLength(v);
    case Shape::Lengths:
        return eachWord(v, isLength);
    case Shape::Integer:
        return !v.empty() && numberLength(v, true) == v.size() && v.find('.') == std::string_view::npos;
    case Shape::Number:
        return !v.empty() && numberLength(v, false) == v.size();
    case Shape::Text:
        return true;
    }
    return false;
}

// The prefix of a qualified name ("math" of "math:mi"), empty for none.
std::string_view prefixOf(std::string_view qualifiedName)
{
    const size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
}

// An element written (or, for semantics, read through) and what it has held so far.
struct Open {
    const ElementRule *rule = nullptr;
    int children = 0;
    int scripts = 0; // a multiscripts' scripts since its base or its mprescripts
    bool prescripts = false;
    std::vector<std::string> separators; // an mfenced's, one character each
    std::string close; // an mfenced's closing bracket, escaped
    bool silent = false; // the root, whose tag the caller writes
};

class MathWriter {
public:
    explicit MathWriter(std::string &out) : out(out) { }

    // The innermost element that is written (a semantics is read through).
    Open *parent()
    {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (it->rule->kind != Kind::Semantics)
                return &*it;
        }
        return nullptr;
    }

    // Whether an element of this rule may stand as the next child of the element it is in;
    // counts it as that child, writing what goes before it (an mfenced's separator, a
    // multiscripts' missing script).
    bool admit(const ElementRule &child)
    {
        Open *p = parent();
        if (!p)
            return false;
        const std::string_view name = child.name;
        const bool cell = name == "mtd", row = name == "mtr", script = name == "mprescripts" || name == "none";
        switch (p->rule->kind) {
        case Kind::Token:
        case Kind::Empty:
        case Kind::Semantics:
            return false;
        case Kind::Table:
            if (!row)
                return false;
            break;
        case Kind::TableRow:
            if (!cell)
                return false;
            break;
        case Kind::Fixed:
            if (cell || row || script || p->children >= p->rule->arity)
                return false;
            break;
        case Kind::Multiscripts:
            if (cell || row)
                return false;
            if (name == "mprescripts") {
                if (p->prescripts)
                    return false;
                if (p->children == 0)
                    out += "<mrow/>";
                if (p->scripts % 2)
                    out += "<none/>";
                p->prescripts = true;
                p->scripts = 0;
                p->children += 1;
                return true;
            }
            if (name == "none" && p->children == 0)
                return false;
            if (p->children > 0)
                ++p->scripts;
            break;
        case Kind::Fenced:
            if (cell || row || script)
                return false;
            if (p->children > 0 && !p->separators.empty()) {
                const size_t i = std::min(static_cast<size_t>(p->children - 1), p->separators.size() - 1);
                out += "<mo separator=\"true\">" + p->separators[i] + "</mo>";
            }
            break;
        case Kind::Row:
            if (cell || row || script)
                return false;
            break;
        }
        ++p->children;
        return true;
    }

    // The root element holds expressions; its own tag is not written here.
    void startRoot()
    {
        static const ElementRule root {"math", Kind::Row, 0, ""};
        Open e;
        e.rule = &root;
        e.silent = true;
        open.push_back(std::move(e));
    }

    void start(const ElementRule &rule, const TokenReader &r)
    {
        const std::string_view prefix = prefixOf(r.qualifiedName());
        Open e;
        e.rule = &rule;
        if (rule.kind == Kind::Semantics) {
            open.push_back(std::move(e));
            return;
        }
        if (rule.kind == Kind::Fenced) {
            const std::string_view openBracket = valueOf(r, prefix, "open").value_or("(");
            e.close = xmlEscape(valueOf(r, prefix, "close").value_or(")"));
            e.separators = characters(valueOf(r, prefix, "separators").value_or(","));
            out += "<mrow>";
            if (!openBracket.empty())
                out += "<mo fence=\"true\" form=\"prefix\">" + xmlEscape(openBracket) + "</mo>";
            open.push_back(std::move(e));
            return;
        }
        out += '<';
        out += rule.name;
        for (size_t i = 0; i < r.attributeCount(); ++i) {
            const std::string_view qualified = r.attributeName(i);
            // An attribute in no namespace, or in the element's own (the editor's older
            // files prefix both); xmlns, xlink:href, xml:lang and the like are not MathML's.
            if (prefixOf(qualified) != std::string_view() && prefixOf(qualified) != prefix)
                continue;
            const AttributeRule *a = attributeRule(rule, localName(qualified));
            if (!a || !accepted(*a, r.attributeValue(i)))
                continue;
            out += formatted(" %s=\"", a->name);
            appendXmlEscaped(out, a->shape == Shape::Text ? r.attributeValue(i) : trimmedView(r.attributeValue(i)));
            out += '"';
        }
        if (rule.kind == Kind::Empty) {
            out += "/>";
            return;
        }
        out += '>';
        open.push_back(std::move(e));
    }

    void end()
    {
        Open e = std::move(open.back());
        open.pop_back();
        if (e.silent)
            return;
        switch (e.rule->kind) {
        case Kind::Semantics:
            return;
        case Kind::Fenced:
            if (!e.close.empty())
                out += "<mo fence=\"true\" form=\"postfix\">" + e.close + "</mo>";
            out += "</mrow>";
            return;
        case Kind::Fixed:
            // A script or fraction short of its pieces still has its place for each.
            for (int i = e.children; i < e.rule->arity; ++i)
                out += "<mrow/>";
            break;
        case Kind::Multiscripts:
            if (e.children == 0)
                out += "<mrow/>";
            if (e.scripts % 2)
                out += "<none/>";
            break;
        default:
            break;
        }
        out += "</";
        out += e.rule->name;
        out += '>';
    }

    // Character data: kept only in token elements (between elements it is layout).
    void text(std::string_view t, bool flattened)
    {
        Open *p = parent();
        if (!p)
            return;
        if (p->rule->kind == Kind::Token) {
            appendXmlEscaped(out, t);
        } else if (flattened && !trimmedView(t).empty()) {
            // Text below the depth bound (the reader may have dropped the tags of its token
            // already) is kept as text of its own.
            static const ElementRule mtext {"mtext", Kind::Token, 0, ""};
            if (admit(mtext)) {
                out += "<mtext>";
                appendXmlEscaped(out, trimmedView(t));
                out += "</mtext>";
            }
        }
    }

    size_t depth() const { return open.size(); }

private:
    // The attribute's value, unprefixed or in the element's own prefix.
    static std::optional<std::string_view> valueOf(const TokenReader &r, std::string_view prefix, const char *name)
    {
        if (const auto v = r.attribute(name))
            return v;
        if (prefix.empty())
            return std::nullopt;
        return r.attribute(std::string(prefix) + ':' + name);
    }

    // The UTF-8 characters of a separators list, white space left out.
    static std::vector<std::string> characters(std::string_view s)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < s.size();) {
            size_t n = 1;
            while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
                ++n;
            if (!isXmlSpace(s[i]))
                out.push_back(xmlEscape(s.substr(i, n)));
            i += n;
        }
        return out;
    }

    std::string &out;
    std::vector<Open> open;
};

// The linear text's markup as the text of an attribute: a script as ^ or _, in brackets
// unless it is one symbol. The text in it is escaped already.
std::string linearAltText(const std::string &markup)
{
    std::string out;
    for (size_t i = 0; i < markup.size();) {
        const bool sup = markup.compare(i, 5, "<sup>") == 0, sub = markup.compare(i, 5, "<sub>") == 0;
        if (sup || sub) {
            const char *close = sup ? "</sup>" : "</sub>";
            const size_t next = markup.find('<', i + 5);
            const std::string_view inside(markup.data() + i + 5,
                                          (next == std::string::npos ? markup.size() : next) - i - 5);
            out += sup ? '^' : '_';
            if (next != std::string::npos && markup.compare(next, 6, close) == 0
                && inside.find(' ') == std::string_view::npos) {
                out += inside;
                i = next + 6;
            } else {
                out += '(';
                i += 5;
            }
            continue;
        }
        if (markup.compare(i, 6, "</sup>") == 0 || markup.compare(i, 6, "</sub>") == 0) {
            out += ')';
            i += 6;
            continue;
        }
        out += markup[i++];
    }
    return out;
}

bool isStarMath(const TokenReader &r)
{
    for (size_t i = 0; i < r.attributeCount(); ++i) {
        if (localName(r.attributeName(i)) == "encoding" && !startsWith(r.attributeName(i), "xmlns")
            && startsWith(r.attributeValue(i), "StarMath"))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> formulaMathMl(const std::string &mathml, bool block, std::string *altText)
{
    // The reader that reads content.xml: no entity is ever expanded, nesting is bounded.
    TokenReader r(mathml, false);
    std::string body;
    MathWriter writer(body);
    std::optional<std::string> annotation;
    // Elements below the depth bound, read through (their text is kept).
    size_t flattened = 0;
    bool rooted = false, ended = false;
    while (!r.atEnd() && !ended) {
        const XmlToken token = r.readNext();
        if (token == XmlToken::StartElement) {
            const std::string_view name = localName(r.qualifiedName());
            if (!rooted) {
                if (name != "math" || mathml.find(kMathMl) == std::string::npos)
                    return std::nullopt;
                rooted = true;
                writer.startRoot();
                continue;
            }
            if (name == "annotation" || name == "annotation-xml") {
                // The editor's own source is the formula's text alternative.
                const bool source = name == "annotation" && !annotation && isStarMath(r);
                std::string text = r.readElementTextWithChildren();
                if (source)
                    annotation = oneLine(text);
                continue;
            }
            const ElementRule *rule = elementRule(name);
            if (flattened > 0 || writer.depth() >= kMaxDepth) {
                ++flattened;
                continue;
            }
            if (!rule || rule->name == std::string_view("math") || !writer.admit(*rule)) {
                // Content markup, scripts, foreign elements, a child past a script's pieces.
                r.skipCurrentElement();
                continue;
            }
            writer.start(*rule, r);
            if (rule->kind == Kind::Empty)
                r.skipCurrentElement();
        } else if (token == XmlToken::Characters) {
            writer.text(r.text(), flattened > 0);
        } else if (token == XmlToken::EndElement) {
            if (flattened > 0) {
                --flattened;
                continue;
            }
            if (writer.depth() == 0)
                break;
            writer.end();
            ended = writer.depth() == 0;
        }
    }
    // A formula that declares entities is refused whole, as the other members are.
    if (!rooted || r.declaresEntities())
        return std::nullopt;
    // What the reader's error cut off still closes.
    while (writer.depth() > 0)
        writer.end();
    std::string alt;
    if (annotation) {
        alt = xmlEscape(*annotation);
    } else if (const auto linear = formulaMarkup(mathml)) {
        alt = linearAltText(*linear);
    }
    if (altText)
        *altText = alt;
    return formatted("<math xmlns=\"%s\" alttext=\"%s\" display=\"%s\">", std::string(kMathMl).c_str(), alt.c_str(),
                     block ? "block" : "inline")
        + body + "</math>";
}

} // namespace morvela
