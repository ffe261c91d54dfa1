// morvela-convert: exit status and the one line it prints for each failure.
#include "base/version.h"
#include "cli/batch.h"
#include "testutil.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testutil;

namespace {

// The defaults describe a program that never ran. A code of -1 matches none of the statuses the
// tests expect (0 to 3), so a Run nobody filled in cannot pass for a result. The raw bytes are
// kept beside the decoded text because decoding may lose bytes, and some tests compare a whole
// book or a file name that is not UTF-8.
struct Run {
    int code = -1;
    QString out, err;
    QByteArray rawOut, rawErr;
    bool started = false;
    bool crashed = false;
};

// morvela-convert, or a wrapper (a shell, unshare) given the converter's path first;
// inChild runs in the child before the program starts (to change its standard output).
Run runProgram(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               const std::function<void()> &inChild = {})
{
    // The process is local and waited for here, so callers get a finished result and no signals or
    // event loop are needed. Starting may take 60 seconds and running 120; the destructor ends a
    // program that is still running when the function returns.
    QProcess p;
    p.setProcessEnvironment(env);
    // The modifier runs between fork and exec, after QProcess has connected the child's standard
    // streams to its pipes. That order is what lets a test close or replace descriptor 0 or 1 and
    // have the program see the change.
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(program, args);
    Run r;
    // Recorded separately because an exit code says nothing about a program that could not be
    // started. Tests that rely on unshare, script or bash look at this flag to skip when the tool
    // is not installed.
    r.started = p.waitForStarted(60000);
    p.waitForFinished(120000);
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    // QProcess gives no meaningful exit code after a death by signal, so -1 stands in for it. A
    // test that expects a status then fails instead of matching a leftover number.
    r.code = r.crashed ? -1 : p.exitCode();
    r.rawOut = p.readAllStandardOutput();
    r.rawErr = p.readAllStandardError();
    r.out = QString::fromLocal8Bit(r.rawOut);
    r.err = QString::fromLocal8Bit(r.rawErr);
    return r;
}

// Runs the converter in the test's own environment. A test that has to change a variable calls
// runProgram directly.
Run runConvert(const QStringList &args, const std::function<void()> &inChild = {})
{
    return runProgram(QStringLiteral(MORVELA_CONVERT_EXE), args, QProcessEnvironment::systemEnvironment(), inChild);
}

// A file's type and identity, to see that a refused path was left as it was.
QPair<quint64, quint32> identity(const QString &path)
{
    // lstat looks at the path itself and does not follow a link, so a link replaced by a regular
    // file shows up as a new inode and a new type. A path that does not exist gives {0, 0}; two
    // equal results of that kind mean that nothing was created there.
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_ino), quint32(st.st_mode)};
}

// Hidden is needed to see names that start with a dot, and System to see pipes, sockets, devices
// and links that lead nowhere. The list comes back sorted by name, so two listings of one folder
// can be compared as they are.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The text goes into the markup unescaped, so it has to be well-formed XML content already. The
// caller places the result inside a paragraph.
QByteArray noteBody(const QByteArray &text)
{
    return "<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
           "<text:note-body><text:p>"
        + text + "</text:p></text:note-body></text:note>";
}

// The documents the table's rows convert, refuse or write into.
void makeFixtures(const QTemporaryDir &dir)
{
    // Most fixtures share this one-word body, so a row's outcome comes from the file's name, place
    // or packaging and not from its text. The results of the writes are not looked at here; a
    // fixture that could not be made shows as a failing row.
    const QByteArray body = contentXml("<text:p>x</text:p>");
    makeOdt(dir, "a.odt", body);
    makeOdt(dir, "b.odt", contentXml("<text:p>y</text:p>"));
    // A name with no extension and one with another extension: the book's name is expected to be
    // book.epub for the first and story.epub for the second.
    makeOdt(dir, "book", body);
    makeOdt(dir, "story.fodt", body);
    QDir(dir.path()).mkdir("sub");
    // sub/a.odt shares its base name with a.odt, so both want a.epub in one --output-dir. Beside
    // sub/a.fodt it collides even without that option, since both name sub/a.epub.
    makeOdt(dir, "sub/a.odt", body);
    makeOdt(dir, "sub/a.fodt", body);
    // A second path to the folder sub. The same book can then be reached as sub/a.epub and as
    // shelf/a.epub, which a comparison of the path texts would take for two books.
    QFile::link(dir.filePath("sub"), dir.filePath("shelf"));
    // The link names itself, so resolving it never ends and the system answers with its error for
    // too many levels of links.
    QFile::link(dir.filePath("loop.odt"), dir.filePath("loop.odt"));
    // Two entries are enough: the row expects this file to be refused for what it is, before its
    // package document matters.
    writeZip(dir.filePath("old.epub"), {{"mimetype", "application/epub+zip"}, {"OEBPS/content.opf", "<package/>"}});
    makeOdt(dir, "two\nlines.odt", body);
    // The row for --verbose counts what is in here. The two level 1 headings make 2 chapters and
    // the level 2 heading adds none; the one frame gives 1 picture, and the notes n and m on
    // either side of it give 2 notes. The picture is the eight-byte PNG signature alone, with its
    // length passed explicitly.
    makeOdt(
        dir, "counted.odt",
        contentXml("<text:h text:outline-level=\"1\">One</text:h><text:p>a" + noteBody("n")
                   + "<draw:frame text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/p.png\"/></draw:frame>"
                   + noteBody("m")
                   + "</text:p><text:h text:outline-level=\"1\">Two</text:h>"
                     "<text:p>b</text:p><text:h text:outline-level=\"2\">Two and a half</text:h>"),
        stylesXml(), {{"Pictures/p.png", QByteArray("\x89PNG\r\n\x1a\n", 8)}});
    const QByteArray styles = stylesXml(), content = body;
    // The content is the same text document as in a.odt, so the mimetype entry alone can make the
    // converter call it a spreadsheet.
    writeZip(dir.filePath("sheet.odt"),
             {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"content.xml", content},
              {"styles.xml", styles}});
    // No mimetype entry: the manifest's root entry says what the package is.
    writeZip(dir.filePath("slides.odt"),
             {{"content.xml", content},
              {"styles.xml", styles},
              {"META-INF/manifest.xml",
               "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
               "<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.presentation\" "
               "manifest:full-path=\"/\"/>"
               "</manifest:manifest>"}});
    // A template's media type differs from a document's by its suffix, yet its row expects a book
    // and status 0. A check for the plain text type alone would turn it away.
    writeZip(dir.filePath("template.odt"),
             {{"mimetype", "application/vnd.oasis.opendocument.text-template"},
              {"content.xml", content},
              {"styles.xml", styles}});
    // The entries are those of a Word package and there is no mimetype entry, so the message about
    // .docx has to come from the names of the parts.
    writeZip(dir.filePath("letter.odt"), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document/>"}});
    // A folder with a document's extension, to be refused as input. The folder out, made next,
    // serves as output folder, as a refused output path and as the mount point of the rows that
    // need their own file system.
    QDir(dir.path()).mkdir("folder.odt");
    QDir(dir.path()).mkdir("out");
    // A regular file used as if it were a folder: a path such as file/a.epub fails because one of
    // its components is not a directory.
    QFile file(dir.filePath("file"));
    if (file.open(QIODevice::WriteOnly))
        file.write("in the way");
    QFile notZip(dir.filePath("notzip.odt"));
    if (notZip.open(QIODevice::WriteOnly))
        notZip.write("plain text");
}

// Works on its own copy of the list, so the row's data stay as they were. Each occurrence in a
// string is replaced, which matters for messages that name two paths, such as the one for two
// inputs that write one book.
QStringList expand(QStringList list, const QString &dir)
{
    for (QString &s : list)
        s.replace("$D", dir);
    return list;
}

// An executable shell script standing in for kindlegen.
QString writeTool(const QTemporaryDir &dir, const QByteArray &body)
{
    // Returns an empty path on failure, which callers test. Opening for writing empties an older
    // script of that name, so a test can swap its tool between two runs. The file is closed on
    // return, before anyone runs it: the system refuses to execute a file that is still open for
    // writing.
    const QString path = dir.filePath("kindlegen");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0
        || !f.setPermissions(f.permissions() | QFile::ExeOwner))
        return {};
    return path;
}

// A folder holding book.odt and a kindlegen stand-in running script.
struct KindleFolder {
    // The order of the members matters: the folder has to exist before input and tool are
    // initialised with files in it. It is also destroyed last and takes those files with it.
    QTemporaryDir dir;
    QString input, tool;
    explicit KindleFolder(const QByteArray &script)
        : input(makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"))), tool(writeTool(dir, script))
    {
    }
    // A constructor cannot use QVERIFY to fail the test, so a test asks this right after making
    // the folder.
    bool ok() const { return !input.isEmpty() && !tool.isEmpty(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
};

// Whether the process with this id is gone (or only waits to be reaped), given two seconds.
bool processGone(pid_t pid)
{
    // Forty rounds of 50 milliseconds make the two seconds. Signal 0 delivers nothing and just
    // asks whether the process exists. The check for ESRCH is needed because kill also fails, with
    // another error, for a process that exists but belongs to somebody else.
    for (int i = 0; i < 40; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        // The state letter follows the program's name, which stands in parentheses and may itself
        // hold spaces or parentheses; hence the search for the last one. In "123 (sleep) Z 1" the
        // letter is two characters after it. If the file has already vanished the bytes are empty,
        // the comparison fails and the next round's kill settles the matter.
        const QByteArray stat = fileBytes(QString("/proc/%1/stat").arg(pid));
        if (stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The process id a stand-in wrote to path, waiting for it up to five seconds.
pid_t waitForPid(const QString &path)
{
    // The shell creates the file before echo has written into it, so its existence proves nothing.
    // The final newline shows that the number is complete; without that test an id could be read
    // half written.
    for (int i = 0; i < 100; ++i) {
        const QByteArray text = fileBytes(path);
        if (text.endsWith('\n'))
            return static_cast<pid_t>(text.trimmed().toInt());
        QTest::qWait(50);
    }
    // Zero means that no id arrived. Callers have to rule it out before they signal anything,
    // because kill with an id of 0 goes to the caller's own process group.
    return 0;
}

} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data first, to fill the
// table from which the test of that name fetches its row. The tests share no state: each makes a
// temporary folder of its own, so they may run alone or in another order. Most start the converter
// as a separate process and judge it by status, streams and files; threadsThatCannotStart calls
// the batch code in this process.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // What a script sees: exit status, the books listed on standard output, and the lines
    // on standard error. "$D" stands for the fixtures' folder. Standard error must hold each
    // expected line and nothing else, unless the row's last column allows more.
    void table_data()
    {
        // The first column picks the branch of table() that prepares the surroundings and runs the
        // converter; an empty string means a plain run. The other columns are the arguments, the
        // status and the expected lines of the two streams.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("err");
        // The prefix of the program's own messages. A row puts a star in front of it when table()
        // should compare just the start of the line.
        const QString me = "morvela-convert: ";
        QTest::newRow("stale display, Wayland set")
            << "display" << QStringList {"$D/a.odt"} << 0 << QStringList {"$D/a.epub"} << QStringList();
        // The rows that follow show the split between the statuses: 2 for a command line that
        // cannot be used, where nothing is converted, and 1 for a document that cannot be read or
        // a book that cannot be written.
        QTest::newRow("unknown option") << "" << QStringList {"--frobnicate", "$D/a.odt"} << 2 << QStringList()
                                        << QStringList {me + "unknown option '--frobnicate' (see --help)"};
        // The message names the option without the value after the equals sign, so what the user
        // typed as a value is not repeated as part of an option's name.
        QTest::newRow("unknown option with a value")
            << "" << QStringList {"--titel=Skerry", "$D/a.odt"} << 2 << QStringList()
            << QStringList {me + "unknown option '--titel' (see --help)"};
        QTest::newRow("missing option value") << "" << QStringList {"$D/a.odt", "--title"} << 2 << QStringList()
                                              << QStringList {me + "missing value after '--title' (see --help)"};
        QTest::newRow("no input") << "" << QStringList() << 2 << QStringList()
                                  << QStringList {me + "no input document (see --help)"};
        QTest::newRow("no jobs") << "" << QStringList {"--jobs", "0", "$D/a.odt"} << 2 << QStringList()
                                 << QStringList {me + "--jobs takes a number above 0 (see --help)"};
        QTest::newRow("-o with two inputs")
            << "" << QStringList {"-o", "$D/x.epub", "$D/a.odt", "$D/b.odt"} << 2 << QStringList()
            << QStringList {me + "-o/--output takes one input document only; --output-dir takes several (see --help)"};
        QTest::newRow("missing file") << "" << QStringList {"$D/gone.odt"} << 1 << QStringList()
                                      << QStringList {me + "$D/gone.odt: file not found"};
        QTest::newRow("not a zip") << "" << QStringList {"$D/notzip.odt"} << 1 << QStringList()
                                   << QStringList {
                                          me + "$D/notzip.odt: not a zip archive (not an OpenDocument Text file)"};
        QTest::newRow("spreadsheet renamed")
            << "" << QStringList {"$D/sheet.odt"} << 1 << QStringList()
            << QStringList {me + "$D/sheet.odt: not a text document (it is an OpenDocument spreadsheet)"};
        QTest::newRow("presentation, manifest only")
            << "" << QStringList {"$D/slides.odt"} << 1 << QStringList()
            << QStringList {me + "$D/slides.odt: not a text document (it is an OpenDocument presentation)"};
        QTest::newRow("text template") << "" << QStringList {"$D/template.odt"} << 0 << QStringList {"$D/template.epub"}
                                       << QStringList();
        QTest::newRow("Word document renamed")
            << "" << QStringList {"$D/letter.odt"} << 1 << QStringList()
            << QStringList {
                   me
                   + "$D/letter.odt: a Word document (.docx), not OpenDocument Text: save it from LibreOffice as .odt"};
        QTest::newRow("input is a folder") << "" << QStringList {"$D/folder.odt"} << 1 << QStringList()
                                           << QStringList {me + "$D/folder.odt: is a folder"};
        QTest::newRow("input through a loop of links")
            << "" << QStringList {"$D/loop.odt"} << 1 << QStringList()
            << QStringList {me + "$D/loop.odt: cannot be read: Too many levels of symbolic links"};
        QTest::newRow("input without read permission")
            << "unreadable" << QStringList {"$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "$D/a.odt: cannot be read: Permission denied"};
        QTest::newRow("an EPUB as input")
            << "" << QStringList {"$D/old.epub"} << 1 << QStringList()
            << QStringList {me + "$D/old.epub: an EPUB book, not an OpenDocument Text document"};
        // With -o the book would go elsewhere and the input would not be overwritten, but an EPUB
        // is still refused, with the same words as in the row before.
        QTest::newRow("an EPUB as input, another output")
            << "" << QStringList {"-o", "$D/new.epub", "$D/old.epub"} << 1 << QStringList()
            << QStringList {me + "$D/old.epub: an EPUB book, not an OpenDocument Text document"};
        QTest::newRow("-o names a folder")
            << "" << QStringList {"-o", "$D/out", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me
                            + "$D/a.odt: the output path is not a regular file (a folder, device, pipe or socket); "
                              "it was left as it is (to write into a folder, use --output-dir)"};
        QTest::newRow("output folder missing")
            << "" << QStringList {"-o", "$D/missing/a.epub", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "$D/a.odt: output cannot be written: $D/missing/a.epub: No such file or directory"};
        QTest::newRow("a file in the way")
            << "" << QStringList {"-o", "$D/file/a.epub", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "$D/a.odt: output cannot be written: $D/file/a.epub: Not a directory"};
        QTest::newRow("folder without write permission")
            << "no-permission" << QStringList {"-o", "$D/out/a.epub", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "$D/a.odt: output cannot be written: $D/out/a.epub: Permission denied"};
        // The three rows from here on run in a mount namespace where $D/out is a small file system
        // of its own. Their messages differ by what is there: an empty read-only folder gives the
        // system's error, an existing book gives a line saying that it was not replaced, and a
        // full disk fails while writing.
        QTest::newRow("read-only file system")
            << "read-only" << QStringList {"-o", "$D/out/a.epub", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "$D/a.odt: output cannot be written: $D/out/a.epub: Read-only file system"};
        QTest::newRow("existing book on a read-only file system")
            << "read-only book" << QStringList {"-o", "$D/out/a.epub", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "$D/a.odt: the existing book is on a read-only file system; it was not replaced"};
        QTest::newRow("full disk")
            << "full" << QStringList {"-o", "$D/out/a.epub", "$D/counted.odt"} << 1 << QStringList()
            << QStringList {me + "$D/counted.odt: output cannot be written: $D/out/a.epub: No space left on device"};
        // With more than one input the converter ends with a summary line on standard error. The
        // rows with a single input expect none, unless they pass --verbose. The text is cut after
        // "failed, " because the time follows.
        QTest::newRow("no extension, another extension")
            << "" << QStringList {"$D/book", "$D/story.fodt"} << 0 << QStringList {"$D/book.epub", "$D/story.epub"}
            << QStringList {"*" + me + "2 books written, 0 failed, "};
        QTest::newRow("--output-dir") << "" << QStringList {"--output-dir", "$D/out", "$D/a.odt", "$D/b.odt"} << 0
                                      << QStringList {"$D/out/a.epub", "$D/out/b.epub"}
                                      << QStringList {"*" + me + "2 books written, 0 failed, "};
        QTest::newRow("--output-dir missing")
            << "" << QStringList {"--output-dir", "$D/missing", "$D/a.odt"} << 1 << QStringList()
            << QStringList {me + "--output-dir $D/missing: No such file or directory"};
        // The earlier input wins the name and the later one fails, whatever the order in which the
        // jobs finish. The message names the later input and the path both would write.
        QTest::newRow("two inputs, one book name")
            << "" << QStringList {"--output-dir", "$D/out", "$D/a.odt", "$D/sub/a.odt"} << 1
            << QStringList {"$D/out/a.epub"}
            << QStringList {me + "$D/sub/a.odt: not converted: an earlier input also writes $D/out/a.epub",
                            "*" + me + "1 book written, 1 failed, "};
        // The two output paths differ in spelling by "/./" but name one file. The message repeats
        // the path as it follows from what the user typed, not in its simplified form.
        QTest::newRow("one book by two paths")
            << "" << QStringList {"$D/sub/a.odt", "$D/./sub/a.fodt"} << 1 << QStringList {"$D/sub/a.epub"}
            << QStringList {me + "$D/./sub/a.fodt: not converted: an earlier input also writes $D/./sub/a.epub",
                            "*" + me + "1 book written, 1 failed, "};
        // Here the texts of the paths share no common folder name, so the clash can be found only
        // by resolving the link shelf to sub.
        QTest::newRow("one book through a linked folder")
            << "" << QStringList {"$D/sub/a.odt", "$D/shelf/a.fodt"} << 1 << QStringList {"$D/sub/a.epub"}
            << QStringList {me + "$D/shelf/a.fodt: not converted: an earlier input also writes $D/shelf/a.epub",
                            "*" + me + "1 book written, 1 failed, "};
        // The name's own line break splits the line on standard error too.
        QTest::newRow("line break in the book's name")
            << "" << QStringList {"$D/two\nlines.odt"} << 1 << QStringList()
            << QStringList {me + "$D/two",
                            "lines.odt: not converted: the book's name holds a line break, "
                            "which would split the list of books on standard output; rename the document, "
                            "or name the book with -o"};
        // The line break is harmless in an input's name as long as the book's own name has none,
        // because standard output lists the books alone, one on a line.
        QTest::newRow("line break in the input's name, book named")
            << "" << QStringList {"-o", "$D/fine.epub", "$D/two\nlines.odt"} << 0 << QStringList {"$D/fine.epub"}
            << QStringList();
        // Three jobs for four documents, so a book later in the list may be ready before an
        // earlier one. Standard output still has to list a.epub before b.epub.
        QTest::newRow("failures among many, in input order")
            << "" << QStringList {"--jobs", "3", "$D/gone.odt", "$D/a.odt", "$D/sheet.odt", "$D/b.odt"} << 1
            << QStringList {"$D/a.epub", "$D/b.epub"}
            << QStringList {me + "$D/gone.odt: file not found",
                            me + "$D/sheet.odt: not a text document (it is an OpenDocument spreadsheet)",
                            "*" + me + "2 books written, 2 failed, "};
        QTest::newRow("--verbose") << "" << QStringList {"--verbose", "$D/counted.odt"} << 0
                                   << QStringList {"$D/counted.epub"}
                                   << QStringList {
                                          me + "$D/counted.odt: 2 chapters, 1 picture, 2 notes, 0 fonts embedded",
                                          "*" + me + "1 book written, 0 failed, "};
        // The doubled backslash leaves the four characters \351 in the argument, which the shell's
        // printf later turns into one byte: octal 351 is 233, or E9 in hexadecimal, the Latin-1
        // code of an accented e. The output column stays empty because a QString could not hold
        // that name.
        QTest::newRow("file name not in UTF-8")
            << "bytes" << QStringList {"$D/caf\\351.odt"} << 0 << QStringList() // compared as bytes
            << QStringList();
        // Two jobs may finish in either order, so the column lists both lines that may be seen,
        // and table() accepts one of them.
        QTest::newRow("progress on a terminal") << "terminal" << QStringList {"$D/a.odt", "$D/b.odt"} << 0
                                                << QStringList() << QStringList {"[1/2] a.odt", "[1/2] b.odt"};
        // Cut to the terminal's 24 columns less one: a wrapped line would stay behind.
        QTest::newRow("progress cut to the terminal's width")
            << "terminal" << QStringList {"$D/a-rather-long-document-name.odt", "$D/b-rather-long-document-name.odt"}
            << 0 << QStringList() << QStringList {"[1/2] a-rather-long-doc", "[1/2] b-rather-long-doc"};
    }
    void table()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        // Made afresh for every row, because rows write books into it, change permissions or mount
        // over its folders, and one row's leftovers would alter the next.
        QTemporaryDir dir;
        makeFixtures(dir);
        // The rows could not hold real paths, since the folder does not exist until now. The
        // placeholder has to be replaced in arguments and expected lines alike for the messages to
        // match.
        args = expand(args, dir.path());
        out = expand(out, dir.path());
        err = expand(err, dir.path());
        const QString convert = QStringLiteral(MORVELA_CONVERT_EXE);
        Run r;
        // The branches for bytes and terminal do their own checks and return. Each of the others
        // leaves its result in r for the common checks at the end.
        if (how.isEmpty()) {
            r = runConvert(args);
        } else if (how == "display") {
            // An inherited QT_QPA_PLATFORM would choose Qt's platform by itself and hide the
            // effect of the two display variables. With it gone, a converter that tried to open a
            // window system would have to deal with these names, while the row expects an ordinary
            // conversion.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("QT_QPA_PLATFORM");
            env.insert("DISPLAY", ":97");
            env.insert("WAYLAND_DISPLAY", "wayland-97");
            r = runProgram(convert, args, env);
        } else if (how == "unreadable") {
            // Permission bits do not stop root, so the row could not fail as expected and is
            // skipped. The same holds for the folder without write permission below.
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(QFile::setPermissions(dir.filePath("a.odt"), QFile::WriteOwner));
            r = runConvert(args);
        } else if (how == "no-permission") {
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            // The folder can still be entered and listed, but nothing can be created in it. It
            // stays empty, so the temporary folder can be removed afterwards without restoring the
            // permissions.
            QVERIFY(QFile::setPermissions(dir.filePath("out"), QFile::ReadOwner | QFile::ExeOwner));
            r = runConvert(args);
        } else if (how == "read-only" || how == "read-only book" || how == "full") {
            // A file system of our own in a private mount namespace; a chroot or a container
            // may not allow one at all.
            if (runProgram("unshare", QStringList {"-rm", "true"}).code != 0)
                QSKIP("this machine cannot make a private mount namespace");
            // Each script mounts over $m and leaves with status 99 if that fails, a number the
            // converter does not use in these tests. For the full disk, cat writes zeros until the
            // 64 KiB are used up; its failure is the aim, so its message is dropped and its status
            // is ignored. For the existing book, the old file has to be written before the file
            // system turns read-only.
            const QString mount = how == "full"
                ? "mount -t tmpfs -o size=64k tmpfs \"$m\" || exit 99; cat /dev/zero >\"$m/fill\" 2>/dev/null; "
                : how == "read-only book"
                ? "mount -t tmpfs tmpfs \"$m\" && echo old >\"$m/a.epub\" && mount -o remount,ro \"$m\" || exit 99; "
                : "mount -t tmpfs -o ro tmpfs \"$m\" || exit 99; ";
            // In the inner shell the word sh becomes $0 and the folder becomes $1, which is saved
            // as m and shifted away; the converter and its arguments are left in "$@". The quotes
            // keep paths whole, and exec makes the converter's exit status the one that comes
            // back. The mount ends with the namespace and needs no undoing.
            r = runProgram("unshare",
                           QStringList {"-rm", "sh", "-c", "m=$1; shift; " + mount + "exec \"$@\"", "sh",
                                        dir.filePath("out"), convert}
                               + args);
            // The probe above shows only that a namespace can be made. Mounting inside one may
            // still be forbidden, which status 99 reports.
            if (!r.started || r.code == 99)
                QSKIP("this machine cannot mount a file system in a private namespace");
        } else if (how == "bytes") {
            // A Latin-1 name, which QProcess could not pass: the shell makes the byte.
            QByteArray name = QFile::encodeName(dir.path()) + "/caf\xe9.odt";
            // Qt can make the copy under a plain name only; the C function rename then gives it
            // the name with the Latin-1 byte.
            QVERIFY(QFile::copy(dir.filePath("a.odt"), dir.filePath("latin1.odt")));
            QVERIFY(std::rename(QFile::encodeName(dir.filePath("latin1.odt")).constData(), name.constData()) == 0);
            // The converter's path arrives as $0 and the argument as $1. The inner printf turns
            // the octal escape into the byte, and exec hands the result on as one quoted word.
            r = runProgram("sh", QStringList {"-c", "exec \"$0\" \"$(printf \"$1\")\"", convert} + args);
            const QByteArray book = QFile::encodeName(dir.path()) + "/caf\xe9.epub";
            // Looked up before the two files are removed, and both happen before the first
            // comparison: a QCOMPARE that fails returns at once and would leave files that the
            // temporary folder cannot delete.
            const bool written = ::access(book.constData(), F_OK) == 0;
            // Qt cannot name these files, so QTemporaryDir could not remove them.
            std::remove(name.constData());
            std::remove(book.constData());
            QCOMPARE(r.code, code);
            QCOMPARE(r.rawOut, book + "\n");
            QVERIFY(written);
            QVERIFY2(r.rawErr.isEmpty(), r.rawErr.constData());
            return;
        } else if (how == "terminal") {
            // script(1) gives the converter a terminal for its standard error, 24 columns wide.
            for (const QString &a : args)
                QVERIFY(QFile::copy(dir.filePath("a.odt"), a) || QFile::exists(a));
            // stty has to run inside the terminal that script creates, so it is part of the
            // command. Each path is put in single quotes, because the command is one string that a
            // shell splits again.
            QString command = "stty cols 24; " + convert;
            for (const QString &a : args)
                command += " '" + a + "'";
            // The option e makes script return the converter's own status, without which the
            // comparison below would say nothing about it. The record of the session goes to
            // /dev/null, and what the terminal showed arrives on standard output.
            r = runProgram("script", {"-qec", command, "/dev/null"});
            if (!r.started)
                QSKIP("script(1) is not installed");
            QCOMPARE(r.code, code);
            // Either may finish first; what is shown is the row's text and no more.
            const QStringList shown = r.out.split('\r').filter("[1/2] ");
            // Progress is redrawn on one line after a carriage return, so splitting there
            // separates the states the user saw one after the other. The first of two finished
            // books has to be shown exactly once.
            QCOMPARE(shown.size(), 1);
            // The text ends where the first escape sequence begins. In the row for the narrow
            // terminal the allowed text is 23 characters: 6 for "[1/2] " and 17 for
            // "a-rather-long-doc".
            QVERIFY2(err.contains(shown[0].section('\x1b', 0, 0)), qPrintable(shown[0]));
            return;
        }
        QCOMPARE(r.code, code);
        // Skipping empty parts drops the piece after the last newline. The books are compared as a
        // list, so their order counts.
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), out);
        // Each expectation takes one matching line out of this list. Their order is not compared,
        // and a message printed twice would leave one copy behind.
        QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        for (const QString &expected : err) {
            if (expected.startsWith('*')) { // a line that starts so (the summary's time varies)
                const auto found = std::find_if(lines.begin(), lines.end(),
                                                [&](const QString &l) { return l.startsWith(expected.mid(1)); });
                QVERIFY2(found != lines.end(), qPrintable(r.err));
                // Taken out once matched, so that one line cannot satisfy two expectations.
                lines.erase(found);
            } else {
                QVERIFY2(lines.removeOne(expected), qPrintable(expected + "\nnot in\n" + r.err));
            }
        }
        // What is left was not expected by the row, and a single extra warning is enough to fail
        // it.
        QVERIFY2(lines.isEmpty(), qPrintable(r.err));
        // A listed path is a promise that a book is there, so each one is opened and its entries
        // are checked for being well formed.
        for (const QString &book : out)
            QVERIFY2(malformedEntries(readZip(book)).isEmpty(), qPrintable(book));
    }

    // Covers a name with a space, which has to survive into the book's name and the printed path,
    // and a title with an ampersand, which has to be escaped in the package document.
    void convertsWithDefaultOutput()
    {
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "My Book.odt", contentXml("<text:p>x</text:p>"));
        const Run r = runConvert({"--title", "A & B", input});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        const QString epub = dir.filePath("My Book.epub");
        QCOMPARE(r.out.trimmed(), epub);
        const auto entries = readZip(epub);
        QVERIFY(entryData(entries, "OEBPS/content.opf").contains("<dc:title>A &amp; B</dc:title>"));
    }

    void damagedDocumentIsCutShort()
    {
        QTemporaryDir dir;
        // The second paragraph is closed by the wrong tag, so the XML stops being readable there.
        // The text before that point is expected in the book.
        const QString input = makeOdt(dir, "cut.odt", contentXml("<text:p>kept</text:p><text:p>broken</text:span>"));
        const Run r = runConvert({input});
        QCOMPARE(r.code, 3); // the book was written, but incomplete...
        const QStringList lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1); // ...and one line says so
        QVERIFY2(lines[0].contains(input) && lines[0].contains("cut short"), qPrintable(r.err));
        QVERIFY(entryData(readZip(dir.filePath("cut.epub")), "OEBPS/text/text0.xhtml").contains("kept"));
        // Among others: a book not written at all outweighs one cut short.
        const QString whole = makeOdt(dir, "whole.odt", contentXml("<text:p>x</text:p>"));
        // The status of several inputs is the gravest one and not the largest number: a whole book
        // and a cut one give 3, but a book not written beside a cut one gives 1. The order of the
        // inputs does not help either, since the cut document comes last in both.
        QCOMPARE(runConvert({whole, input}).code, 3);
        QCOMPARE(runConvert({dir.filePath("missing.odt"), input}).code, 1);
    }

    // A path is never replaced by a book unless it is a regular file that may be written
    // (-o /dev/null as root once turned the machine's /dev/null into a file), and only a
    // regular file is read (a pipe with no writer would wait for ever). Plain and with
    // kindlegen, which must then make no Kindle book beside the refused path.
    void refusedPaths_data()
    {
        // The first column tells refusedPaths() what to put at the input or output path. The
        // second is a piece of the expected message, not the whole line.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString notAFile = "is not a regular file";
        QTest::newRow("pipe as input") << "pipe input"
                                       << "not a regular file";
        QTest::newRow("device as input") << "device input"
                                         << "not a regular file";
        QTest::newRow("pipe as output") << "pipe" << notAFile;
        QTest::newRow("socket as output") << "socket" << notAFile;
        QTest::newRow("folder as output") << "folder" << notAFile;
        QTest::newRow("device as output") << "device" << notAFile;
        QTest::newRow("link to a device") << "device link" << notAFile;
        QTest::newRow("link to nothing") << "dangling link" << notAFile;
        QTest::newRow("read-only book") << "read-only"
                                        << "read-only";
    }
    void refusedPaths()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        // If this tool were ever run it would put a Kindle book beside the file it was given:
        // out.epub would give out.mobi. The comparison of the folder's entries would then show it.
        const QString tool = writeTool(dir, "cp \"$1\" \"${1%.epub}.mobi\"\n");
        const QString out = dir.filePath("out.epub");
        const QByteArray o = QFile::encodeName(out);
        if (kind == "pipe input") {
            input = dir.filePath("pipe.odt");
            // Opening a pipe for reading blocks until somebody opens it for writing, and nobody
            // does here, so the type has to be checked before the file is opened.
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        } else if (kind == "device input") {
            // Reading this device never reaches an end, so a converter that tried would run into
            // the time limit of runProgram.
            input = "/dev/zero";
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(o.constData(), 0600), 0);
        } else if (kind == "socket") {
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            // The field is a short fixed array, and a long temporary path might not fit. The
            // comparison is strict so that at least one of the zeros set above remains after the
            // copied bytes and ends the name.
            QVERIFY(size_t(o.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, o.constData(), size_t(o.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // It is bind that creates the socket's entry in the folder. The entry stays after the
            // descriptor is closed, so no process has to listen.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            ::close(fd);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(out));
        } else if (kind == "device" || kind == "device link") {
            // A device of the test's own, like /dev/null: a book written through a link to
            // the machine's /dev/null would replace it were the refusal to fail.
            const QByteArray node = kind == "device" ? o : QFile::encodeName(dir.filePath("null"));
            // Creating a device needs root, so the two rows with one are skipped elsewhere. The
            // numbers 1 and 3 make a null device on Linux.
            if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("cannot make a device node here (not root)");
            if (kind == "device link")
                QCOMPARE(::symlink(node.constData(), o.constData()), 0);
        } else if (kind == "dangling link") {
            // The link's own folder is writable and its target could be created, but the row still
            // expects a refusal and the link unchanged.
            QCOMPARE(::symlink("nowhere.epub", o.constData()), 0);
        } else if (kind == "read-only") {
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old book") == 8);
            f.close();
            // Also as root, who may write any file: a book nobody may write is kept.
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // Both snapshots are taken after the refused path has been set up and before the first
        // run. For the rows that refuse the input there is nothing at the output path, and the
        // snapshot is {0, 0} before and after.
        const auto before = identity(out);
        const QStringList entries = folderEntries(dir.path());
        // The second round uses the same fixture as the first. That works because a refusal must
        // change nothing, which the checks at the end of each round establish for the next.
        for (bool kindle : {false, true}) {
            QStringList args {"-o", out, input};
            if (kindle)
                args = QStringList {"--kindlegen", tool} + args;
            const Run r = runConvert(args);
            QCOMPARE(r.code, 1);
            const QStringList lines = r.err.trimmed().split('\n');
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(input + ": ") && lines[0].contains(reason), qPrintable(r.err));
            QVERIFY(identity(out) == before);
            if (kind == "read-only")
                QCOMPARE(fileBytes(out), QByteArray("old book"));
            QCOMPARE(folderEntries(dir.path()), entries); // no book, no part file, no Kindle book
        }
    }

    // A link to a book is written through: the link stays, the file it names gets the book.
    void linkedBookWrittenThrough()
    {
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        QVERIFY(QDir(dir.path()).mkdir("shelf"));
        const QString real = dir.filePath("shelf/real.epub");
        {
            // The inner block closes the file, so the old book is on disk before the converter
            // runs.
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old book") == 8);
        }
        const QString link = dir.filePath("link.epub");
        QVERIFY(QFile::link(real, link));
        const Run r = runConvert({"-o", link, input});
        QCOMPARE(r.code, 0);
        // The list names the path the user gave, not the file the link leads to.
        QCOMPARE(r.out.trimmed(), link);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(!readZip(real).empty());
        // No temporary file may stay in the folder of the link's target either, which is the
        // folder the book really goes to.
        QCOMPARE(folderEntries(dir.filePath("shelf")), QStringList {"real.epub"});
    }

    // What the user types reaches content.opf and toc.ncx without what XML cannot hold.
    void metadataLosesWhatXmlCannotHold()
    {
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        // Three control characters, then U+FFFE and U+FFFF as UTF-8. XML 1.0 allows none of them
        // in a document, not even as character references, so escaping cannot help and they have
        // to be dropped.
        const QString bad = QString::fromUtf8("\x01\x0b\x1b\xef\xbf\xbe\xef\xbf\xbf");
        // The two flavours take turns writing the same book, each run replacing the one before.
        // Both therefore have to accept the same values.
        for (const QString &flavour : {QString("--embed-fonts"), QString("--kindle-flavour")}) {
            // The bad characters stand in the middle, at the start, at the end or alone, so that
            // trimming the ends would not be enough. "T", the bad ones and "itle" have to join to
            // Title, and "97" and "8" to 978.
            const Run r = runConvert({flavour, "--title", "T" + bad + "itle & more", "--author", bad + "A", "--isbn",
                                      "97" + bad + "8", "--publisher", "P" + bad, "--description", "D" + bad,
                                      "--subject", bad, "--subject", "s" + bad, input});
            QCOMPARE(r.code, 0);
            const auto entries = readZip(dir.filePath("book.epub"));
            const QStringList broken = malformedEntries(entries);
            QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
            const QByteArray opf = entryData(entries, "OEBPS/content.opf");
            QVERIFY(opf.contains("<dc:title>Title &amp; more</dc:title>"));
            QVERIFY(opf.contains(">A</dc:creator>") && opf.contains(">978</dc:identifier>")
                    && opf.contains("<dc:publisher>P</dc:publisher>"));
            QVERIFY(opf.contains("<dc:description>D</dc:description>"));
            QCOMPARE(opf.count("<dc:subject>"), 1); // a subject of nothing else is none
            QVERIFY(opf.contains("<dc:subject>s</dc:subject>"));
        }
    }

    // --strict reaches the book; without it the classic markup stays.
    void strictOption()
    {
        QTemporaryDir dir;
        // The name holds a space, which an XML id may not contain. Under --strict the space is
        // written as "_20", its hexadecimal code, so "m 1" becomes "bm-m_201"; otherwise the name
        // stays as it is in an a element.
        const QString input =
            makeOdt(dir, "book.odt", contentXml("<text:p><text:bookmark text:name=\"m 1\"/>x</text:p>"));
        for (const bool strict : {false, true}) {
            QStringList args {input};
            if (strict)
                args.prepend("--strict");
            QCOMPARE(runConvert(args).code, 0);
            const auto entries = readZip(dir.filePath("book.epub"));
            const QByteArray chapter = entryData(entries, "OEBPS/text/text0.xhtml");
            // Each form is compared with the flag and not just looked for, so a book that carried
            // both kinds of anchor would fail in either mode.
            QCOMPARE(chapter.contains("<a id=\"bm-m_201\"></a>"), strict);
            QCOMPARE(chapter.contains("<a name=\"m 1\"></a>"), !strict);
        }
    }

    // What a book says where nobody named a title, an author or a publisher: the default
    // output's stated words; under --strict none of them, the title from the file name.
    // Without --isbn, a name-based identifier in either, never one shared by every book.
    void placeholders_data()
    {
        // The first two columns say what the user and the document supply. The next two are texts
        // that must and must not stand in the package document or the table of contents, and the
        // last holds the warnings without their prefix.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("warnings");
        const QString creator = "<dc:creator opf:role=\"aut\">";
        // With no options and no metadata the stated words are expected without any warning, and
        // the identifier has to be a UUID; the absent text is an identifier of plain 0.
        QTest::newRow("default") << QStringList() << QByteArray()
                                 << QStringList {"<dc:title>Title</dc:title>", creator + "Author</dc:creator>",
                                                 "<dc:publisher>Publisher</dc:publisher>",
                                                 "opf:scheme=\"UUID\">urn:uuid:"}
                                 << QStringList {">0</dc:identifier>"} << QStringList();
        // The absent texts "Title<" and "Author<" catch the stated words at the end of any
        // element, in toc.ncx as well. The title is the input's name, "My Book.odt", without its
        // extension. Title and author each cost a warning, while the publisher is left out in
        // silence.
        QTest::newRow("strict, nothing named")
            << QStringList {"--strict"} << QByteArray()
            << QStringList {"<dc:title>My Book</dc:title>", "opf:scheme=\"UUID\">urn:uuid:"}
            << QStringList {"<dc:creator", "<dc:publisher", "docAuthor", "Title<", "Author<"}
            << QStringList {"the document has no title; the book takes its file name, \"My Book\"",
                            "the document names no author; the book names none"};
        QTest::newRow("strict, the document's")
            << QStringList {"--strict"} << QByteArray("<dc:title>Skerry</dc:title><dc:creator>Ann</dc:creator>")
            << QStringList {"<dc:title>Skerry</dc:title>", creator + "Ann</dc:creator>"}
            << QStringList {"<dc:publisher"} << QStringList();
        // Here 978 is taken as it is, under the scheme ISBN. The last row gives the same number
        // with --epub3, where it has to form a URN and is refused as too short.
        QTest::newRow("strict, given") << QStringList {"--strict", "--author", "B", "--publisher", "P", "--isbn", "978"}
                                       << QByteArray("<dc:title>Skerry</dc:title>")
                                       << QStringList {creator + "B</dc:creator>", "<dc:publisher>P</dc:publisher>",
                                                       "opf:scheme=\"ISBN\">978<"}
                                       << QStringList {"urn:uuid"} << QStringList();
        // EPUB 3 names the book by a URN in the package and the NCX alike; an ISBN that is
        // none cannot be one, and says so.
        QTest::newRow("EPUB 3, an ISBN")
            << QStringList {"--epub3", "--author", "B", "--isbn", "ISBN 978-3-16-148410-0"}
            << QByteArray("<dc:title>Skerry</dc:title>")
            << QStringList {"<dc:identifier id=\"BookId\">urn:isbn:9783161484100</dc:identifier>",
                            "<meta name=\"dtb:uid\" content=\"urn:isbn:9783161484100\" />"}
            << QStringList {"urn:uuid", "opf:"} << QStringList();
        // The conversion still succeeds: the unusable number is replaced by a UUID, it appears
        // nowhere in the book as an identifier, and one warning says why.
        QTest::newRow("EPUB 3, no ISBN") << QStringList {"--epub3", "--author", "B", "--isbn", "978"}
                                         << QByteArray("<dc:title>Skerry</dc:title>")
                                         << QStringList {"<dc:identifier id=\"BookId\">urn:uuid:"}
                                         << QStringList {"urn:isbn", ">978<"}
                                         << QStringList {"ISBN \"978\" is not an ISBN-10 or ISBN-13; the book is "
                                                         "identified by a UUID of its own"};
    }
    void placeholders()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, meta);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, warnings);
        QTemporaryDir dir;
        // Without metadata for the row the document gets no meta.xml at all, which is a different
        // case from one with empty fields.
        Members extra;
        if (!meta.isEmpty())
            extra.append({"meta.xml", metaXml(meta)});
        const QString input =
            makeOdt(dir, "My Book.odt", contentXml("<text:h text:outline-level=\"1\">H</text:h>"), stylesXml(), extra);
        const Run r = runConvert(options << input);
        QCOMPARE(r.code, 0);
        // Built as whole lines and compared as a list, so the warnings have to come in this order,
        // with the input's path in each and nothing between them.
        QStringList said;
        for (const QString &w : warnings)
            said << "morvela-convert: " + input + ": " + w;
        QCOMPARE(r.err.split('\n', Qt::SkipEmptyParts), said);
        const auto entries = readZip(dir.filePath("My Book.epub"));
        // The two files are searched as one text. A stated word is then found absent only if
        // neither has it; a text that must be present may stand in either.
        const QByteArray package = entryData(entries, "OEBPS/content.opf") + entryData(entries, "OEBPS/toc.ncx");
        for (const QString &p : present)
            QVERIFY2(package.contains(p.toUtf8()), qPrintable(p + "\n" + package));
        for (const QString &a : absent)
            QVERIFY2(!package.contains(a.toUtf8()), qPrintable(a + "\n" + package));
        QVERIFY(malformedEntries(entries).isEmpty());
    }

    // "-" reads the document from standard input, "-o -" writes the book to standard output
    // with nothing else on it: the same bytes as from and to files, an archive or a flat file.
    void standardStreams_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("fromInput");
        QTest::addColumn<bool>("toOutput");
        // Two kinds of document and three ways to connect the streams give six rows. The case with
        // files on both sides is not a row: it is the reference the others are compared with.
        for (const char *document : {"doc.odt", "doc.fodt"}) {
            QTest::addRow("%s from standard input", document) << document << true << false;
            QTest::addRow("%s to standard output", document) << document << false << true;
            QTest::addRow("%s through both", document) << document << true << true;
        }
    }
    void standardStreams()
    {
        QFETCH(QString, document);
        QFETCH(bool, fromInput);
        QFETCH(bool, toOutput);
        QTemporaryDir dir;
        const QString input = dir.filePath(document);
        // The fixtures are copied so that the book and its companions are written into the
        // temporary folder and not into the source tree.
        QVERIFY(QFile::copy(document.endsWith(".fodt") ? QString(MORVELA_FIXTURES "/flat/captioned-figure.fodt")
                                                       : QString(MORVELA_WRITER_FIXTURES "/captioned-figure.odt"),
                            input));
        const QString reference = dir.filePath("reference.epub");
        // The title is given here and again below, so that a name that differs between a file and
        // a stream cannot get into the book through it. The comparison is byte by byte, so the
        // book must not depend on the time of the run or on its output path.
        QCOMPARE(runConvert({"--title", "T", "-o", reference, input}).code, 0);
        const QString book = dir.filePath("book.epub");
        const QByteArray from = QFile::encodeName(input);
        // A temporary folder of the test's own, to see that nothing is left in it.
        QVERIFY(QDir(dir.path()).mkdir("tmp"));
        // Temporary files go where this variable points. With a folder used by nobody else,
        // whatever the converter leaves can be told from the files of other programs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", dir.filePath("tmp"));
        const Run r = runProgram(QStringLiteral(MORVELA_CONVERT_EXE),
                                 {"--title", "T", "-o", toOutput ? "-" : book, fromInput ? "-" : input}, env, [from] {
                                     // Runs in the child, where it replaces the pipe QProcess has
                                     // put on standard input by the document itself. The path was
                                     // encoded beforehand, so that between fork and exec there are
                                     // just two system calls.
                                     const int fd = ::open(from.constData(), O_RDONLY);
                                     ::dup2(fd, 0);
                                 });
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        if (toOutput) {
            // The raw bytes are compared because the book is binary and decoding it would change
            // it. A stray message on the stream would also show up here.
            QCOMPARE(r.rawOut, fileBytes(reference));
            QVERIFY(!QFile::exists(book));
        } else {
            QCOMPARE(r.out, book + "\n");
            QCOMPARE(fileBytes(book), fileBytes(reference));
        }
        // Nothing is left of the program's own files (Qt keeps a runtime folder there).
        QCOMPARE(QDir(dir.filePath("tmp")).entryList({"morvela-convert-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // One line for each way the streams cannot be used, before anything is read or written.
    void standardStreamsRefused_data()
    {
        // In the first three rows the command line itself is at fault and the status is 2. In the
        // last it is acceptable, the empty input is found on reading, and the status is 1.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("no -o") << QStringList {
            "-"} << 2 << "a document from standard input needs -o FILE, or -o - for standard output (see --help)";
        QTest::newRow("twice") << QStringList {"-", "-"} << 2
                               << "standard input (-) can be read once only (see --help)";
        QTest::newRow("kindlegen") << QStringList {
            "--kindlegen", "kindlegen", "-o", "-",
            "$D/a.odt"} << 2 << "--kindlegen makes two books, which standard output (-o -) cannot carry (see --help)";
        QTest::newRow("nothing on it") << QStringList {"-o", "$D/x.epub", "-"} << 1 << "-: standard input is empty";
    }
    void standardStreamsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, line);
        QTemporaryDir dir;
        makeOdt(dir, "a.odt", contentXml("<text:p>x</text:p>"));
        // Every row gets an input that is at its end from the start. A converter that read it by
        // mistake would not wait, and the last row needs exactly this.
        const Run r = runConvert(expand(args, dir.path()), [] {
            const int fd = ::open("/dev/null", O_RDONLY);
            ::dup2(fd, 0);
        });
        QCOMPARE(r.code, code);
        QCOMPARE(r.err, "morvela-convert: " + line + "\n");
        QVERIFY(r.rawOut.isEmpty());
        // Only the fixture may be there: no book for the rows that name one, and no temporary part
        // of it.
        QCOMPARE(folderEntries(dir.path()), QStringList {"a.odt"});
    }

    // The books are written whatever became of standard output; the lost list of paths
    // is one line and a failing status, not a silent success or death by SIGPIPE.
    void lostStandardOutput_data()
    {
        // With the descriptor closed a write fails at once as a bad descriptor. With the reader
        // gone it is a broken pipe, for which the system also sends a signal that ends a program
        // unless it is ignored or handled.
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed") << true;
        QTest::newRow("reader gone") << false;
    }
    void lostStandardOutput()
    {
        QFETCH(bool, closed);
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        const Run r = runConvert({input}, [closed] {
            if (closed) {
                ::close(1);
                return;
            }
            // Both ends belong to the child. Once the reading end is closed and the writing end
            // has become descriptor 1, no reader exists anywhere, so the first write meets a
            // broken pipe and the result does not depend on timing.
            int fds[2];
            if (::pipe(fds) == 0) {
                ::close(fds[0]);
                ::dup2(fds[1], 1);
                ::close(fds[1]);
            }
        });
        // Death by SIGPIPE would be reported as a crash and not as an exit status, so it is looked
        // at first.
        QVERIFY(!r.crashed);
        QCOMPARE(r.code, 1);
        const QStringList lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("standard output"), qPrintable(r.err));
        const auto entries = readZip(dir.filePath("book.epub"));
        QVERIFY(!entries.empty());
        QVERIFY(malformedEntries(entries).isEmpty());
    }

    // The book's path only ever receives a complete plain book; kindlegen's failure is an
    // error, its words go to standard error, and it gets no input and a time bound.
    void kindlegen_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("kindleBook");
        // The tool is given the path of an EPUB as $1. Cutting .epub off the end and adding .mobi
        // names the result beside it, so book.epub gives book.mobi.
        const QByteArray makesBook = "echo built; cp \"$1\" \"${1%.epub}.mobi\"\n";
        QTest::newRow("succeeds") << makesBook << QStringList() << 0 << QString() << true;
        // kindlegen reads EPUB 3: it gets the Kindle-flavoured EPUB 3 book (the fake's .mobi is a copy).
        QTest::newRow("EPUB 3") << makesBook << QStringList {"--epub3"} << 0 << QString() << true;
        // kindlegen uses status 1 for a book made with warnings. The status alone is thus not a
        // failure: what counts is that the Kindle book is there.
        QTest::newRow("warnings: status 1, book made") << makesBook + "exit 1\n"
                                                       << QStringList() << 0 << QString("warnings") << true;
        QTest::newRow("fails") << QByteArray("echo broken; exit 3\n") << QStringList() << 1
                               << QString("kindlegen failed with exit status 3") << false;
        QTest::newRow("makes nothing") << QByteArray("exit 0\n") << QStringList() << 1 << QString("made no Kindle book")
                                       << false;
        // cat returns at once only if its input is at an end. If the tool inherited an open input
        // it would wait instead, and the message would be about the time limit and not about the
        // book.
        QTest::newRow("reads standard input")
            << QByteArray("cat; exit 0\n") << QStringList() << 1 << QString("made no Kindle book") << false;
        // With exec the sleep takes the place of the shell, so it is the tool's own process that
        // has to be ended after one second and not a child of it.
        QTest::newRow("runs too long") << QByteArray("exec sleep 30\n") << QStringList {"--kindlegen-timeout", "1"} << 1
                                       << QString("time limit") << false;
        // The shell kills itself, which has to be told apart from ending with a failing status.
        QTest::newRow("killed") << QByteArray("kill -9 $$\n") << QStringList() << 1 << QString("crashed") << false;
        QTest::newRow("cannot start") << QByteArray() << QStringList() << 1 << QString("could not be started: ")
                                      << false;
        QTest::newRow("not executable") << QByteArray("#") << QStringList() << 1 << QString("could not be started: ")
                                        << false;
    }
    void kindlegen()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, extra);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QFETCH(bool, kindleBook);
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        // An empty script means that no tool is written and the path leads nowhere. A script of
        // "#" alone is written and then loses its execute permission, so the two ways of not
        // starting give different errors from the system.
        QString tool = script.isEmpty() ? dir.filePath("no-such-kindlegen") : writeTool(dir, script);
        if (script == "#") // a tool without execute permission
            QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!tool.isEmpty());
        const QString epub = dir.filePath("book.epub");
        {
            QFile old(epub); // an earlier book, replaced only by a complete plain one
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old book");
        }
        const Run r = runConvert(QStringList {"--kindlegen", tool} + extra + QStringList {input});
        QCOMPARE(r.code, code);
        const QString mobi = dir.filePath("book.mobi");
        QCOMPARE(QFile::exists(mobi), kindleBook);
        // The plain book is listed in every row, also where the tool fails: the status then
        // reports the Kindle book alone.
        const QStringList books = kindleBook ? QStringList {epub, mobi} : QStringList {epub};
        QCOMPARE(r.out.trimmed().split('\n'), books);
        if (!reason.isEmpty())
            QVERIFY2(r.err.contains(input + ": ") && r.err.contains(reason), qPrintable(r.err));
        // A program that cannot start is named, with the system's reason.
        if (reason.startsWith("could not be started"))
            QVERIFY2(r.err.contains(reason + tool + ": "
                                    + (script.isEmpty() ? "No such file or directory" : "Permission denied")),
                     qPrintable(r.err));
        if (script.contains("echo"))
            QVERIFY2(r.err.contains(script.contains("built") ? "built" : "broken"), qPrintable(r.err));
        // The plain book, whatever became of the Kindle one.
        const auto entries = readZip(epub);
        // The media query for Kindle belongs to the flavoured book that the tool is given. If it
        // stood in the plain book, the flavoured one would have been written to the user's path.
        QVERIFY(!entryData(entries, "OEBPS/text/style.css").contains("amzn-kf8"));
        const QByteArray version = extra.contains("--epub3") ? "version=\"3.0\"" : "version=\"2.0\"";
        QVERIFY(entryData(entries, "OEBPS/content.opf").contains(version));
        if (kindleBook && script.startsWith("echo built; cp"))
            QVERIFY(entryData(readZip(mobi), "OEBPS/content.opf").contains(version));
        // The private folder has to be gone after every outcome, including a tool that crashed,
        // ran too long or never started.
        QCOMPARE(QDir(dir.path()).entryList({".morvela-kindle-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // Only the Kindle book kindlegen was asked for leaves its private folder: whatever else it
    // wrote there (a file the user has too, a hidden one, a link in the book's place, a book
    // under another name) goes with the folder, and the user's files stay as they were.
    void kindlegenLeftovers_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("kindleBook"); // empty: none made
        const QByteArray strays = "echo kindlegen > \"${1%/*}/notes.txt\"; echo x > \"${1%/*}/.hidden\"\n";
        QTest::newRow("mobi, among strays") << strays + "cp \"$1\" \"${1%.epub}.mobi\"\n"
                                            << "book.mobi";
        QTest::newRow("azw3") << QByteArray("cp \"$1\" \"${1%.epub}.azw3\"\n") << "book.azw3";
        // Seen through the link there is a regular file at the expected name. The converter has to
        // look at the link itself, or it would deliver the user's notes as a book.
        QTest::newRow("a link in the book's place") << strays + "ln -s ../notes.txt \"${1%.epub}.mobi\"\n" << QString();
        QTest::newRow("a book under another name") << QByteArray("cp \"$1\" \"${1%/*}/other.mobi\"\n") << QString();
    }
    void kindlegenLeftovers()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, kindleBook);
        const KindleFolder dir(script);
        QVERIFY(dir.ok());
        {
            QFile notes(dir.filePath("notes.txt"));
            QVERIFY(notes.open(QIODevice::WriteOnly));
            notes.write("the user's notes\n");
        }
        const Run r = runConvert({"--kindlegen", dir.tool, dir.input});
        QStringList books {dir.filePath("book.epub")};
        // What the user's folder may hold afterwards: the plain book, the fixture's own files and
        // the notes. The Kindle book is added below where one is made, and anything else has
        // escaped from the private folder.
        QStringList entries {"book.epub", "book.odt", "kindlegen", "notes.txt"};
        if (kindleBook.isEmpty()) {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains("made no Kindle book"), qPrintable(r.err));
        } else {
            QCOMPARE(r.code, 0);
            books << dir.filePath(kindleBook);
            entries << kindleBook;
            QVERIFY(QFileInfo(dir.filePath(kindleBook)).isFile());
            QVERIFY(!QFileInfo(dir.filePath(kindleBook)).isSymLink());
        }
        QCOMPARE(r.out.trimmed().split('\n'), books);
        // The Kindle book was added at the end, but the folder's listing is sorted; book.azw3
        // comes before book.epub, for example.
        entries.sort();
        QCOMPARE(folderEntries(dir.dir.path()), entries);
        // The tool wrote other words into its own notes.txt, so the contents show that the two
        // files were kept apart.
        QCOMPARE(fileBytes(dir.filePath("notes.txt")), QByteArray("the user's notes\n"));
    }

    // kindlegen's words reach standard error as it writes them, and however much it writes,
    // the converter holds little of it.
    void kindlegenOutputStreams()
    {
        // The line has 15 characters, and shifting by 23 multiplies by 8388608: 125829120 bytes,
        // or 120 MiB. As this is a multiple of 15, head cuts after a whole line.
        const qint64 flood = qint64(sizeof "kindlegen says\n" - 1) << 23; // whole lines, 120 MiB
        // It waits (three seconds at most) for its first line to have been read.
        const KindleFolder dir(
            "echo started\n"
            "i=0; while [ ! -e \"${1%/*}/../go\" ] && [ $i -lt 30 ]; do i=$((i+1)); sleep 0.1; done\n"
            "yes 'kindlegen says' | head -c "
            + QByteArray::number(flood)
            + "\n"
              "cp \"$1\" \"${1%.epub}.mobi\"\n");
        QVERIFY(dir.ok());
        const QString report = dir.filePath("time.txt");
        QProcess p;
        // time reports the peak memory in KiB. It writes to a file of its own, because standard
        // error is what the test counts.
        p.start("/usr/bin/time", {"-f", "%M", "-o", report, MORVELA_CONVERT_EXE, "--kindlegen", dir.tool, dir.input});
        QVERIFY(p.waitForStarted());
        qint64 seen = 0;
        QByteArray head;
        bool readWhileRunning = false;
        QElapsedTimer clock;
        clock.start();
        // The state is taken before reading, so the round that finds the process ended still reads
        // what was left in the pipe, and then the loop stops. The wait of 100 milliseconds keeps
        // the loop from spinning, and the clock bounds it at a minute.
        for (bool running = true; running && clock.elapsed() < 60000;) {
            running = p.state() != QProcess::NotRunning;
            if (running)
                p.waitForReadyRead(100);
            const QByteArray piece = p.readAllStandardError();
            seen += piece.size();
            if (head.size() < 64)
                head += piece.left(64);
            // The first line has to arrive while the program is running; words held back until the
            // end would come too late. Creating the file go is the answer the tool waits for, in
            // the folder above its private one.
            if (!readWhileRunning && head.startsWith("started\n") && running) {
                readWhileRunning = true;
                QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
            }
        }
        QCOMPARE(p.exitCode(), 0);
        // Sanitizers change the memory picture; the plain build guards the bound.
        const long peakMiB = fileBytes(report).trimmed().split('\n').last().toLong() / 1024;
        // The last line of the report holds the figure, since time may put a remark before it. The
        // bound of 100 MiB lies below the 120 MiB of output, so a converter that kept all of it in
        // memory could not pass.
        if (!qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            QVERIFY2(peakMiB > 0 && peakMiB < 100, qPrintable(QString::number(peakMiB)));
        QVERIFY(readWhileRunning);
        QCOMPARE(seen, qint64(sizeof "started\n" - 1) + flood); // every byte, once
        QVERIFY(QFile::exists(dir.filePath("book.mobi")));
    }

    // With several jobs, the words of a kindlegen that is not first in line wait (on disk)
    // for the inputs before it, then follow as they come: each input's lines stay together,
    // in the inputs' order.
    void kindlegenOutputInOrder()
    {
        QTemporaryDir dir;
        const QString a = makeOdt(dir, "a.odt", contentXml("<text:p>x</text:p>"));
        const QString b = makeOdt(dir, "b.odt", contentXml("<text:p>y</text:p>"));
        // b begins while a sleeps, and ends after a has.
        const QString tool = writeTool(dir,
                                       "case \"$1\" in *a.epub) before=0.3 between=0;; *) before=0 between=0.8;; esac\n"
                                       "sleep $before; echo \"first of ${1##*/}\"\n"
                                       "sleep $between; echo \"last of ${1##*/}\"; exit 3\n");
        QVERIFY(!tool.isEmpty());
        // The timing makes the jobs overlap. b prints its first line at once and a only after 0.3
        // seconds, so b's words must be held back; b prints its last after 0.8 seconds, when a has
        // ended and b's lines may pass straight through. Output in order of arrival would mix the
        // two.
        const Run r = runConvert({"--jobs", "2", "--kindlegen", tool, a, b});
        QCOMPARE(r.code, 1);
        QStringList lines = r.err.split('\n');
        // Splitting gives eight pieces: three lines for each input, the summary, and the empty
        // piece after the last newline. The two calls of takeLast remove the last two in that
        // order and leave the six to compare.
        QVERIFY2(lines.size() == 8 && lines.takeLast().isEmpty()
                     && lines.takeLast().contains("2 books written, 2 failed"),
                 qPrintable(r.err));
        const QString failed = ": kindlegen failed with exit status 3";
        QCOMPARE(lines,
                 QStringList({"first of a.epub", "last of a.epub", "morvela-convert: " + a + failed, "first of b.epub",
                              "last of b.epub", "morvela-convert: " + b + failed}));
    }

    // kindlegen runs in a process group that ends with it: what it started does not outlive
    // its time limit, a converter told to stop, or kindlegen itself.
    void kindlegenGroupEnds_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("interrupt"); // the converter is sent SIGTERM while kindlegen runs
        // The ids go into the folder above the private one, because that one is deleted. The
        // shell's own id stays valid after exec, so tool.pid names the long sleep in the rows that
        // use it. The second sleep is a child in the background that nobody waits for.
        const QByteArray forks = "echo $$ > \"${1%/*}/../tool.pid\"\n"
                                 "sleep 30 & echo $! > \"${1%/*}/../child.pid\"\n";
        QTest::newRow("time limit") << forks + "exec sleep 30\n" << QStringList {"--kindlegen-timeout", "1"} << false;
        QTest::newRow("converter stopped") << forks + "exec sleep 30\n" << QStringList() << true;
        // The tool ends by itself and successfully, with its child still asleep. The converter has
        // to end the rest of the group in the ordinary case too, not just after a time limit or a
        // signal.
        QTest::newRow("kindlegen done, its child not") << forks + "cp \"$1\" \"${1%.epub}.mobi\"\n"
                                                       << QStringList() << false;
    }
    void kindlegenGroupEnds()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, extra);
        QFETCH(bool, interrupt);
        const KindleFolder dir(script);
        QVERIFY(dir.ok());
        QProcess p;
        p.start(MORVELA_CONVERT_EXE, QStringList {"--kindlegen", dir.tool} + extra + QStringList {dir.input});
        QVERIFY(p.waitForStarted());
        // Waiting for both ids makes sure that the tool and its child are running before the
        // converter is told to stop. A signal sent earlier could arrive before there was a group
        // to end.
        const pid_t child = waitForPid(dir.filePath("child.pid"));
        const pid_t kindlegen = waitForPid(dir.filePath("tool.pid"));
        // An id of 0 must not get past this point: the SIGKILL below would then hit the test's own
        // process group.
        QVERIFY(child > 0 && kindlegen > 0);
        if (interrupt)
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        // (It may have finished while the ids were awaited.)
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(10000));
        // A converter told to stop has to clean up and still end by the signal, so that whoever
        // started it sees an interruption and not an ordinary exit. In the other rows it has to
        // exit by itself.
        QCOMPARE(p.exitStatus() == QProcess::CrashExit, interrupt);
        // Both answers are taken before the two processes are killed for good, and compared after
        // that. A failing check would return at once and leave them running.
        const bool childGone = processGone(child), kindlegenGone = processGone(kindlegen);
        // Nothing is left running, whatever the outcome.
        ::kill(child, SIGKILL);
        ::kill(kindlegen, SIGKILL);
        QVERIFY(childGone);
        QVERIFY(kindlegenGone);
    }

    // A run killed while kindlegen works leaves its private folder, the Kindle-flavoured book
    // in it; the next run beside it removes the folder, but not one of a live process, one
    // whose name gives no process, or what a link of such a name leads to.
    void staleKindleFolders()
    {
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        // The tool kills its parent, the converter, with a signal that cannot be caught. No
        // cleaning up can happen then, which is the one way to leave a real private folder behind.
        QVERIFY(!writeTool(dir, "kill -9 $PPID; sleep 1\n").isEmpty());
        const Run killed = runConvert({"--kindlegen", dir.filePath("kindlegen"), input});
        QVERIFY(killed.crashed);
        const QStringList left = QDir(dir.path()).entryList({".morvela-kindle-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(QFile::exists(dir.filePath(left[0] + "/book.epub")));

        // A child that ends at once and has been waited for yields an id that was a process and is
        // one no longer. It uses _exit so that the copy of the test does not run exit handlers or
        // flush buffers it shares with the parent.
        const pid_t dead = ::fork();
        if (dead == 0)
            ::_exit(0);
        QVERIFY(dead > 0 && ::waitpid(dead, nullptr, 0) == dead);
        QTemporaryDir elsewhere;
        QFile precious(elsewhere.filePath("precious"));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.close();
        // The first name carries the id of this test, which is alive; the second has no id in it;
        // the third has a dead id, but is a link to another folder. Following it would delete the
        // file called precious there.
        const QStringList kept {QString(".morvela-kindle-%1-AbC123").arg(QCoreApplication::applicationPid()),
                                ".morvela-kindle-AbC123", QString(".morvela-kindle-%1-link").arg(dead)};
        QVERIFY(QDir(dir.path()).mkdir(kept[0]) && QDir(dir.path()).mkdir(kept[1]));
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath(kept[2])));

        // Replaces the deadly script with one that works. The second run can then succeed and has
        // its own private folder to remove as well.
        QVERIFY(!writeTool(dir, "cp \"$1\" \"${1%.epub}.mobi\"\n").isEmpty());
        const Run next = runConvert({"--kindlegen", dir.filePath("kindlegen"), input});
        QCOMPARE(next.code, 0);
        QStringList after =
            QDir(dir.path()).entryList({".morvela-kindle-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        QStringList expected = kept;
        after.sort();
        expected.sort();
        // The folder left by the first run is not among the expected names, so the comparison
        // shows both that it was removed and that the other three were spared.
        QCOMPARE(after, expected);
        QVERIFY(QFile::exists(elsewhere.filePath("precious")));
    }

    // Threads the system will not start (a ulimit -v, a container's task limit) leave
    // their documents to the threads that did start, or to the batch's own; the batch ends
    // with every book and one line saying so, never aborting.
    void threadsThatCannotStart_data()
    {
        // The number of threads that may start out of the four asked for. The second column is the
        // start of the one line expected.
        QTest::addColumn<int>("started");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << "no thread could be started for the jobs";
        QTest::newRow("some") << 2 << "only 2 of 4 jobs could be started";
    }
    void threadsThatCannotStart()
    {
        QFETCH(int, started);
        QFETCH(QString, line);
        // More items than jobs, so that each thread that does start has to take several, and with
        // none started the calling thread has to make all nine.
        std::vector<morvela::BatchItem> items(9);
        for (size_t i = 0; i < items.size(); ++i)
            items[i].book = std::to_string(i) + ".epub";
        morvela::BatchSettings settings;
        settings.jobs = 4;
        std::atomic<int> made {0};
        // Stands in for the conversion: it touches no file and reports success with the item's
        // name. The counter is atomic because several threads may be in here at once.
        const morvela::BookMaker make = [&](const morvela::BatchItem &item, const morvela::OutputSink &) {
            ++made;
            morvela::BookRun run;
            run.plain.status = morvela::ConvertStatus::Ok;
            run.booksWritten.push_back(item.book);
            return run;
        };
        QStringList listed;
        int starts = 0;
        // The first calls, up to the row's number, really start a thread; later ones throw what
        // std::thread throws when the system refuses. With 2, calls one and two succeed and the
        // third fails.
        const morvela::ThreadStarter start = [&](const std::function<void()> &work) {
            if (starts++ >= started)
                throw std::system_error(EAGAIN, std::generic_category());
            return std::thread(work);
        };
        // Standard error into a file for the while.
        QTemporaryFile err;
        QVERIFY(err.open());
        // Flushed before the descriptor changes, so that text from earlier goes where it belonged.
        // The same is done before it is changed back, or the batch's line could end up in the
        // test's own output.
        std::fflush(stderr);
        const int saved = ::dup(2);
        ::dup2(err.handle(), 2);
        // No check may stand between redirecting standard error and restoring it: a failing one
        // returns from the function and would leave the rest of the tests writing into the
        // temporary file.
        const morvela::BatchTotals totals = morvela::runBatch(
            items, settings, make, [&](const std::string &book) { listed << QString::fromStdString(book); }, start);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        QCOMPARE(made.load(), 9);
        QCOMPARE(totals.books, 9);
        QCOMPARE(totals.failed, 0);
        // The list has to follow the order of the items, although the threads take them in no
        // fixed order.
        QCOMPARE(
            listed,
            (QStringList {"0.epub", "1.epub", "2.epub", "3.epub", "4.epub", "5.epub", "6.epub", "7.epub", "8.epub"}));
        err.seek(0);
        const QString said = QString::fromLocal8Bit(err.readAll());
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.startsWith("morvela-convert: " + line), qPrintable(said));
        // The system's reason for EAGAIN has to be in the line, so that the user can look for a
        // limit and not for a fault in a document.
        QVERIFY2(said.contains("Resource temporarily unavailable"), qPrintable(said));
    }

    void versionAndUsage()
    {
        const Run v = runConvert({"--version"});
        QCOMPARE(v.code, 0);
        QCOMPARE(v.out, QString("morvela-convert %1\n").arg(morvela::kVersion));
        // The program's name, our options only: none of Qt's (-platform, -reverse, --help-all).
        const Run h = runConvert({"--help"});
        QCOMPARE(h.code, 0);
        QVERIFY2(h.out.startsWith("Usage: morvela-convert [options] INPUT.odt..."), qPrintable(h.out));
        // Words from the options and the help text that Qt would add by itself. One of them
        // appearing means that Qt got to handle the command line first.
        for (const char *qtOption : {"platform", "reverse", "help-all", "qwindow"})
            QVERIFY2(!h.out.contains(qtOption), qtOption);
        QVERIFY(h.err.isEmpty());
        // Qt's own options are not taken either.
        QCOMPARE(runConvert({"-reverse", "x.odt"}).code, 2);
    }

    // The manual pages list exactly the options --help shows; so does the bash completion.
    void documentedOptions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("completion");
        QTest::newRow("morvela-convert") << QString(MORVELA_CONVERT_EXE) << "morvela-convert.1"
                                         << "morvela-convert";
#ifdef MORVELA_WINDOW_EXE
        // The window program is optional, so its row exists only where the build defines its path.
        // It has no completion, and the empty string tells the test to stop after the manual page.
        QTest::newRow("morvela") << QString(MORVELA_WINDOW_EXE) << "morvela.1" << QString();
#endif
    }
    void documentedOptions()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        QFETCH(QString, completion);
        // Collects every non-empty group of every match, sorted and without repeats, so that lists
        // from differently ordered texts can be compared directly. In multiline mode ^ and $ match
        // at each line and not just at the ends of the text.
        auto found = [](const QString &text, const QString &pattern) {
            QStringList names;
            QRegularExpressionMatchIterator m =
                QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
            while (m.hasNext()) {
                const QRegularExpressionMatch match = m.next();
                for (int i = 1; i <= match.lastCapturedIndex(); ++i)
                    if (!match.captured(i).isEmpty())
                        names << match.captured(i);
            }
            names.sort();
            names.removeDuplicates();
            return names;
        };
        const Run h = runProgram(program, {"--help"});
        QCOMPARE(h.code, 0);
        // A line of the help starts with two spaces and then has a short option, a long one or
        // both. "  -o, --output" gives the two names -o and --output, and the empty group of an
        // option with one name is dropped.
        const QStringList help = found(h.out, "^  (-\\w)?(?:, )?(--[a-z][a-z0-9-]*)?");
        QVERIFY2(help.size() >= 4, qPrintable(h.out));

        // Each option of the manual page is named on the line after its .TP.
        const QString man = QString::fromUtf8(fileBytes(MORVELA_MAN_DIR "/" + page)).replace("\\-", "-");
        // Done in two steps: the first pattern fetches the line after each .TP, the second takes
        // the options out of it. Options mentioned in running text elsewhere on the page are not
        // counted as documented.
        QStringList manOptions;
        for (const QString &line : found(man, "^\\.TP\n(.*)$"))
            manOptions += found(line, "(?:^|[ \"])(--?[a-z][a-z0-9-]*)");
        manOptions.sort();
        manOptions.removeDuplicates();
        QCOMPARE(manOptions, help);

        if (completion.isEmpty())
            return;
        const QString script = QString::fromUtf8(fileBytes(MORVELA_SOURCE_DIR "/completion/" + completion));
        // The excluded quote is the only limit of the group, so the list may run over several
        // lines of the script; hence the split at any white space. Exactly one such assignment is
        // expected.
        const QStringList listed = found(script, "options=\"([^\"]*)\"");
        QCOMPARE(listed.size(), 1);
        QStringList completed = listed[0].split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        completed.sort();
        QCOMPARE(completed, help);
    }

    // The completion offers documents and folders, or pictures for --cover, whatever the
    // shell's extglob, and each kindlegen candidate once however often PATH holds it.
    void completion_data()
    {
        QTest::addColumn<bool>("extglob");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("offered");
        // Both settings of the shell have to give the same offers, since the completion runs in
        // the user's shell and cannot choose one.
        for (const bool extglob : {false, true}) {
            const char *mode = extglob ? "extglob" : "no extglob";
            QTest::addRow("documents, %s", mode)
                << extglob << "morvela-convert ''" << QStringList {"Story.FODT", "a.odt", "pictures", "t.ott"};
            QTest::addRow("cover, %s", mode)
                << extglob << "morvela-convert --cover ''" << QStringList {"c.JPG", "c.png", "pictures"};
        }
        // The folder with this program stands twice in PATH, but the expected list names it once.
        // The prefix ends in a hyphen, so that a real kindlegen on the machine is not offered too.
        QTest::newRow("kindlegen") << false << "morvela-convert --kindlegen kindlegen-"
                                   << QStringList {"kindlegen-test"};
    }
    void completion()
    {
        QFETCH(bool, extglob);
        QFETCH(QString, words);
        QFETCH(QStringList, offered);
        QTemporaryDir dir;
        // Capital letters in two extensions check that case is ignored. notes.txt is there to be
        // left out, both among documents and among pictures.
        for (const char *name : {"a.odt", "Story.FODT", "t.ott", "notes.txt", "c.png", "c.JPG", "bin/kindlegen-test"}) {
            QDir(dir.path()).mkpath("bin");
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QVERIFY(QDir(dir.path()).mkdir("pictures"));
        // Does what bash does on Tab: it fills COMP_WORDS, points COMP_CWORD at the last word and
        // calls the function. For "morvela-convert ''" there are two words and the index is 1, an
        // empty word yet to be completed. The completion script is $0 and the folder $1. The
        // folder bin is a rightful offer but belongs to the fixture, so grep drops it.
        const QString script = QString("shopt %1 extglob; source \"$0\"; cd \"$1\"; PATH=\"$1/bin:$1/bin:$PATH\"; "
                                       "COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                       "_morvela_convert; printf '%s\\n' \"${COMPREPLY[@]}\" | grep -v '^bin$'")
                                   .arg(extglob ? "-s" : "-u", words);
        const Run r = runProgram("bash", {"-c", script, MORVELA_SOURCE_DIR "/completion/morvela-convert", dir.path()});
        if (!r.started)
            QSKIP("bash is not installed");
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QStringList got = r.out.split('\n', Qt::SkipEmptyParts);
        // Sorting by character code puts capitals first, which is why the rows list Story.FODT
        // before a.odt.
        got.sort();
        QCOMPARE(got, offered);
    }

    // The README's recipe for many hosts, run with this machine's login ":" for its hosts:
    // one line per book in the documents' order, the count of failures as the status.
    void parallelRecipe()
    {
        if (QStandardPaths::findExecutable("parallel").isEmpty())
            QSKIP("GNU parallel is not installed");
        const QString readme = QString::fromUtf8(fileBytes(MORVELA_SOURCE_DIR "/README.md"));
        // The recipe is found by its form: a block indented by four spaces whose first line begins
        // with "parallel --sshlogin" and ends in a backslash, followed by one more line. A README
        // where it looks different fails here and is not passed over.
        const QRegularExpressionMatch recipe =
            QRegularExpression("\n    (parallel --sshlogin \\S+ [^\n]*\\\\\n[^\n]*)\n").match(readme);
        QVERIFY2(recipe.hasMatch(), "no recipe in README.md");
        // The continued line is joined to one, and the list of hosts gives way to ":", which
        // parallel takes for the local machine, so no remote login is needed.
        QString command = recipe.captured(1).replace("\\\n", " ");
        command.replace(QRegularExpression("--sshlogin \\S+"), "--sshlogin :");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("documents"));
        makeOdt(dir, "documents/a.odt", contentXml("<text:p>a</text:p>"));
        makeOdt(dir, "documents/b.odt", contentXml("<text:p>b</text:p>"));
        // The third of four documents is no archive. The one after it has to be converted all the
        // same, and its book has to follow the other two in the output.
        QFile broken(dir.filePath("documents/c.odt"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a document") > 0);
        broken.close();
        makeOdt(dir, "documents/d.odt", contentXml("<text:p>d</text:p>"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The recipe calls the converter by name, so its folder has to come first in the search
        // path for the program under test to be the one that runs.
        env.insert("PATH", QFileInfo(MORVELA_CONVERT_EXE).path() + ":" + env.value("PATH"));
        env.insert("HOME", dir.path()); // parallel keeps its own files there
        const Run r = runProgram("sh", {"-c", "cd \"$0\" && " + command, dir.path()}, env);
        QCOMPARE(r.code, 1); // one document failed
        QCOMPARE(r.out, QString("documents/a.epub\ndocuments/b.epub\ndocuments/d.epub\n"));
        QVERIFY2(r.err.contains("documents/c.odt: not a zip archive"), qPrintable(r.err));
        for (const char *book : {"documents/a.epub", "documents/b.epub", "documents/d.epub"})
            QVERIFY(malformedEntries(readZip(dir.filePath(book))).isEmpty());
        // The job log names the failure by its status.
        const QStringList log = QString::fromUtf8(fileBytes(dir.filePath("books.log"))).split('\n').filter("c.odt");
        QCOMPARE(log.size(), 1);
        // The log's columns are separated by tabs and the seventh, at index 6, is the exit status.
        QCOMPARE(log[0].split('\t').value(6), QString("1"));
    }

    // scripts/run builds what it runs, no test program, and lets the build be seen: a
    // cmake of the test's own records what it was asked to build.
    void scriptsRunBuildsWhatItRuns_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("targets");
        QTest::newRow("the sample") << QStringList() << "morvela-convert sample";
        QTest::newRow("a conversion") << QStringList {"x.odt"} << "morvela-convert";
        QTest::newRow("the window") << QStringList {"--gui"} << "morvela";
    }
    void scriptsRunBuildsWhatItRuns()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, targets);
        QTemporaryDir dir;
        // Also creates the folders on the way to the file. A check that fails in here leaves just
        // this function, but it marks the test as failed.
        auto script = [&](const QString &name, const QByteArray &body) {
            QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n" + body) > 0);
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        };
        // Appends, so a second call of cmake would add a second line and the comparison below
        // would fail. The log lies beside the folder bin, found from the script's own path.
        script("bin/cmake", "echo \"$@\" >>\"$(dirname \"$0\")/../cmake.log\"\n");
        // With this file in the build folder the log is expected to hold the building call alone,
        // and none that sets the folder up.
        script("build/build.ninja", "");
        script("build/cli/morvela-convert", "echo converted\n");
        script("build/app/morvela", "echo window\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
        env.insert("BUILD_DIR", dir.filePath("build"));
        const Run r = runProgram("sh", QStringList {MORVELA_SOURCE_DIR "/scripts/run"} + args, env);
        QCOMPARE(r.code, 0);
        // The whole log is compared. An extra target, such as a test program, would therefore fail
        // just as a forgotten one would.
        QCOMPARE(QString::fromUtf8(fileBytes(dir.filePath("cmake.log"))),
                 "--build " + dir.filePath("build") + " --target " + targets + "\n");
        QVERIFY2(r.err.contains("setup: building " + targets), qPrintable(r.err));
    }

    // An option left out takes the document's value; one given replaces it.
    void metadataOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("lines");
        // Each value comes from another place in the document: title, author, description and
        // keyword from meta.xml, the language from the default paragraph style. That style says fr
        // and FR, and the book is expected to say fr.
        QTest::newRow("none: the document's")
            << QStringList()
            << QStringList {"<dc:title>Skerry &amp; Sea</dc:title>", "<dc:creator opf:role=\"aut\">Ann</dc:creator>",
                            "<dc:language>fr</dc:language>", "<dc:description>Doc</dc:description>",
                            "<dc:subject>sea</dc:subject>"};
        // The last text runs from the first subject to the end of the metadata, so the two
        // subjects have to be neighbours, in the order given, with nothing after them. The
        // language with a region is kept whole.
        QTest::newRow("each given")
            << QStringList {"--title",       "T",     "--author",  "A", "--language", "fr-CA",
                            "--description", "D <1>", "--subject", "x", "--subject",  "y & z"}
            << QStringList {"<dc:title>T</dc:title>", "<dc:creator opf:role=\"aut\">A</dc:creator>",
                            "<dc:language>fr-CA</dc:language>", "<dc:description>D &lt;1&gt;</dc:description>",
                            "<dc:subject>x</dc:subject>\n    <dc:subject>y &amp; z</dc:subject>\n  </metadata>"};
    }
    void metadataOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString input =
            makeOdt(dir, "doc.odt", contentXml("<text:p>x</text:p>"),
                    stylesXml("<style:default-style style:family=\"paragraph\"><style:text-properties "
                              "fo:language=\"fr\" fo:country=\"FR\"/></style:default-style>"),
                    {{"meta.xml",
                      metaXml("<dc:title>Skerry &amp; Sea</dc:title><dc:creator>Ann</dc:creator>"
                              "<dc:description>Doc</dc:description><meta:keyword>sea</meta:keyword>")}});
        const Run r = runConvert(options << input);
        QCOMPARE(r.code, 0);
        const QByteArray opf = entryData(readZip(dir.filePath("doc.epub")), "OEBPS/content.opf");
        for (const QString &line : lines)
            QVERIFY2(opf.contains(line.toUtf8()), qPrintable(line + "\n" + opf));
    }

    // The underscore is the form of a locale's name, while a language tag has a hyphen, as in
    // fr-CA above. It is refused with the status of an unusable command line, and no book may be
    // written.
    void malformedLanguageIsAUsageError()
    {
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "doc.odt", contentXml("<text:p>x</text:p>"));
        const Run r = runConvert({"--language", "en_GB", input});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("en_GB"), qPrintable(r.err));
        QVERIFY(!QFile::exists(dir.filePath("doc.epub")));
    }
};

// Gives the tests a QCoreApplication, which QProcess and the waiting functions rely on, without
// opening a window system, so they run on a machine with no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
