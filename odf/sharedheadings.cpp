/*
 * Lets a reader question a CompleteHeadings list while a producer is still filling it. Additions
 * and finish change the list under one mutex and then wake the waiters, and finish settles every
 * question still open. Chapter numbering is left to the wrapped list, with an index of first texts
 * kept beside it. While a question waits, a FollowerWait on the reader is held.
 */
#include "odf/sharedheadings.h"

#include "odf/tokenreader.h"

namespace morvela {

void SharedHeadings::fill(SharedHeadings &list, const CompleteHeadings &headings)
{
    for (const HeadingEntry &e : headings.entries())
        list.add(e.text, e.level);
    for (const auto &[name, place] : headings.bookmarkPlaces)
        list.addBookmark(name, place);
    list.finish();
}

void SharedHeadings::addBookmark(const std::string &name, int place)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Of two bookmarks with the same name, the first place stays.
        list.bookmarkPlaces.emplace(name, place);
    }
    grown.notify_all();
}

void SharedHeadings::add(std::optional<std::string> text, int level)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The index is taken before the entry is added, so it is the entry's own; a repeated text
        // keeps the index of its first entry.
        if (text)
            firstByText.emplace(*text, list.entries().size());
        list.add(std::move(text), level);
    }
    grown.notify_all();
}

void SharedHeadings::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        complete = true;
    }
    grown.notify_all();
}

template <class Ready>
void SharedHeadings::waitUntil(std::unique_lock<std::mutex> &lock, Ready ready)
{
    if (ready())
        return;
    // The reader's lock is never taken while this one is held.
    lock.unlock();
    {
        // This object is both created and destroyed with the list's mutex free, which is why the
        // lock is dropped before the block and again at its end.
        const FollowerWait waiting(reading);
        lock.lock();
        // The condition is tested again before sleeping, since the producer may have added the
        // entry while the lock was free.
        grown.wait(lock, ready);
        lock.unlock();
    }
    lock.lock();
}

bool SharedHeadings::has(size_t entry)
{
    std::unique_lock<std::mutex> lock(mutex);
    waitUntil(lock, [&] { return complete || entry < list.entries().size(); });
    // False only when the list was finished without reaching this entry.
    return entry < list.entries().size();
}

bool SharedHeadings::opensChapter(size_t entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    return list[entry].opensChapter;
}

int SharedHeadings::chapterOf(size_t entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    return list[entry].chapter;
}

std::string SharedHeadings::text(size_t entry)
{
    if (!has(entry))
        return {};
    // The lock was free since has(), but the list only grows through add, so the entry is still
    // there.
    std::lock_guard<std::mutex> lock(mutex);
    const std::optional<std::string> &t = list[entry].text;
    return t ? *t : std::string();
}

template <class Value>
std::optional<Value> SharedHeadings::waitForKey(const std::unordered_map<std::string, Value> &map,
                                                const std::string &key)
{
    std::unique_lock<std::mutex> lock(mutex);
    std::optional<Value> found;
    // Run under the lock at each wake-up; an empty result means the list was finished without the
    // key.
    waitUntil(lock, [&] {
        const auto it = map.find(key);
        if (it != map.end())
            found = it->second;
        return found || complete;
    });
    return found;
}

std::optional<size_t> SharedHeadings::firstWithText(const std::string &text) { return waitForKey(firstByText, text); }

std::optional<int> SharedHeadings::bookmarkPlace(const std::string &name)
{
    return waitForKey(list.bookmarkPlaces, name);
}

} // namespace morvela
