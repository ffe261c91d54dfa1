#pragma once
// What the styles-and-chapters pass makes of a document: its style table and pictures,
// and the heading list of its body. The walk reads both; the book writers read them as they stand after it.
#include "odf/styletable.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvela {

// The two members that pass reads, in this order.
enum class StyleMember { Styles, Content };

struct DocumentStyles {
    StyleTable styles;
    // Archive member names of pictures in the order met; the position is the number.
    std::vector<std::string> pictureHrefs;

    int styleCount() const { return styles.size(); }
    int pictureCount() const { return static_cast<int>(pictureHrefs.size()); }
};

// The one chapter rule: the first heading entry opens a chapter, whatever its level, so
// text under a leading sub-heading is kept; after it every entry of level 0 or 1 does.
inline bool entryOpensChapter(size_t entry, int level) { return entry == 0 || level <= 1; }

// The place of a bookmark that is in the notes file rather than in a chapter.
constexpr int kBookmarkInNotes = -1;

// What a link or a cross-reference field can lead to; each kind names its own targets.
enum class TargetKind { Bookmark, ReferenceMark, Sequence };

// The key of a target in bookmarkPlaces: a bookmark's name as it is, a reference mark's or
// a sequence's behind a NUL and a letter (no XML name holds a NUL), so kinds never meet.
inline std::string targetKey(TargetKind kind, std::string_view name)
{
    if (kind == TargetKind::Bookmark)
        return std::string(name);
    std::string key(1, '\0');
    key += kind == TargetKind::ReferenceMark ? 'r' : 's';
    key += name;
    return key;
}

struct HeadingEntry {
    std::optional<std::string> text; // escaped UTF-8; none for the level-0 entry
    int level = 0;
    bool opensChapter = false;
    int chapter = 0; // the chapter the entry is written in
};

// Headings nested by level: each under the nearest shallower heading before it, so a jump
// of several levels goes one deeper. The navigation nests its points so, and the EPUB 3
// text writes its h levels so. Fed the headings in order.
class HeadingNesting {
public:
    // The depth of the next heading (0 at the top), which then counts.
    int add(int level)
    {
        const int depth = under(level);
        open_.resize(static_cast<size_t>(depth));
        open_.push_back(level);
        return depth;
    }
    // The depth a heading of this level would have here, without counting it.
    int under(int level) const
    {
        size_t n = open_.size();
        while (n > 0 && open_[n - 1] >= level)
            --n;
        return static_cast<int>(n);
    }

private:
    std::vector<int> open_; // levels of the headings the next one may nest under
};

// One entry per text:h of the body, plus a first level-0 entry when the body starts with
// a paragraph. Held by one thread; once the pass is over it is the whole list (the walk
// reads it as it grows through SharedHeadings).
class CompleteHeadings {
public:
    void add(std::optional<std::string> text, int level);
    int count() const { return static_cast<int>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    const HeadingEntry &operator[](size_t j) const { return entries_[j]; }
    const std::vector<HeadingEntry> &entries() const { return entries_; }
    // Bounds-checked reads for the writers: level 0, chapter 0, no text outside the list.
    int level(int j) const { return valid(j) ? entries_[static_cast<size_t>(j)].level : 0; }
    int chapter(int j) const { return valid(j) ? entries_[static_cast<size_t>(j)].chapter : 0; }
    bool opensChapter(int j) const { return valid(j) ? entries_[static_cast<size_t>(j)].opensChapter : j == 0; }
    // Null for the level-0 entry and for empty headings.
    const std::string *text(int j) const
    {
        if (!valid(j))
            return nullptr;
        const auto &t = entries_[static_cast<size_t>(j)].text;
        return t && !t->empty() ? &*t : nullptr;
    }
    int chapterCount() const { return entries_.empty() ? 0 : entries_.back().chapter + 1; }

    // Which file each bookmark, reference mark and sequence of the body is written to, by
    // targetKey: its chapter number, or kBookmarkInNotes. The first of a name counts.
    std::unordered_map<std::string, int> bookmarkPlaces;

    // Set before the list is read: a tab or line feed in a heading's text is a space
    // between its words, and its text is one line (white space runs one space, trimmed).
    // Otherwise tabs and line feeds are dropped, as the EPUB 2 books always had it.
    bool keepsWordBreaks = false;

private:
    bool valid(int j) const { return j >= 0 && static_cast<size_t>(j) < entries_.size(); }
    std::vector<HeadingEntry> entries_;
};

inline void CompleteHeadings::add(std::optional<std::string> text, int level)
{
    HeadingEntry e;
    e.opensChapter = entryOpensChapter(entries_.size(), level);
    e.chapter = entries_.empty() ? 0 : entries_.back().chapter + (e.opensChapter ? 1 : 0);
    e.text = std::move(text);
    e.level = level;
    entries_.push_back(std::move(e));
}

} // namespace morvela
