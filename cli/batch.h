#pragma once
// Several documents converted at once, their results reported in the order given.
#include "convert/bookrun.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace morvela {

struct BatchItem {
    std::string input; // bytes, as given
    std::string book; // where the plain book goes
    std::string refusal; // set: not converted, this is why
};

struct BatchSettings {
    int jobs = 1;
    bool verbose = false; // per book: what went into it
    bool summary = false; // at the end: books written, failed, time
    bool progress = false; // "[12/400] name.odt" on standard error, rewritten in place
};

struct BatchTotals {
    int books = 0; // files written, Kindle books included
    int failed = 0; // inputs with a failure
    int cutShort = 0; // books written from a damaged document, up to the damage
};

// toolOutput takes kindlegen's output as it comes (for KindlegenSettings::output).
using BookMaker = std::function<BookRun(const BatchItem &item, const OutputSink &toolOutput)>;
// Starts a thread running work; throws std::system_error when the system has none to give.
using ThreadStarter = std::function<std::thread(const std::function<void()> &work)>;
using BookLister = std::function<void(const std::string &book)>;

// Runs make on every item on up to settings.jobs threads. list is given the books written
// (for standard output) and standard error carries kindlegen's words, warnings and
// failures, each input's lines together and in the order of the inputs. kindlegen's words
// are passed on as they come while their input is the first unfinished one, and wait in a
// temporary file (not in memory) otherwise. Threads that cannot be started leave their
// share to those that could (to this one when none could), and one line says how many ran.
BatchTotals runBatch(const std::vector<BatchItem> &items, const BatchSettings &settings, const BookMaker &make,
                     const BookLister &list, const ThreadStarter &start = {});

// Compression workers for each of `jobs` conversions at once on `cores` CPUs, so that
// jobs x workers stays within the cores.
int workersPerJob(int cores, int jobs);

} // namespace morvela
