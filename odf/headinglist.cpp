/*
 * Passes headings and bookmarks from a producer to a reader through one mutex and one condition
 * variable. The producer appends entries and bookmarks and then calls finish; each step changes
 * the list under the lock and wakes the waiters. Questions that may come too early go through
 * waitUntil, which sleeps until the answer is settled. Without finish, a question about an absent
 * entry or key would wait forever.
 */
#include "odf/headinglist.h"

#include "walk/context.h"

namespace morvela {

void HeadingList::fill(HeadingList &list, const ConversionContext &context)
{
    // Every level is an entry (the chapters count them), with its text where there is one.
    const auto &texts = context.headingTexts;
    // There may be fewer texts than levels; entries past the last text get none.
    for (size_t j = 0; j < context.headingLevels.size(); ++j)
        list.add(j < texts.size() ? texts[j] : std::nullopt, context.headingLevels[j]);
    for (const auto &[name, place] : context.bookmarkPlaces)
        list.addBookmark(name, place);
    list.finish();
}

void HeadingList::addBookmark(const std::string &name, int place)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        bookmarks.emplace(name, place);
    }
    grown.notify_all();
}

void HeadingList::add(std::optional<std::string> text, int level)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        Entry e;
        // The entry is not appended yet, so entries.size() is its index. The count starts at -1:
        // if entries 0 and 2 open chapters, entries 0, 1 and 2 get chapters 0, 0 and 1, and
        // entries before the first opening keep -1.
        e.opensChapter = entryOpensChapter(entries.size(), level);
        if (e.opensChapter)
            ++lastChapter;
        e.chapter = lastChapter;
        // emplace leaves an existing key alone, so a repeated text keeps its first index. The copy
        // must come before the text is moved below.
        if (text)
            firstByText.emplace(*text, entries.size());
        e.text = std::move(text);
        entries.push_back(std::move(e));
    }
    grown.notify_all();
}

void HeadingList::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        complete = true;
    }
    grown.notify_all();
}

template <class Ready>
void HeadingList::waitUntil(std::unique_lock<std::mutex> &lock, Ready ready)
{
    if (ready())
        return;
    if (onWait) {
        // The callback runs unlocked, so the producer can go on adding meanwhile.
        lock.unlock();
        onWait(true);
        lock.lock();
    }
    // The condition is tested before sleeping, so an entry added while the lock was free is not
    // missed.
    grown.wait(lock, ready);
    if (onWait) {
        lock.unlock();
        onWait(false);
        lock.lock();
    }
}

bool HeadingList::has(size_t entry)
{
    std::unique_lock<std::mutex> lock(mutex);
    waitUntil(lock, [&] { return complete || entry < entries.size(); });
    return entry < entries.size();
}

bool HeadingList::opensChapter(size_t entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    return entries[entry].opensChapter;
}

int HeadingList::chapterOf(size_t entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    return entries[entry].chapter;
}

std::string HeadingList::text(size_t entry)
{
    if (!has(entry))
        return {};
    // has() has released the lock, but entries are only ever appended, so the index still holds.
    std::lock_guard<std::mutex> lock(mutex);
    const std::optional<std::string> &t = entries[entry].text;
    return t ? *t : std::string();
}

template <class Value>
std::optional<Value> HeadingList::waitForKey(const std::unordered_map<std::string, Value> &map,
                                             const std::string &key)
{
    std::unique_lock<std::mutex> lock(mutex);
    std::optional<Value> found;
    // The value is copied out under the lock. A key that is found settles the answer at once; its
    // absence is settled only by complete.
    waitUntil(lock, [&] {
        const auto it = map.find(key);
        if (it != map.end())
            found = it->second;
        return found || complete;
    });
    return found;
}

std::optional<size_t> HeadingList::firstWithText(const std::string &text)
{
    return waitForKey(firstByText, text);
}

std::optional<int> HeadingList::bookmarkPlace(const std::string &name)
{
    return waitForKey(bookmarks, name);
}

} // namespace morvela
