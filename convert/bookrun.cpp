#include "convert/bookrun.h"

#include "book/bookoptions.h"
#include "base/format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <system_error>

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

std::string BookRun::failure() const
{
    if (!plain.ok())
        return describe(plain);
    if (kindleAsked && !kindleResult.ok())
        return std::string("the Kindle-flavoured book was not written: ")
            + describe(kindleResult);
    if (kindleAsked)
        return kindlegen.describe();
    return std::string();
}

namespace {

// Why a program cannot be started, in the system's words: QProcess says only that it failed.
std::string startFailure(const QString &program)
{
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return "not found in PATH";
    const QByteArray file = QFile::encodeName(path);
    struct stat st {};
    int error = ::stat(file.constData(), &st) != 0 ? errno
        : S_ISDIR(st.st_mode)                     ? EISDIR
        : ::access(file.constData(), X_OK) != 0   ? errno
                                                  : ENOEXEC;
    return std::generic_category().message(error);
}

void runKindlegen(KindlegenRun &run, const QString &program, const QString &epub,
                  int timeoutSeconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that asks a question must not wait for an answer that never comes.
    process.setStandardInputFile(QProcess::nullDevice());
    // Program and arguments apart: no quoting rules decide what runs.
    process.start(program, {epub, QStringLiteral("-c1")});
    if (!process.waitForStarted(-1)) {
        run.startFailure = program.toStdString() + ": " + startFailure(program);
        return;
    }
    run.started = true;
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = static_cast<qint64>(timeoutSeconds) * 1000;
    while (process.state() != QProcess::NotRunning) {
        if (process.waitForFinished(100))
            break;
        run.output += process.readAll().toStdString();
        if (limit > 0 && clock.elapsed() > limit) {
            run.timedOut = true;
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    run.output += process.readAll().toStdString();
    run.crashed = !run.timedOut && process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
}

// kindlegen names its book after its input, beside it: move what it made beside the plain
// book, replacing an older one in one step.
std::string moveKindleBook(const QString &workFolder, const QString &epubName,
                           const QString &bookFolder)
{
    std::string moved;
    const QStringList made = QDir(workFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : made) {
        if (name == epubName)
            continue;
        const std::string from = QFile::encodeName(workFolder + QLatin1Char('/') + name).toStdString();
        const std::string to = QFile::encodeName(bookFolder + QLatin1Char('/') + name).toStdString();
        if (std::rename(from.c_str(), to.c_str()) == 0 && moved.empty())
            moved = to;
    }
    return moved;
}

} // namespace

BookConverter converterWith(const EngineSettings &settings)
{
    return [settings](const std::string &odtPath, const std::string &epubPath, BookOptions *options) {
        return convertBook(odtPath, epubPath, options, settings);
    };
}

BookRun makeBooks(const std::string &odtPath, const std::string &epubPath,
                  const BookOptions &options, const KindlegenSettings &kindlegen,
                  const BookConverter &convert)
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
        // Beside the book, so the Kindle book is moved on the same file system.
        QTemporaryDir work(bookFolder + QStringLiteral("/.morvela-kindle-XXXXXX"));
        if (!work.isValid()) {
            run.kindleResult.status = ConvertStatus::OutputNotWritable;
        } else {
            const QString epubName = book.fileName();
            const QString kindleEpub = work.filePath(epubName);
            BookOptions kindle = options;
            kindle.kindleFlavour = 1;
            run.kindleResult = convert(odtPath, QFile::encodeName(kindleEpub).toStdString(), &kindle);
            if (run.kindleResult.ok()) {
                run.kindlegen.asked = true;
                runKindlegen(run.kindlegen, QFile::decodeName(kindlegen.program.c_str()),
                             kindleEpub, kindlegen.timeoutSeconds);
                const bool finished = run.kindlegen.started && !run.kindlegen.timedOut
                    && !run.kindlegen.crashed
                    && (run.kindlegen.exitCode == 0 || run.kindlegen.exitCode == 1);
                if (finished)
                    run.kindlegen.kindleBook = moveKindleBook(work.path(), epubName, bookFolder);
            }
        }
    }
    BookOptions plain = options;
    if (run.kindleAsked)
        plain.kindleFlavour = 0;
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
