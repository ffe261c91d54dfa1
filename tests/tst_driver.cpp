// The archive the driver writes: layout, methods, early exits, member lookup, pictures.
#include "record.h"
#include "walk/sink.h"
#include "book/bookoptions.h"
#include "convert/driver.h"
#include "book/pictures.h"
#include "zip/zipio.h"
#include "testutil.h"

#include <QImage>
#include <QtTest>

#include <sys/stat.h>

using namespace morvela;
using namespace testutil;

namespace {

// Returned by value, so each test gets its own options to change (kindleFlavour, strict, cover)
// before passing their address to the converter, and no setting leaks into the next test.
BookOptions defaults() { return BookOptions::withDefaults(); }

// Built during static initialisation, before QTEST_MAIN starts the application, so contentXml has
// to work without one. It serves the tests where the body text does not matter.
const QByteArray kOnePara = contentXml("<text:p>Hello</text:p>");

// A chapter with a link to the next one and a note, n times; enough notes make the
// notes file large enough to be deflated while the walk still runs.
QByteArray chapters(int n, int noteSize)
{
    QByteArray body;
    for (int i = 0; i < n; ++i) {
        const QByteArray title = "Part " + QByteArray::number(i) + " &amp; more";
        const QByteArray next = "Part " + QByteArray::number(i + 1) + " &amp; more";
        body += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">" + title
            + "</text:h><text:h text:outline-level=\"2\">Sub</text:h><text:p text:style-name=\"P1\">"
              "<text:a xlink:href=\"#"
            + next
            + "|outline\">on</text:a> text<text:note text:note-class=\"footnote\">"
              "<text:note-citation>1</text:note-citation><text:note-body><text:p>"
            + QByteArray(noteSize, 'n') + "</text:p></text:note-body></text:note></text:p>";
    }
    return body;
}

} // namespace

class TestDriver : public QObject {
    Q_OBJECT
private slots:
    void sinkCaptureSwitch()
    {
        QTemporaryDir dir;
        ZipWriter w;
        QVERIFY(w.create(QFile::encodeName(dir.filePath("s.zip")).toStdString()));
        ConversionRecord c;
        c.walk.epubWriter = &w;
        openChapter(c.walk, 0);
        writeOutput(c.walk, "");
        writeOutput(c.walk, "<p>a</p>");
        c.walk.captureOn = true;
        writeOutput(c.walk, "<p>note</p>");
        writeOutput(c.walk, "");
        c.walk.captureOn = false;
        writeOutput(c.walk, "<p>b</p>");
        closeChapter(c.walk);
        QVERIFY(w.finish());
        QCOMPARE(c.parts.notes, std::string("<p>note</p>"));
        const QByteArray text = entryData(readZip(dir.filePath("s.zip")), "OEBPS/text/text0.xhtml");
        QCOMPARE(text, QByteArray(kChapterHead) + "<p>a</p><p>b</p>" + kChapterTail);
    }

    // Elements written through the sink's element calls and ready markup share one stack:
    // an end closes what is open inside it, an end of nothing open is dropped, and a
    // chapter's open elements (links excepted) carry on in the next chapter.
    void sinkElements()
    {
        QTemporaryDir dir;
        ZipWriter w;
        QVERIFY(w.create(QFile::encodeName(dir.filePath("s.zip")).toStdString()));
        ConversionRecord c;
        WalkState &s = c.walk;
        s.epubWriter = &w;
        openChapter(s, 0);
        openElement(s, StartTag("div").attribute("class", "a&b"));
        openElement(s, StartTag("p"));
        openElement(s, StartTag("a").attribute("href", "h"));
        writeText(s, "x");
        closeElement(s, "span");
        closeElement(s, "div");
        openElement(s, StartTag("p").attribute("class", "q"));
        openElement(s, StartTag("span"));
        openElement(s, StartTag("a").attribute("href", "h"));
        emptyElement(s, StartTag("br"));
        emptyElement(s, StartTag("hr"), EmptyEnd::Tight);
        openChapter(s, 1);
        writeText(s, "y");
        writeOutput(s, "<b>z");
        closeElement(s, "span");
        closeChapter(s);
        QVERIFY(w.finish());
        const auto entries = readZip(dir.filePath("s.zip"));
        QCOMPARE(entryData(entries, "OEBPS/text/text0.xhtml"),
                 QByteArray(kChapterHead)
                     + "<div class=\"a&amp;b\"><p><a href=\"h\">x</a></p></div>"
                       "<p class=\"q\"><span><a href=\"h\"><br /><hr/></a></span></p>"
                     + kChapterTail);
        QCOMPARE(entryData(entries, "OEBPS/text/text1.xhtml"),
                 QByteArray(kChapterHead) + "<p class=\"q\"><span>y<b>z</b></span></p>" + kChapterTail);
    }

    void layoutAndMethods()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "book.odt", kOnePara);
        BookOptions o = defaults();
        const auto entries = convert(odt, dir.filePath("book.epub"), &o);
        QVERIFY(!entries.empty());
        const Entry &first = entries.front();
        QCOMPARE(first.name, QStringLiteral("mimetype"));
        QCOMPARE(first.method, 0);
        QCOMPARE(first.data, QByteArray("application/epub+zip"));
        for (size_t i = 1; i < entries.size(); ++i) {
            QVERIFY2(entries[i].method == 8, qPrintable(entries[i].name));
        }
        // mimetype is the first local header too: its name follows at offset 30.
        QFile f(dir.filePath("book.epub"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(58);
        QCOMPARE(head.mid(30, 8), QByteArray("mimetype"));
        QCOMPARE(head.mid(38, 20), QByteArray("application/epub+zip"));
        QVERIFY(findEntry(entries, "META-INF/container.xml"));
        QVERIFY(findEntry(entries, "OEBPS/content.opf"));
        QVERIFY(findEntry(entries, "OEBPS/toc.ncx"));
    }

    void earlyExits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("not a zip") << "notzip" << int(ConvertStatus::NotZip);
        QTest::newRow("no styles.xml") << "nostyles" << int(ConvertStatus::NoStyles);
        QTest::newRow("no content.xml") << "nocontent" << int(ConvertStatus::NoContent);
        QTest::newRow("missing file") << "missing" << int(ConvertStatus::SourceNotFound);
    }
    void earlyExits()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString odt = dir.filePath("in.odt");
        if (kind == "notzip") {
            QFile f(odt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("This is a plain text file renamed to .odt\n");
        } else if (kind == "nostyles") {
            writeZip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", kOnePara}});
        } else if (kind == "nocontent") {
            writeZip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"styles.xml", stylesXml()}});
        }
        // The archive itself holds only mimetype...
        BookOptions o = defaults();
        {
            ZipWriter w;
            QVERIFY(w.create(QFile::encodeName(dir.filePath("raw.epub")).toStdString()));
            const ConvertResult r = convertInto(QFile::encodeName(odt).toStdString(), w, &o);
            QCOMPARE(int(r.status), status);
            QVERIFY(w.finish());
            const auto entries = readZip(dir.filePath("raw.epub"));
            QCOMPARE(entries.size(), size_t(1));
            QCOMPARE(entries[0].name, QStringLiteral("mimetype"));
        }
        // ...and convertBook keeps it from replacing a good book.
        const QString epub = dir.filePath("in.epub");
        {
            QFile old(epub);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous book");
        }
        const ConvertResult r =
            convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), &o);
        QCOMPARE(int(r.status), status);
        QFile old(epub);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("previous book"));
        QCOMPARE(QDir(dir.path()).entryList({"*.part-*"}, QDir::Files | QDir::Hidden).size(), 0);
    }

    void membersFoundInAnyCase()
    {
        QTemporaryDir dir;
        const QString odt = dir.filePath("upper.odt");
        writeZip(odt,
                 {{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"STYLES.XML", stylesXml()},
                  {"Content.Xml", kOnePara}});
        BookOptions o = defaults();
        const ConvertResult r = convertBook(QFile::encodeName(odt).toStdString(),
                                            QFile::encodeName(dir.filePath("u.epub")).toStdString(), &o);
        QVERIFY(r.ok());
        QVERIFY(findEntry(readZip(dir.filePath("u.epub")), "OEBPS/content.opf"));
    }

    // A password-protected document, however its archive says so or does not: the password
    // message, not a damaged document. A content.xml that breaks after its root stays damaged.
    void encryptedDocuments_data()
    {
        QTest::addColumn<QByteArray>("manifest"); // null: none
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("truncated");
        // What encryption leaves of content.xml: bytes no XML reader can start on.
        QByteArray cipher;
        quint32 x = 7;
        for (int i = 0; i < 3000; ++i) {
            x = x * 1103515245u + 12345u;
            cipher += char(x >> 24);
        }
        const QByteArray ns = "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"";
        const QByteArray entry = "<m:file-entry m:full-path=\"content.xml\" m:media-type=\"text/xml\">";
        const int encrypted = int(ConvertStatus::Encrypted), ok = int(ConvertStatus::Ok);
        QTest::newRow("another prefix") << "<m:manifest xmlns:m=" + ns + ">" + entry
                + "<m:encryption-data/></m:file-entry></m:manifest>"
                                        << cipher << encrypted << false;
        QTest::newRow("default namespace") << "<manifest xmlns=" + ns
                + "><file-entry full-path=\"content.xml\"><encryption-data/></file-entry></manifest>"
                                           << kOnePara << encrypted << false;
        QTest::newRow("no manifest") << QByteArray() << cipher << encrypted << false;
        QTest::newRow("manifest cut short in its encryption data")
            << "<m:manifest xmlns:m=" + ns + ">" + entry + "<m:encryption-data" << cipher << encrypted << false;
        QTest::newRow("the words in a name are no encryption") << "<manifest:manifest xmlns:manifest=" + ns
                + "><manifest:file-entry manifest:full-path="
                  "\"manifest:encryption-data.xml\"/></manifest:manifest>"
                                                               << kOnePara << ok << false;
        QTest::newRow("manifest without encryption, content.xml unreadable")
            << "<m:manifest xmlns:m=" + ns + ">" + entry + "</m:file-entry></m:manifest>" << cipher << ok << true;
        QTest::newRow("no manifest, content.xml broken after its root")
            << QByteArray() << contentXml("<text:p>kept</text:p><text:p>broken</text:span>") << ok << true;
        // An entity used before the root breaks it there too, but that is no encryption.
        QTest::newRow("no manifest, an entity used in the root's attributes")
            << QByteArray()
            << contentXml("<text:p>x</text:p>")
                   .replace("<office:document-content",
                            "<!DOCTYPE d [<!ENTITY e \"1.2\">]>"
                            "<office:document-content office:version=\"&e;\"")
            << ok << true;
    }
    void encryptedDocuments()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        Members members {{"mimetype", "application/vnd.oasis.opendocument.text"},
                         {"styles.xml", stylesXml()},
                         {"content.xml", content}};
        if (!manifest.isNull())
            members.append({"META-INF/manifest.xml", manifest});
        const QString odt = dir.filePath("locked.odt");
        QVERIFY(writeZip(odt, members));
        // Threaded, content.xml is read as it is inflated; serially, in one piece.
        for (int workers : {-1, 0}) {
            BookOptions o = defaults();
            EngineSettings settings;
            settings.workers = workers;
            const ConvertResult r =
                convertBook(QFile::encodeName(odt).toStdString(),
                            QFile::encodeName(dir.filePath("locked.epub")).toStdString(), &o, settings);
            QTEST(int(r.status), "status");
            QTEST(r.truncated, "truncated");
        }
    }

    // Without a mimetype entry, the manifest's entry for the root names the package's type,
    // under any prefix; a manifest that declares entities names none (expanding them in an
    // attribute would cost without bound).
    void typeFromTheManifest_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<int>("status");
        const QByteArray ns = "\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"";
        const QByteArray sheet = "application/vnd.oasis.opendocument.spreadsheet";
        QTest::newRow("manifest prefix") << "<manifest:manifest xmlns:manifest=" + ns
                + "><manifest:file-entry manifest:full-path=\"/\" "
                  "manifest:media-type=\""
                + sheet + "\"/></manifest:manifest>"
                                         << int(ConvertStatus::NotTextDocument);
        QTest::newRow("another prefix") << "<m:manifest xmlns:m=" + ns
                + "><m:file-entry m:full-path=\"/\" m:media-type=\"" + sheet
                + "\"/></m:manifest>" << int(ConvertStatus::NotTextDocument);
        QByteArray uses;
        for (int i = 0; i < 100000; ++i)
            uses += "&e;";
        QTest::newRow("entities declared") << "<!DOCTYPE m [<!ENTITY e \"" + QByteArray(4000, 'x')
                + "\">]><m:manifest xmlns:m=" + ns + "><m:file-entry m:full-path=\"/\" m:media-type=\"" + uses
                + "\"/></m:manifest>" << int(ConvertStatus::Ok);
    }
    void typeFromTheManifest()
    {
        QFETCH(QByteArray, manifest);
        QTemporaryDir dir;
        const QString odt = dir.filePath("typed.odt");
        QVERIFY(writeZip(
            odt,
            Members {{"META-INF/manifest.xml", manifest}, {"styles.xml", stylesXml()}, {"content.xml", kOnePara}}));
        BookOptions o = defaults();
        const ConvertResult r = convertBook(QFile::encodeName(odt).toStdString(),
                                            QFile::encodeName(dir.filePath("typed.epub")).toStdString(), &o);
        QTEST(int(r.status), "status");
    }

    void picturesNumberedAndNamed()
    {
        // Four pictures, the second and the fourth missing; a .jpeg stored as .jpg, a name
        // without a dot. A missing picture keeps its number and is named nowhere, with one
        // warning however often it is used.
        QTemporaryDir dir;
        const QByteArray frames =
            "<text:p>"
            "<draw:frame text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/a.jpeg\"/></draw:frame>"
            "<draw:frame text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/missing.png\"/></draw:frame>"
            "<draw:frame text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/nodot\"/></draw:frame>"
            "<draw:frame text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/missing.png\"/></draw:frame>"
            "</text:p>";
        const QString odt =
            makeOdt(dir, "pics.odt", contentXml(frames), stylesXml(),
                    {{"Pictures/a.jpeg", QByteArray("\xFF\xD8\xFF\xD9", 4)}, {"Pictures/nodot", QByteArray("data")}});
        for (int kindle = 0; kindle < 2; ++kindle) {
            BookOptions o = defaults();
            o.kindleFlavour = kindle;
            ConvertResult r;
            const auto entries = convert(odt, dir.filePath("pics.epub"), &o, &r);
            QVERIFY(r.ok());
            QCOMPARE(r.warnings,
                     std::vector<std::string> {
                         "picture \"Pictures/missing.png\" is not in the document; the book goes without it"});
            QCOMPARE(entryNames(entries, "OEBPS/images/"), QStringList({"image0.jpg", "image2."}));
            QCOMPARE(entryData(entries, "OEBPS/images/image2."), QByteArray("data"));
            const QByteArray opf = entryData(entries, "OEBPS/content.opf");
            QVERIFY(opf.contains("<item id=\"image0\" href=\"images/image0.jpg\" media-type=\"image/jpeg\" />"));
            QVERIFY(opf.contains("<item id=\"image2\" href=\"images/image2.\" media-type=\"image/\" />"));
            QVERIFY(!opf.contains("image1") && !opf.contains("image3"));
            const QByteArray chapter = entryData(entries, "OEBPS/text/text0.xhtml");
            QVERIFY(chapter.contains("image0.jpg") && chapter.contains("image2."));
            QVERIFY(!chapter.contains("image1") && !chapter.contains("image3"));
        }
    }

    void pictureNames_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("kindle");
        QTest::addColumn<QString>("entry");
        QTest::newRow("png") << "Pictures/a.png" << false << "OEBPS/images/image3.png";
        QTest::newRow("jpeg both flavours") << "Pictures/a.jpeg" << true << "OEBPS/images/image3.jpg";
        QTest::newRow("svg plain") << "Pictures/a.svg" << false << "OEBPS/images/image3.svg";
        // The Kindle flavour turns drawings into JPEG pictures, so the entry name has to change
        // along with the content, whereas the plain flavour keeps the svg extension.
        QTest::newRow("svg kindle") << "Pictures/a.svg" << true << "OEBPS/images/image3.jpg";
        // The stored extension is the name's ASCII letters and digits, lower-cased: what a
        // reference needs no escaping for, and an upper-case SVG is still a drawing.
        QTest::newRow("upper-case SVG") << "Pictures/a.SVG" << true << "OEBPS/images/image3.jpg";
        QTest::newRow("upper-case JPEG") << "Pictures/a.JPEG" << false << "OEBPS/images/image3.jpg";
        // After the dot come p, a space, n, #, g, ? and three control characters. Dropping all but
        // letters and digits leaves png. The space before the dot plays no part, since the stored
        // name is made from the number.
        QTest::newRow("odd characters") << "Pictures/a b.p n#g?\n\t\r" << false << "OEBPS/images/image3.png";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Pictures/\u00e9t\u00e9.p\u00e9ng") << false
                                   << "OEBPS/images/image3.png";
        // A dot that opens the file name does not start an extension, so the result is the same as
        // for a name without a dot. For the folder row below, taking the last dot of the whole
        // path would give "/x" as the extension, although the file is just x.
        QTest::newRow("leading dot is no extension") << ".png" << false << "OEBPS/images/image3.";
        // A dot in a folder name must not carry the path into the entry name.
        QTest::newRow("dot in a folder") << "a.b/../../x" << false << "OEBPS/images/image3.";
    }
    void pictureNames()
    {
        QFETCH(QString, href);
        QFETCH(bool, kindle);
        QFETCH(QString, entry);
        // pictureEntryName works from its arguments alone, so no archive is needed. The fixed
        // number 3 shows up as image3 in each expected name.
        QCOMPARE(QString::fromStdString(pictureEntryName(3, href.toUtf8().toStdString(), kindle)), entry);
    }

    void headingInsideNoteKeepsListInStep()
    {
        // The note's heading must not take an entry, or "B" would get the id and chapter of "In note".
        QTemporaryDir dir;
        // Only A and B may be counted: A has index 0 and B index 1, which is why B is expected as
        // id c1 in text1.xhtml. The heading in the note has the same style and level as the other
        // two, so its place inside the note is all that tells them apart.
        const QByteArray body =
            "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">A</text:h>"
            "<text:p>x<text:note><text:note-body><text:h text:style-name=\"Heading_20_1\" "
            "text:outline-level=\"1\">In note</text:h></text:note-body></text:note></text:p>"
            "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">B</text:h><text:p>y</text:p>";
        BookOptions o = defaults();
        const auto entries = convert(makeOdt(dir, "n.odt", contentXml(body)), dir.filePath("n.epub"), &o);
        QVERIFY(entryData(entries, "OEBPS/text/text1.xhtml").contains("<h1 id=\"c1\">B</h1>"));
        const QByteArray ncx = entryData(entries, "OEBPS/toc.ncx");
        QVERIFY(ncx.contains("<text>B</text>"));
        QVERIFY(!ncx.contains("In note"));
    }

    // The style parser's pass, the XML reading and the walk run at once when there are
    // compression workers; the book must be the one the passes make one after the other.
    void sameBookOnOneThreadOrMany_data()
    {
        const QByteArray p1 = "<style:style style:name=\"P1\" style:family=\"paragraph\">"
                              "<style:text-properties fo:font-style=\"italic\"/></style:style>";
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("mustContain");
        QTest::addColumn<bool>("strict");
        QTest::newRow("links forward, notes while walking")
            << contentXml(chapters(40, 20000), p1) << QByteArray("<a href=\"text1.xhtml\">on</a>") << false;
        // The walk waits for the style parser's pass, which reads the same tokens far
        // ahead: the reading must go on past its usual bound rather than wait for the walk.
        QTest::newRow("link from the start to the last chapter")
            << contentXml("<text:p><text:a xlink:href=\"#Part 1499 &amp; more|outline\">end</text:a></text:p>"
                          + chapters(1500, 10))
            << QByteArray("<a href=\"text1500.xhtml\">end</a>") << false;
        // A link to no heading early in a long book: the walk gives up its place in the
        // reading and reads the member again on its own.
        QTest::newRow("broken link early in a long book") << contentXml(
            "<text:p><text:a xlink:href=\"#Renamed|outline\">gone</text:a></text:p>" + chapters(900, 20000))
                                                          << QByteArray("gone") << false;
        QByteArray manyStyles;
        for (int i = 0; i < 20000; ++i)
            manyStyles += "<style:style style:name=\"S" + QByteArray::number(i)
                + "\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
        QTest::newRow("many styles ahead of the body")
            << contentXml("<text:p text:style-name=\"S19999\">last</text:p>", manyStyles)
            << QByteArray("<p class=\"S19999\">last") << false;
        QTest::newRow("link to no heading waits for the whole list")
            << contentXml("<text:p><text:a xlink:href=\"#Nowhere|outline\">x</text:a></text:p>" + chapters(3, 10))
            << QByteArray("x") << false;
        // A style after the body begins changes what the walk had to start from: the book
        // is converted again, one pass after the other.
        QTest::newRow("style defined inside the body")
            << contentXml("<text:p text:style-name=\"Late\">late</text:p>"
                          "<style:style style:name=\"Late\" style:family=\"paragraph\">"
                          "<style:text-properties fo:font-weight=\"bold\"/></style:style>",
                          p1)
            << QByteArray("<p class=\"Late\">late") << false;
        // Long after the member's first bytes were let go, the walk reads it again from the
        // start (waiting for the last heading held too many tokens), or the serial pass
        // reads it whole again.
        QTest::newRow("link from the start to the last chapter of a long book")
            << contentXml("<text:p><text:a xlink:href=\"#Part 899 &amp; more|outline\">end</text:a></text:p>"
                          + chapters(900, 20000))
            << QByteArray("<a href=\"text900.xhtml\">end</a>") << false;
        QTest::newRow("style defined at the end of a long book")
            << contentXml(chapters(400, 20000)
                              + "<text:p text:style-name=\"Late\">late</text:p>"
                                "<style:style style:name=\"Late\" style:family=\"paragraph\">"
                                "<style:text-properties fo:font-weight=\"bold\"/></style:style>",
                          p1)
            << QByteArray("<p class=\"Late\">late") << false;
        QTest::newRow("picture background inside the body")
            << contentXml("<text:p>x</text:p><style:style style:name=\"G\"><style:graphic-properties>"
                          "<style:background-image xlink:href=\"Pictures/bg.png\"/>"
                          "</style:graphic-properties></style:style>",
                          p1)
            << QByteArray("x") << false;
        // A page layout after the body begins: no style record changes, but strict books
        // size pictures by the page's text width.
        QTest::newRow("page layout inside the body, strict")
            << contentXml("<text:p><draw:frame draw:name=\"F\" text:anchor-type=\"as-char\" svg:width=\"2in\">"
                          "<draw:text-box><text:p>in</text:p></draw:text-box></draw:frame></text:p>"
                          "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"8.5in\" "
                          "fo:margin-left=\"1in\" fo:margin-right=\"1in\"/></style:page-layout>",
                          p1)
            << QByteArray("width:30.8%") << true;
        QTest::newRow("no body") << QByteArray("<?xml version=\"1.0\"?><office:document-content" + officeNamespaces()
                                               + "><office:automatic-styles>" + p1
                                               + "</office:automatic-styles></office:document-content>")
                                 << QByteArray() << false;
        QTest::newRow("cut short") << contentXml(chapters(5, 100)).left(contentXml(chapters(5, 100)).size() / 2)
                                   << QByteArray("Part 1") << false;
    }

    void sameBookOnOneThreadOrMany()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, mustContain);
        QFETCH(bool, strict);
        QTemporaryDir dir;
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        const QString odt = makeOdt(dir, "c.odt", content);
        QByteArray reference;
        // The same book on one thread, with the pipeline and one or three workers, and with
        // three workers but the passes one after the other.
        const std::pair<int, bool> runs[] = {{0, true}, {1, true}, {3, true}, {3, false}};
        for (const auto &[workers, pipeline] : runs) {
            BookOptions o = defaults();
            o.strict = strict;
            const QString out = dir.filePath(QStringLiteral("c%1%2.epub").arg(workers).arg(pipeline ? "" : "-serial"));
            EngineSettings settings;
            settings.workers = workers;
            settings.pipeline = pipeline;
            const ConvertResult r =
                convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(out).toStdString(), &o, settings);
            QVERIFY(r.ok());
            const QByteArray bytes = fileBytes(out);
            if (workers == 0) {
                reference = bytes;
                QByteArray all;
                for (const Entry &e : readZip(out))
                    all += e.data;
                QVERIFY(all.contains(mustContain));
            }
            QVERIFY2(bytes == reference,
                     qPrintable(QStringLiteral("%1 workers%2").arg(workers).arg(pipeline ? "" : ", no pipeline")));
        }
        qunsetenv("SOURCE_DATE_EPOCH");
    }

    // Every switch on, in the Kindle flavour, with drawings to rasterise: text images and
    // drawings are made on the compression workers, and each conversion (a process of its
    // own, as the command line runs it) writes the same bytes whatever their number.
    void sameBookWithEverySwitch()
    {
        QTemporaryDir dir;
        Members members;
        QByteArray content;
        for (const Entry &e : readZip(QStringLiteral(MORVELA_SAMPLE_ODT))) {
            if (e.name == QLatin1String("content.xml"))
                content = e.data;
            else if (e.name != QLatin1String("mimetype"))
                members << qMakePair(e.name, e.data);
        }
        QByteArray drawings;
        for (int i = 0; i < 6; ++i) {
            const QByteArray name = "Pictures/d" + QByteArray::number(i) + ".svg";
            drawings += "<text:p><draw:frame draw:name=\"D" + QByteArray::number(i)
                + "\" text:anchor-type=\"as-char\"><draw:image xlink:href=\"" + name + "\"/></draw:frame></text:p>";
            members << qMakePair(QString::fromLatin1(name),
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 160 90\">"
                                 "<circle cx=\""
                                     + QByteArray::number(20 + i * 20)
                                     + "\" cy=\"45\" r=\"30\" fill=\"#3a6\"/>"
                                       "<text x=\"4\" y=\"80\" font-family=\"DejaVu Serif\" font-size=\""
                                     + QByteArray::number(20 + i * 15) + "\">Ag</text></svg>");
        }
        content.replace("</office:text>", drawings + "</office:text>");
        // The sample's own styles, with its heading and drop-cap styles.
        const QString odt = dir.filePath(QStringLiteral("every.odt"));
        QVERIFY(writeZip(odt,
                         Members {{"mimetype", "application/vnd.oasis.opendocument.text"}}
                             + Members {{"content.xml", content}} + members));
        QByteArray reference;
        for (int workers : {0, 1, 3, 8}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MORVELA_ZIP_WORKERS", QString::number(workers));
            env.insert("SOURCE_DATE_EPOCH", "1700000000");
            p.setProcessEnvironment(env);
            const QString out = dir.filePath(QStringLiteral("every%1.epub").arg(workers));
            p.start(QStringLiteral(MORVELA_CONVERT_EXE),
                    {"--kindle-flavour", "--embed-fonts", "--heading-images", "--drop-cap-images", "-o", out, odt});
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray bytes = fileBytes(out);
            if (workers == 0) {
                reference = bytes;
                const auto entries = readZip(out);
                const QStringList images = entryNames(entries, QStringLiteral("OEBPS/images/"));
                QVERIFY2(images.contains("image6.jpg") && images.contains("h1ima1.png")
                             && !images.filter("dcima").isEmpty(),
                         qPrintable(images.join(' ')));
                QCOMPARE(QImage::fromData(entryData(entries, "OEBPS/images/image6.jpg")).size(), QSize(160, 90));
                continue;
            }
            QVERIFY2(bytes == reference, qPrintable(QStringLiteral("%1 workers").arg(workers)));
        }
    }

    // The cover is copied as it is, typed by its extension or else by its first bytes; one
    // that cannot be stored gives a warning and a book without a cover.
    void cover_data()
    {
        QTest::addColumn<QString>("name"); // in the temp folder; "fifo" and "folder" make those
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("entry"); // empty: no cover
        QTest::addColumn<QString>("warning");
        const QByteArray png = imageBytes("png"), jpeg = imageBytes("jpg");
        QTest::newRow("png") << "cover.png" << png << "cover.png" << QString();
        QTest::newRow("upper-case extension") << "COVER.PNG" << png << "cover.png" << QString();
        QTest::newRow("no extension") << "cover" << jpeg << "cover.jpg" << QString();
        QTest::newRow("bmp name, png bytes") << "cover.bmp" << png << "cover.png" << QString();
        QTest::newRow("svg bytes") << "cover.img" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                                   << "cover.svg" << QString();
        QTest::newRow("bitmap") << "cover.bmp" << QByteArray("BM\0\1\2", 5) << QString()
                                << "is not a GIF, JPEG, PNG or SVG picture; the book has no cover";
        QTest::newRow("empty") << "cover.png" << QByteArray() << QString() << "is empty; the book has no cover";
        QTest::newRow("missing") << "gone.png" << QByteArray() << QString() << "cannot be read; the book has no cover";
        QTest::newRow("folder") << "folder" << QByteArray() << QString() << "cannot be read; the book has no cover";
        // A pipe would block the conversion for good if it were read.
        QTest::newRow("fifo") << "fifo" << QByteArray() << QString() << "cannot be read; the book has no cover";
    }
    void cover()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, entry);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "c.odt", kOnePara);
        const QString cover = dir.filePath(name);
        if (name == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(cover).constData(), 0600), 0);
        } else if (name == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (name != "gone.png") {
            QFile f(cover);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        }
        for (int kindle = 0; kindle < 2; ++kindle) {
            BookOptions o = defaults();
            o.kindleFlavour = kindle;
            o.setCover(QFile::encodeName(cover).constData());
            ConvertResult r;
            const auto entries = convert(odt, dir.filePath("c.epub"), &o, &r);
            QVERIFY(r.ok());
            const QByteArray opf = entryData(entries, "OEBPS/content.opf");
            if (entry.isEmpty()) {
                QCOMPARE(r.warnings.size(), size_t(1));
                QCOMPARE(QString::fromStdString(r.warnings[0]), "cover \"" + cover + "\" " + warning);
                QCOMPARE(entryNames(entries, "OEBPS/images/"), QStringList());
                QVERIFY(!opf.contains("cover"));
                QVERIFY(!findEntry(entries, "OEBPS/text/coverpage.xhtml"));
                QVERIFY(!entryData(entries, "OEBPS/toc.ncx").contains("Cover"));
                continue;
            }
            QVERIFY(r.warnings.empty());
            QCOMPARE(entryData(entries, "OEBPS/images/" + entry), data);
            QVERIFY(opf.contains("href=\"images/" + entry.toUtf8() + "\""));
            if (!kindle)
                QVERIFY(entryData(entries, "OEBPS/text/coverpage.xhtml")
                            .contains("src=\"../images/" + entry.toUtf8() + "\""));
        }
    }

    // Three output paths that must be refused, each with its own status: the input itself, an
    // existing folder, and a file in a folder that does not exist and must not be taken for a
    // writable place.
    void outputProblems()
    {
        QTemporaryDir dir;
        const QString odt = makeOdt(dir, "o.odt", kOnePara);
        BookOptions o = defaults();
        const std::string in = QFile::encodeName(odt).toStdString();
        QCOMPARE(int(convertBook(in, in, &o).status), int(ConvertStatus::OutputIsInput));
        QCOMPARE(int(convertBook(in, QFile::encodeName(dir.path()).toStdString(), &o).status),
                 int(ConvertStatus::OutputNotAFile));
        QCOMPARE(int(convertBook(in, QFile::encodeName(dir.filePath("no/such/dir/x.epub")).toStdString(), &o).status),
                 int(ConvertStatus::OutputNotWritable));
        QVERIFY(QFileInfo(odt).size() > 0); // the input is never overwritten
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it; without
// that include the members declared by Q_OBJECT would have no definitions at link time.
QTEST_MAIN(TestDriver)
#include "tst_driver.moc"
