// Flat OpenDocument Text (.fodt): one XML file, pictures inline, read as its .odt is.
#include "book/bookoptions.h"
#include "convert/driver.h"
#include "odf/flatdocument.h"
#include "testutil.h"

#include <QtTest>

using namespace testutil;

namespace {

// A flat document around body (inside office:text) and automatic styles.
QByteArray flatXml(const QByteArray &body, const QByteArray &automatic = {}, const QByteArray &prolog = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog + "<office:document" + officeNamespaces()
        + " office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
          " <office:meta><dc:title>Flat</dc:title></office:meta>\n"
          " <office:styles/>\n <office:automatic-styles>"
        + automatic
        + "</office:automatic-styles>\n"
          " <office:body>\n  <office:text>"
        + body + "</office:text>\n </office:body>\n</office:document>\n";
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return f.fileName();
}

// An inline picture as LibreOffice writes one, its base64 broken over lines.
QByteArray inlinePicture(QByteArray base64, const QByteArray &type = "image/png")
{
    for (int at = 40; at < base64.size(); at += 41)
        base64.insert(at, '\n');
    return "<draw:frame text:anchor-type=\"as-char\"><draw:image draw:mime-type=\"" + type
        + "\">\n  <office:binary-data>" + base64 + "\n  </office:binary-data>\n </draw:image></draw:frame>";
}

} // namespace

class TestFlatDocument : public QObject {
    Q_OBJECT
private slots:
    // Saved by LibreOffice Writer from the Writer documents: the same book, entry for entry,
    // in each flavour (chapters, notes, links, a picture).
    void sameBookAsArchive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flavour");
        for (const char *name : {"captioned-figure", "heading-in-note", "bookmark-links"}) {
            QTest::addRow("%s, default", name) << name << 0;
            QTest::addRow("%s, strict", name) << name << 1;
            QTest::addRow("%s, Kindle", name) << name << 2;
        }
    }
    void sameBookAsArchive()
    {
        QFETCH(QString, name);
        QFETCH(int, flavour);
        QTemporaryDir dir;
        std::vector<Entry> books[2];
        std::vector<std::string> warnings[2];
        const QString inputs[2] = {QString(MORVELA_FIXTURES "/flat/") + name + ".fodt",
                                   QString(MORVELA_WRITER_FIXTURES "/") + name + ".odt"};
        for (int i = 0; i < 2; ++i) {
            morvela::BookOptions options = morvela::BookOptions::withDefaults();
            options.strict = flavour == 1;
            options.kindleFlavour = flavour == 2 ? 1 : 0;
            morvela::ConvertResult result;
            books[i] = convert(inputs[i], dir.filePath(QString::number(i) + ".epub"), &options, &result);
            QVERIFY2(result.ok(), morvela::describe(result).c_str());
            warnings[i] = result.warnings;
        }
        QCOMPARE(warnings[0], warnings[1]);
        QCOMPARE(entryNames(books[0]), entryNames(books[1]));
        for (const Entry &e : books[1])
            QVERIFY2(entryData(books[0], e.name) == e.data, qPrintable(e.name));
        QVERIFY(malformedEntries(books[0]).isEmpty());
    }

    // Pictures are stored from their base64 data, each named by its type as the archive
    // names it; a picture whose data is not base64 is a warning, not a failure.
    void inlinePictures()
    {
        QTemporaryDir dir;
        const QByteArray png = imageBytes("png"), jpg = imageBytes("jpg", 5, 5);
        const QString input =
            writeFile(dir, "pictures.fodt",
                      flatXml("<text:p>a " + inlinePicture(png.toBase64()) + " b "
                              + inlinePicture(jpg.toBase64(), "image/jpeg") + " c " + inlinePicture(jpg.toBase64(), "")
                              + "</text:p><text:p>" + inlinePicture("%%% not base64") + "</text:p>"));
        morvela::ConvertResult result;
        const auto entries = convert(input, dir.filePath("book.epub"), nullptr, &result);
        QVERIFY2(result.ok(), morvela::describe(result).c_str());
        // The third has no media type: its bytes tell.
        QCOMPARE(entryNames(entries, "OEBPS/images/"), (QStringList {"image0.png", "image1.jpg", "image2.jpg"}));
        QCOMPARE(entryData(entries, "OEBPS/images/image0.png"), png);
        QCOMPARE(entryData(entries, "OEBPS/images/image1.jpg"), jpg);
        QCOMPARE(entryData(entries, "OEBPS/text/text0.xhtml").count("<img"), 3);
        QCOMPARE(int(result.warnings.size()), 1);
        QVERIFY2(QByteArray::fromStdString(result.warnings[0]).contains("cannot be read"), result.warnings[0].c_str());
        QVERIFY(entryData(entries, "OEBPS/content.opf").contains("<dc:title>Flat</dc:title>"));
        QVERIFY(malformedEntries(entries).isEmpty());
    }

    // What an archive's members must pass, the flat file passes too, and a flat file that is
    // not what it seems gets the line its archive form would.
    void refusedOrCut_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("line");
        using S = morvela::ConvertStatus;
        QTest::newRow("entity declared")
            << flatXml("<text:p>&e;</text:p>", {}, "<!DOCTYPE office:document [<!ENTITY e \"xxxxxxxx\">]>\n")
            << int(S::SourceUnreadable) << false
            << "cannot be read: a flat document that declares a document type (XML entities)";
        const QByteArray whole = flatXml("<text:p>kept</text:p><text:p>lost</text:p>");
        QTest::newRow("body breaks off") << whole.left(whole.indexOf("lost") + 4) << int(S::Ok) << true << "converted";
        QTest::newRow("breaks off before the body") << QByteArray(
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"><office:styles>")
                                                    << int(S::SourceUnreadable) << false << "cannot be read";
        QTest::newRow("a spreadsheet")
            << flatXml("<text:p>x</text:p>").replace("opendocument.text", "opendocument.spreadsheet")
            << int(S::NotTextDocument) << false << "not a text document (it is an OpenDocument spreadsheet)";
        QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><html><body/></html>") << int(S::NotZip)
                                   << false << "not a zip archive (not an OpenDocument Text file)";
        // The token reader's bound on depth holds for the flat form's body.
        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += "<text:span>";
        QTest::newRow("deep nesting") << flatXml("<text:p>" + deep + "x</text:p>") << int(S::Ok) << true << "converted";
    }
    void refusedOrCut()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, status);
        QFETCH(bool, truncated);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString input = writeFile(dir, "doc.fodt", document);
        morvela::ConvertResult result;
        const auto entries = convert(input, dir.filePath("book.epub"), nullptr, &result);
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.truncated, truncated);
        QCOMPARE(QString::fromStdString(morvela::describe(result)), line);
        if (result.ok()) {
            QVERIFY(malformedEntries(entries).isEmpty());
            QVERIFY(entryData(entries, "OEBPS/text/text0.xhtml").contains("kept")
                    || entryData(entries, "OEBPS/text/text0.xhtml").contains("x"));
        }
    }

    // Past the bound a flat file is not read at all (its members are all held at once).
    void tooLarge()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("big.fodt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray head = flatXml("<text:p>x</text:p>");
        f.write(head.left(head.indexOf("<office:body>")));
        const QByteArray spaces(1 << 20, ' ');
        for (quint64 written = 0; written <= morvela::kFlatLimit; written += spaces.size())
            QVERIFY(f.write(spaces) == spaces.size());
        f.close();
        morvela::ConvertResult result;
        convert(f.fileName(), dir.filePath("book.epub"), nullptr, &result);
        QCOMPARE(result.status, morvela::ConvertStatus::SourceUnreadable);
        QCOMPARE(QString::fromStdString(morvela::describe(result)),
                 QString("cannot be read: a flat document larger than 256 MiB"));
    }
};

QTEST_GUILESS_MAIN(TestFlatDocument)
#include "tst_flatdocument.moc"
