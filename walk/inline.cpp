// Inline markup of paragraphs and headings: spans, tabs, spaces, line breaks, links, bookmarks.
#include "walk/walk_internal.h"
#include "base/format.h"
#include "book/package.h"

#include <algorithm>

namespace morvela {

namespace {

// A hostile document can ask for billions of spaces; no real text needs more than this.
constexpr long kMaxSpaces = 10000;

// Cross-references and tables of contents that Word and LibreOffice generate carry
// these names; they are noise in a book.
bool reservedBookmark(std::string_view name)
{
    return startsWith(name, "_Ref") || startsWith(name, "__Ref") || startsWith(name, "_Toc")
        || startsWith(name, "OLE_");
}

// The repeat count: leading decimal digits, saturating; anything else counts 0.
long spaceCount(const std::string &value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    if (i < value.size() && value[i] == '+')
        ++i;
    long count = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        count = count * 10 + (value[i] - '0');
        if (count > kMaxSpaces)
            return kMaxSpaces;
    }
    return count;
}

// A link with no scheme names a file beside the document, which the book does not hold.
bool relativeLink(std::string_view target)
{
    auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
    if (target.empty() || !letter(target[0]))
        return true;
    for (char ch : target.substr(1)) {
        if (ch == ':')
            return false;
        if (!letter(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.')
            return true;
    }
    return true;
}

// The id prefix of each kind of target; each kind has its own, so ids of different kinds
// never meet.
const char *idPrefix(TargetKind kind)
{
    switch (kind) {
    case TargetKind::ReferenceMark:
        return "rf-";
    case TargetKind::Sequence:
        return "sq-";
    case TargetKind::Bookmark:
        break;
    }
    return "bm-";
}

// The anchor of a target by its id: once per id, and not an a inside a link.
void writeTargetAnchor(Walk &w, TargetKind kind, const std::string &name)
{
    const std::string id = targetId(kind, name);
    if (!w.anchoredTargets.insert(id).second)
        return;
    const char *element = w.anchorOpen ? "span" : "a";
    openElement(w, StartTag(element).attribute("id", id));
    closeElement(w, element);
}

// Opens a link: its start tag waits for what the link holds (see Walk::heldLink).
void openLink(Walk &w, StartTag tag)
{
    w.linkTag = tag;
    w.heldLink = std::move(tag);
    w.anchorOpen = true;
}

// The file a link written here names for a target written to place: none when it is this one.
std::string fileOfPlace(const Walk &w, int place)
{
    const int here = w.c.captureOn ? kBookmarkInNotes : std::max(w.c.chapterNumber, 0);
    if (place == here)
        return {};
    return place == kBookmarkInNotes ? std::string("notes.xhtml") : formatted("text%d.xhtml", place);
}

// A link to the target, when the body has it (else the text stays unlinked). It names the
// file that holds the target unless that is this one, and the target by its id, or by its
// name as written where bookmarks are names (only bookmarks are linked then).
bool openTargetLink(Walk &w, TargetKind kind, const std::string &name)
{
    const std::optional<int> place = w.headings.bookmarkPlace(targetKey(kind, name));
    if (!place)
        return false;
    const std::string fragment = w.form.bookmarksAsIds() ? targetId(kind, name) : name;
    openLink(w, StartTag("a").attribute("href", fileOfPlace(w, *place) + '#' + fragment));
    return true;
}

} // namespace

std::string targetId(TargetKind kind, std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string id = idPrefix(kind);
    for (char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.') {
            id += ch;
        } else {
            id += '_';
            id += kHex[byte >> 4];
            id += kHex[byte & 15];
        }
    }
    return id;
}

namespace {

// Two language tags name different languages: their languages differ, or both name a
// country and those differ ("en" and "en-US" are one language to a reader).
bool otherLanguage(std::string_view a, std::string_view b)
{
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 0x20) : ch; };
    const size_t ad = std::min(a.find('-'), a.size());
    const size_t bd = std::min(b.find('-'), b.size());
    auto same = [&](std::string_view x, std::string_view y) {
        return x.size() == y.size()
            && std::equal(x.begin(), x.end(), y.begin(), [&](char p, char q) { return lower(p) == lower(q); });
    };
    if (!same(a.substr(0, ad), b.substr(0, bd)))
        return true;
    return ad < a.size() && bd < b.size() && !same(a.substr(ad), b.substr(bd));
}

} // namespace

void addLanguage(const Walk &w, StartTag &tag, int styleIndex)
{
    if (!w.form.marksLanguageChanges() || styleIndex < 0 || styleIndex >= w.c.document.styleCount())
        return;
    const std::optional<std::string> &language = w.c.document.styles[styleIndex].language;
    if (!language || language->empty() || !otherLanguage(*language, bookLanguage(w.request)))
        return;
    tag.attribute("lang", *language).attribute("xml:lang", *language);
}

void spanStart(Walk &w)
{
    const std::string name = attribute(w, "text:style-name");
    // A style with no properties (or none at all) has no rule in the style sheet.
    StartTag tag = classed("span", ruledStyle(w, name) ? std::string_view(name) : std::string_view());
    if (w.form.marksLanguageChanges() && !name.empty())
        addLanguage(w, tag, findStyle(w.c.document.styles, name));
    openElement(w, std::move(tag));
}

void spanEnd(Walk &w) { closeElement(w, "span"); }

void tabElement(Walk &w)
{
    if (w.form.tabAsEmSpace())
        writeText(w, w.form.emSpace());
    else
        emptyElement(w, StartTag("span").attribute("style", "padding-left:2em;"), EmptyEnd::Tight);
}

void lineBreak(Walk &w) { emptyElement(w, StartTag("br")); }

void spaceRun(Walk &w)
{
    const std::string value = attribute(w, "text:c");
    long count = value.empty() ? 1 : spaceCount(value);
    if (capturesDropCapSpaces(w)) {
        // The picture draws the spaces among its letters; those past its length follow it.
        const long letters = std::min<long>(count, w.c.dropCapRemaining);
        const long rest = count - letters;
        dropCapCapture(w, std::string(static_cast<size_t>(letters), ' '));
        if (rest == 0)
            return;
        count = rest;
    }
    std::string run;
    const char *space = w.form.noBreakSpace();
    run.reserve(static_cast<size_t>(count) * std::char_traits<char>::length(space));
    for (long i = 0; i < count; ++i)
        run += space;
    writeText(w, run);
}

bool namesSomething(std::string_view escaped)
{
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped.compare(i, 6, "&nbsp;") == 0)
            i += 5;
        else if (escaped.compare(i, 6, "&#160;") == 0)
            i += 5;
        else if (escaped[i] != ' ' && escaped[i] != '\n' && escaped[i] != '\t')
            return true;
    }
    return false;
}

void linkStart(Walk &w)
{
    w.anchorOpen = false;
    w.linkLabel.clear();
    w.linkHasText = false;
    // An a may not hold an a: a bookmark's range ends where a link begins.
    if (w.bookmarkOpen) {
        closeElement(w, "a");
        w.bookmarkOpen = false;
    }
    const std::string target = attribute(w, "xlink:href");
    if (target.empty())
        return;
    if (target[0] == '#') {
        // Bookmarks written as names leave these out, so the link would lead nowhere.
        if (!w.form.bookmarksAsIds() && reservedBookmark(std::string_view(target).substr(1)))
            return;
        const size_t bar = target.rfind('|');
        if (bar != std::string::npos) {
            // "#" title "|" kind: a heading, found by its text (stored escaped).
            const std::string title = xmlEscape(std::string_view(target).substr(1, bar - 1));
            const std::optional<size_t> found = w.headings.firstWithText(title);
            if (!found)
                return;
            openLink(w, StartTag("a").attribute("href", formatted("text%d.xhtml", w.headings.chapterOf(*found))));
            return;
        }
        openTargetLink(w, TargetKind::Bookmark, target.substr(1));
        return;
    }
    // The book holds no file beside the document: the text stays, without the link.
    if (w.form.dropsRelativeLinks() && relativeLink(target))
        return;
    openLink(w, StartTag("a").attribute("href", target));
    if (w.form.namesLinksWithoutText()) {
        w.linkLabel = attribute(w, "office:title");
        if (w.linkLabel.empty())
            w.linkLabel = attribute(w, "xlink:title");
        if (w.linkLabel.find_first_not_of(" \t\n") == std::string::npos)
            w.linkLabel = target;
    }
}

void linkEnd(Walk &w)
{
    if (!w.anchorOpen)
        return;
    if (!w.linkHasText && !w.linkLabel.empty()) {
        // Nothing in the link says where it leads: its start tag, held or written, is named.
        if (!w.heldLink.empty())
            w.heldLink.attribute("aria-label", w.linkLabel);
        else
            addAttributeAt(w.c, w.linkMark, "a", "aria-label", w.linkLabel);
    }
    w.linkLabel.clear();
    closeElement(w, "a");
    w.anchorOpen = false;
}

namespace {

// A range bookmark's anchor stays open until its end; a point bookmark's closes at once.
void bookmarkAnchor(Walk &w, bool point)
{
    const std::string name = attribute(w, "text:name");
    if (name.empty())
        return;
    // Anchors by id keep every bookmark: cross-references and contents lead to them.
    if (w.form.bookmarksAsIds()) {
        writeTargetAnchor(w, TargetKind::Bookmark, name);
        return;
    }
    if (reservedBookmark(name))
        return;
    StartTag anchor("a");
    anchor.attribute("name", name);
    // An a may not hold an a. At a link's start the anchor goes before it; further in,
    // the link pauses around the anchor. Either way the anchor holds no text.
    if (w.anchorOpen) {
        StartTag link = std::move(w.heldLink);
        w.heldLink.clear();
        const bool paused = link.empty();
        if (paused)
            closeElement(w, "a");
        openElement(w, std::move(anchor));
        closeElement(w, "a");
        w.linkMark = outputMark(w.c);
        openElement(w, paused ? w.linkTag : std::move(link));
        return;
    }
    if (w.bookmarkOpen)
        closeElement(w, "a");
    openElement(w, std::move(anchor));
    if (point)
        closeElement(w, "a");
    w.bookmarkOpen = !point;
}

// A cross-reference field: its text may link to the target it names, unless it stands in a
// link already.
void referenceStart(Walk &w, TargetKind kind)
{
    bool opened = false;
    if (w.form.linksCrossReferences() && !w.anchorOpen) {
        const std::string name = attribute(w, "text:ref-name");
        opened = !name.empty() && openTargetLink(w, kind, name);
    }
    w.openReferences.push_back(opened);
}

} // namespace

void bookmarkStart(Walk &w) { bookmarkAnchor(w, false); }

void bookmarkPoint(Walk &w)
{
    // A bookmark without a range, as Writer saves one set at the cursor.
    bookmarkAnchor(w, true);
}

void bookmarkEnd(Walk &w)
{
    // An anchor by id is closed where it opens.
    if (w.form.bookmarksAsIds())
        return;
    if (attribute(w, "text:name").empty())
        return;
    if (w.bookmarkOpen)
        closeElement(w, "a");
    w.bookmarkOpen = false;
}

void referenceMark(Walk &w)
{
    const std::string name = attribute(w, "text:name");
    if (w.form.linksCrossReferences() && !name.empty())
        writeTargetAnchor(w, TargetKind::ReferenceMark, name);
}

void sequenceStart(Walk &w)
{
    const std::string name = attribute(w, "text:ref-name");
    if (w.form.linksCrossReferences() && !name.empty())
        writeTargetAnchor(w, TargetKind::Sequence, name);
}

void bookmarkRefStart(Walk &w) { referenceStart(w, TargetKind::Bookmark); }

void referenceRefStart(Walk &w) { referenceStart(w, TargetKind::ReferenceMark); }

void sequenceRefStart(Walk &w) { referenceStart(w, TargetKind::Sequence); }

void referenceEnd(Walk &w)
{
    if (w.openReferences.empty())
        return;
    const bool opened = w.openReferences.back();
    w.openReferences.pop_back();
    // A link end inside the field may have closed it already.
    if (opened && w.anchorOpen) {
        closeElement(w, "a");
        w.anchorOpen = false;
    }
}

} // namespace morvela
