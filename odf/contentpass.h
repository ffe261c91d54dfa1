#pragma once
// The style parser's pass over content.xml on a thread of its own, reading the tokens of
// the walk's reader, so the body walk can start as soon as the styles ahead of the body
// are read instead of after the whole member. The walk starts from the style table and pictures as they stood at the body;
// should anything the parser reads later change them (never in a document an office
// suite writes), finish() says so and the caller converts again one pass after the other.
#include "walk/context.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvela {

class HeadingList;
class TokenReader;

class BackgroundContentPass {
public:
    // Starts the pass over the tokens of walkTokens (a follower of that reader) with the
    // styles and pictures of base (what styles.xml gave); heading entries go to headings
    // as they are found.
    BackgroundContentPass(const ConversionContext &base, TokenReader &walkTokens,
                          HeadingList &headings);
    ~BackgroundContentPass();
    BackgroundContentPass(const BackgroundContentPass &) = delete;
    BackgroundContentPass &operator=(const BackgroundContentPass &) = delete;

    // Waits until the body begins (or the pass ends) and gives the walk its start.
    void startingPoint(StyleTable &styles, std::vector<std::string> &pictures);
    // Waits for the end of the pass and moves the heading list into context. True when
    // the style table and pictures at the end are those startingPoint gave.
    bool finish(ConversionContext &context);

private:
    struct Observer;
    void run(TokenReader &walkTokens, HeadingList &headings);

    ConversionContext scan;
    StyleTable atBody;
    std::vector<std::string> picturesAtBody;
    std::mutex mutex;
    std::condition_variable reached;
    bool bodyRead = false;
    bool failed = false; // the pass ran out of memory (read after the join)
    std::thread thread;
};

} // namespace morvela
