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
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
