#include "convert/bookrun.h"

#include "book/bookoptions.h"
#include "base/files.h"
#include "base/format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

std::string KindlegenRun::describe() const
{
    if (!asked)
        return std::string();
    if (!started)
        return "kindlegen could not be started" + (startFailure.empty() ? std::string() : ": " + startFailure);
    if (timedOut)
        return "kindlegen was stopped: it ran longer than its time limit";
    if (crashed)
        return "kindlegen crashed";
    if (exitCode != 0 && exitCode != 1)
        return formatted("kindlegen failed with exit status %d", exitCode);
    if (kindleBook.empty())
        return formatted("kindlegen made no Kindle book (exit status %d)", exitCode);
    return std::string();
}

std::string bookPathFor(const std::string &input, const std::string &outputFolder)
{
    const size_t slash = input.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.rfind('.');
    // A full stop that begins the name marks a hidden file, not an extension.
    const size_t stemEnd = dot != std::string::npos && dot > nameStart ? dot : input.size();
    if (outputFolder.empty())
        return input.substr(0, stemEnd) + ".epub";
    std::string book = outputFolder;
    if (book.back() != '/')
        book += '/';
    return book + input.substr(nameStart, stemEnd - nameStart) + ".epub";
}

std::string BookRun::failure() const
{
    if (!plain.ok())
        return describe(plain);
    if (kindleAsked && !kindleResult.ok())
        return std::string("the Kindle-flavoured book was not written: ") + describe(kindleResult);
    if (kindleAsked)
        return kindlegen.describe();
    return std::string();
}

namespace {

// kindlegen process groups still running, for endKindlegenOnSignals.
std::mutex groupsMutex;
std::set<pid_t> &liveGroups()
{
    static std::set<pid_t> groups;
    return groups;
}

// A kindlegen group known to the signal watcher while it may be running.
struct GroupRecord {
    pid_t group;
    explicit GroupRecord(pid_t g) : group(g)
    {
        std::lock_guard<std::mutex> lock(groupsMutex);
        liveGroups().insert(group);
    }
    ~GroupRecord()
    {
        std::lock_guard<std::mutex> lock(groupsMutex);
        liveGroups().erase(group);
    }
    GroupRecord(const GroupRecord &) = delete;
    GroupRecord &operator=(const GroupRecord &) = delete;
};

// Keeps the last kOutputTail bytes, from the start of a line once something was dropped.
// Until the last piece it trims only when twice the tail has gathered, so the kept bytes
// are not moved for every piece.
void keepTail(KindlegenRun &run, const QByteArray &piece, bool last)
{
    std::string &out = run.output;
    out.append(piece.constData(), static_cast<size_t>(piece.size()));
    const size_t tail = KindlegenRun::kOutputTail;
    if (out.size() > (last ? tail : 2 * tail)) {
        out.erase(0, out.size() - tail);
        run.outputCut = true;
    }
    if (last && run.outputCut) {
        const size_t newline = out.find('\n');
        if (newline != std::string::npos && newline + 1 < out.size())
            out.erase(0, newline + 1);
    }
}

// Why a program cannot be started, in the system's words: QProcess says only that it failed.
std::string startFailure(const QString &program)
{
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return "not found in PATH";
    const QByteArray file = QFile::encodeName(path);
    struct stat st { };
    int error = ::stat(file.constData(), &st) != 0 ? errno
        : S_ISDIR(st.st_mode)                      ? EISDIR
        : ::access(file.constData(), X_OK) != 0    ? errno
                                                   : ENOEXEC;
    return std::generic_category().message(error);
}

void runKindlegen(KindlegenRun &run, const QString &program, const QString &epub, const KindlegenSettings &settings)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that asks a question must not wait for an answer that never comes.
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that what it starts can be ended with it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // Program and arguments apart: no quoting rules decide what runs.
    process.start(program, {epub, QStringLiteral("-c1")});
    if (!process.waitForStarted(-1)) {
        run.startFailure = program.toStdString() + ": " + startFailure(program);
        return;
    }
    run.started = true;
    const pid_t group = static_cast<pid_t>(process.processId());
    const GroupRecord record(group);
    // Each wait reads what the pipe holds once, so no more than a pipe's worth is held.
    const auto take = [&](bool last) {
        const QByteArray piece = process.readAll();
        if (!piece.isEmpty() && settings.output)
            settings.output(std::string_view(piece.constData(), static_cast<size_t>(piece.size())));
        keepTail(run, piece, last);
    };
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = static_cast<qint64>(settings.timeoutSeconds) * 1000;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        take(false);
        if (limit > 0 && clock.elapsed() > limit && process.state() != QProcess::NotRunning) {
            run.timedOut = true;
            ::kill(-group, SIGKILL);
            ::kill(group, SIGKILL); // in case it moved itself to another group
            process.waitForFinished(-1);
            break;
        }
    }
    // Whatever it left running goes too: nothing may write into the private folder while
    // the book is taken out of it and it is removed.
    ::kill(-group, SIGKILL);
    take(true);
    run.crashed = !run.timedOut && process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
}

// kindlegen names its book after its input, beside it: "book.epub" gives "book.mobi" (or
// "book.azw3"). Only that book is moved beside the plain one, replacing an older one in one
// step; anything else it left, a link in the book's place included, stays in the private
// folder and goes with it.
std::string moveKindleBook(const std::string &workFolder, const QString &epubName, const QString &bookFolder)
{
    const int dot = epubName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? epubName.left(dot) : epubName;
    for (const char *extension : {".mobi", ".azw3"}) {
        const std::string name = QFile::encodeName(stem + QLatin1String(extension)).toStdString();
        const std::string from = workFolder + '/' + name;
        struct stat st { };
        if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const std::string to = QFile::encodeName(bookFolder).toStdString() + '/' + name;
        if (std::rename(from.c_str(), to.c_str()) == 0)
            return to;
    }
    return std::string();
}

constexpr std::string_view kFolderPrefix = ".morvela-kindle-";

// The private folder beside the book for the Kindle-flavoured EPUB and kindlegen's work:
// ".morvela-kindle-PID-XXXXXX", locked while it lives, so that a later run can tell one
// whose process is gone (removeStaleFolders).
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string &bookFolder)
    {
        std::string name =
            bookFolder + '/' + std::string(kFolderPrefix) + formatted("%d-XXXXXX", static_cast<int>(::getpid()));
        if (!::mkdtemp(name.data()))
            return;
        path_ = name;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~PrivateFolder()
    {
        if (!path_.empty())
            QDir(QFile::decodeName(path_.c_str())).removeRecursively();
        if (fd_ >= 0)
            ::close(fd_);
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool isValid() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Private folders beside the book left by runs that were killed. One is stale when the
// process its name gives is gone and nobody holds its lock (a run on another machine or in
// another process namespace). Only a real folder of this user's is removed, never what a
// link of that name leads to.
void removeStaleFolders(const std::string &bookFolder)
{
    visitLeftovers(
        bookFolder, kFolderPrefix, O_DIRECTORY, [](std::string_view) { return true; },
        [](int fd, const std::string &path) {
            struct stat st { };
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && lockedLeftover(fd, path, S_IFDIR))
                QDir(QFile::decodeName(path.c_str())).removeRecursively();
        });
}

// The write end is written by the signal handler, the read end read by the watcher thread.
int signalPipe[2] = {-1, -1};

void onEndingSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

// Ends every kindlegen group, then the process, by the signal it was sent.
void watchSignals()
{
    unsigned char number = 0;
    ssize_t n;
    while ((n = ::read(signalPipe[0], &number, 1)) < 0 && errno == EINTR) { }
    if (n != 1)
        return;
    {
        std::lock_guard<std::mutex> lock(groupsMutex);
        for (const pid_t group : liveGroups())
            ::kill(-group, SIGKILL);
    }
    std::signal(number, SIG_DFL);
    std::raise(number);
}

} // namespace

void endKindlegenOnSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(signalPipe, O_CLOEXEC) != 0)
            return;
        try {
            std::thread(watchSignals).detach();
        } catch (const std::system_error &) {
            return; // no watcher: the signals keep their own action
        }
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction action { };
            // A signal ignored on purpose (nohup) stays ignored.
            if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
                continue;
            action = {};
            action.sa_handler = onEndingSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

BookConverter converterWith(const EngineSettings &settings)
{
    // The settings are captured by copy, so the converter may outlive the caller's object.
    return [settings](const std::string &odtPath, const std::string &epubPath, BookOptions *options) {
        return convertBook(odtPath, epubPath, options, settings);
    };
}

BookRun makeBooks(const std::string &odtPath, const std::string &epubPath, const BookOptions &options,
                  const KindlegenSettings &kindlegen, const BookConverter &convert)
{
    BookRun run;
    // A path the plain book may not take gets no Kindle book beside it either.
    if (const ConvertStatus refusal = checkOutputPath(epubPath); refusal != ConvertStatus::Ok) {
        run.plain.status = refusal;
        return run;
    }
    if (!kindlegen.program.empty()) {
        run.kindleAsked = true;
        const QFileInfo book(QFile::decodeName(epubPath.c_str()));
        const QString bookFolder = book.absolutePath();
        const std::string folderBytes = QFile::encodeName(bookFolder).toStdString();
        removeStaleFolders(folderBytes);
        // Beside the book, so the Kindle book is moved on the same file system.
        const PrivateFolder work(folderBytes);
        if (!work.isValid()) {
            run.kindleResult.status = ConvertStatus::OutputNotWritable;
        } else {
            const QString epubName = book.fileName();
            const std::string kindleEpub = work.path() + '/' + QFile::encodeName(epubName).toStdString();
            BookOptions kindle = options;
            kindle.kindleFlavour = true;
            run.kindleResult = convert(odtPath, kindleEpub, &kindle);
            if (run.kindleResult.ok()) {
                run.kindlegen.asked = true;
                runKindlegen(run.kindlegen, QFile::decodeName(kindlegen.program.c_str()),
                             QFile::decodeName(kindleEpub.c_str()), kindlegen);
                const bool finished = run.kindlegen.started && !run.kindlegen.timedOut && !run.kindlegen.crashed
                    && (run.kindlegen.exitCode == 0 || run.kindlegen.exitCode == 1);
                if (finished)
                    run.kindlegen.kindleBook = moveKindleBook(work.path(), epubName, bookFolder);
            }
        }
    }
    BookOptions plain = options;
    if (run.kindleAsked)
        plain.kindleFlavour = false;
    run.plain = convert(odtPath, epubPath, &plain);
    if (run.kindlegen.exitCode == 1 && !run.kindlegen.kindleBook.empty())
        run.plain.warnings.push_back("kindlegen reported warnings (exit status 1)");
    if (run.plain.ok())
        run.booksWritten.push_back(epubPath);
    if (!run.kindlegen.kindleBook.empty())
        run.booksWritten.push_back(run.kindlegen.kindleBook);
    return run;
}

} // namespace morvela
