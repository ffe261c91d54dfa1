// What an EPUB 3 book does for a reader who cannot see its pictures: alt text and its
// warnings, names for links, the text of drawn headings and drop caps, and the metadata
// that sums it up.
#include "book/accessibility.h"
#include "book/bookoptions.h"
#include "book/bookparts.h"
#include "convert/driver.h"
#include "testutil.h"
#include "walkbook.h"

#include <QXmlStreamReader>
#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

QByteArray picture(const QByteArray &texts)
{
    return "<draw:frame text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/p.png\"/>" + texts
        + "</draw:frame>";
}

// Five pictures: titled, described, and three with neither, two of them the only content
// of a link; then a link with text and one with nothing at all.
const QByteArray kPictures = "<text:p>" + picture("<svg:desc>Dusk</svg:desc><svg:title>A lamp</svg:title>")
    + picture("<svg:desc>Two cats</svg:desc>") + picture("")
    + "<text:a xlink:href=\"http://example.org/a\" office:title=\"Example &amp; site\">" + picture("")
    + "</text:a><text:a xlink:href=\"http://example.org/b?x=1&amp;y=2\"> " + picture("") + "</text:a>"
    + "<text:a xlink:href=\"http://example.org/c\">words</text:a><text:a xlink:href=\"http://example.org/d\"/>"
    + "</text:p>";

// The body converted with one picture file, as EPUB 3 or strict EPUB 2.
std::vector<Entry> convertPictures(const QTemporaryDir &dir, const QByteArray &body, bool epub3, ConvertResult &r)
{
    const QString odt = makeOdt(dir, "p.odt", contentXml(body), stylesXml(), {{"Pictures/p.png", imageBytes("png")}});
    BookOptions o = BookOptions::withDefaults();
    o.strict = true;
    o.epub3 = epub3;
    o.setTitle("Pictures");
    o.setAuthor("Someone");
    return convert(odt, dir.filePath("p.epub"), &o, &r);
}

// The (property, value) pairs of metadata lines, which must parse as XML.
QList<QPair<QString, QString>> metaLines(const std::string &lines)
{
    QList<QPair<QString, QString>> found;
    QXmlStreamReader xml("<metadata>" + QByteArray::fromStdString(lines) + "</metadata>");
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("meta")) {
            const QString property = xml.attributes().value("property").toString();
            found.append({property, xml.readElementText()});
        }
    }
    if (xml.hasError())
        found.append({"error", xml.errorString()});
    return found;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void picturesAndLinks_data()
    {
        QTest::addColumn<bool>("epub3");
        QTest::newRow("epub3") << true;
        QTest::newRow("strict") << false;
    }

    // Alt text from the title, else the description; every picture without either is warned
    // of by its place; a link that holds nothing a reader can name is named by its title,
    // else its address. The strict EPUB 2 book does neither.
    void picturesAndLinks()
    {
        QFETCH(bool, epub3);
        QTemporaryDir dir;
        ConvertResult r;
        const auto entries = convertPictures(dir, kPictures, epub3, r);
        QVERIFY(r.ok());
        const QByteArray chapter = entryData(entries, "OEBPS/text/text0.xhtml");
        QVERIFY2(xmlError(chapter).isEmpty(), qPrintable(xmlError(chapter)));
        QVERIFY(chapter.contains("src=\"../images/image0.png\" alt=\"A lamp\""));
        QVERIFY(chapter.contains("src=\"../images/image1.png\" alt=\"Two cats\""));
        QCOMPARE(chapter.count(" alt=\"\""), 3);
        const QByteArrayList named = {"<a href=\"http://example.org/a\" aria-label=\"Example &amp; site\">",
                                      "<a href=\"http://example.org/b?x=1&amp;y=2\" "
                                      "aria-label=\"http://example.org/b?x=1&amp;y=2\">",
                                      "<a href=\"http://example.org/d\" aria-label=\"http://example.org/d\"></a>"};
        for (const QByteArray &link : named)
            QVERIFY2(chapter.contains(link) == epub3, chapter.constData());
        QVERIFY(chapter.contains("<a href=\"http://example.org/c\">words</a>"));
        // Besides the chapter's own name, when its section has no heading to be named by.
        QCOMPARE(chapter.count("<a ") == 0 ? 0
                                           : chapter.count(" aria-label=")
                         - chapter.count("<section epub:type=\"chapter\" role=\"doc-chapter\" aria-label="),
                 epub3 ? 3 : 0);
        std::vector<std::string> expected;
        if (epub3) {
            for (const char *n : {"3", "4", "5"})
                expected.push_back(std::string("picture ") + n + " has no description; a screen reader will skip it");
        }
        QCOMPARE(r.warnings, expected);
    }

    // Many pictures without alt text: the first are named one by one, the rest in one line.
    void manyPicturesWithoutAlt()
    {
        QTemporaryDir dir;
        QByteArray body = "<text:p>";
        for (int i = 0; i < 25; ++i)
            body += picture("");
        ConvertResult r;
        const auto entries = convertPictures(dir, body + "</text:p>", true, r);
        QVERIFY(r.ok());
        QCOMPARE(r.warnings.size(), size_t(21));
        QCOMPARE(r.warnings[19], std::string("picture 20 has no description; a screen reader will skip it"));
        QCOMPARE(r.warnings[20], std::string("5 more pictures have no description; a screen reader will skip them"));
        // The metadata still counts them all.
        QVERIFY(entryData(entries, "OEBPS/content.opf").contains("25 of its 25 pictures"));
    }

    // The walk's count, which the metadata is written from.
    void picturesCounted()
    {
        WalkedDocument w;
        w.options = BookOptions::withDefaults();
        w.options.epub3 = true;
        w.run(contentXml(kPictures), stylesXml(), {{"Pictures/p.png", imageBytes("png")}});
        QCOMPARE(w.c.parts.pictureCount, 5);
        QCOMPARE(w.c.parts.picturesWithoutAlt, 3);
        QCOMPARE(w.c.parts.picturesWithoutAltNumbers, (std::vector<int> {3, 4, 5}));
    }

    void metadata_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("withoutAlt");
        QTest::addColumn<QString>("math"); // where formulas stand: nowhere, "chapter" or "notes"
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QStringList>("expected");
        const QString head = "accessMode=textual|";
        const QString features = "accessibilityFeature=structuralNavigation|accessibilityFeature=tableOfContents|"
                                 "accessibilityFeature=readingOrder|";
        const QString sentence = "This book has a table of contents, structured headings and a reading order.";
        const QString claim = "|conformsTo=EPUB Accessibility 1.1 - WCAG 2.1 Level AA";
        QTest::newRow("text only") << 0 << 0 << QString() << false
                                   << (head + "accessModeSufficient=textual|" + features
                                       + "accessibilityHazard=none|accessibilitySummary=" + sentence + claim)
                                          .split('|');
        QTest::newRow("pictures, all named")
            << 2 << 0 << QString() << false
            << (head + "accessMode=visual|accessModeSufficient=textual,visual|accessModeSufficient=textual|" + features
                + "accessibilityFeature=alternativeText|accessibilityHazard=none|accessibilitySummary=" + sentence
                + " Its pictures have text alternatives." + claim)
                   .split('|');
        QTest::newRow("one of three unnamed, formulas")
            << 3 << 1 << QString("chapter") << false
            << (head + "accessMode=visual|accessModeSufficient=textual,visual|" + features
                + "accessibilityFeature=MathML|accessibilityHazard=none|accessibilitySummary=" + sentence
                + " 1 of its 3 pictures has no text alternative. Its formulas are MathML.")
                   .split('|');
        // A book whose only formulas are in its notes still holds MathML.
        QTest::newRow("formulas in the notes only")
            << 0 << 0 << QString("notes") << false
            << (head + "accessModeSufficient=textual|" + features
                + "accessibilityFeature=MathML|accessibilityHazard=none|accessibilitySummary=" + sentence
                + " Its formulas are MathML." + claim)
                   .split('|');
        QTest::newRow("a cover alone")
            << 0 << 0 << QString() << true
            << (head + "accessMode=visual|accessModeSufficient=textual,visual|accessModeSufficient=textual|" + features
                + "accessibilityHazard=none|accessibilitySummary=" + sentence + claim)
                   .split('|');
    }

    void metadata()
    {
        QFETCH(int, pictures);
        QFETCH(int, withoutAlt);
        QFETCH(QString, math);
        QFETCH(bool, cover);
        QFETCH(QStringList, expected);
        DocumentStyles document;
        CompleteHeadings headings;
        headings.add(std::string("One"), 1);
        BookParts parts;
        parts.pictureCount = pictures;
        parts.picturesWithoutAlt = withoutAlt;
        if (math == "chapter")
            parts.mathChapters = {0};
        parts.notesHaveMath = math == "notes";
        BookOptions options = BookOptions::withDefaults();
        options.epub3 = true;
        if (cover)
            options.setCover("cover.png");
        const std::string lines = accessibilityMetadata(BookContent {document, headings, parts}, options);
        QStringList found;
        for (const auto &[property, value] : metaLines(lines))
            found << property.section(':', 1) + "=" + value;
        QCOMPARE(found, expected);
        // One element a line, indented as the package's other metadata.
        for (const QByteArray &line : QByteArray::fromStdString(lines).split('\n'))
            QVERIFY(line.isEmpty() || (line.startsWith("    <meta property=\"") && line.endsWith("</meta>")));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
