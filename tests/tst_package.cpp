// The package documents: container, package file, navigation file, contents page,
// cover page and notes frame, byte for byte against tests/expected/package/, from a context
// filled by hand.
#include "record.h"
#include "book/bookfiles.h"
#include "book/bookoptions.h"
#include "book/fonts.h"
#include "book/outputform.h"
#include "book/package.h"
#include "book/textimage.h"
#include "testutil.h"

#include <QDate>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <time.h>

using namespace morvela;
using namespace testutil;

namespace {

// The UTC day of the timestamp 1700000000 that other tests put in SOURCE_DATE_EPOCH. Tests that
// pass it take their date from here, so the clock and the environment have no part in their
// package file.
const BookDate kDate {2023, 11, 14};

// Copies by explicit length, so a NUL inside the string would survive and the result stays valid
// after a temporary argument is gone. Callers rely on this when they pass a builder's return value
// straight in.
QByteArray bytes(const std::string &s) { return QByteArray(s.data(), static_cast<int>(s.size())); }

// The options behind the byte-for-byte comparison. The ampersand in the title makes the expected
// files cover escaping, and heading images, drop caps and fonts are all switched on so that their
// entries appear. The only thing that varies is the Kindle flag.
BookOptions fixtureOptions(int kindle)
{
    BookOptions o;
    o.setTitle("My & Book");
    o.setAuthor("Ann");
    o.setIsbn("978-3-16-148410-0");
    o.setPublisher("Pub");
    o.setCover("/tmp/cover.jpg");
    o.headingImages = 1;
    o.dropCapImages = 1;
    o.embedFonts = 1;
    o.kindleFlavour = kindle;
    return o;
}

// Text before the first heading, a chapter heading, a level-3 sub-heading in it,
// a note, one SVG picture, a drop cap on the chapter heading; the walk reached only
// the first two entries, so the third has no drop-cap slot.
ConversionRecord fixtureContext()
{
    ConversionRecord c;
    // The two lists run in parallel, a level and a text for each entry. The level 0 entry stands
    // for the text before the first heading and so has no text. The heading texts are already
    // escaped markup, which is why the ampersand is spelled out as an entity.
    setHeadings(c, {0, 1, 3}, {std::nullopt, std::string("One &amp; Two"), std::string("Sub")});
    c.parts.tocPosition = 1;
    c.parts.dropCapTexts = {"", "O"};
    c.document.styles.append("Standard");
    // Appending returns the index of the new style. "Standard" goes in first so that the heading
    // style is not the first in the table, and a builder that took the first style would write the
    // wrong class.
    c.parts.headingStyleIndex = c.document.styles.append("Heading_20_1");
    c.parts.notes = "<p id=\"n1\">note</p>\n";
    c.document.pictureHrefs = {"Pictures/b.svg"};
    return c;
}

// A plain list of headings: level-1 entries and level-2 sub-headings, no cover, no notes.
ConversionRecord headingsContext(const std::vector<int> &levels)
{
    ConversionRecord c;
    // The number in a text is the entry's place in the whole list, untitled entries included.
    // Levels {0, 1, 3} therefore give no text, "H1" and "H2", with no "H0" anywhere. Expected
    // outlines depend on this numbering.
    for (size_t i = 0; i < levels.size(); ++i)
        c.headings.add(levels[i] == 0 ? std::nullopt : std::optional<std::string>("H" + std::to_string(i)), levels[i]);
    return c;
}

BookOptions plainOptions() { return BookOptions::withDefaults(); }

// The package documents as the driver writes them, from the file list of the content.
std::string opfOf(const BookContent &c, const BookOptions &o, const std::vector<DocumentFont> &fonts,
                  const BookDate &date)
{
    // The output form is derived from the same options that are passed on, here and in the two
    // helpers below. A form built from other options would let the file list disagree with the
    // document written from it.
    return packageFile(bookFiles(c, o, OutputForm(o), fonts), o, date);
}
std::string ncxOf(const BookContent &c, const BookOptions &o)
{
    const OutputForm form(o);
    // No fonts are passed, so the list holds none. Tests that care about font entries go through
    // the package file helper instead.
    return navigationFile(c, bookFiles(c, o, form, {}), o, form);
}
std::string tocOf(const BookContent &c, const BookOptions &o)
{
    const OutputForm form(o);
    return contentsPage(c, bookFiles(c, o, form, {}), o, form);
}

// Collects the first capture group of each match, in document order, so a pattern needs exactly
// the group it wants to report. No match gives an empty list, which joins to an empty string and
// fails a comparison with an expected list. The pattern is read as Latin-1 and the text as UTF-8.
QStringList matches(const QByteArray &text, const char *pattern)
{
    QStringList out;
    const QRegularExpression re(QString::fromLatin1(pattern));
    auto it = re.globalMatch(QString::fromUtf8(text));
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// EPUB 3 options with an ampersand in the title, so that each place that falls back on the book's
// title is also tested for escaping. Tests add an author, a cover or a language themselves.
BookOptions epub3Options()
{
    BookOptions o = plainOptions();
    o.epub3 = true;
    o.setTitle("My & Book");
    return o;
}

// The lists of a navigation document's nav of that type, as text: "[" and "]" for each ol,
// each link's text, or for landmarks "type=href"; words apart by spaces.
QString navOutline(const QByteArray &document, const QString &type)
{
    // A streaming reader is used rather than patterns because nesting is what counts here. It also
    // decodes entities, so the outline holds "My & Book" where the document has the escaped form.
    QXmlStreamReader xml(document);
    QStringList out;
    int inNav = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.name().toString();
        // The attribute is looked up by namespace URI, so the prefix the document binds to it does
        // not matter. Each nav start sets the flag afresh, which keeps the table of contents and
        // the landmarks apart although both are made of ol and a elements.
        if (xml.isStartElement() && name == "nav")
            inNav = xml.attributes().value("http://www.idpf.org/2007/ops", "type") == type ? 1 : 0;
        else if (xml.isEndElement() && name == "nav")
            inNav = 0;
        if (!inNav)
            continue;
        if (xml.isStartElement() && name == "ol")
            out << "[";
        else if (xml.isEndElement() && name == "ol")
            out << "]";
        else if (xml.isStartElement() && name == "a") {
            // Both attributes must be fetched before the text is read, since reading the text
            // moves the reader on to the closing tag of the link. It also raises an error if the
            // link holds child elements, and that ends the loop.
            const QString epubType = xml.attributes().value("http://www.idpf.org/2007/ops", "type").toString();
            const QString href = xml.attributes().value("href").toString();
            const QString text = xml.readElementText();
            out << (epubType.isEmpty() ? text : epubType + "=" + href);
        }
    }
    // A parse error is returned in place of the outline, so the caller's comparison fails and
    // shows the reason. A good document with H1 inside H0 gives "[ H0 [ H1 ] ]".
    return xml.hasError() ? xml.errorString() : out.join(' ');
}

// The documents compared byte for byte live in tests/expected/package/.
QString expectedMismatch(const QString &name, const QByteArray &got)
{
    return compareExpected(QStringLiteral("package/") + name, got);
}

} // namespace

// Each slot builds its own record and options, calls the builders and looks at the returned text,
// so the tests can run alone or in any order. Qt Test pairs a slot with the one of the same name
// ending in _data and runs it once per row. What the tests do share is the process environment:
// those that change the date or zone variables have to put them back.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void containerAndNotesFrame()
    {
        QCOMPARE(expectedMismatch("container.xml", bytes(containerFile())), QString());
        // The notes come from the fixture record, but the options are default-constructed rather
        // than those of the fixture, so this pins the frame by itself. The flavoured books only
        // have their notes page checked for well-formedness.
        QCOMPARE(
            expectedMismatch("notes.xhtml",
                             bytes(notesFile(fixtureContext().content(), BookOptions(), OutputForm(BookOptions())))),
            QString());
    }

    // Both rows use the same record. The row number doubles as the option value and as the choice
    // between the two directories of expected files.
    void fixtureBook_data()
    {
        QTest::addColumn<int>("kindle");
        QTest::newRow("plain") << 0;
        QTest::newRow("kindle") << 1;
    }
    void fixtureBook()
    {
        QFETCH(int, kindle);
        const ConversionRecord c = fixtureContext();
        const BookOptions o = fixtureOptions(kindle);
        const QString flavour = kindle ? QStringLiteral("kindle/") : QStringLiteral("plain/");

        // The run's date, fixed the reproducible-build way (the tests run with TZ=UTC).
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        // The date goes through the real date function, so the expected file also fixes how the
        // environment is turned into a date. The variable is cleared before the comparison because
        // a failing QCOMPARE returns from the slot at once and would leave it set for later tests.
        const QByteArray opf = bytes(opfOf(c.content(), o, {{"Serif", true}}, bookDate()));
        qunsetenv("SOURCE_DATE_EPOCH");
        QCOMPARE(expectedMismatch(flavour + "content.opf", opf), QString());

        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        QCOMPARE(expectedMismatch(flavour + "toc.ncx", ncx), QString());

        // The Kindle heading image is sized from the machine's font metrics: the expected page
        // names the measured size WIDTH x HEIGHT.
        QByteArray toc = bytes(tocOf(c.content(), o));
        if (kindle) {
            // Measured with the same text, font and mode that the page is expected to use. Storing
            // the numbers in the expected file would tie it to the fonts of one machine.
            const QSize size = textImageSize(QStringLiteral("Contents"), c.parts.headingFont, TextImageMode::Normal);
            const QByteArray measured =
                QStringLiteral("<img width=\"%1\" height=\"%2\" ").arg(size.width()).arg(size.height()).toUtf8();
            // The measured size has to be found before it is replaced. Without this check, a wrong
            // size would show up just as a difference from the placeholder, with no hint of what
            // was measured.
            QVERIFY2(toc.contains(measured), toc.constData());
            toc.replace(measured, "<img width=\"WIDTH\" height=\"HEIGHT\" ");
        }
        QCOMPARE(expectedMismatch(flavour + "toc.xhtml", toc), QString());

        // Equality with a stored file does not prove that the file is XML, as the stored copy
        // could carry the same mistake. Each document is therefore parsed too. The contents page
        // is parsed with its placeholders in, which are still legal attribute values.
        for (const QByteArray &doc : {opf, ncx, toc, bytes(notesFile(c.content(), o, OutputForm(o)))})
            QVERIFY2(xmlError(doc).isEmpty(), qPrintable(xmlError(doc)));
        // There is one expected cover page, kept outside the two flavour directories, and it is
        // compared for the plain book.
        if (!kindle) {
            const QByteArray cover = bytes(coverPage(o, OutputForm(o)));
            QCOMPARE(expectedMismatch("coverpage.xhtml", cover), QString());
            QVERIFY(xmlError(cover).isEmpty());
        }
    }

    void contentsPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("spine");
        QTest::addColumn<QString>("navPoints");
        // Entries: H0 (level 1), H1 (level 2), H2 (level 1); a note at the end.
        QTest::newRow("first") << 0 << "toc text0 text1 notes"
                               << "1:1 2:2 3:3 4:4 5:5";
        // The position counts heading entries, not chapters. Position 2 is just before H2, which
        // opens text1, so the contents page falls between the two chapters. Point ids stay fixed,
        // with 1 for the contents and entry number plus 2 for a heading, while play order follows
        // the reading order: hence "1:3" between "3:2" and "4:4".
        QTest::newRow("middle") << 2 << "text0 toc text1 notes"
                                << "2:1 3:2 1:3 4:4 5:5";
        // A position equal to the number of entries puts the contents after the last chapter. The
        // notes still come after it.
        QTest::newRow("last") << 3 << "text0 text1 toc notes"
                              << "2:1 3:2 4:3 1:4 5:5";
    }
    void contentsPosition()
    {
        QFETCH(int, position);
        QFETCH(QString, spine);
        QFETCH(QString, navPoints);
        ConversionRecord c = headingsContext({1, 2, 1});
        c.parts.tocPosition = position;
        c.parts.notes = "<p>n</p>";
        const BookOptions o = plainOptions();
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        QCOMPARE(matches(opf, "<itemref idref=\"(\\w+)\"").join(' '), spine);
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        // The single capture spans both numbers with the attribute text between them. Replacing
        // that middle part with a colon turns each match into "id:order", for example "4:4" for
        // H2.
        QCOMPARE(matches(ncx, "navPoint-(\\d+\" playOrder=\"\\d+)").replaceInStrings("\" playOrder=\"", ":").join(' '),
                 navPoints);
        // The contents page lists every heading whatever the position.
        QCOMPARE(matches(bytes(tocOf(c.content(), o)), "<a href=\"([^\"]+)\"").join(' '),
                 QStringLiteral("text0.xhtml text0.xhtml#c1 text1.xhtml notes.xhtml"));
    }

    // With a single heading there is nothing to choose from, so the contents page must vanish from
    // the manifest, the spine and the navigation alike. A reference left in one of them would
    // point at a file the book lacks.
    void oneHeadingEntryHasNoContentsPage()
    {
        ConversionRecord c = headingsContext({1});
        BookOptions o = plainOptions();
        o.setCover("/tmp/c.png");
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        QVERIFY(!opf.contains("toc.xhtml"));
        QVERIFY(!opf.contains("idref=\"toc\""));
        // The closing quote is part of the search text, so a point numbered 10 or higher could not
        // be mistaken for number 1.
        QVERIFY(!ncx.contains("navPoint-1\""));
        QCOMPARE(matches(opf, "<itemref idref=\"(\\w+)\"").join(' '), QStringLiteral("coverpage text0"));
        // Point ids are not closed up when one is unused. The cover has 0, the first heading has
        // 2, and 1 stays reserved for the absent contents page.
        QCOMPARE(matches(ncx, "navPoint-(\\d+)").join(' '), QStringLiteral("0 2"));
    }

    void chaptersFollowLevels()
    {
        // A leading sub-heading opens chapter 0 (no chapter -1); later level-0/1 entries
        // open the next chapters, deeper ones link into the chapter before them.
        ConversionRecord c = headingsContext({3, 2, 1, 4, 1});
        // Five entries and position 5 put the contents behind every heading, so chapters keep
        // their natural order in the lists and the contents page comes last in both the spine and
        // the navigation.
        c.parts.tocPosition = 5;
        const BookOptions o = plainOptions();
        // Traced by entry: 0 and 1 are both in chapter 0 and link to anchors c0 and c1, entry 2
        // opens chapter 1, entry 3 is the anchor c3 inside it, and entry 4 opens chapter 2. The
        // anchor number is the entry's place in the list, not a count within the chapter.
        QCOMPARE(matches(bytes(tocOf(c.content(), o)), "<a href=\"([^\"]+)\"").join(' '),
                 QStringLiteral("text0.xhtml#c0 text0.xhtml#c1 text1.xhtml text1.xhtml#c3 text2.xhtml"));
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        QCOMPARE(matches(opf, "<item id=\"(text\\d+)\"").join(' '), QStringLiteral("text0 text1 text2"));
        QCOMPARE(matches(opf, "<itemref idref=\"(\\w+)\"").join(' '), QStringLiteral("text0 text1 text2 toc"));
        // The same targets carry a "text/" prefix here because the navigation file sits one
        // directory above the pages, while the contents page sits beside them.
        QCOMPARE(matches(bytes(ncxOf(c.content(), o)), "<content src=\"([^\"]+)\"").join(' '),
                 QStringLiteral("text/text0.xhtml#c0 text/text0.xhtml#c1 text/text1.xhtml text/text1.xhtml#c3 "
                                "text/text2.xhtml text/toc.xhtml"));
    }

    // The rows pair a cover with a picture because the two are typed separately. The file name in
    // the package and its media type can differ in spelling: a ".jpeg" picture is stored as ".jpg"
    // but typed "image/jpeg".
    void mediaTypes_data()
    {
        QTest::addColumn<QString>("coverPath");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("kindle");
        QTest::addColumn<QString>("coverItem");
        QTest::addColumn<QString>("pictureItem");
        QTest::newRow("svg cover") << "/c/front.svg"
                                   << "Pictures/a.jpeg" << 0 << "href=\"images/cover.svg\" media-type=\"image/svg+xml\""
                                   << "href=\"images/image0.jpg\" media-type=\"image/jpeg\"";
        // An extension without a known type leaves the type empty, for the cover in the name as
        // well. The metafile keeps its extension in the name while its media type has no subtype.
        QTest::newRow("untyped cover, metafile")
            << "/c/front.bmp"
            << "Pictures/a.wmf" << 0 << "href=\"images/cover.\" media-type=\"image/\""
            << "href=\"images/image0.wmf\" media-type=\"image/\"";
        // A Kindle book lists an SVG picture as a JPEG, in both name and type. The GIF cover in
        // the same row shows that the flag leaves other formats as they are.
        QTest::newRow("kindle svg picture")
            << "/c/front.gif"
            << "Pictures/a.svg" << 1 << "href=\"images/cover.gif\" media-type=\"image/gif\""
            << "href=\"images/image0.jpg\" media-type=\"image/jpeg\"";
        QTest::newRow("name without extension")
            << "/c/f.png"
            << "Pictures/raw" << 0 << "href=\"images/cover.png\" media-type=\"image/png\""
            << "href=\"images/image0.\" media-type=\"image/\"";
    }
    void mediaTypes()
    {
        QFETCH(QString, coverPath);
        QFETCH(QString, picture);
        QFETCH(int, kindle);
        QFETCH(QString, coverItem);
        QFETCH(QString, pictureItem);
        ConversionRecord c = headingsContext({1});
        c.document.pictureHrefs = {picture.toStdString()};
        BookOptions o = plainOptions();
        o.setCover(coverPath.toUtf8().constData());
        o.kindleFlavour = kindle;
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        // The search runs from the opening of the item to the end of its line, so an extra
        // attribute would fail the test as well as a wrong name or type.
        QVERIFY2(opf.contains("<item id=\"coverimage\" " + coverItem.toUtf8() + " />\n"), opf.constData());
        QVERIFY2(opf.contains("<item id=\"image0\" " + pictureItem.toUtf8() + " />\n"), opf.constData());
        QVERIFY(opf.contains("<meta name=\"cover\" content=\"coverimage\" />"));
        if (!kindle) {
            // The type is read back from the options that setCover filled, and the page must name
            // the same file as the manifest. If the two differed, the cover page would show a
            // broken image.
            const QString type = QString::fromStdString(o.coverType);
            QVERIFY(bytes(coverPage(o, OutputForm(o))).contains("src=\"../images/cover." + type.toUtf8() + "\" />"));
        }
    }

    // What the driver could not store keeps its number and is named nowhere; what it stored
    // is typed by its bytes, whatever the extension says.
    void leftOutFontsAndPictures()
    {
        ConversionRecord c = headingsContext({1});
        c.document.pictureHrefs = {"Pictures/gone.png", "Pictures/photo.png", "Pictures/x.svg"};
        // One slot per picture, matched by position. An empty slot means the picture was not
        // stored, and a filled one holds the subtype to write after "image/".
        c.parts.storedPictures = {std::nullopt, std::string("jpeg"), std::string("svg+xml")};
        BookOptions o = plainOptions();
        o.embedFonts = 1;
        const QByteArray opf = bytes(opfOf(c.content(), o, {{"Gone", false}, {"Here", true}}, kDate));
        // The capture stops just before the quote that closes the media type, so the expected
        // lines end without it. The results start at image1 and font1: number 0 of each kind is
        // left out and the rest are not renumbered. image1 keeps its ".png" name although its type
        // is JPEG.
        QCOMPARE(matches(opf, "<item (id=\"(?:image|font)\\d+\" href=\"[^\"]+\" media-type=\"[^\"]+)\"").join('\n'),
                 QStringLiteral("id=\"image1\" href=\"images/image1.png\" media-type=\"image/jpeg\n"
                                "id=\"image2\" href=\"images/image2.svg\" media-type=\"image/svg+xml\n"
                                "id=\"font1\" href=\"fonts/font1.ttf\" media-type=\"font/truetype"));
    }

    void isbn_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ordinary") << QByteArray("978-0-306-40615-7") << QByteArray("978-0-306-40615-7");
        // The classic package file takes whatever was typed as the ISBN and only escapes it, with
        // no check of digits or length. The EPUB 3 test further down expects the opposite for text
        // that is not an ISBN.
        QTest::newRow("ampersand and quote") << QByteArray("12&3\"<4>") << QByteArray("12&amp;3&quot;&lt;4&gt;");
    }
    void isbn()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, written);
        ConversionRecord c = headingsContext({1});
        BookOptions o = plainOptions();
        o.setIsbn(typed.constData());
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        // The same escaped text serves as element content here and as an attribute value in the
        // navigation file. That is why the quotation mark is escaped even where XML would allow it
        // bare.
        QVERIFY(opf.contains("<dc:identifier id=\"BookId\" opf:scheme=\"ISBN\">" + written + "</dc:identifier>\n"));
        QVERIFY(ncx.contains("<meta name=\"dtb:uid\" content=\"" + written + "\" />\n"));
        QVERIFY2(xmlError(opf).isEmpty(), qPrintable(xmlError(opf)));
        QVERIFY2(xmlError(ncx).isEmpty(), qPrintable(xmlError(ncx)));
    }

    // A book without an ISBN, in every mode: a version 5 UUID of the title and author, the
    // same for the same book, in the package file and the navigation file alike (one
    // identifier shared by every book without an ISBN mixes them up in libraries).
    void identifierWithoutIsbn_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QByteArray>("isbn");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QByteArray>("written");
        // The first two rows expect the same identifier, so the strict setting must not enter into
        // its calculation. The 5 that opens the third group of digits is the version number of a
        // name-based UUID.
        QTest::newRow("defaults") << false << QByteArray() << QByteArray() << QByteArray("UUID")
                                  << QByteArray("urn:uuid:d0116793-87bd-5af7-a51f-3ce434493313");
        QTest::newRow("strict, defaults") << true << QByteArray() << QByteArray() << QByteArray("UUID")
                                          << QByteArray("urn:uuid:d0116793-87bd-5af7-a51f-3ce434493313");
        // Changing only the title must change the identifier. The fixed value also guards the
        // derivation itself: altering how the name is put together would give existing books new
        // identifiers.
        QTest::newRow("another title") << false << QByteArray() << QByteArray("Q&A") << QByteArray("UUID")
                                       << QByteArray("urn:uuid:1ce9666f-e623-52eb-97d3-f88589d225b3");
        QTest::newRow("an ISBN stays") << true << QByteArray("978-0-306-40615-7") << QByteArray() << QByteArray("ISBN")
                                       << QByteArray("978-0-306-40615-7");
    }
    void identifierWithoutIsbn()
    {
        QFETCH(bool, strict);
        QFETCH(QByteArray, isbn);
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, scheme);
        QFETCH(QByteArray, written);
        ConversionRecord c = headingsContext({1});
        BookOptions o = plainOptions();
        o.strict = strict;
        // An empty QByteArray still yields a pointer to a terminated empty string, so the setters
        // receive "" and not a null pointer in the rows without an ISBN or title.
        o.setIsbn(isbn.constData());
        o.setTitle(title.constData());
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        // Scheme and value are tested as a pair, since the scheme has to change to "UUID" whenever
        // the value is generated. The navigation file repeats the value without a scheme.
        QVERIFY(opf.contains("<dc:identifier id=\"BookId\" opf:scheme=\"" + scheme + "\">" + written
                             + "</dc:identifier>\n"));
        QVERIFY(ncx.contains("<meta name=\"dtb:uid\" content=\"" + written + "\" />\n"));
    }

    // A strict book's contents, cover and notes pages are in the book's language; a classic
    // book's say what they always said.
    void pageLanguage_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QByteArray>("pages"); // the contents and the cover page
        QTest::addColumn<QByteArray>("notes");
        // The shared start of the tag leaves out the closing bracket, so each row decides what
        // follows. A bracket straight after it, as for the classic notes page, demands that there
        // is no language attribute at all.
        const QByteArray html = "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
        QTest::newRow("classic") << false << html + " xml:lang=\"en\">" << html + ">";
        QTest::newRow("strict") << true << html + " xml:lang=\"fr-CA\">" << html + " xml:lang=\"fr-CA\">";
    }
    void pageLanguage()
    {
        QFETCH(bool, strict);
        QFETCH(QByteArray, pages);
        QFETCH(QByteArray, notes);
        const ConversionRecord c = fixtureContext();
        BookOptions o = fixtureOptions(0);
        o.strict = strict;
        // Set for both rows. In the classic one the pages must go on saying "en", or nothing for
        // the notes, in spite of it.
        o.language = "fr-CA";
        QVERIFY(bytes(tocOf(c.content(), o)).contains(pages));
        QVERIFY(bytes(coverPage(o, OutputForm(o))).contains(pages));
        QVERIFY(bytes(notesFile(c.content(), o, OutputForm(o))).contains(notes + "\n"));
    }

    // A strict book of an empty body, or of no titled heading, still has a chapter in its
    // spine and a point in its navigation.
    void strictBookHasAChapterAndAPoint_data()
    {
        // The two rows reach the same result from different records: no entries at all, and one
        // entry of level 0 that has no title. Neither has anything to list in the navigation, so
        // the builder has to supply a point.
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<QString>("spine");
        QTest::newRow("empty body") << std::vector<int> {} << QStringLiteral("text0");
        QTest::newRow("text without headings") << std::vector<int> {0} << QStringLiteral("text0");
    }
    void strictBookHasAChapterAndAPoint()
    {
        QFETCH(std::vector<int>, levels);
        QFETCH(QString, spine);
        ConversionRecord c = headingsContext(levels);
        BookOptions o = plainOptions();
        o.strict = true;
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        QCOMPARE(matches(opf, "<itemref idref=\"(\\w+)\"").join(' '), spine);
        // The manifest must declare the same chapters the spine refers to, as an idref without a
        // matching item would make the package invalid.
        QCOMPARE(matches(opf, "<item id=\"(text\\d+)\"").join(' '), spine);
        // The label and the target are matched together, line breaks and indentation included, so
        // the point must lead to the first chapter file.
        QVERIFY(ncx.contains("<text>Title</text>\n        </navLabel>\n        <content src=\"text/text0.xhtml\" />"));
        o.strict = false; // the classic output is left as it is
        QVERIFY(!bytes(ncxOf(c.content(), o)).contains("<navPoint"));
    }

    // Strict books: navigation points nest by level, each under the nearest shallower
    // heading before it, in reading order; the contents page indents by the same nesting.
    // The tree is written as point ids (navPoint-N as N), children in brackets.
    void strictNavigation_data()
    {
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<int>("tocPosition");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("indents");
        // Ids are the entry number plus 2, and 1 is the contents, so entries 0 to 4 appear as 2 to
        // 6. The tree "1 2(3(4) 5) 6" reads: contents, then H0 holding H1 (with H2 inside) and H3,
        // then H4. The deepest chain 2, 3, 4 gives depth 3.
        QTest::newRow("levels in order") << std::vector<int> {1, 2, 3, 2, 1} << 0 << false << "1 2(3(4) 5) 6" << 3
                                         << "0 1 2 1 0";
        // Levels 4, 3 and 2 after a level 1 all have that level 1 as their nearest shallower
        // heading, so they become siblings at depth 2. The final 6 likewise goes one step below
        // the second level 1, not five.
        QTest::newRow("a jump of several levels goes one deeper")
            << std::vector<int> {1, 4, 3, 2, 1, 6} << 6 << false << "2(3 4 5) 6(7) 1" << 2 << "0 1 1 1 0 1";
        // Entry 0 has no title and gets no point, so id 2 is missing from the tree. Levels 3 and 2
        // have no shallower heading before them and stay at the top. The notes take id 7, and have
        // no figure in the indents, which cover links to chapters.
        QTest::newRow("text first, then a sub-heading before any chapter heading")
            << std::vector<int> {0, 3, 2, 1, 2} << 1 << true << "1 3 4 5(6) 7" << 2 << "0 0 0 1";
        // The contents page takes the depth of the heading it precedes. Here it stands before H2,
        // a child of H0, so point 1 is written inside point 2 and between its children.
        QTest::newRow("contents beside the heading after it")
            << std::vector<int> {1, 2, 2} << 2 << false << "2(3 1 4)" << 2 << "0 1 1";
        // Levels above 6 are compared by their real value and not cut to a common maximum. Level
        // 10 goes below 8, and 9 joins it there because 8, not 10, is the nearest shallower level
        // before it.
        QTest::newRow("levels past 6") << std::vector<int> {1, 8, 10, 9} << 0 << false << "1 2(3(4 5))" << 3
                                       << "0 1 2 2";
    }
    void strictNavigation()
    {
        QFETCH(std::vector<int>, levels);
        QFETCH(int, tocPosition);
        QFETCH(bool, notes);
        QFETCH(QString, tree);
        QFETCH(int, depth);
        QFETCH(QString, indents);
        ConversionRecord c = headingsContext(levels);
        c.parts.tocPosition = tocPosition;
        if (notes)
            c.parts.notes = "<p>n</p>";
        BookOptions o = plainOptions();
        o.strict = true;
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        QCOMPARE(xmlError(ncx), QString());
        QString seen;
        // Matches an opening point with its id, or a closing tag alone. The closing tag counts
        // only if the next line starts with another point, a closing point or the end of the map.
        // The lookahead consumes nothing, so the tag that follows can still be matched.
        const QRegularExpression token(QStringLiteral(
            "<navPoint id=\"navPoint-(\\d+)\"|</navPoint>\\n(?=\\s*<navPoint|\\s*</navPoint>|\\s*</navMap>)"));
        for (auto it = token.globalMatch(QString::fromUtf8(ncx)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The capture is empty for a closing tag. An opening one adds its number and a
            // bracket, with a space before it unless it is the first child or the first point.
            // Contents followed by H0 with one child grows to "1() 2(3())".
            if (!m.captured(1).isEmpty()) {
                if (!seen.isEmpty() && !seen.endsWith('('))
                    seen += ' ';
                seen += m.captured(1) + '(';
            } else {
                seen += ')';
            }
        }
        // Points without children are left with an empty pair of brackets. Removing these turns
        // "1() 2(3())" into "1 2(3)", the notation of the rows.
        seen.replace(QStringLiteral("()"), QString());
        QCOMPARE(seen, tree);
        // Play order runs 1, 2, 3... in the order the points are written.
        const QStringList orders = matches(ncx, "playOrder=\"(\\d+)\"");
        for (int i = 0; i < orders.size(); ++i)
            QCOMPARE(orders[i], QString::number(i + 1));
        // The declared depth must agree with the nesting actually written, counted in levels of
        // points, so a flat list would have depth 1.
        QVERIFY(ncx.contains("<meta name=\"dtb:depth\" content=\"" + QByteArray::number(depth) + "\" />"));
        // Depth has to come from the nesting alone. A label that began with dots as a makeshift
        // indent would fail here.
        QVERIFY(!ncx.contains("<text>."));
        QStringList counted;
        for (const QString &line : QString::fromUtf8(bytes(tocOf(c.content(), o))).split('\n')) {
            // Only lines that link to a chapter file are counted, which leaves out the link to the
            // notes. Each level of nesting is expected as one non-breaking space entity, so the
            // count on a line is that heading's depth below the top.
            if (line.contains(QLatin1String("<a href=\"text")))
                counted << QString::number(line.count(QLatin1String("&#160;")));
        }
        QCOMPARE(counted.join(' '), indents);
    }

    // The nested form exactly: two spaces more a level, each point closed after its children.
    void strictNavigationBytes()
    {
        ConversionRecord c = headingsContext({1, 2});
        // Position 2 is past both headings. The contents point is therefore written last, with id
        // 1 but play order 3, and the expected text shows ids and order running apart.
        c.parts.tocPosition = 2;
        BookOptions o = plainOptions();
        o.strict = true;
        const QByteArray ncx = bytes(ncxOf(c.content(), o));
        // The comparison runs from the map to the end of the file, so it also covers the closing
        // tags and the final line break.
        const QByteArray map = ncx.mid(ncx.indexOf("    <navMap>\n"));
        QCOMPARE(map,
                 QByteArray("    <navMap>\n"
                            "      <navPoint id=\"navPoint-2\" playOrder=\"1\">\n"
                            "        <navLabel>\n"
                            "          <text>H0</text>\n"
                            "        </navLabel>\n"
                            "        <content src=\"text/text0.xhtml\" />\n"
                            "        <navPoint id=\"navPoint-3\" playOrder=\"2\">\n"
                            "          <navLabel>\n"
                            "            <text>H1</text>\n"
                            "          </navLabel>\n"
                            "          <content src=\"text/text0.xhtml#c1\" />\n"
                            "        </navPoint>\n"
                            "      </navPoint>\n"
                            "      <navPoint id=\"navPoint-1\" playOrder=\"3\">\n"
                            "        <navLabel>\n"
                            "          <text>Contents</text>\n"
                            "        </navLabel>\n"
                            "        <content src=\"text/toc.xhtml\" />\n"
                            "      </navPoint>\n"
                            "    </navMap>\n"
                            "</ncx>\n"));
    }

    void contentsHeading_data()
    {
        QTest::addColumn<bool>("withStyle");
        QTest::addColumn<int>("headingImages");
        QTest::addColumn<int>("kindle");
        QTest::addColumn<QString>("tocTitle");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("epub3");
        // Heading images are asked for, but without a heading style the page falls back to plain
        // text. That form has a leading space and no class, unlike the styled lines. The title is
        // empty, so the standard one is used.
        QTest::newRow("no heading style") << false << 1 << 1 << "" << QByteArray(" <h1>Contents</h1>\n") << 0;
        QTest::newRow("title escaped") << false << 0 << 0 << "Q&A <1>" << QByteArray(" <h1>Q&amp;A &lt;1&gt;</h1>\n")
                                       << 0;
        QTest::newRow("styled text") << true << 0 << 1 << "Inhalt – Übersicht"
                                     << QByteArray("<h1 class=\"H1\">Inhalt – Übersicht</h1>\n") << 0;
        // Outside EPUB 3 the alternative text stays "Contents" even when the title differs, and an
        // image in a book that is not for Kindle carries no size.
        QTest::newRow("image") << true << 1 << 0 << "A & B"
                               << QByteArray(
                                      "<h1 class=\"H1\"><img src=\"../images/contents.png\" alt=\"Contents\" /></h1>\n")
                               << 0;
        // The empty expected line marks a row whose text depends on the machine's fonts. The test
        // fills it in from a measurement.
        QTest::newRow("sized image") << true << 1 << 1 << "A & B" << QByteArray() << 0;
        // EPUB 3: the alt says what the picture draws, as one line.
        QTest::newRow("EPUB 3 image")
            << true << 1 << 0 << " A & \"B\"\n\tC "
            << QByteArray(
                   "<h1 class=\"H1\"><img src=\"../images/contents.png\" alt=\"A &amp; &quot;B&quot; C\" /></h1>\n")
            << 1;
        // A title of nothing but spaces would leave the alternative text empty after trimming, so
        // the standard word takes its place.
        QTest::newRow("EPUB 3 image of a blank title")
            << true << 1 << 0 << " "
            << QByteArray("<h1 class=\"H1\"><img src=\"../images/contents.png\" alt=\"Contents\" /></h1>\n") << 1;
    }
    void contentsHeading()
    {
        QFETCH(bool, withStyle);
        QFETCH(int, headingImages);
        QFETCH(int, kindle);
        QFETCH(QString, tocTitle);
        QFETCH(QByteArray, line);
        QFETCH(int, epub3);
        ConversionRecord c = headingsContext({0, 1});
        c.parts.tocTitle = tocTitle.toStdString();
        // Leaving the style out keeps the record's index at its initial value, which the builders
        // treat as an unknown heading style.
        if (withStyle)
            c.parts.headingStyleIndex = c.document.styles.append("H1");
        // An explicit size makes the measurement depend on the record's font. A builder that
        // measured with some other font would give a different width and height in the sized row.
        c.parts.headingFont.setPointSize(20);
        BookOptions o = plainOptions();
        o.headingImages = headingImages;
        o.kindleFlavour = kindle;
        o.epub3 = epub3;
        if (line.isEmpty()) {
            // Measured on the unescaped title, like the image itself.
            const QSize size = textImageSize(tocTitle, c.parts.headingFont, TextImageMode::Normal);
            line = QStringLiteral("<h1 class=\"H1\"><img width=\"%1\" height=\"%2\" src=\"../images/contents.png\" "
                                  "alt=\"Contents\" /></h1>\n")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8();
        }
        const QByteArray toc = bytes(tocOf(c.content(), o));
        // The heading is the first line of the body (of its nav in EPUB 3).
        const QByteArray before = epub3 ? "role=\"doc-toc\">\n" : "<body>\n";
        // Cuts out exactly as many bytes as the expected line has, straight after the marker. This
        // fixes the place of the heading as well as its text, which a plain search would not do.
        QCOMPARE(toc.mid(toc.indexOf(before) + before.size(), line.size()), line);
        QVERIFY2(xmlError(toc).isEmpty(), qPrintable(xmlError(toc)));
        // Heading images are listed only when the heading style is known.
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        // The rows cover a style without images, images without a style and both together, and the
        // manifest may name the heading images in the last case alone. Otherwise it would list
        // pictures that no page uses.
        QCOMPARE(opf.contains("id=\"tocima\""), withStyle && headingImages);
        QCOMPARE(opf.contains("id=\"h1ima1\""), withStyle && headingImages);
    }

    void documentNamesStayWellFormed()
    {
        // Style and picture names come from the document and may hold any character.
        ConversionRecord c = headingsContext({1, 2});
        c.parts.headingStyleIndex = c.document.styles.append("H\"1&<x>");
        // The extension itself holds a quote and an ampersand. These are dropped and not escaped,
        // so it is expected back as "png" in both the file name and the media type.
        c.document.pictureHrefs = {"Pictures/a.p\"n&g"};
        BookOptions o = plainOptions();
        const QByteArray toc = bytes(tocOf(c.content(), o));
        // A style name has to be kept whole, since it is the class the style sheet refers to, and
        // is therefore escaped where the picture extension is cut down.
        QVERIFY(toc.contains("<h1 class=\"H&quot;1&amp;&lt;x&gt;\">Contents</h1>"));
        QVERIFY2(xmlError(toc).isEmpty(), qPrintable(xmlError(toc)));
        const QByteArray opf = bytes(opfOf(c.content(), o, {}, kDate));
        QVERIFY(opf.contains("href=\"images/image0.png\" media-type=\"image/png\""));
        QVERIFY2(xmlError(opf).isEmpty(), qPrintable(xmlError(opf)));
    }

    // The driver adds the pictures and fonts after the documents: the manifest still lists
    // every file at its kind's place, the spine reads by place, and an item with properties
    // (a later form's navigation document, a cover image) says so.
    void fileListOrders()
    {
        ConversionRecord c = headingsContext({1, 1, 1});
        c.parts.tocPosition = 2;
        c.parts.notes = "<p>n</p>";
        BookOptions o = plainOptions();
        o.setCover("/tmp/cover.png");
        const OutputForm form(o);
        // Starts from the documents alone, without the pictures and fonts that the full list would
        // bring. The order in which the others are added below is deliberately not the order
        // expected in the manifest.
        BookFiles files = documentFiles(c.content(), o, form);
        files.add(fontFile(0, form, false));
        files.add(pictureFile(3, "Pictures/a.gif", "gif", form));
        // The number -1 marks a role that has a single file, unlike chapters, pictures and fonts,
        // which are numbered. The name and path are free choices here: the list must place the
        // item by its role.
        BookFile nav(FileRole::NavigationDocument, -1, "nav", "text/nav.xhtml", "application/xhtml+xml");
        nav.properties = "nav";
        files.add(std::move(nav));

        QStringList ids;
        for (const BookFile &f : files.all())
            ids << QString::fromStdString(f.id);
        // The font was added first and the navigation document last, yet the picture precedes the
        // font and "nav" follows "ncx". The picture keeps number 3 although no picture 0 to 2
        // exists.
        QCOMPARE(ids.join(' '),
                 QStringLiteral("ncx nav coverimage stylesheet toc coverpage text0 text1 text2 notes "
                                "image3 font0"));
        // The entry name is the path inside the archive: the address from the manifest with the
        // content directory in front.
        QCOMPARE(QString::fromStdString(files.find(FileRole::Picture, 3)->entryName()),
                 QStringLiteral("OEBPS/images/image3.gif"));
        // Looking up a number that was not added gives null, so a caller must test the result
        // before using it. The lookup above can go without that because picture 3 was added in
        // this test.
        QVERIFY(!files.find(FileRole::Picture, 2));

        const QByteArray opf = bytes(packageFile(files, o, kDate));
        QVERIFY2(xmlError(opf).isEmpty(), qPrintable(xmlError(opf)));
        // The manifest order differs from the reading order: there the contents page precedes the
        // cover and the chapters, here the cover opens the book and the contents come before
        // chapter 2. Files that are not pages, "nav" among them, do not appear.
        QCOMPARE(matches(opf, "<itemref idref=\"([^\"]+)\"").join(' '),
                 QStringLiteral("coverpage text0 text1 toc text2 notes"));
        QCOMPARE(matches(opf, "<reference type=\"([^\"]+)\"").join(' '), QStringLiteral("cover toc text"));
        QVERIFY(opf.contains("<item id=\"nav\" href=\"text/nav.xhtml\" media-type=\"application/xhtml+xml\" "
                             "properties=\"nav\" />"));
    }

    // The EPUB 3 package: a URN identifier the NCX names too, the modification moment,
    // no EPUB 2 attribute, and items that say what they hold.
    void epub3Package_data()
    {
        QTest::addColumn<QString>("isbn");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Hyphens are removed for the URN, giving 9783161484100. Searching for "opf:" with its
        // colon finds prefixed EPUB 2 attributes but not the package namespace, which ends in
        // "opf" without one.
        QTest::newRow("ISBN-13, cover, MathML in chapter 1")
            << "978-3-16-148410-0" << true
            << QStringList {"<dc:identifier id=\"BookId\">urn:isbn:9783161484100</dc:identifier>",
                            "<item id=\"coverimage\" href=\"images/cover.png\" media-type=\"image/png\" "
                            "properties=\"cover-image\" />",
                            "<meta name=\"cover\" content=\"coverimage\" />",
                            "<item id=\"text1\" href=\"text/text1.xhtml\" media-type=\"application/xhtml+xml\" "
                            "properties=\"mathml\" />",
                            "<item id=\"text0\" href=\"text/text0.xhtml\" media-type=\"application/xhtml+xml\" />"}
            << QStringList {"opf:", "urn:uuid:"};
        // The last character of a ten-character ISBN may be an X, accepted in lower case and
        // written in upper case: 0-306-40615-x becomes 030640615X.
        QTest::newRow("ISBN-10 with a check digit x")
            << "0-306-40615-x" << false << QStringList {"urn:isbn:030640615X</dc:identifier>"}
            << QStringList {"cover-image", "name=\"cover\""};
        // Text that does not have the form of an ISBN is replaced by a UUID, and must not turn up
        // elsewhere in the package file either.
        QTest::newRow("not an ISBN") << "12345" << false << QStringList {"<dc:identifier id=\"BookId\">urn:uuid:"}
                                     << QStringList {"urn:isbn:", "12345"};
        // Ten characters long, but the X stands in the middle, where only a digit is allowed.
        // Counting characters alone would accept it.
        QTest::newRow("X not last") << "03064X0615" << false << QStringList {"urn:uuid:"} << QStringList {"urn:isbn:"};
        QTest::newRow("none") << "" << false << QStringList {"<dc:identifier id=\"BookId\">urn:uuid:"}
                              << QStringList {"urn:isbn:"};
    }
    void epub3Package()
    {
        QFETCH(QString, isbn);
        QFETCH(bool, cover);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        ConversionRecord c = headingsContext({1, 1});
        // Chapters are counted from 0, so this marks the second one. The first row checks both
        // sides: text1 carries the property and text0 ends without it.
        c.parts.mathChapters = {1};
        BookOptions o = epub3Options();
        o.setAuthor("Ann");
        o.setIsbn(isbn.toUtf8().constData());
        if (cover)
            o.setCover("/tmp/cover.png");
        const OutputForm form(o);
        const BookFiles files = bookFiles(c.content(), o, form, {});
        // The publication day and the moment of modification are separate arguments. The first
        // becomes the plain date, the second the UTC timestamp with a trailing Z.
        const QByteArray opf = bytes(epub3PackageFile(c.content(), files, o, form, kDate, {2023, 11, 14, 22, 13, 20}));
        QVERIFY2(xmlError(opf).isEmpty(), qPrintable(xmlError(opf)));
        // The row's own lines are joined with those that each EPUB 3 package must have, so every
        // row checks both. On failure the message names the line that was not found.
        for (const QString &line : present
                 + QStringList {"<package version=\"3.0\" unique-identifier=\"BookId\" "
                                "xmlns=\"http://www.idpf.org/2007/opf\" xml:lang=\"en\">",
                                "<meta property=\"dcterms:modified\">2023-11-14T22:13:20Z</meta>",
                                "<dc:date>2023-11-14</dc:date>", "<dc:creator id=\"creator\">Ann</dc:creator>",
                                "<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>",
                                "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                                "properties=\"nav\" />",
                                "<spine toc=\"ncx\">"})
            QVERIFY2(opf.contains(line.toUtf8()), qPrintable(line));
        for (const QString &text : absent)
            QVERIFY2(!opf.contains(text.toUtf8()), qPrintable(text));
        // The navigation document is no page of the reading order.
        QVERIFY(!opf.contains("<itemref idref=\"nav\""));
        // Both identifiers are read from the output and compared with each other, so a generated
        // UUID need not be written into the rows. The reading systems that still use the NCX must
        // find the same book in it.
        const QString identifier = matches(opf, "<dc:identifier id=\"BookId\">([^<]+)<").value(0);
        const QByteArray ncx = bytes(navigationFile(c.content(), files, o, form));
        QCOMPARE(matches(ncx, "<meta name=\"dtb:uid\" content=\"([^\"]+)\"").value(0), identifier);
        QVERIFY(!ncx.contains("<!DOCTYPE"));
    }

    void epub3FontTypes()
    {
        const BookOptions o = epub3Options();
        const OutputForm form(o);
        // The last argument tells OpenType outlines from TrueType ones. EPUB 3 gives the two
        // different media types, while the classic form has one type for both, as the last
        // comparison shows with the flag on.
        QCOMPARE(QString::fromStdString(fontFile(0, form, false).mediaType), QStringLiteral("font/ttf"));
        QCOMPARE(QString::fromStdString(fontFile(0, form, true).mediaType), QStringLiteral("font/otf"));
        const BookOptions classic = plainOptions();
        QCOMPARE(QString::fromStdString(fontFile(0, OutputForm(classic), true).mediaType),
                 QStringLiteral("font/truetype"));
    }

    // The navigation document's table of contents nests as the NCX does, each item a
    // link; the landmarks name the pages the book has.
    void epub3Navigation_data()
    {
        QTest::addColumn<std::vector<int>>("levels");
        QTest::addColumn<bool>("extras"); // a cover and notes
        QTest::addColumn<QString>("toc");
        QTest::addColumn<QString>("landmarks");
        // The outline shows two things about a nested list: it opens after the link of its parent,
        // and the next chapter follows once it is closed. Landmarks name the first chapter as the
        // start of the text.
        QTest::newRow("chapters and sections") << std::vector<int> {1, 2, 2, 1} << false << "[ H0 [ H1 H2 ] H3 ]"
                                               << "[ toc=text/toc.xhtml bodymatter=text/text0.xhtml ]";
        QTest::newRow("several levels closed at once")
            << std::vector<int> {1, 2, 3, 1} << false << "[ H0 [ H1 [ H2 ] ] H3 ]"
            << "[ toc=text/toc.xhtml bodymatter=text/text0.xhtml ]";
        // The leading level 2 has nothing shallower before it and stands at the top beside H1.
        // Both level 4 headings go into one list under H1, and since the book ends there, two
        // lists still have to be closed.
        QTest::newRow("a jump of levels goes one deeper, ends deep")
            << std::vector<int> {2, 1, 4, 4} << false << "[ H0 H1 [ H2 H3 ] ]"
            << "[ toc=text/toc.xhtml bodymatter=text/text0.xhtml ]";
        // The untitled first entry has no link, as there is nothing to call it, but its chapter is
        // still where the text begins. Notes come last at the top level, and appear in the
        // landmarks as endnotes.
        QTest::newRow("text before the first heading, cover and notes")
            << std::vector<int> {0, 1, 3} << true << "[ H1 [ H2 ] Notes ]"
            << "[ cover=text/coverpage.xhtml toc=text/toc.xhtml bodymatter=text/text0.xhtml "
               "endnotes=text/notes.xhtml ]";
        QTest::newRow("one heading: no contents page") << std::vector<int> {1} << false << "[ H0 ]"
                                                       << "[ bodymatter=text/text0.xhtml ]";
        // A table of contents without a link would leave its list empty, so the book's title
        // stands in for the missing headings.
        QTest::newRow("no heading: the book's title") << std::vector<int> {} << false << "[ My & Book ]"
                                                      << "[ bodymatter=text/text0.xhtml ]";
    }
    void epub3Navigation()
    {
        QFETCH(std::vector<int>, levels);
        QFETCH(bool, extras);
        QFETCH(QString, toc);
        QFETCH(QString, landmarks);
        ConversionRecord c = headingsContext(levels);
        BookOptions o = epub3Options();
        if (extras) {
            o.setCover("/tmp/cover.png");
            c.parts.notes = "<p>n</p>";
        }
        const OutputForm form(o);
        const QByteArray nav = bytes(navigationDocument(c.content(), bookFiles(c.content(), o, form, {}), o));
        QVERIFY2(xmlError(nav).isEmpty(), qPrintable(xmlError(nav)));
        QVERIFY(nav.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"));
        // Both language attributes are required with the same value: HTML reads the one without a
        // prefix and XML the other.
        QVERIFY(nav.contains(" lang=\"en\" xml:lang=\"en\">"));
        QVERIFY(nav.contains("<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">"));
        QCOMPARE(navOutline(nav, "toc"), toc);
        QCOMPARE(navOutline(nav, "landmarks"), landmarks);
    }

    // Every text file's frame under EPUB 3: XHTML5 in the book's language, titled; a chapter
    // in a section named by its heading, else by the book's title.
    void epub3Frames_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("section");
        // The heading arrives as escaped markup and must go into the title unchanged, as escaping
        // it again would show the entity to the reader. Entry 1 gives the anchor c1, which the
        // section refers to for its name.
        QTest::newRow("heading") << "One &amp; Two" << 1 << "One &amp; Two"
                                 << "<section epub:type=\"chapter\" role=\"doc-chapter\" aria-labelledby=\"c1\">";
        // A heading of spaces counts as no heading although its entry number is valid. The section
        // is then named by a label of its own, since an anchor with blank text would give it an
        // empty name.
        QTest::newRow("spaces") << "  " << 2 << "My &amp; Book"
                                << "<section epub:type=\"chapter\" role=\"doc-chapter\" aria-label=\"My &amp; Book\">";
        // The number -1 stands for a chapter that no heading entry opens.
        QTest::newRow("before the first heading")
            << "" << -1 << "My &amp; Book"
            << "<section epub:type=\"chapter\" role=\"doc-chapter\" aria-label=\"My &amp; Book\">";
    }
    void epub3Frames()
    {
        QFETCH(QString, heading);
        QFETCH(int, entry);
        QFETCH(QString, title);
        QFETCH(QString, section);
        BookOptions o = epub3Options();
        o.setLanguage("de-CH");
        const OutputForm form(o);
        const ChapterFrame frame = chapterFrame(o, form, heading.toStdString(), entry);
        // A frame comes in two halves, and the caller puts the chapter's body between them. Only
        // the joined text can be parsed, as the head by itself leaves elements open.
        const QByteArray chapter = bytes(frame.head + "<p>text</p>\n" + frame.tail);
        QVERIFY2(xmlError(chapter).isEmpty(), qPrintable(xmlError(chapter)));
        const QByteArray html5 =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
            "lang=\"de-CH\" xml:lang=\"de-CH\">\n";
        // The document must begin with these bytes, so nothing may come before the XML
        // declaration. Each further page below is held to the same start.
        QVERIFY(chapter.startsWith(html5));
        QVERIFY(chapter.contains("<title>" + title.toUtf8() + "</title>"));
        QVERIFY(chapter.contains("<body>\n" + section.toUtf8() + "\n<p>text</p>\n</section>\n</body>\n</html>\n"));

        // The other pages of the book share the head.
        ConversionRecord c = headingsContext({1, 1});
        c.parts.notes = "<p>n</p>\n";
        o.setCover("/tmp/cover.png");
        const QByteArray toc = bytes(contentsPage(c.content(), bookFiles(c.content(), o, form, {}), o, form));
        const QByteArray cover = bytes(coverPage(o, form));
        const QByteArray notes = bytes(notesFile(c.content(), o, form));
        for (const QByteArray &page : {toc, cover, notes}) {
            QVERIFY2(xmlError(page).isEmpty(), qPrintable(xmlError(page)));
            QVERIFY(page.startsWith(html5));
        }
        QVERIFY(toc.contains("<title>Table of Contents</title>"));
        QVERIFY(toc.contains("<body>\n<nav epub:type=\"toc\" role=\"doc-toc\">\n"));
        QVERIFY(cover.contains("<title>Cover</title>"));
        QVERIFY(
            cover.contains("<img role=\"doc-cover\" alt=\"Cover of My &amp; Book\" src=\"../images/cover.png\" />"));
        // The cover image of an EPUB 3 page has no fixed height, so its size is left to the style
        // sheet.
        QVERIFY(!cover.contains("height=\""));
        QVERIFY(notes.contains("<title>Notes</title>"));

        // The EPUB 2 forms keep their frames: strict XHTML 1.1 titled, the classic one fixed.
        BookOptions strict = o;
        strict.epub3 = false;
        strict.strict = true;
        const ChapterFrame strictFrame = chapterFrame(strict, OutputForm(strict), heading.toStdString(), entry);
        QVERIFY(strictFrame.head.find("XHTML 1.1") != std::string::npos);
        QVERIFY(strictFrame.head.find("section") == std::string::npos);
        // A strict chapter has a head but an empty tail, and a classic one has neither, so in
        // those forms a caller cannot count on the tail to close what the head opened.
        QVERIFY(strictFrame.tail.empty());
        strict.strict = false;
        const ChapterFrame classic = chapterFrame(strict, OutputForm(strict), heading.toStdString(), entry);
        QVERIFY(classic.head.empty() && classic.tail.empty());
    }

    void bookModifiedFromEnvironment()
    {
        const QByteArray saved = qgetenv("SOURCE_DATE_EPOCH");
        // Fetching an unset variable and one set to nothing both give an empty value. The separate
        // flag tells them apart, so the end of the test can remove the variable instead of leaving
        // it empty.
        const bool had = qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH");
        // In UTC whatever the zone.
        const QByteArray zone = qgetenv("TZ");
        // In a POSIX zone string the sign counts westward, so -14 means 14 hours ahead of UTC.
        // Local time for the chosen second would be 12:13:20 on the 15th, which makes any use of
        // it plain to see. The C library takes up the change at the tzset call.
        qputenv("TZ", "<+14>-14");
        tzset();
        qputenv("SOURCE_DATE_EPOCH", "1700000000"); // 2023-11-14 22:13:20 UTC
        const BookMoment m = bookModified();
        // The zone goes back before the comparison, because a failing QCOMPARE leaves the slot at
        // once and later tests would then run in the wrong zone.
        qputenv("TZ", zone);
        tzset();
        QCOMPARE(QDateTime(QDate(m.year, m.month, m.day), QTime(m.hour, m.minute, m.second), Qt::UTC),
                 QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        // A value that is not a number counts as no value, and the current time is used.
        qputenv("SOURCE_DATE_EPOCH", "soon");
        // The returned moment holds whole seconds. Called at 10.9 seconds it says 10, which is
        // earlier than the clock reading taken just before, so the lower bound is moved back by
        // one second.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const BookMoment now = bookModified();
        const QDateTime got(QDate(now.year, now.month, now.day), QTime(now.hour, now.minute, now.second), Qt::UTC);
        QVERIFY(got >= before && got <= QDateTime::currentDateTimeUtc());
        if (had)
            qputenv("SOURCE_DATE_EPOCH", saved);
        else
            qunsetenv("SOURCE_DATE_EPOCH");
    }

    void bookDateFromEnvironment()
    {
        const QByteArray saved = qgetenv("SOURCE_DATE_EPOCH");
        const bool had = qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH");
        qputenv("SOURCE_DATE_EPOCH", "1700000000"); // 2023-11-14 22:13:20 UTC
        BookDate d = bookDate();
        QCOMPARE(QDate(d.year, d.month, d.day), QDate(2023, 11, 14));
        // In UTC whatever the zone: at UTC+14 (Kiritimati; no zone data needed) it is already the 15th.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "<+14>-14");
        tzset();
        d = bookDate();
        qputenv("TZ", zone);
        tzset();
        QCOMPARE(QDate(d.year, d.month, d.day), QDate(2023, 11, 14));
        // Zero is a valid timestamp and means 1 January 1970. It must not be confused with a
        // variable that is missing or cannot be read.
        qputenv("SOURCE_DATE_EPOCH", "0");
        d = bookDate();
        QCOMPARE(QDate(d.year, d.month, d.day), QDate(1970, 1, 1));
        // "17e8" is the telling case: read as a floating-point number it would be 1700000000, and
        // read up to the first letter it would be 17. Neither is accepted, so the whole text must
        // be digits.
        for (const char *unusable : {"", "soon", "17e8"}) {
            qputenv("SOURCE_DATE_EPOCH", unusable);
            const QDate before = QDate::currentDate();
            d = bookDate();
            const QDate got(d.year, d.month, d.day);
            // The day is read both before and after the call, and either is accepted, so the test
            // does not fail when midnight falls in between.
            QVERIFY2(got == before || got == QDate::currentDate(), unusable);
        }
        if (had)
            qputenv("SOURCE_DATE_EPOCH", saved);
        else
            qunsetenv("SOURCE_DATE_EPOCH");
        // A month and a day below 10 show that both are padded to two digits. The classic form
        // also marks the date as that of creation, an attribute the EPUB 3 package leaves out.
        QCOMPARE(bytes(opfOf(headingsContext({1}).content(), plainOptions(), {}, {2024, 2, 9}))
                     .contains("<dc:date opf:event=\"creation\">2024-02-09</dc:date>\n"),
                 true);
    }
};

// Creates the application object before the slots run, which the font measurements in the heading
// tests need. The generated code for the class is included after it because the class is declared
// in a source file and not in a header.
QTEST_MAIN(TestPackage)
#include "tst_package.moc"
