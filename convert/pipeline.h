#pragma once
// content.xml into chapters: the style parser's content pass and the body walk, one after
// the other or at once.
//
// At once (the book has compression workers), four threads share the member:
//  - the inflating thread writes content.xml's bytes into a GrowingText, which holds only
//    the few blocks the reading thread has yet to pass: the inflating thread waits while
//    it is that far ahead (or, before the reading starts, that far in), and whoever reads
//    waits for the next bytes, and for nothing else;
//  - the reading thread (TokenReader) runs the XML reader over those bytes and hands
//    batches of tokens to two queues: the walk's (the leader's) and the pass's (the
//    follower's). It waits while either queue is full, except the walk's queue while the
//    walk waits for the pass;
//  - the pass (BackgroundContentPass) fills the style table, the pictures, the heading
//    list and the places of the bookmarks; it waits only for tokens;
//  - the walk, on the calling thread, waits for the pass where an answer could still
//    change: at the body's start (the style table as it stands there) and in the
//    heading list (a heading's chapter, a link's target, a bookmark's file). Each such
//    wait is a FollowerWait: while it lasts the reading goes on for the pass without
//    waiting for the walk, so the pass is never kept waiting for a walk that waits for it.
// Re-reading: should the walk's queue grow past a bound while it waits (a link to a heading
// near the end, or to none), the walk gives up its place and later reads the member again
// from the start on its own, inflated anew from the archive, skipping the batches it
// already had. A batch ends at a fixed
// number of tokens or bytes, and the same bytes give the same tokens, so the skipped batches
// end exactly where the queue stopped.
// Leaving early: the walk stops reading when its output budget is spent or it throws; the
// reading then goes on for the pass alone (the walk waits for the pass for good), or, on a
// throw, is abandoned so that nothing waits for the rest of the member.
// A late style change: the walk starts from the styles and pictures as they stood at the
// body. Should the pass find them changed later (never in a document an office suite
// writes), the threaded result is thrown away and the caller converts again one pass
// after the other (walkSerially, over the member inflated anew), into an emptied archive.
#include <functional>
#include <string>

namespace morvela {

struct BookOptions;
class GrowingText;
class CompleteHeadings;
class OutputForm;
struct WalkState;

// The content pass over the whole member, then the walk with the whole heading list in hand.
void walkSerially(WalkState &state, const BookOptions &request, const OutputForm &form, CompleteHeadings &headings,
                  const std::string &content);

// The same on threads of their own while content arrives. onBatch is called on the walk's
// thread between batches of tokens. False when the result must be thrown away (see above);
// headings are filled either way.
bool walkConcurrently(WalkState &state, const BookOptions &request, const OutputForm &form, CompleteHeadings &headings,
                      GrowingText &content, std::function<void()> onBatch);

} // namespace morvela
