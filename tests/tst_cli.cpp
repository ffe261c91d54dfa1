// morvela-convert: exit status and the one line it prints for each failure.
#include "testutil.h"

#include <QtTest>

#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace testutil;

namespace {

struct Run {
    int code = -1;
    QString out, err;
    bool crashed = false;
};

// inChild runs in the child before the program starts (to change its standard output).
Run runConvert(const QStringList &args, const std::function<void()> &inChild = {})
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(QStringLiteral(MORVELA_CONVERT_EXE), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError()),
            p.exitStatus() != QProcess::NormalExit};
}

// A file's type and identity, to see that a refused path was left as it was.
QPair<quint64, quint32> identity(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_ino), quint32(st.st_mode)};
}

QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// An executable shell script standing in for kindlegen.
QString writeTool(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString path = dir.filePath("kindlegen");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0
        || !f.setPermissions(f.permissions() | QFile::ExeOwner))
        return {};
    return path;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "missing" << "file not found";
        QTest::newRow("not a zip") << "notzip" << "not a zip archive";
        QTest::newRow("unwritable output") << "unwritable" << "output cannot be written";
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString input = dir.filePath("book.odt");
        QStringList args;
        if (kind == "notzip") {
            QFile f(input);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("plain text");
        } else if (kind == "unwritable") {
            input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
            args << "-o" << dir.filePath("missing-folder/book.epub");
        }
        args << input;
        const Run r = runConvert(args);
        QVERIFY(r.code != 0);
        const QStringList lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(input) && lines[0].contains(reason), qPrintable(r.err));
    }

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
        const QString input = makeOdt(dir, "cut.odt",
                                      contentXml("<text:p>kept</text:p><text:p>broken</text:span>"));
        const Run r = runConvert({input});
        QCOMPARE(r.code, 3); // the book was written, but incomplete...
        const QStringList lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1); // ...and one line says so
        QVERIFY2(lines[0].contains(input) && lines[0].contains("cut short"), qPrintable(r.err));
        QVERIFY(entryData(readZip(dir.filePath("cut.epub")), "OEBPS/text/text0.xhtml").contains("kept"));
        // Among others: a book not written at all outweighs one cut short.
        const QString whole = makeOdt(dir, "whole.odt", contentXml("<text:p>x</text:p>"));
        QCOMPARE(runConvert({whole, input}).code, 3);
        QCOMPARE(runConvert({dir.filePath("missing.odt"), input}).code, 1);
    }

    // A path is never replaced by a book unless it is a regular file that may be written
    // (-o /dev/null as root once turned the machine's /dev/null into a file), and only a
    // regular file is read (a pipe with no writer would wait for ever). Plain and with
    // kindlegen, which must then make no Kindle book beside the refused path.
    void refusedPaths_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString notAFile = "is not a regular file";
        QTest::newRow("pipe as input") << "pipe input" << "not a regular file";
        QTest::newRow("device as input") << "device input" << "not a regular file";
        QTest::newRow("pipe as output") << "pipe" << notAFile;
        QTest::newRow("socket as output") << "socket" << notAFile;
        QTest::newRow("folder as output") << "folder" << notAFile;
        QTest::newRow("device as output") << "device" << notAFile;
        QTest::newRow("link to a device") << "device link" << notAFile;
        QTest::newRow("link to nothing") << "dangling link" << notAFile;
        QTest::newRow("read-only book") << "read-only" << "read-only";
    }
    void refusedPaths()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        const QString tool = writeTool(dir, "cp \"$1\" \"${1%.epub}.mobi\"\n");
        const QString out = dir.filePath("out.epub");
        const QByteArray o = QFile::encodeName(out);
        if (kind == "pipe input") {
            input = dir.filePath("pipe.odt");
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        } else if (kind == "device input") {
            input = "/dev/zero";
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(o.constData(), 0600), 0);
        } else if (kind == "socket") {
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            QVERIFY(size_t(o.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, o.constData(), size_t(o.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            ::close(fd);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(out));
        } else if (kind == "device" || kind == "device link") {
            // A device of the test's own, like /dev/null: a book written through a link to
            // the machine's /dev/null would replace it were the refusal to fail.
            const QByteArray node = kind == "device" ? o : QFile::encodeName(dir.filePath("null"));
            if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("cannot make a device node here (not root)");
            if (kind == "device link")
                QCOMPARE(::symlink(node.constData(), o.constData()), 0);
        } else if (kind == "dangling link") {
            QCOMPARE(::symlink("nowhere.epub", o.constData()), 0);
        } else if (kind == "read-only") {
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old book") == 8);
            f.close();
            // Also as root, who may write any file: a book nobody may write is kept.
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        const auto before = identity(out);
        const QStringList entries = folderEntries(dir.path());
        for (bool kindle : {false, true}) {
            QStringList args{"-o", out, input};
            if (kindle)
                args = QStringList{"--kindlegen", tool} + args;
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
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old book") == 8);
        }
        const QString link = dir.filePath("link.epub");
        QVERIFY(QFile::link(real, link));
        const Run r = runConvert({"-o", link, input});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.trimmed(), link);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(!readZip(real).empty());
        QCOMPARE(folderEntries(dir.filePath("shelf")), QStringList{"real.epub"});
    }

    // What the user types reaches content.opf and toc.ncx without what XML cannot hold.
    void metadataLosesWhatXmlCannotHold()
    {
        QTemporaryDir dir;
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p>x</text:p>"));
        const QString bad = QString::fromUtf8("\x01\x0b\x1b\xef\xbf\xbe\xef\xbf\xbf");
        for (const QString &flavour : {QString("--embed-fonts"), QString("--kindle-flavour")}) {
            const Run r = runConvert({flavour, "--title", "T" + bad + "itle & more", "--author", bad + "A",
                                      "--isbn", "97" + bad + "8", "--publisher", "P" + bad,
                                      "--description", "D" + bad, "--subject", bad, "--subject",
                                      "s" + bad, input});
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
        const QString input = makeOdt(dir, "book.odt", contentXml("<text:p><text:bookmark text:name=\"m 1\"/>x</text:p>"));
        for (const bool strict : {false, true}) {
            QStringList args{input};
            if (strict)
                args.prepend("--strict");
            QCOMPARE(runConvert(args).code, 0);
            const auto entries = readZip(dir.filePath("book.epub"));
            const QByteArray chapter = entryData(entries, "OEBPS/text/text0.xhtml");
            QCOMPARE(chapter.contains("<a id=\"bm-m_201\"></a>"), strict);
            QCOMPARE(chapter.contains("<a name=\"m 1\"></a>"), !strict);
            QCOMPARE(entryData(entries, "OEBPS/content.opf").contains(">urn:uuid:"), strict);
        }
    }

    // The books are written whatever became of standard output; the lost list of paths
    // is one line and a failing status, not a silent success or death by SIGPIPE.
    void lostStandardOutput_data()
    {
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
            int fds[2];
            if (::pipe(fds) == 0) {
                ::close(fds[0]);
                ::dup2(fds[1], 1);
                ::close(fds[1]);
            }
        });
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
        const QByteArray makesBook = "echo built; cp \"$1\" \"${1%.epub}.mobi\"\n";
        QTest::newRow("succeeds") << makesBook << QStringList() << 0 << QString() << true;
        QTest::newRow("warnings: status 1, book made")
            << makesBook + "exit 1\n" << QStringList() << 0 << QString("warnings") << true;
        QTest::newRow("fails") << QByteArray("echo broken; exit 3\n") << QStringList() << 1
                               << QString("kindlegen failed with exit status 3") << false;
        QTest::newRow("makes nothing") << QByteArray("exit 0\n") << QStringList() << 1
                                       << QString("made no Kindle book") << false;
        QTest::newRow("reads standard input") << QByteArray("cat; exit 0\n") << QStringList()
                                              << 1 << QString("made no Kindle book") << false;
        QTest::newRow("runs too long") << QByteArray("exec sleep 30\n")
                                       << QStringList{"--kindlegen-timeout", "1"} << 1
                                       << QString("time limit") << false;
        QTest::newRow("killed") << QByteArray("kill -9 $$\n") << QStringList() << 1
                                << QString("crashed") << false;
        QTest::newRow("cannot start") << QByteArray() << QStringList() << 1
                                      << QString("could not be started") << false;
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
        const QString tool = script.isEmpty() ? dir.filePath("no-such-kindlegen") : writeTool(dir, script);
        QVERIFY(!tool.isEmpty());
        const QString epub = dir.filePath("book.epub");
        {
            QFile old(epub); // an earlier book, replaced only by a complete plain one
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old book");
        }
        const Run r = runConvert(QStringList{"--kindlegen", tool} + extra + QStringList{input});
        QCOMPARE(r.code, code);
        const QString mobi = dir.filePath("book.mobi");
        QCOMPARE(QFile::exists(mobi), kindleBook);
        const QStringList books = kindleBook ? QStringList{epub, mobi} : QStringList{epub};
        QCOMPARE(r.out.trimmed().split('\n'), books);
        if (!reason.isEmpty())
            QVERIFY2(r.err.contains(input + ": ") && r.err.contains(reason), qPrintable(r.err));
        if (script.contains("echo"))
            QVERIFY2(r.err.contains(script.contains("built") ? "built" : "broken"), qPrintable(r.err));
        // The plain book, whatever became of the Kindle one.
        const auto entries = readZip(epub);
        QVERIFY(!entryData(entries, "OEBPS/text/style.css").contains("amzn-kf8"));
        QCOMPARE(QDir(dir.path()).entryList({".morvela-kindle-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    void versionAndUsage()
    {
        const Run v = runConvert({"--version"});
        QCOMPARE(v.code, 0);
        QVERIFY(v.out.contains("3.33"));
        QVERIFY(runConvert({}).code != 0);
        QTemporaryDir dir;
        const QString a = makeOdt(dir, "a.odt", contentXml("<text:p>x</text:p>"));
        const QString b = makeOdt(dir, "b.odt", contentXml("<text:p>y</text:p>"));
        QVERIFY(runConvert({"-o", dir.filePath("x.epub"), a, b}).code != 0);
        const Run both = runConvert({a, b});
        QCOMPARE(both.code, 0);
        QVERIFY(QFile::exists(dir.filePath("a.epub")) && QFile::exists(dir.filePath("b.epub")));
    }

    // An option left out takes the document's value; one given replaces it.
    void metadataOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none: the document's")
            << QStringList()
            << QStringList{"<dc:title>Skerry &amp; Sea</dc:title>", "<dc:creator opf:role=\"aut\">Ann</dc:creator>",
                           "<dc:language>fr</dc:language>", "<dc:description>Doc</dc:description>",
                           "<dc:subject>sea</dc:subject>"};
        QTest::newRow("each given")
            << QStringList{"--title", "T", "--author", "A", "--language", "fr-CA", "--description",
                           "D <1>", "--subject", "x", "--subject", "y & z"}
            << QStringList{"<dc:title>T</dc:title>", "<dc:creator opf:role=\"aut\">A</dc:creator>",
                           "<dc:language>fr-CA</dc:language>", "<dc:description>D &lt;1&gt;</dc:description>",
                           "<dc:subject>x</dc:subject>\n    <dc:subject>y &amp; z</dc:subject>\n  </metadata>"};
    }
    void metadataOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString input = makeOdt(
            dir, "doc.odt", contentXml("<text:p>x</text:p>"),
            stylesXml("<style:default-style style:family=\"paragraph\"><style:text-properties "
                      "fo:language=\"fr\" fo:country=\"FR\"/></style:default-style>"),
            {{"meta.xml", metaXml("<dc:title>Skerry &amp; Sea</dc:title><dc:creator>Ann</dc:creator>"
                                  "<dc:description>Doc</dc:description><meta:keyword>sea</meta:keyword>")}});
        const Run r = runConvert(options << input);
        QCOMPARE(r.code, 0);
        const QByteArray opf = entryData(readZip(dir.filePath("doc.epub")), "OEBPS/content.opf");
        for (const QString &line : lines)
            QVERIFY2(opf.contains(line.toUtf8()), qPrintable(line + "\n" + opf));
    }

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

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
