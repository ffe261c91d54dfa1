// morvela-convert: exit status and the one line it prints for each failure.
#include "testutil.h"

#include <QtTest>

using namespace testutil;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

Run runConvert(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(MORVELA_CONVERT_EXE), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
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
        QCOMPARE(r.code, 0); // the book was written...
        const QStringList lines = r.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1); // ...and one line says it is incomplete
        QVERIFY2(lines[0].contains(input) && lines[0].contains("cut short"), qPrintable(r.err));
        QVERIFY(entryData(readZip(dir.filePath("cut.epub")), "OEBPS/text/text0.xhtml").contains("kept"));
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
