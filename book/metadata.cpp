#include "book/metadata.h"

#include "odf/flatdocument.h"
#include "odf/tokenreader.h"

#include "base/format.h"
#include "zip/zipio.h"

#include <QDate>
#include <QString>

#include <algorithm>
#include <unordered_set>

namespace morvela {

namespace {

// Far more than any editor writes (a few kilobytes, with thousands of keywords well under
// a megabyte).
constexpr size_t kMetaXmlLimit = 16u << 20;
constexpr int kMaxDepth = 256;
constexpr size_t kMaxKeywords = 1000;

std::string cleaned(const QString &text) { return dropXmlForbidden(text.trimmed().toUtf8().toStdString()); }

// Appends piece to text until it holds limit characters, not counting the white space
// trimming drops anyway; false once text was left out. A pair of surrogates is one
// character and never split.
bool appendBounded(QString &text, size_t &characters, QStringView piece, size_t limit)
{
    qsizetype from = 0;
    if (text.isEmpty()) {
        while (from < piece.size() && piece[from].isSpace())
            ++from;
    }
    for (qsizetype i = from; i < piece.size(); ++i) {
        if (piece[i].isLowSurrogate())
            continue;
        if (characters == limit) {
            text += piece.mid(from, i - from);
            while (i < piece.size() && piece[i].isSpace())
                ++i;
            if (i < piece.size())
                return false;
            // White space past the bound: cut only if more text follows.
            from = piece.size();
            break;
        }
        ++characters;
    }
    text += piece.mid(from);
    return true;
}

// ASCII only, whatever the locale says about the other bytes.
bool asciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// Unlike std::all_of, this is false for empty text, so the empty subtag in "en--US" fails every
// character test.
template <class Pred>
bool allOf(std::string_view s, Pred pred)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool isAlpha(std::string_view s) { return allOf(s, asciiAlpha); }
bool isDigits(std::string_view s) { return allOf(s, asciiDigit); }
bool isAlnum(std::string_view s)
{
    return allOf(s, [](char c) { return asciiAlpha(c) || asciiDigit(c); });
}

bool isRegion(std::string_view s) { return (s.size() == 2 && isAlpha(s)) || (s.size() == 3 && isDigits(s)); }

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The result has at least one part, even for an empty tag, so callers may read the first without a
// check; "en-" gives "en" and an empty part. The views point into the caller's tag.
std::vector<std::string_view> subtags(std::string_view tag)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dash = tag.find('-', start);
        parts.push_back(tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos)
            return parts;
        start = dash + 1;
    }
}

// "YYYY-MM-DD", alone or followed by the time ("T..."), as meta:creation-date holds it.
std::optional<BookDate> parseDate(const std::string &text)
{
    if (text.size() < 10 || (text.size() > 10 && text[10] != 'T') || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!asciiDigit(text[i]))
            return std::nullopt;
    }
    const BookDate d {std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    if (d.year < 1 || !QDate(d.year, d.month, d.day).isValid())
        return std::nullopt;
    return d;
}

} // namespace

DocumentMetadata parseMetaXml(std::string_view xml)
{
    DocumentMetadata m;
    auto refused = [](std::string why) {
        DocumentMetadata none;
        none.warnings.push_back("meta.xml " + why + "; the document's title, author and other details are not used");
        return none;
    };
    if (xml.size() > kMetaXmlLimit)
        return refused(formatted("is larger than %zu MiB", kMetaXmlLimit >> 20));

    std::string initialCreator, creator, subject, language, date;
    // The first of each counts; keywords may come many times. The bounds are far above
    // what anyone types, and keep a hostile document's fields from filling the book.
    struct Field {
        std::string_view name;
        std::string *value;
        size_t limit; // characters
        bool cut = false; // the value kept lost its end
    };
    Field fields[] = {
        {"dc:title", &m.title, 4096},
        {"meta:initial-creator", &initialCreator, 1024},
        {"dc:creator", &creator, 1024},
        {"dc:description", &m.description, 16384},
        {"dc:subject", &subject, 1024},
        {"meta:keyword", nullptr, 1024}, // see keywords
        // Cut, these are no language and no date: not used, as any other unusable value.
        {"dc:language", &language, 256},
        {"meta:creation-date", &date, 64},
    };
    Field &titleField = fields[0], &initialCreatorField = fields[1], &creatorField = fields[2],
          &descriptionField = fields[3], &subjectField = fields[4], &keywordField = fields[5];
    std::vector<std::string> keywords;
    std::unordered_set<std::string> seen; // the keywords kept, to drop repeats in linear time
    bool keywordsLeftOut = false;

    TokenReader r(xml, false);
    int depth = 0;
    bool inMeta = false;
    Field *open = nullptr; // the field whose text is being read
    QString text;
    size_t characters = 0;
    bool cut = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case XmlToken::StartElement:
            // A field holds no element in practice; deeper ones are a hostile document's.
            // Used or not: an editor writes none, an attack does.
            if (r.declaresEntities())
                return refused("declares XML entities");
            if (++depth > kMaxDepth)
                return refused(formatted("nests elements more than %d deep", kMaxDepth));
            if (depth == 1 && r.qualifiedName() != "office:document-meta")
                return {};
            if (depth == 2) {
                inMeta = r.qualifiedName() == "office:meta";
            } else if (depth == 3 && inMeta) {
                const std::string_view name = r.qualifiedName();
                const auto field =
                    std::find_if(std::begin(fields), std::end(fields), [&](const Field &f) { return name == f.name; });
                if (field != std::end(fields)) {
                    open = field;
                    text.clear();
                    characters = 0;
                    cut = false;
                }
            }
            break;
        case XmlToken::Characters:
            if (open && !cut) {
                const std::string_view piece = r.text();
                cut =
                    !appendBounded(text, characters,
                                   QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())), open->limit);
            }
            break;
        case XmlToken::EndElement:
            if (depth-- == 3 && open) {
                std::string value = cleaned(text);
                if (open != &keywordField) {
                    if (open->value->empty() && !value.empty()) {
                        *open->value = std::move(value);
                        open->cut = cut;
                    }
                } else if (!value.empty() && !seen.count(value)) {
                    // One more than the bound, for a keyword that repeats the subject.
                    if (keywords.size() <= kMaxKeywords) {
                        keywordField.cut = keywordField.cut || cut;
                        seen.insert(value);
                        keywords.push_back(std::move(value));
                    } else {
                        keywordsLeftOut = true;
                    }
                }
                open = nullptr;
            }
            break;
        default:
            break;
        }
    }
    if (r.declaresEntities())
        return refused("declares XML entities");
    if (r.hasError())
        return {};

    m.author = !initialCreator.empty() ? initialCreator : creator;
    if (!subject.empty())
        m.subjects.push_back(subject);
    for (std::string &k : keywords) {
        if (k != subject)
            m.subjects.push_back(std::move(k));
    }
    if (m.subjects.size() > kMaxKeywords + (subject.empty() ? 0 : 1)) {
        m.subjects.pop_back();
        keywordsLeftOut = true;
    }
    m.language = language;
    m.created = parseDate(date);

    auto warnCut = [&](const Field &f, const char *what) {
        if (f.cut)
            m.warnings.push_back(
                formatted("the document's %s is longer than %zu characters; the book keeps the first %zu", what,
                          f.limit, f.limit));
    };
    warnCut(titleField, "title");
    warnCut(!initialCreator.empty() ? initialCreatorField : creatorField, "author");
    warnCut(descriptionField, "description");
    warnCut(subjectField, "subject");
    warnCut(keywordField, "keyword");
    if (keywordsLeftOut)
        m.warnings.push_back(formatted("the document has more than %zu keywords; the book keeps the first %zu",
                                       kMaxKeywords, kMaxKeywords));
    return m;
}

std::string defaultStyleLanguage(std::string_view stylesXml)
{
    TokenReader r(stylesXml, false);
    bool inDefault = false;
    auto value = [&r](std::string_view name) { return std::string(r.attribute(name).value_or("")); };
    while (!r.atEnd()) {
        const XmlToken t = r.readNext();
        if (t == XmlToken::EndElement) {
            // Default styles stand in office:styles; nothing after it can hold one.
            if (r.qualifiedName() == "office:styles")
                return {};
            if (r.qualifiedName() == "style:default-style")
                inDefault = false;
            continue;
        }
        if (t != XmlToken::StartElement)
            continue;
        if (r.qualifiedName() == "style:default-style") {
            inDefault = value("style:family") == "paragraph";
        } else if (inDefault && r.qualifiedName() == "style:text-properties") {
            const std::string language = value("fo:language");
            const std::string country = value("fo:country");
            if (language.empty())
                return {};
            return isRegion(country) ? language + "-" + country : language;
        }
    }
    return {};
}

DocumentMetadata readDocumentMetadata(ZipSource &reader, std::string_view stylesXml)
{
    DocumentMetadata m;
    const Member meta = reader.read("meta.xml");
    if (meta.status == MemberStatus::Ok)
        m = parseMetaXml(meta.data);
    if (!primaryLanguage(m.language)) {
        m.language = defaultStyleLanguage(stylesXml);
        if (!primaryLanguage(m.language))
            m.language.clear();
    }
    return m;
}

DocumentMetadata readDocumentMetadata(const std::string &odtPath)
{
    ZipSource reader;
    if (!reader.open(odtPath)) {
        FlatDocument flat = readFlatDocument(odtPath);
        if (flat.status != FlatStatus::Flat)
            return {};
        reader.openMembers(std::move(flat.members));
    }
    return readDocumentMetadata(reader, {});
}

bool isLanguageTag(std::string_view tag)
{
    // The irregular grandfathered tags are well-formed by definition, whatever their shape.
    static const char *const irregular[] = {"en-gb-oed", "i-ami", "i-bnn",     "i-default", "i-enochian", "i-hak",
                                            "i-klingon", "i-lux", "i-mingo",   "i-navajo",  "i-pwn",      "i-tao",
                                            "i-tay",     "i-tsu", "sgn-be-fr", "sgn-be-nl", "sgn-ch-de"};
    const std::string lower = lowered(tag);
    for (const char *g : irregular) {
        if (lower == g)
            return true;
    }

    const std::vector<std::string_view> s = subtags(tag);
    size_t i = 0;
    // privateuse = "x" 1*("-" 1*8alphanum), alone or at the end of a tag.
    auto privateUse = [&] {
        if (i + 1 >= s.size())
            return false;
        for (++i; i < s.size(); ++i) {
            if (s[i].size() > 8 || !isAlnum(s[i]))
                return false;
        }
        return true;
    };
    auto isX = [&] { return s[i].size() == 1 && (s[i][0] == 'x' || s[i][0] == 'X'); };
    if (isX())
        return privateUse();

    // language = 2*3ALPHA ["-" extlang] / 4ALPHA / 5*8ALPHA; extlang = 3ALPHA *2("-" 3ALPHA)
    if (!isAlpha(s[0]) || s[0].size() < 2 || s[0].size() > 8)
        return false;
    ++i;
    if (s[0].size() <= 3) {
        for (int n = 0; n < 3 && i < s.size() && s[i].size() == 3 && isAlpha(s[i]); ++n)
            ++i;
    }
    if (i < s.size() && s[i].size() == 4 && isAlpha(s[i])) // script
        ++i;
    if (i < s.size() && isRegion(s[i]))
        ++i;
    // variant = 5*8alphanum / (DIGIT 3alphanum)
    while (i < s.size() && isAlnum(s[i])
           && ((s[i].size() >= 5 && s[i].size() <= 8) || (s[i].size() == 4 && asciiDigit(s[i][0]))))
        ++i;
    // extension = singleton 1*("-" 2*8alphanum)
    while (i < s.size() && s[i].size() == 1 && isAlnum(s[i]) && !isX()) {
        const size_t singleton = i++;
        while (i < s.size() && s[i].size() >= 2 && s[i].size() <= 8 && isAlnum(s[i]))
            ++i;
        if (i == singleton + 1)
            return false;
    }
    if (i < s.size() && isX())
        return privateUse();
    return i == s.size();
}

// Gives the lower-case first subtag, "en" for "EN-us", and nothing unless it is two or three ASCII
// letters.
std::optional<std::string> primaryLanguage(std::string_view tag)
{
    const std::string_view first = tag.substr(0, tag.find('-'));
    if ((first.size() != 2 && first.size() != 3) || !isAlpha(first))
        return std::nullopt;
    std::string primary = lowered(first);
    // LibreOffice's "[None]" and the undetermined language say nothing about the text.
    if (primary == "zxx" || primary == "und")
        return std::nullopt;
    return primary;
}

} // namespace morvela
