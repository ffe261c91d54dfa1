/*
 * Runs the styles-and-chapters pass on its own thread, so the walk can start before that pass has
 * ended. The pass works on scan; when the body begins, the observer copies the state into atBody,
 * which startingPoint waits for and returns. finish joins the thread, hands over the heading list
 * and tells whether styles or pictures changed after that copy.
 */
#include "odf/contentpass.h"

#include "odf/sharedheadings.h"
#include "odf/tokenreader.h"
#include "odf/stylesandchapters.h"

#include <new>

namespace morvela {

struct BackgroundContentPass::Observer : ContentPassObserver {
    BackgroundContentPass &pass;
    SharedHeadings &headings;
    Observer(BackgroundContentPass &p, SharedHeadings &h) : pass(p), headings(h) { }

    void bodyStarts(const DocumentStyles &document) override
    {
        {
            // A copy, because the pass goes on changing its own tables while the walk uses these.
            std::lock_guard<std::mutex> lock(pass.mutex);
            pass.atBody = document;
            pass.bodyRead = true;
        }
        pass.reached.notify_all();
    }
    void headingAdded(const std::optional<std::string> &text, int level) override { headings.add(text, level); }
    void bookmarkAdded(const std::string &name, int place) override { headings.addBookmark(name, place); }
};

BackgroundContentPass::BackgroundContentPass(const DocumentStyles &base, TokenReader &walkTokens,
                                             SharedHeadings &headings, bool keepsWordBreaks)
    : scan(base)
{
    scanHeadings.keepsWordBreaks = keepsWordBreaks;
    // Started only once scanHeadings is set up; walkTokens and headings are held by reference and
    // must outlive the thread.
    thread = std::thread([this, &walkTokens, &headings] { run(walkTokens, headings); });
}

BackgroundContentPass::~BackgroundContentPass()
{
    if (thread.joinable())
        thread.join();
}

void BackgroundContentPass::run(TokenReader &walkTokens, SharedHeadings &headings)
{
    Observer observer(*this, headings);
    try {
        TokenReader tokens(walkTokens);
        readStylesAndChapters(scan, scanHeadings, tokens, StyleMember::Content, &observer);
    } catch (const std::exception &) {
        // Out of memory: the walk still gets its start and the end of the heading list,
        // and the conversion fails when it ends.
        failed = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Without this, a pass that ends or fails before the body would leave startingPoint
        // waiting for ever.
        if (!bodyRead) {
            // No body: the walk starts from the whole pass, as it would one after the other.
            atBody = scan;
            bodyRead = true;
        }
    }
    reached.notify_all();
    headings.finish();
}

DocumentStyles BackgroundContentPass::startingPoint()
{
    std::unique_lock<std::mutex> lock(mutex);
    reached.wait(lock, [this] { return bodyRead; });
    return atBody;
}

bool BackgroundContentPass::finish(CompleteHeadings &headings)
{
    // Once joined, scan and atBody can be read without the lock.
    thread.join();
    if (failed)
        throw std::bad_alloc();
    headings = std::move(scanHeadings);
    return scan.pictureHrefs == atBody.pictureHrefs && scan.styles == atBody.styles;
}

} // namespace morvela
