#include "convert/pipeline.h"

#include "base/growingtext.h"
#include "book/outputform.h"
#include "odf/contentpass.h"
#include "odf/sharedheadings.h"
#include "odf/stylesandchapters.h"
#include "odf/tokenreader.h"
#include "walk/state.h"
#include "walk/walk.h"

#include <new>
#include <optional>

namespace morvela {

namespace {

// Stops the reading on every exit that does not say it finished (a throw from the walk or
// the pass), before the pass is joined.
class AbandonUnlessFinished {
public:
    explicit AbandonUnlessFinished(TokenReader &tokens) : tokens(tokens) { }
    ~AbandonUnlessFinished()
    {
        if (!finished)
            tokens.abandon();
    }
    AbandonUnlessFinished(const AbandonUnlessFinished &) = delete;
    AbandonUnlessFinished &operator=(const AbandonUnlessFinished &) = delete;
    void finish() { finished = true; }

private:
    TokenReader &tokens;
    bool finished = false;
};

} // namespace

void walkSerially(WalkState &state, const BookOptions &request, const OutputForm &form, CompleteHeadings &headings,
                  const std::string &content)
{
    // A small member is read once: the walk reads again the tokens the pass kept. A large
    // one is read twice rather than held as tokens beside its text.
    constexpr size_t kKeptTokensUpTo = 4u << 20;
    TokenReader::KeptTokens kept;
    {
        TokenReader reading(content, false);
        if (content.size() <= kKeptTokensUpTo)
            reading.keepTokens(&kept);
        headings.keepsWordBreaks = form.drawsTextWithItsSpaces();
        readStylesAndChapters(state.document, headings, reading, StyleMember::Content);
    }
    resolveStyleInheritance(state.document.styles);
    const uint64_t inputSize = content.size();
    state.sink.budget.inputSoFar = [inputSize] { return inputSize; };
    std::optional<TokenReader> again;
    if (content.size() <= kKeptTokensUpTo)
        again.emplace(std::move(kept));
    else
        again.emplace(content, false);
    SharedHeadings list;
    SharedHeadings::fill(list, headings);
    convertContent(state, request, form, *again, list);
}

bool walkConcurrently(WalkState &state, const BookOptions &request, const OutputForm &form, CompleteHeadings &headings,
                      GrowingText &content, std::function<void()> onBatch)
{
    SharedHeadings list;
    // One XML reading for the walk and for the style parser's pass, which follows it.
    TokenReader tokens(content, true, 1);
    BackgroundContentPass pass(state.document, tokens, list, form.drawsTextWithItsSpaces());
    AbandonUnlessFinished abandon(tokens);
    tokens.onBatch = std::move(onBatch);
    list.reading = &tokens;
    {
        const FollowerWait atBody(&tokens);
        state.document = pass.startingPoint();
    }
    resolveStyleInheritance(state.document.styles);
    state.sink.budget.inputSoFar = [&content] { return content.size(); };
    convertContent(state, request, form, tokens, list);
    // The walk reads no further, however it ended: the reading goes on for the pass alone.
    const FollowerWait walkDone(&tokens);
    const bool same = pass.finish(headings);
    abandon.finish();
    if (tokens.failed())
        throw std::bad_alloc();
    return same;
}

} // namespace morvela
