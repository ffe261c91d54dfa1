#pragma once
// The styles-and-chapters pass over content.xml on a thread of its own, reading the
// tokens of the walk's reader (the pipeline's rules: convert/pipeline.h).
#include "odf/document.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvela {

class SharedHeadings;
class TokenReader;

class BackgroundContentPass {
public:
    // Starts the pass over the tokens of walkTokens (a follower of that reader) with the
    // styles and pictures of base (what styles.xml gave); heading entries go to headings
    // as they are found.
    // keepsWordBreaks is that of the heading list it builds (CompleteHeadings).
    BackgroundContentPass(const DocumentStyles &base, TokenReader &walkTokens, SharedHeadings &headings,
                          bool keepsWordBreaks = false);
    ~BackgroundContentPass();
    BackgroundContentPass(const BackgroundContentPass &) = delete;
    BackgroundContentPass &operator=(const BackgroundContentPass &) = delete;

    // Waits until the body begins (or the pass ends) and gives the walk its start.
    DocumentStyles startingPoint();
    // Waits for the end of the pass and moves the heading list into headings. True when
    // the style table and pictures at the end are those startingPoint gave.
    bool finish(CompleteHeadings &headings);

private:
    struct Observer;
    void run(TokenReader &walkTokens, SharedHeadings &headings);

    DocumentStyles scan;
    CompleteHeadings scanHeadings;
    DocumentStyles atBody;
    std::mutex mutex;
    std::condition_variable reached;
    bool bodyRead = false;
    bool failed = false; // the pass ran out of memory (read after the join)
    std::thread thread;
};

} // namespace morvela
