#pragma once
// The heading list as the body walk reads it while the styles-and-chapters pass may still be
// filling it (the pipeline's rules: convert/pipeline.h). Every question waits until the
// answer can no longer change.
#include "odf/document.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvela {

class TokenReader;

class SharedHeadings {
public:
    // A list already complete.
    static void fill(SharedHeadings &list, const CompleteHeadings &headings);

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

    // The walk's reader, told while the walk waits here (none: nobody to tell).
    TokenReader *reading = nullptr;

private:
    template <class Ready>
    void waitUntil(std::unique_lock<std::mutex> &lock, Ready ready);
    // The value of key in map, waiting until it is there or the list is complete.
    template <class Value>
    std::optional<Value> waitForKey(const std::unordered_map<std::string, Value> &map, const std::string &key);

    std::mutex mutex;
    std::condition_variable grown;
    CompleteHeadings list;
    std::unordered_map<std::string, size_t> firstByText;
    bool complete = false;
};

} // namespace morvela
