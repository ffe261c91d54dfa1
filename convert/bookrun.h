#pragma once
// One press of Convert, for the window and the command line alike: with kindlegen named,
// a Kindle-flavoured EPUB handed to kindlegen, then always the plain EPUB at the book's path.
#include "convert/driver.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvela {
struct BookOptions;

// Given kindlegen's output piece by piece, as it writes it.
using OutputSink = std::function<void(std::string_view text)>;

struct KindlegenSettings {
    std::string program; // empty: no Kindle book
    int timeoutSeconds = 600; // kindlegen, and all it started, is stopped after this long
    OutputSink output; // unset: only the tail in KindlegenRun::output is kept
};

// What became of the kindlegen step.
struct KindlegenRun {
    bool asked = false; // a program was named and the Kindle-flavoured EPUB was written
    bool started = false;
    bool timedOut = false;
    bool crashed = false; // killed by a signal
    int exitCode = 0;
    // The end of its standard output and error, in the order written: at most
    // kOutputTail bytes, from the start of a line when earlier output was dropped.
    std::string output;
    bool outputCut = false; // earlier output was dropped
    static constexpr size_t kOutputTail = 64 * 1024;
    std::string startFailure; // when it could not be started: "PROGRAM: the system's reason"
    std::string kindleBook; // where the Kindle book was put; empty when none was made

    // kindlegen's status 1 means "built, with warnings": the book is there.
    bool ok() const { return !asked || (started && !timedOut && !crashed && !kindleBook.empty()); }
    // One line for the user: "kindlegen exited with status 3".
    std::string describe() const;
};

struct BookRun {
    bool kindleAsked = false;
    ConvertResult kindleResult; // the Kindle-flavoured conversion (when asked)
    KindlegenRun kindlegen;
    ConvertResult plain; // the plain book at the book's path, written in every case
    std::vector<std::string> booksWritten; // plain book first, then the Kindle book

    // Every step that was asked for succeeded.
    bool ok() const { return plain.ok() && (!kindleAsked || (kindleResult.ok() && kindlegen.ok())); }
    // The first failure, in one line; empty when ok().
    std::string failure() const;
};

using BookConverter =
    std::function<ConvertResult(const std::string &odtPath, const std::string &epubPath, BookOptions *options)>;
// The book for an input: its extension (what follows the last full stop of the file name,
// if any) replaced by ".epub", or ".epub" added; in outputFolder when that is not empty.
std::string bookPathFor(const std::string &input, const std::string &outputFolder = {});

// convertBook with these settings.
BookConverter converterWith(const EngineSettings &settings);

// Without a kindlegen program this is one conversion with the request as it is. With one,
// the Kindle-flavoured EPUB goes to a private folder beside the book, so the book's path only
// ever receives a complete plain book; kindlegen reads it there with no standard input and a
// time bound, in a process group of its own that is ended with it, and the one Kindle book
// it was asked for (NAME.mobi or NAME.azw3, a regular file) is moved beside the plain one.
// Private folders left by runs that were killed are removed first.
BookRun makeBooks(const std::string &odtPath, const std::string &epubPath, const BookOptions &options,
                  const KindlegenSettings &kindlegen, const BookConverter &convert = converterWith({}));

// From now on, a signal that ends this process (SIGINT, SIGTERM, SIGHUP, unless ignored)
// ends the kindlegen runs first: in groups of their own, they would not hear the terminal's
// Ctrl+C and would outlive the process.
void endKindlegenOnSignals();

} // namespace morvela
