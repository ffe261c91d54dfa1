#pragma once
// The heading list as the body walk reads it. The style parser's pass over content.xml
// may still be filling it on another thread while the walk runs; every question the walk
// asks waits until the answer can no longer change, so the walk sees what it would see
// with the whole list in hand.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvela {

struct ConversionContext;

class HeadingList {
public:
    // A list already complete: the heading entries of the context.
    static void fill(HeadingList &list, const ConversionContext &context);

    // Producer side.
    void add(std::optional<std::string> text, int level);
    // A bookmark and the place it is written to (a chapter number or kBookmarkInNotes).
    void addBookmark(const std::string &name, int place);
    void finish();

    // Walk side. Each waits until the entry is there or the list is complete.
    bool has(size_t entry);
    // Only for entries has() confirmed.
    bool opensChapter(size_t entry);
    int chapterOf(size_t entry);
    std::string text(size_t entry); // empty when the entry has no text
    // The first entry with exactly this (escaped) text; waits for the whole list when
    // no entry so far has it.
    std::optional<size_t> firstWithText(const std::string &text);
    // Where the bookmark of this name is; waits for the whole list when it is not known yet.
    std::optional<int> bookmarkPlace(const std::string &name);

    // Told (on the walk's thread) when the walk starts (true) and stops (false) waiting.
    std::function<void(bool)> onWait;

private:
    template <class Ready>
    void waitUntil(std::unique_lock<std::mutex> &lock, Ready ready);
    // The value of key in map, waiting until it is there or the list is complete.
    template <class Value>
    std::optional<Value> waitForKey(const std::unordered_map<std::string, Value> &map,
                                    const std::string &key);

    struct Entry {
        std::optional<std::string> text;
        bool opensChapter = false;
        int chapter = -1;
    };
    std::mutex mutex;
    std::condition_variable grown;
    std::deque<Entry> entries;
    std::unordered_map<std::string, size_t> firstByText;
    std::unordered_map<std::string, int> bookmarks;
    int lastChapter = -1;
    bool complete = false;
};

} // namespace morvela
