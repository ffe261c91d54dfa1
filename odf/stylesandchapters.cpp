#include "odf/stylesandchapters.h"

#include "odf/tokenreader.h"

#include "base/format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvela {

namespace {

// The walk turns fontSize into a point size as fontSize * 12 + 6; this bound keeps
// that sum inside int for any document. Real sizes are a few hundred percent.
constexpr int kMaxFontSize = (INT_MAX - 6) / 12;
constexpr int kMaxOutlineLevel = 10;

// A leading decimal integer the way the C "%d" conversion reads one (leading white
// space, an optional sign, digits; the rest is ignored), saturated instead of
// overflowing. Nothing when no digit can be read.
std::optional<int> leadingInt(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
        return std::nullopt;
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > limit) {
            value = limit;
            // The remaining digits cannot bring it back into range.
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// Face names are matched in any letter case; only ASCII letters fold, which is all
// "italic" and "bold" need.
bool containsAsciiNoCase(std::string_view s, std::string_view word)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (word.size() > s.size())
        return false;
    for (size_t i = 0; i + word.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && lower(s[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

int clampedFontSize(int value) { return std::clamp(value, -kMaxFontSize, kMaxFontSize); }

// Comments, their anchors and the deleted text of tracked changes are the author's
// own and never part of the book: they count neither as the start of the body nor
// as headings, and their text never joins a heading's text.
bool isPrivateElement(std::string_view name)
{
    return name == "office:annotation" || name == "office:annotation-end" || name == "text:tracked-changes";
}

class StylesAndChaptersReader {
public:
    StylesAndChaptersReader(DocumentStyles &document, CompleteHeadings &headings, TokenReader &tokens,
                            StyleMember member, ContentPassObserver *observer)
        : c(document), headings(headings), in(tokens), contentPass(member == StyleMember::Content), observer(observer)
    {
    }

    void run()
    {
        inStyle = false;
        while (!in.atEnd()) {
            const XmlToken token = in.readNext();
            if (token == XmlToken::StartElement) {
                if (observer && !bodySeen && in.qualifiedName() == "office:body") {
                    bodySeen = true;
                    observer->bodyStarts(c);
                }
                startElement();
            } else if (token == XmlToken::EndElement) {
                const auto name = in.qualifiedName();
                if (name == "style:style" || name == "text:list-style") {
                    inStyle = false;
                    listStyleName.reset();
                } else if (name == "style:page-layout") {
                    pageLayoutName.reset();
                } else if (contentPass && isHeadingFrame(name) && headingFrames > 0)
                    --headingFrames;
            }
        }
    }

private:
    DocumentStyles &c;
    CompleteHeadings &headings;
    TokenReader &in;
    // Inside a style or list style, whose properties go to its record.
    bool inStyle = false;
    const bool contentPass;
    ContentPassObserver *observer;
    bool bodySeen = false;
    // Open tables and text boxes: a heading inside one is no entry of the heading list,
    // as the walk writes it in place without opening a chapter.
    int headingFrames = 0;
    // The list style and the page layout whose levels or properties are being read.
    std::optional<std::string> listStyleName;
    std::optional<std::string> pageLayoutName;
    bool masterPageSeen = false;

    static bool isHeadingFrame(std::string_view name) { return name == "table:table" || name == "draw:text-box"; }
    // The kind of link target the element is, and the attribute that names it.
    static std::optional<std::pair<TargetKind, std::string_view>> targetElement(std::string_view name)
    {
        if (name == "text:bookmark-start" || name == "text:bookmark")
            return std::make_pair(TargetKind::Bookmark, std::string_view("text:name"));
        if (name == "text:reference-mark-start" || name == "text:reference-mark")
            return std::make_pair(TargetKind::ReferenceMark, std::string_view("text:name"));
        if (name == "text:sequence")
            return std::make_pair(TargetKind::Sequence, std::string_view("text:ref-name"));
        return std::nullopt;
    }

    // The chapter of the newest heading entry; output before the first lands in chapter 0.
    int chapterHere() const { return headings.empty() ? 0 : headings.entries().back().chapter; }

    void addBookmark(std::string name, int place)
    {
        if (headings.bookmarkPlaces.emplace(name, place).second && observer)
            observer->bookmarkAdded(name, place);
    }

    // The key of the link target the current start tag is, if it is a named one.
    std::optional<std::string> targetName()
    {
        const auto target = targetElement(in.qualifiedName());
        if (!target)
            return std::nullopt;
        const std::optional<std::string> name = attr(target->second);
        if (!name)
            return std::nullopt;
        return targetKey(target->first, *name);
    }

    // The rest of a note, consuming it up to its end tag: its bookmarks are in the notes file.
    // Iterative, so a deeply nested note cannot exhaust the stack.
    void noteBookmarks()
    {
        int depth = 0;
        while (!in.atEnd()) {
            const XmlToken token = in.readNext();
            if (token == XmlToken::StartElement) {
                if (skippedInBody(in.qualifiedName())) {
                    in.skipCurrentElement();
                    continue;
                }
                if (std::optional<std::string> key = targetName())
                    addBookmark(std::move(*key), kBookmarkInNotes);
                ++depth;
            } else if (token == XmlToken::EndElement) {
                if (depth == 0)
                    return;
                --depth;
            }
        }
    }

    // What the walk never writes, so no bookmark of it is a place to link to.
    static bool skippedInBody(std::string_view name)
    {
        return isPrivateElement(name) || name == "text:table-of-content" || name == "table:covered-table-cell";
    }

    // The value of an attribute of the current start tag; an empty value counts as absent.
    std::optional<std::string> attr(std::string_view qualifiedName) const
    {
        const std::optional<std::string_view> v = in.attribute(qualifiedName);
        if (!v || v->empty())
            return std::nullopt;
        return std::string(*v);
    }

    int newest() const { return c.styles.size() - 1; }

    void set(StyleProperty slot, int32_t value) { setStyleProperty(c.styles, newest(), slot, value); }

    void setLength(StyleProperty slot, const std::optional<std::string> &value)
    {
        if (value)
            set(slot, lengthToHundredths(value->c_str()));
    }

    // A keyword the table does not know leaves the slot unset.
    void setKeyword(StyleProperty slot, const std::optional<std::string> &value,
                    std::initializer_list<std::pair<const char *, int32_t>> keywords)
    {
        if (!value)
            return;
        for (const auto &[keyword, number] : keywords) {
            if (*value == keyword) {
                set(slot, number);
                return;
            }
        }
    }

    void setColour(StyleProperty slot, const std::optional<std::string> &value)
    {
        if (!value)
            return;
        if (std::optional<int32_t> colour = parseColour(value->c_str()))
            set(slot, *colour);
    }

    void startElement()
    {
        const auto name = in.qualifiedName();
        // The walk writes nothing of what a spanning cell covers.
        if (contentPass && name == "table:covered-table-cell") {
            in.skipCurrentElement();
            return;
        }
        // A hidden section is no part of the book: none of its headings or bookmarks count.
        if (contentPass && name == "text:section" && attr("text:display") == std::optional<std::string>("none")) {
            in.skipCurrentElement();
            return;
        }
        if (contentPass && headings.empty() && name == "text:p") {
            addHeading(std::nullopt, 0);
            return;
        }
        // The walk converts a note's body into the notes file without advancing through the
        // heading list, so a heading inside a note must not get an entry either: it would
        // shift every later heading against its chapter.
        if (contentPass && name == "text:note") {
            noteBookmarks();
            return;
        }
        if (contentPass && isHeadingFrame(name))
            ++headingFrames;
        if (contentPass && name == "text:h" && headingFrames == 0) {
            headingStart();
            return;
        }
        if (contentPass && targetElement(name)) {
            if (std::optional<std::string> key = targetName())
                addBookmark(std::move(*key), chapterHere());
            return;
        }
        if (name == "style:style") {
            inStyle = true;
            if (std::optional<std::string> styleName = attr("style:name")) {
                for (char &ch : *styleName) {
                    if (ch == '.')
                        ch = '_';
                }
                c.styles.append(*styleName);
            }
            if (std::optional<std::string> parent = attr("style:parent-style-name")) {
                if (!c.styles.empty())
                    c.styles[newest()].parentName = std::move(parent);
            }
            // A paragraph or table that starts a page style starts a new page.
            if (std::optional<std::string> master = attr("style:master-page-name");
                master && !master->empty() && attr("style:name"))
                strictDeclaration("page-break-before", "always");
            return;
        }
        if (name == "text:list-style") {
            inStyle = true;
            if (std::optional<std::string> styleName = attr("style:name")) {
                c.styles.append("list_" + *styleName);
                // A later definition of the name (content.xml's own) is the one the body uses.
                c.styles.listStyles[*styleName].fill(ListLevel());
                listStyleName = std::move(styleName);
            }
            return;
        }
        if (name == "style:page-layout") {
            pageLayoutName = attr("style:name");
            return;
        }
        if (name == "style:page-layout-properties") {
            if (pageLayoutName) {
                pageLayoutProperties();
            }
            return;
        }
        if (name == "style:master-page") {
            if (!masterPageSeen)
                c.styles.firstMasterLayout = attr("style:page-layout-name");
            masterPageSeen = true;
            return;
        }
        if (name == "text:table-of-content" || isPrivateElement(name)) {
            in.skipCurrentElement();
            return;
        }
        if (name == "style:font-face") {
            fontFace();
            return;
        }
        if (name == "text:outline-level-style") {
            outlineLevel();
            return;
        }
        // A property element ahead of any record (a nameless first style) has nowhere to go.
        if (!inStyle || c.styles.empty())
            return;
        static const struct {
            std::string_view name;
            void (StylesAndChaptersReader::*read)();
        } propertyElements[] = {
            {"style:text-properties", &StylesAndChaptersReader::textProperties},
            {"style:table-cell-properties", &StylesAndChaptersReader::cellProperties},
            {"style:paragraph-properties", &StylesAndChaptersReader::paragraphProperties},
            {"style:graphic-properties", &StylesAndChaptersReader::graphicProperties},
            {"text:list-level-style-number", &StylesAndChaptersReader::listLevelNumber},
            {"text:list-level-style-bullet", &StylesAndChaptersReader::listLevelMark},
            {"text:list-level-style-image", &StylesAndChaptersReader::listLevelMark},
            {"style:drop-cap", &StylesAndChaptersReader::dropCap},
            {"style:background-image", &StylesAndChaptersReader::backgroundPicture},
            {"style:table-column-properties", &StylesAndChaptersReader::columnProperties},
            {"style:section-properties", &StylesAndChaptersReader::sectionProperties},
            {"style:table-properties", &StylesAndChaptersReader::tableProperties},
        };
        for (const auto &element : propertyElements) {
            if (name == element.name) {
                (this->*element.read)();
                return;
            }
        }
    }

    void addHeading(std::optional<std::string> text, int level)
    {
        headings.add(std::move(text), level);
        if (observer)
            observer->headingAdded(headings.entries().back().text, level);
    }

    void headingStart()
    {
        const std::optional<std::string> value = attr("text:outline-level");
        const int level = headingOutlineLevel(value ? *value : std::string());
        std::vector<std::string> bookmarks;
        std::string raw = headingText(bookmarks);
        std::string spaced = headings.keepsWordBreaks ? oneLine(raw) : std::string();
        // A heading of spaces alone stays the blank heading it always was.
        if (!spaced.empty())
            raw = std::move(spaced);
        else
            raw.erase(std::remove_if(raw.begin(), raw.end(), [](char ch) { return ch == '\n' || ch == '\t'; }),
                      raw.end());
        std::string text = xmlEscape(raw);
        if (text.empty())
            addHeading(std::nullopt, level);
        else
            addHeading(std::move(text), level);
        // A heading's bookmarks are in the chapter the heading is in.
        for (std::string &name : bookmarks)
            addBookmark(std::move(name), chapterHere());
    }

    // The text of the heading and all its descendants, consuming it up to its end tag.
    // Iterative, so a deeply nested heading cannot exhaust the stack.
    std::string headingText(std::vector<std::string> &bookmarks)
    {
        std::string result;
        int depth = 0;
        while (!in.atEnd()) {
            switch (in.readNext()) {
            case XmlToken::Characters:
                result.append(in.text());
                break;
            case XmlToken::StartElement:
                // A footnote in a heading belongs in the notes, not in the chapter's title.
                if (isPrivateElement(in.qualifiedName())) {
                    in.skipCurrentElement();
                } else if (in.qualifiedName() == "text:note") {
                    noteBookmarks();
                } else if (in.qualifiedName() == "text:tab" || in.qualifiedName() == "text:line-break"
                           || in.qualifiedName() == "text:s") {
                    // Words either side stay apart in the stored title and its picture.
                    result += ' ';
                    in.skipCurrentElement();
                } else {
                    if (std::optional<std::string> key = targetName())
                        bookmarks.push_back(std::move(*key));
                    ++depth;
                }
                break;
            case XmlToken::EndElement:
                if (depth == 0)
                    return result;
                --depth;
                break;
            default:
                break;
            }
        }
        return result;
    }

    void textProperties()
    {
        setKeyword(italic, attr("fo:font-style"), {{"italic", 1}, {"normal", 0}});
        setKeyword(bold, attr("fo:font-weight"), {{"bold", 1}, {"normal", 0}});
        if (std::optional<std::string> v = attr("style:text-underline-style"))
            set(underline, *v == "solid" ? 1 : 0);
        if (std::optional<std::string> v = attr("style:text-line-through-style"))
            set(lineThrough, *v == "solid" ? 1 : 0);
        if (std::optional<std::string> v = attr("style:text-position")) {
            if (startsWith(*v, "super "))
                set(superscript, 1);
            else if (startsWith(*v, "sub "))
                set(subscript, 1);
        }
        if (std::optional<std::string> v = attr("fo:font-size"))
            set(fontSize, fontSizeValue(*v));
        setColour(color, attr("fo:color"));
        if (attr("text:display") == std::optional<std::string>("none"))
            set(hidden, 1);
        if (std::optional<std::string> v = attr("style:font-name"))
            fontName(*v);
        if (std::optional<std::string> v = attr("fo:language"))
            c.styles[newest()].language = languageTag(*v, attr("fo:country").value_or(std::string()));
        strictTextProperties();
    }

    // A language tag from the two attributes: the language in lower case, the country (two
    // letters or three digits) in upper case. Empty for "no language" and for a value that
    // is no language, which must not reach the markup.
    static std::string languageTag(const std::string &language, const std::string &country)
    {
        auto letters = [](const std::string &v) {
            return std::all_of(v.begin(), v.end(), [](char ch) { return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'; });
        };
        auto digits = [](const std::string &v) {
            return std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        };
        if (language.size() < 2 || language.size() > 8 || !letters(language))
            return std::string();
        std::string tag;
        for (char ch : language)
            tag += static_cast<char>(ch | 0x20);
        if (tag == "zxx" || tag == "none")
            return std::string();
        if ((country.size() == 2 && letters(country)) || (country.size() == 3 && digits(country))) {
            tag += '-';
            for (char ch : country)
                tag += ch >= 'a' ? static_cast<char>(ch - 0x20) : ch;
        }
        return tag;
    }

    // A value copied into the style sheet: only what a length, a colour or a keyword is
    // made of, so a document cannot end the declaration and add its own.
    static bool cssValue(const std::string &v)
    {
        if (v.empty() || v.size() > 64)
            return false;
        return std::all_of(v.begin(), v.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '#'
                || ch == '.' || ch == '%' || ch == '-' || ch == '+' || ch == ' ';
        });
    }

    void strictDeclaration(const char *property, const std::string &value)
    {
        if (cssValue(value))
            c.styles[newest()].extendedCss += formatted(" %s: %s;\n", property, value.c_str());
    }

    void strictColour(const char *property, const std::optional<std::string> &value)
    {
        if (!value)
            return;
        if (std::optional<int32_t> colour = parseColour(value->c_str()))
            strictDeclaration(property, formatted("#%.6x", static_cast<unsigned int>(*colour)));
    }

    // Character formatting that only strict books carry: highlight, small capitals, case,
    // letter spacing, raised and lowered text, underlines other than a single line.
    void strictTextProperties()
    {
        strictColour("background-color", attr("fo:background-color"));
        if (std::optional<std::string> v = attr("fo:font-variant"); v && (*v == "small-caps" || *v == "normal"))
            strictDeclaration("font-variant", *v);
        if (std::optional<std::string> v = attr("fo:text-transform"))
            strictDeclaration("text-transform", *v);
        if (std::optional<std::string> v = attr("fo:letter-spacing"))
            strictDeclaration("letter-spacing", *v);
        if (std::optional<std::string> v = attr("style:text-position")) {
            // "33% 58%": raised by a third, at 58% of the size; "super" and "sub" are the
            // slots' already.
            const size_t space = v->find(' ');
            const std::string raise = v->substr(0, space);
            if (endsWith(raise, "%")) {
                strictDeclaration("vertical-align", raise);
                if (space != std::string::npos)
                    strictDeclaration("font-size", v->substr(space + 1));
            }
        }
        const std::optional<std::string> style = attr("style:text-underline-style");
        const bool doubled = attr("style:text-underline-type") == std::optional<std::string>("double");
        if ((style && *style != "none" && *style != "solid")
            || (doubled && style != std::optional<std::string>("none"))) {
            static const std::pair<const char *, const char *> kLines[] = {
                {"dotted", "dotted"},   {"dash", "dashed"},         {"long-dash", "dashed"},
                {"dot-dash", "dashed"}, {"dot-dot-dash", "dashed"}, {"wave", "wavy"}};
            const char *line = doubled ? "double" : "solid";
            for (const auto &[odf, css] : kLines) {
                if (style && *style == odf)
                    line = css;
            }
            strictDeclaration("text-decoration", "underline");
            strictDeclaration("text-decoration-style", line);
        }
    }

    // A font declaration's generic family, which strict books name after the font.
    void fontFace()
    {
        const std::optional<std::string> name = attr("style:name");
        if (!name)
            return;
        std::string generic;
        const std::string family = attr("style:font-family-generic").value_or(std::string());
        if (attr("style:font-pitch") == std::optional<std::string>("fixed") || family == "modern")
            generic = "monospace";
        else if (family == "roman")
            generic = "serif";
        else if (family == "swiss")
            generic = "sans-serif";
        else if (family == "script")
            generic = "cursive";
        else if (family == "decorative")
            generic = "fantasy";
        if (!generic.empty())
            c.styles.fontGenerics[*name] = std::move(generic);
    }

    // A level of the outline numbering (the numbers of headings).
    void outlineLevel()
    {
        const std::optional<int> n = leadingInt(attr("text:level").value_or(std::string()));
        if (!n || *n < 1 || *n > kListLevels)
            return;
        ListLevel &level = c.styles.outline[static_cast<size_t>(*n - 1)];
        level = ListLevel {};
        level.format = attr("style:num-format").value_or(std::string());
        level.numbered = !level.format.empty();
        level.prefix = attr("style:num-prefix").value_or(std::string());
        level.suffix = attr("style:num-suffix").value_or(std::string());
        if (std::optional<std::string> v = attr("text:start-value"))
            level.start = std::max(leadingInt(*v).value_or(1), 0);
        if (std::optional<std::string> v = attr("text:display-levels"))
            level.displayLevels = std::clamp(leadingInt(*v).value_or(1), 1, kListLevels);
    }

    void columnProperties()
    {
        double share = 0;
        if (std::optional<std::string> v = attr("style:rel-column-width"))
            share = leadingInt(*v).value_or(0);
        else if (std::optional<std::string> v = attr("style:column-width"))
            share = lengthToInches(v->c_str()) * 1000;
        if (share > 0 && share < 1e9)
            c.styles.columnWidths[c.styles[newest()].name] = share;
    }

    void sectionProperties() { strictColour("background-color", attr("fo:background-color")); }

    void tableProperties()
    {
        if (attr("fo:break-before") == std::optional<std::string>("page"))
            strictDeclaration("page-break-before", "always");
    }

    static int fontSizeValue(const std::string &v)
    {
        if (endsWith(v, "%"))
            return clampedFontSize(leadingInt(v).value_or(100));
        if (endsWith(v, "pt")) {
            float points = 0.0f;
            // An unreadable number takes the default size, like any other unknown form.
            if (!readFloat(v.c_str(), points))
                return 100;
            return clampedFontSize(pointsToPercent(v.c_str()));
        }
        return 100;
    }

    void fontName(const std::string &v)
    {
        if (!startsWith(v, "Arial") && !startsWith(v, "Times New Roman")) {
            std::string name = v;
            // LibreOffice numbers a second face of the same family "Name1".
            if (!name.empty() && name.back() >= '1' && name.back() <= '9')
                name.pop_back();
            c.styles[newest()].fontName = std::move(name);
        }
        if (containsAsciiNoCase(v, "italic"))
            set(italic, 1);
        if (containsAsciiNoCase(v, "bold"))
            set(bold, 1);
    }

    void borders()
    {
        // Strict books draw each border as the document does ("1.5pt double #c9211e").
        for (const char *side :
             {"fo:border", "fo:border-top", "fo:border-bottom", "fo:border-left", "fo:border-right"}) {
            if (std::optional<std::string> v = attr(side))
                strictDeclaration(side + 3, *v);
        }
        auto drawn = [](const std::optional<std::string> &v) { return v && *v != "none"; };
        if (drawn(attr("fo:border"))) {
            set(borderBottom, 1);
            set(borderTop, 1);
            set(borderLeft, 1);
            set(borderRight, 1);
        }
        if (drawn(attr("fo:border-bottom")))
            set(borderBottom, 1);
        if (drawn(attr("fo:border-top")))
            set(borderTop, 1);
        if (drawn(attr("fo:border-left")))
            set(borderLeft, 1);
        if (drawn(attr("fo:border-right")))
            set(borderRight, 1);
    }

    void cellProperties()
    {
        borders();
        setColour(backgroundColor, attr("fo:background-color"));
    }

    void margins()
    {
        setLength(marginBottom, attr("fo:margin-bottom"));
        setLength(marginTop, attr("fo:margin-top"));
        setLength(marginLeft, attr("fo:margin-left"));
        setLength(marginRight, attr("fo:margin-right"));
    }

    void paragraphProperties()
    {
        setLength(textIndent, attr("fo:text-indent"));
        if (std::optional<std::string> v = attr("fo:text-align"))
            set(textAlign,
                *v == "center"      ? TextAlign::Center
                    : *v == "start" ? TextAlign::Start
                    : *v == "end"   ? TextAlign::End
                                    : TextAlign::Justify);
        margins();
        borders();
        if (attr("fo:break-before") == std::optional<std::string>("page"))
            set(pageBreakBefore, 1);
        setColour(backgroundColor, attr("fo:background-color"));
    }

    void graphicProperties()
    {
        setKeyword(horizontalPos, attr("style:horizontal-pos"),
                   {{"center", HorizontalPos::Center},
                    {"left", HorizontalPos::Left},
                    {"from-left", HorizontalPos::Left},
                    {"right", HorizontalPos::Right},
                    {"from-right", HorizontalPos::Right}});
        setKeyword(verticalPos, attr("style:vertical-pos"),
                   {{"top", VerticalPos::Top}, {"middle", VerticalPos::Middle}, {"bottom", VerticalPos::Bottom}});
        if (std::optional<std::string> v = attr("style:wrap"))
            set(wrap, *v == "none" ? 0 : 1);
        margins();
        if (std::optional<std::string> v = attr("style:number-wrapped-paragraphs"))
            set(wrappedParagraphs, leadingInt(*v).value_or(0));
        // A text box's background.
        strictColour("background-color", attr("fo:background-color"));
    }

    void listLevelNumber()
    {
        if (attr("text:level") == std::optional<std::string>("1"))
            set(numbered, 1);
        if (ListLevel *level = listLevel()) {
            level->numbered = true;
            level->format = attr("style:num-format").value_or(std::string());
            level->prefix = attr("style:num-prefix").value_or(std::string());
            level->suffix = attr("style:num-suffix").value_or(std::string());
            if (std::optional<std::string> v = attr("text:start-value"))
                level->start = std::max(leadingInt(*v).value_or(1), 0);
            if (std::optional<std::string> v = attr("text:display-levels"))
                level->displayLevels = std::clamp(leadingInt(*v).value_or(1), 1, kListLevels);
        }
    }

    // A bullet or picture level: its items carry no number.
    void listLevelMark()
    {
        if (ListLevel *level = listLevel())
            *level = ListLevel {};
    }

    // The level of the list style being read that the current level element defines.
    ListLevel *listLevel()
    {
        if (!listStyleName)
            return nullptr;
        const std::optional<int> n = leadingInt(attr("text:level").value_or(std::string()));
        if (!n || *n < 1 || *n > kListLevels)
            return nullptr;
        return &c.styles.listStyles[*listStyleName][static_cast<size_t>(*n - 1)];
    }

    void pageLayoutProperties()
    {
        const auto inches = [&](std::string_view qualifiedName) {
            const std::optional<std::string> v = attr(qualifiedName);
            return v ? lengthToInches(v->c_str()) : 0.0;
        };
        const double width = inches("fo:page-width") - inches("fo:margin-left") - inches("fo:margin-right");
        if (width > 0)
            c.styles.pageTextWidths[*pageLayoutName] = width;
    }

    void backgroundPicture()
    {
        if (std::optional<std::string> href = attr("xlink:href")) {
            c.pictureHrefs.push_back(std::move(*href));
            set(backgroundImage, c.pictureCount() - 1);
        }
    }

    void dropCap()
    {
        // A count that is not a number (the length "word") leaves its slot unset.
        if (std::optional<std::string> v = attr("style:lines")) {
            if (std::optional<int> n = leadingInt(*v))
                set(dropCapLines, *n);
        }
        if (std::optional<std::string> v = attr("style:length")) {
            if (std::optional<int> n = leadingInt(*v))
                set(dropCapLength, *n);
        }
        if (std::optional<std::string> v = attr("style:style-name"))
            c.styles[newest()].dropCapStyleName = std::move(v);
    }
};

} // namespace

int headingOutlineLevel(std::string_view value)
{
    return std::clamp(leadingInt(value).value_or(1), 1, kMaxOutlineLevel);
}

void readStylesAndChapters(DocumentStyles &document, CompleteHeadings &headings, const std::string &text,
                           StyleMember member, ContentPassObserver *observer)
{
    TokenReader tokens(text, false);
    readStylesAndChapters(document, headings, tokens, member, observer);
}

void readStylesAndChapters(DocumentStyles &document, CompleteHeadings &headings, TokenReader &tokens,
                           StyleMember member, ContentPassObserver *observer)
{
    StylesAndChaptersReader(document, headings, tokens, member, observer).run();
}

} // namespace morvela
