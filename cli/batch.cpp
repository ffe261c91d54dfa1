/*
 * Converts a list of documents on several threads and reports them as if they had been done one
 * after another. The threads draw item numbers from a shared counter, run the caller's make
 * function and hand the result to one Reporter. That object keeps results that come too early and
 * writes them once the inputs before them are done. Its mutex guards the outcomes, the totals and
 * the progress line, and is held while reports are written, so the lines of two inputs do not mix.
 */
#include "cli/batch.h"

#include "base/format.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sys/ioctl.h>
#include <unistd.h>

namespace morvela {

namespace {

std::string bookLine(const std::string &input, const std::string &text)
{
    return "morvela-convert: " + input + ": " + text + "\n";
}

// What standard error says about one input.
std::string errorReport(const BatchItem &item, const BookRun &run, bool verbose)
{
    // A refused item comes with an empty BookRun, so nothing in run is looked at.
    if (!item.refusal.empty())
        return bookLine(item.input, item.refusal);
    // kindlegen's own words, already written, end their line before the lines naming
    // its failure.
    std::string text;
    if (!run.kindlegen.output.empty() && run.kindlegen.output.back() != '\n')
        text += '\n';
    const ConvertResult &r = run.plain;
    for (const std::string &warning : r.warnings)
        text += bookLine(item.input, warning);
    if (!run.ok()) {
        text += bookLine(item.input, run.failure());
    } else if (r.truncated) {
        text += bookLine(item.input,
                         "content.xml is damaged; the book was cut short"
                             + (r.detail.empty() ? std::string() : ": " + r.detail));
    }
    // This asks about the plain conversion, not the whole run, so the counts can be given whatever
    // else run.ok() takes in.
    if (verbose && r.ok()) {
        const BookCounts &n = r.counts;
        text += bookLine(item.input,
                         formatted("%d %s, %d %s, %d %s, %d %s embedded", n.chapters,
                                   n.chapters == 1 ? "chapter" : "chapters", n.pictures,
                                   n.pictures == 1 ? "picture" : "pictures", n.notes, n.notes == 1 ? "note" : "notes",
                                   n.fonts, n.fonts == 1 ? "font" : "fonts"));
    }
    return text;
}

// The text's first columns, one a character (a UTF-8 sequence is never split).
std::string cutToColumns(const std::string &text, size_t columns)
{
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // The count is compared before it is raised, so the cut falls where the first character
        // too many starts. With "aéb" and 2 columns, "b" at byte 3 finds used at 2, and the three
        // bytes of "aé" are returned.
        if (starts && used++ == columns)
            return text.substr(0, i);
    }
    return text;
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The reports of finished inputs, written out in input order as soon as every earlier
// input is done, so the output does not depend on the number of jobs.
class Reporter {
public:
    // The three arguments are kept as references and must outlive the reporter. The outcomes get
    // their full size here, so references to them stay valid and their size is the number of
    // inputs.
    Reporter(const std::vector<BatchItem> &items, const BatchSettings &settings, const BookLister &list)
        : items(items), settings(settings), list(list), outcomes(items.size())
    {
    }

    // kindlegen's words for items[index] while it runs.
    void toolOutput(size_t index, std::string_view text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Outcome &o = outcomes[index];
        if (index != next && !o.spool)
            o.spool.reset(std::tmpfile());
        // Direct writing keeps the order, because finished empties an input's spool when it
        // becomes the next one. If no temporary file could be made, the words are written out of
        // turn rather than lost.
        if (index == next || !o.spool) {
            clearProgress();
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        } else {
            std::fwrite(text.data(), 1, text.size(), o.spool.get());
        }
    }

    void finished(size_t index, const BookRun &run)
    {
        const bool ok = items[index].refusal.empty() && run.ok();
        // Composed before the lock is taken, so other threads do not wait for the formatting.
        std::string errors = errorReport(items[index], run, settings.verbose);

        std::lock_guard<std::mutex> lock(mutex);
        Outcome &o = outcomes[index]; // its spool may hold kindlegen's words
        o.done = true;
        o.ok = ok;
        // An input counts as failed or as cut short, not as both.
        o.cutShort = ok && run.plain.truncated;
        o.errors = std::move(errors);
        o.books = run.booksWritten;
        ++done;
        clearProgress();
        // If input 1 ends before input 0, next stays 0 and nothing is reported; when input 0 ends,
        // this loop writes both and next becomes 2.
        while (next < outcomes.size() && outcomes[next].done) {
            Outcome &ready = outcomes[next];
            // The tool's words go first: the report may begin with the line break that ends them.
            writeSpool(ready);
            std::fwrite(ready.errors.data(), 1, ready.errors.size(), stderr);
            // Called with the mutex held, so the lister gets one path at a time whichever threads
            // finish. Books of a failed input are listed and counted too.
            for (const std::string &book : ready.books)
                list(book);
            totals.books += static_cast<int>(ready.books.size());
            totals.failed += ready.ok ? 0 : 1;
            totals.cutShort += ready.cutShort ? 1 : 0;
            ready.errors = std::string(); // written: let it go
            ready.books = std::vector<std::string>();
            ++next;
        }
        // The next input's words so far; the rest follows as it comes.
        if (next < outcomes.size())
            writeSpool(outcomes[next]);
        std::fflush(stdout);
        if (settings.progress && done < outcomes.size())
            showProgress(baseName(items[index].input));
    }

    // A line of the batch's own, between the inputs' reports.
    void say(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        clearProgress();
        std::fputs(line.c_str(), stderr);
    }

    BatchTotals end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        clearProgress();
        return totals;
    }

private:
    struct Outcome {
        bool done = false;
        bool ok = false;
        bool cutShort = false;
        std::string errors;
        std::vector<std::string> books;
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> spool {nullptr, std::fclose};
    };

    void writeSpool(Outcome &o)
    {
        if (!o.spool)
            return;
        // A stream just written to needs a reposition before it may be read.
        std::rewind(o.spool.get());
        std::string piece(64 * 1024, '\0');
        while (const size_t n = std::fread(piece.data(), 1, piece.size(), o.spool.get()))
            std::fwrite(piece.data(), 1, n, stderr);
        // Closing a tmpfile deletes it, and the null pointer keeps these words from being written
        // twice.
        o.spool.reset();
    }

    void showProgress(const std::string &name)
    {
        std::string line = formatted("[%d/%d] ", static_cast<int>(done), static_cast<int>(outcomes.size())) + name;
        // A line longer than the terminal wraps, and "\r" then rewrites only its last row.
        winsize size {};
        // One column stays free: 80 columns show at most 79 characters. A reported width of 0 or 1
        // leaves the line uncut.
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
            line = cutToColumns(line, size.ws_col - 1u);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        progressShown = true;
    }

    // Must come before other text goes to standard error, with the mutex held; otherwise that text
    // would run on from the progress line.
    void clearProgress()
    {
        if (progressShown)
            std::fputs("\r\033[K", stderr);
        progressShown = false;
    }

    const std::vector<BatchItem> &items;
    const BatchSettings &settings;
    const BookLister &list;
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    // Inputs below next are reported in full; done also counts those that wait for an earlier one.
    size_t next = 0;
    size_t done = 0;
    bool progressShown = false;
    BatchTotals totals;
};

} // namespace

BatchTotals runBatch(const std::vector<BatchItem> &items, const BatchSettings &settings, const BookMaker &make,
                     const BookLister &list, const ThreadStarter &start)
{
    QElapsedTimer clock;
    clock.start();
    Reporter reporter(items, settings, list);
    std::atomic<size_t> nextItem {0};
    auto work = [&] {
        // Each fetch gives a different index, so no item is converted twice. Refused items are
        // passed to finished as well, or next would stop at them and hold back the later reports.
        for (size_t i = nextItem++; i < items.size(); i = nextItem++)
            reporter.finished(i,
                              items[i].refusal.empty() ? make(
                                  items[i], [&reporter, i](std::string_view text) { reporter.toolOutput(i, text); })
                                                       : BookRun());
    };
    // Three items with 8 jobs need 3 threads; a jobs value below 1 counts as 1.
    const size_t threads = std::min(items.size(), static_cast<size_t>(std::max(settings.jobs, 1)));
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        std::string refusal;
        try {
            // With the room reserved, push_back cannot fail after a thread has started; a running
            // std::thread destroyed without a join would end the program.
            pool.reserve(threads);
            for (size_t t = 0; t < threads; ++t)
                pool.push_back(start ? start(work) : std::thread(work));
        } catch (const std::system_error &e) {
            refusal = e.code().message();
        } catch (const std::bad_alloc &) {
            refusal = "out of memory";
        }
        if (!refusal.empty() && pool.empty())
            reporter.say(formatted("morvela-convert: no thread could be started for the jobs (%s); "
                                   "the documents are converted one at a time\n",
                                   refusal.c_str()));
        else if (!refusal.empty())
            reporter.say(formatted("morvela-convert: only %d of %d jobs could be started (%s); "
                                   "they convert every document\n",
                                   static_cast<int>(pool.size()), static_cast<int>(threads), refusal.c_str()));
        // The started threads take every item; with none, this thread does.
        if (pool.empty())
            work();
        // The threads use locals of this function by reference, and the totals are complete only
        // when all have ended.
        for (std::thread &t : pool)
            t.join();
    }
    const BatchTotals totals = reporter.end();
    if (settings.summary)
        std::fprintf(stderr, "morvela-convert: %d %s written, %d failed, %.2f s\n", totals.books,
                     totals.books == 1 ? "book" : "books", totals.failed,
                     static_cast<double>(clock.nsecsElapsed()) / 1e9);
    return totals;
}

// Rounded down: 8 cores and 3 jobs give 2 workers each, 6 in all. A jobs value of 0 is divided as
// 1.
int workersPerJob(int cores, int jobs)
{
    // As many conversions as cores: each alone on its thread, with no pipeline threads.
    return jobs >= cores ? 0 : cores / std::max(jobs, 1);
}

} // namespace morvela
