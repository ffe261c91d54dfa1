// Golden books: the sample and the LibreOffice fixtures converted in both flavours, every text
// entry compared byte for byte with tests/expected/<case>/, and the archive listing (names and
// methods in order); the strict books of the sample and two Writer documents, and the EPUB 3
// books of the sample and every Writer document too, so that a change to one form shows in
// its own files and never in another's.
// MORVELA_UPDATE_GOLDEN=1 rewrites the expected files for review in git diff
// (testutil compareExpected).
#include "book/bookoptions.h"
#include "testutil.h"

#include <QDir>
#include <QtTest>

using namespace testutil;

namespace {

bool isText(const QString &name)
{
    return name == QLatin1String("mimetype") || name.endsWith(QLatin1String(".xhtml"))
        || name.endsWith(QLatin1String(".opf")) || name.endsWith(QLatin1String(".ncx"))
        || name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".css"));
}

} // namespace

class TestGolden : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("SOURCE_DATE_EPOCH", "1700000000"); }

    void books_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("kindle");
        QTest::addColumn<bool>("switches");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("epub3");
        const QString fixtures = QStringLiteral(MORVELA_FIXTURES);
        const QString sample = QStringLiteral(MORVELA_SAMPLE_ODT);
        QTest::newRow("sample-plain") << sample << false << false << false << false;
        QTest::newRow("sample-kindle") << sample << true << false << false << false;
        // With drop caps as images only the markup is compared: the picture sizes come from
        // font metrics, which tst_textimages checks against the machine's fonts.
        QTest::newRow("sample-dropcaps-plain") << sample << false << true << false << false;
        QTest::newRow("libreoffice-sample-plain")
            << fixtures + "/libreoffice-sample.odt" << false << false << false << false;
        QTest::newRow("libreoffice-story-kindle")
            << fixtures + "/libreoffice-story.odt" << true << false << false << false;
        // Cross-references, a table of contents and headings three deep; lists four deep in
        // several numbering formats and tables with merged cells. Their default books too,
        // which what strict books change about these must leave as they are.
        const QString manual = QStringLiteral(MORVELA_WRITER_FIXTURES "/manual-cross-references.odt");
        const QString lists = QStringLiteral(MORVELA_WRITER_FIXTURES "/lists-and-tables.odt");
        QTest::newRow("manual-cross-references-plain") << manual << false << false << false << false;
        QTest::newRow("lists-and-tables-plain") << lists << false << false << false << false;
        QTest::newRow("strict-sample-plain") << sample << false << false << true << false;
        QTest::newRow("strict-sample-kindle") << sample << true << false << true << false;
        QTest::newRow("strict-manual-cross-references-plain") << manual << false << false << true << false;
        QTest::newRow("strict-manual-cross-references-kindle") << manual << true << false << true << false;
        QTest::newRow("strict-lists-and-tables-plain") << lists << false << false << true << false;
        QTest::newRow("strict-lists-and-tables-kindle") << lists << true << false << true << false;
        // EPUB 3 books: the sample in both flavours and with drop caps drawn, and every Writer
        // document, the two longest in both flavours.
        QTest::newRow("epub3-sample-plain") << sample << false << false << false << true;
        QTest::newRow("epub3-sample-kindle") << sample << true << false << false << true;
        QTest::newRow("epub3-sample-dropcaps-plain") << sample << false << true << false << true;
        QTest::newRow("epub3-manual-cross-references-kindle") << manual << true << false << false << true;
        QTest::newRow("epub3-lists-and-tables-kindle") << lists << true << false << false << true;
        const QDir writer(QStringLiteral(MORVELA_WRITER_FIXTURES));
        for (const QString &odt : writer.entryList({QStringLiteral("*.odt")}, QDir::Files, QDir::Name)) {
            const QByteArray tag = "epub3-" + QFileInfo(odt).completeBaseName().toUtf8() + "-plain";
            QTest::newRow(tag.constData()) << writer.filePath(odt) << false << false << false << true;
        }
    }

    void books()
    {
        QFETCH(QString, source);
        QFETCH(bool, kindle);
        QFETCH(bool, switches);
        QFETCH(bool, strict);
        QFETCH(bool, epub3);
        QTemporaryDir dir;
        morvela::BookOptions o;
        o.setTitle("The Keeper & the Sea");
        o.setAuthor("Ada Merrow");
        // Strict books go without an ISBN, so their identifier from title and author is kept too.
        if (!strict)
            o.setIsbn("978-0-00-000000-0");
        o.setPublisher("Marrow Point Press");
        o.kindleFlavour = kindle ? 1 : 0;
        o.strict = strict;
        o.epub3 = epub3;
        // Text images depend on the machine's font rasteriser: their names are compared,
        // not their pixels. Fonts are left out: they are the machine's files.
        o.dropCapImages = switches ? 1 : 0;
        const auto entries = convert(source, dir.filePath("book.epub"), &o);
        QVERIFY(!entries.empty());

        const QString caseDir = QString::fromLatin1(QTest::currentDataTag()) + '/';
        QByteArray listing;
        for (const Entry &e : entries)
            listing += e.name.toUtf8() + ' ' + (e.method == 0 ? "stored" : "deflated") + '\n';
        QStringList failures;
        if (const QString d = compareExpected(caseDir + "LISTING", listing); !d.isEmpty())
            failures << d;
        for (const Entry &e : entries) {
            if (!isText(e.name))
                continue;
            if (const QString d = compareExpected(caseDir + e.name, e.data); !d.isEmpty())
                failures << d;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY2(malformedEntries(entries).isEmpty(), qPrintable(malformedEntries(entries).join('\n')));
    }
};

QTEST_MAIN(TestGolden)
#include "tst_golden.moc"
