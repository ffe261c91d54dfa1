// Drop caps and heading images: the fonts, the heading image element, the drop-cap
// capture and its three forms, the slots the driver draws from.
#include "book/textimage.h"
#include "walkbook.h"

#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

// Builds one paragraph style holding a drop-cap element. Passing 0 for length leaves the length
// attribute out, and empty letters leaves the letter style's name out, which is how the rows below
// get a drop cap with no stated length or no letter style. The values are pasted in unescaped, so
// they must already be valid inside an XML attribute.
QByteArray dropCapStyle(const QByteArray &name, int lines, int length, const QByteArray &letters)
{
    return "<style:style style:name=\"" + name
        + "\" style:family=\"paragraph\"><style:paragraph-properties>"
          "<style:drop-cap style:lines=\""
        + QByteArray::number(lines) + "\""
        + (length ? " style:length=\"" + QByteArray::number(length) + "\"" : QByteArray())
        + (letters.isEmpty() ? QByteArray() : " style:style-name=\"" + letters + "\"")
        + "/></style:paragraph-properties></style:style>";
}

// Drop3 takes three letters, Drop1 one (no length given), Drop5 five; all drawn with the
// bold italic "Letters" style. Heading_20_1 is 18 pt, Heading_20_2 is 14 pt.
const QByteArray kStyles =
    "<style:style style:name=\"Letters\" style:family=\"text\"><style:text-properties "
    "style:font-name=\"DejaVu Serif\" fo:font-weight=\"bold\" fo:font-style=\"italic\"/></style:style>"
    + dropCapStyle("Drop3", 3, 3, "Letters") + dropCapStyle("Drop1", 2, 0, "Letters")
    + dropCapStyle("Drop5", 3, 5, "Letters")
    + "<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\"><style:text-properties "
      "fo:font-size=\"18pt\" style:font-name=\"DejaVu Sans\" fo:font-weight=\"bold\"/></style:style>"
      "<style:style style:name=\"Heading_20_2\" style:family=\"paragraph\"><style:text-properties "
      "fo:font-size=\"14pt\"/></style:style>"
      "<style:style style:name=\"Hidden\" style:family=\"paragraph\"><style:text-properties "
      "text:display=\"none\" fo:font-size=\"40pt\"/></style:style>";

using Walked = WalkedDocument;

// Runs the walk over a body and a style table built in memory. Options have to be set on w before
// this call, because the results the tests compare are read from w.c and w.body() afterwards.
void walk(Walked &w, const QByteArray &body, const QByteArray &styles = kStyles)
{
    w.run(contentXml(body), stylesXml(styles));
}

// The text is inserted as raw XML: a caller can nest spans or text:s elements in it, but must
// write an ampersand as an entity.
QByteArray heading(const QByteArray &style, const QByteArray &text, int level = 1)
{
    return "<text:h text:style-name=\"" + style + "\" text:outline-level=\"" + QByteArray::number(level) + "\">" + text
        + "</text:h>";
}

QByteArray para(const QByteArray &style, const QByteArray &text)
{
    return "<text:p text:style-name=\"" + style + "\">" + text + "</text:p>";
}

// Works out the expected width and height with textImageSize itself, since text metrics depend on
// the fonts installed and fixed numbers would hold on one machine only. The text must be the plain
// form, so "Tom & Jerry" and not the escaped one, or a longer string would be measured.
QByteArray size(const QString &text, const QFont &font, TextImageMode mode)
{
    const QSize s = textImageSize(text, font, mode);
    return "width=\"" + QByteArray::number(s.width()) + "\" height=\"" + QByteArray::number(s.height()) + "\"";
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The test bodies create a new Walked for each row, so no slots, options or headings
// carry over from one row to the next.
class TestDropCaps : public QObject {
    Q_OBJECT
private slots:
    void dropCapFont_data()
    {
        QTest::addColumn<int>("kindle");
        QTest::addColumn<int>("points");
        // Drop3 spans 3 lines, so the expected sizes are 3 x 20 = 60 and 3 x 32 = 96 points.
        QTest::newRow("plain: lines x 20") << 0 << 60;
        QTest::newRow("kindle: lines x 32") << 1 << 96;
    }

    void dropCapFont()
    {
        QFETCH(int, kindle);
        QFETCH(int, points);
        Walked w;
        w.options.dropCapImages = 1;
        w.options.kindleFlavour = kindle;
        walk(w, para("Drop3", "Wind"));
        // The walk must leave the request untouched. The font then combines two sources: the size
        // follows from the line count of Drop3, while family, bold and italic come from the
        // Letters style.
        QCOMPARE(w.options.dropCapImages, 1);
        QCOMPARE(w.c.parts.dropCapFont.pointSize(), points);
        QCOMPARE(w.c.parts.dropCapFont.family(), QStringLiteral("DejaVu Serif"));
        QVERIFY(w.c.parts.dropCapFont.bold());
        QVERIFY(w.c.parts.dropCapFont.italic());
    }

    // Without a usable drop-cap style the letters stay text for the whole conversion; the
    // walk says so in the book parts and leaves the request as it was.
    void unusableDropCapStyleKeepsLettersText_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // The empty style table defines neither P nor a drop cap, so nothing is captured and the
        // paragraph comes out whole.
        QTest::newRow("no drop-cap style")
            << QByteArray() << para("P", "Wind") << QByteArray("<p class=\"P\">Wind</p>\n");
        // The drop cap itself is still valid here, so three letters are captured and wrapped in a
        // span; only the picture is given up, for lack of a style to draw it with.
        QTest::newRow("no letter style") << dropCapStyle("Drop3", 3, 3, QByteArray()) << para("Drop3", "Wind")
                                         << QByteArray("<p class=\"Drop3\"><span class=\"dropcap\">Win</span>d</p>\n");
        // The drop cap names a letter style that the table does not define, which must end the
        // same way as naming none.
        QTest::newRow("letter style missing")
            << dropCapStyle("Drop3", 3, 3, "Nowhere") << para("Drop3", "Wind")
            << QByteArray("<p class=\"Drop3\"><span class=\"dropcap\">Win</span>d</p>\n");
    }

    void unusableDropCapStyleKeepsLettersText()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        Walked w;
        w.options.dropCapImages = 1;
        walk(w, body, styles);
        QVERIFY(w.options.dropCapImages);
        QVERIFY(w.c.parts.noDropCapStyle);
        // The request is still set at this point, so drawsDropCaps has to take the noDropCapStyle
        // flag in the parts into account as well as the options.
        QVERIFY(!morvela::drawsDropCaps(w.options, w.c.parts));
        QCOMPARE(w.body(), expected);
        for (const std::string &slot : w.c.parts.dropCapTexts)
            QVERIFY(slot.empty());
    }

    void headingFont_data()
    {
        QTest::addColumn<int>("kindle");
        QTest::addColumn<int>("points");
        // The 18 points of Heading_20_1 are kept as they are for the plain book and become 27, one
        // and a half times as much, for the Kindle flavour.
        QTest::newRow("plain") << 0 << 18;
        QTest::newRow("kindle") << 1 << 27;
    }

    void headingFont()
    {
        QFETCH(int, kindle);
        QFETCH(int, points);
        Walked w;
        w.options.headingImages = 1;
        w.options.kindleFlavour = kindle;
        // A hidden style and one that is not in the table never give the font.
        walk(w,
             heading("Hidden", "x") + heading("Unknown", "y") + heading("Heading_20_1", "z")
                 + heading("Heading_20_2", "w"));
        // The first usable heading decides: Hidden (40 pt) and Unknown are passed over,
        // Heading_20_1 is taken, and the later Heading_20_2 with its 14 pt must not replace it.
        QCOMPARE(w.c.parts.headingStyleIndex, w.c.document.styles.firstIndexOf("Heading_20_1"));
        QCOMPARE(w.c.parts.headingFont.pointSize(), points);
        QCOMPARE(w.c.parts.headingFont.family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(w.c.parts.headingFont.bold());
        QVERIFY(!w.c.parts.headingFont.italic());
    }

    // The second heading spreads its text over a span. Both pieces are joined into "Subpart" and
    // the picture is written once at the end of the heading, which leaves the span empty in front
    // of it.
    void headingImages()
    {
        Walked w;
        w.options.headingImages = 1;
        walk(w,
             heading("Heading_20_1", "Tom &amp; Jerry") + para("P", "text")
                 + "<text:h text:style-name=\"Heading_20_2\" "
                   "text:outline-level=\"2\">Sub<text:span>part</text:span></text:h>");
        // One font serves both pictures: the Heading_20_2 heading is also measured with the font
        // taken from Heading_20_1, not with its own 14 pt.
        const QFont &f = w.c.parts.headingFont;
        QCOMPARE(w.body(),
                 "<h1 id=\"c0\"><img " + size("Tom & Jerry", f, TextImageMode::Normal)
                     + " src=\"../images/h1ima0.png\" alt=\"Tom &amp; Jerry\" /></h1>\n<p class=\"P\">text</p>\n"
                       "<h2 id=\"c1\" class=\"Heading_20_2\"><span></span><img "
                     + size("Subpart", f, TextImageMode::Normal)
                     + " src=\"../images/h1ima1.png\" alt=\"Subpart\" /></h2>\n");
    }

    void headingsStayTextWithoutAHeadingStyle()
    {
        Walked w;
        w.options.headingImages = 1;
        walk(w, heading("Hidden", "One") + heading("Unknown", "Two"));
        // An index of -1 means that no heading supplied a font. The headings are then written as
        // text although images were requested.
        QCOMPARE(w.c.parts.headingStyleIndex, -1);
        QCOMPARE(w.body(), QByteArray("<h2 id=\"c0\" class=\"Hidden\">One</h2>\n"));
        // The second level 1 heading starts a new chapter, so it is looked up in body 1, while the
        // ids keep counting across chapters.
        QCOMPARE(w.body(1), QByteArray("<h2 id=\"c1\" class=\"Unknown\">Two</h2>\n"));
    }

    void capture_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // The capture starts outside the span and ends inside it. The W is held back until the
        // third letter is in, so the whole drop cap is written inside the inner span and the
        // markup stays properly nested.
        QTest::newRow("length 3 across a span")
            << para("Drop3", "W<text:span text:style-name=\"T1\">ind</text:span> came")
            << QByteArray("<p class=\"Drop3\"><span><span class=\"dropcap\">Win</span>d</span> came</p>\n");
        QTest::newRow("no length takes one")
            << para("Drop1", "Wind") << QByteArray("<p class=\"Drop1\"><span class=\"dropcap\">W</span>ind</p>\n");
        // An escaped character is one character: the entity stays whole.
        QTest::newRow("ampersand first") << para(
            "Drop1", "&amp;c") << QByteArray("<p class=\"Drop1\"><span class=\"dropcap\">&amp;</span>c</p>\n");
        // The three entities make up the full length of 3; counting bytes would have cut the first
        // one apart.
        QTest::newRow("escaped characters counted once")
            << para("Drop3", "&lt;&quot;&gt;rest")
            << QByteArray("<p class=\"Drop3\"><span class=\"dropcap\">&lt;&quot;&gt;</span>rest</p>\n");
        QTest::newRow("utf-8 characters")
            << para("Drop3", "Ésté") << QByteArray("<p class=\"Drop3\"><span class=\"dropcap\">Ést</span>é</p>\n");
        // The letter takes four bytes in UTF-8 and two units in UTF-16, so counting either of
        // those instead of characters would split it.
        QTest::newRow("four-byte characters")
            << para("Drop1", "𝔄b") << QByteArray("<p class=\"Drop1\"><span class=\"dropcap\">𝔄</span>b</p>\n");
        // Too short a paragraph: the capture ends with it, the next paragraph keeps its text.
        QTest::newRow("longer than its paragraph")
            << para("Drop5", "Ab") + para("P", "cdefg")
            << QByteArray("<p class=\"Drop5\"><span class=\"dropcap\">Ab</span></p>\n<p class=\"P\">cdefg</p>\n");
        // The second Drop1 paragraph, "Cd", stays plain because its entry has already had a drop
        // cap. The heading opens a new entry, the P paragraph does not use up its chance, and "Ef"
        // gets one again. The heading's id is c1 because the text before it counts as entry 0.
        QTest::newRow("one per heading entry")
            << para("Drop1", "Ab") + para("Drop1", "Cd") + heading("Heading_20_2", "H", 2) + para("P", "x")
                + para("Drop1", "Ef")
            << QByteArray("<p class=\"Drop1\"><span class=\"dropcap\">A</span>b</p>\n<p class=\"Drop1\">Cd</p>\n"
                          "<h2 id=\"c1\" class=\"Heading_20_2\">H</h2>\n<p class=\"P\">x</p>\n"
                          "<p class=\"Drop1\"><span class=\"dropcap\">E</span>f</p>\n");
        // The letters mix three-byte and four-byte characters. Two ampersands and three letters
        // fill the length of 5, and those letters take 4 + 4 + 3 = 11 bytes, hence the byte offset
        // passed to mid(11) for the remaining text.
        const QByteArray longText = QByteArray("𝔄𝔅ℭ𝔇𝔈𝔉𝔊ℌℑ𝔍𝔎𝔏𝔐𝔑𝔒𝔓𝔔ℜ𝔖𝔗");
        QTest::newRow("long drop cap kept whole")
            << para("Drop5", "&amp;&amp;" + longText)
            << "<p class=\"Drop5\"><span class=\"dropcap\">&amp;&amp;𝔄𝔅ℭ</span>" + longText.mid(11) + "</p>\n";
    }

    // No image option is set, so these rows check the form in which the captured letters stay text
    // inside a dropcap span.
    void capture()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        Walked w;
        walk(w, body);
        QCOMPARE(w.body(), expected);
    }

    void dropCapImages_data()
    {
        QTest::addColumn<int>("kindle");
        QTest::newRow("plain") << 0;
        QTest::newRow("kindle") << 1;
    }

    void dropCapImages()
    {
        QFETCH(int, kindle);
        Walked w;
        w.options.dropCapImages = 1;
        w.options.kindleFlavour = kindle;
        walk(w,
             para("P", "intro") + heading("Heading_20_1", "One") + para("Drop3", "&quot;Hi&quot; there")
                 + heading("Heading_20_1", "Two") + para("Drop1", "No") + heading("Heading_20_1", "Three")
                 + para("Drop5", "𝔄𝔅ℭ𝔇𝔈 and more"));
        // Only the Kindle flavour is expected to give the picture's width and height, measured in
        // Tight mode from the unescaped letters; the plain form has no size attributes.
        const QByteArray sized =
            kindle ? size("\"Hi", w.c.parts.dropCapFont, TextImageMode::Tight) + " " : QByteArray();
        QCOMPARE(w.body(1),
                 "<h1 id=\"c1\">One</h1>\n<p class=\"Drop3\"><img " + sized
                     + "class=\"dropcap\" src=\"../images/dcima1.png\" alt=\"&quot;Hi\" />&quot; there</p>\n");
        // A slot holds the whole drop cap, however many bytes it takes.
        QCOMPARE(w.c.parts.dropCapTexts, (std::vector<std::string> {"", "&quot;Hi", "N", "𝔄𝔅ℭ𝔇𝔈"}));
    }

    // The spaces between a heading's or drop cap's words: under EPUB 3 the picture draws
    // them and the alt is that text as one line; EPUB 2 keeps what it always drew.
    void drawnTextKeepsItsSpaces_data()
    {
        QTest::addColumn<int>("epub3");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("drawn"); // escaped, as the slot stores it
        QTest::addColumn<QByteArray>("img"); // the img's alt and what follows it
        // Each text carries two results, one for each EPUB version. The raw newline shows the
        // difference: EPUB 3 turns it into a space, EPUB 2 drops it and joins the words. In the
        // last text EPUB 3 also collapses the runs and trims both ends, while EPUB 2 keeps the
        // outer spaces.
        const struct {
            const char *name;
            QByteArray text;
            QByteArray epub3;
            QByteArray epub2;
        } headings[] = {
            {"heading text:s", "Chapter<text:s text:c=\"3\"/>One", "Chapter One", "Chapter One"},
            {"heading text:tab", "Chapter<text:tab/>One", "Chapter One", "Chapter One"},
            {"heading line break", "Chapter<text:line-break/>One", "Chapter One", "Chapter One"},
            {"heading raw newline", "Chapter\nOne", "Chapter One", "ChapterOne"},
            {"heading raw runs", " \tTom &amp;\n\n Jerry<text:s/> ", "Tom &amp; Jerry", " Tom &amp; Jerry  "},
        };
        for (const auto &h : headings) {
            // The five texts become ten rows. For headings the drawn text doubles as the expected
            // alt in both versions.
            for (int epub3 : {0, 1}) {
                const QByteArray drawn = epub3 ? h.epub3 : h.epub2;
                QTest::addRow("%s, epub3 %d", h.name, epub3)
                    << epub3 << heading("Heading_20_1", h.text) << drawn << "alt=\"" + drawn + "\" /></h1>";
            }
        }
        // The space counts towards the length of 3, so the drop cap is A, space, B, and the space
        // before "rest" stays in the paragraph.
        QTest::newRow("drop cap text:s, epub3")
            << 1 << para("Drop3", "A<text:s/>B rest") << QByteArray("A B") << QByteArray("alt=\"A B\" /> rest</p>");
        // Here the text:s is not captured but written as a non-breaking space ahead of the
        // picture. The third character is then the ordinary space after B, which is why the slot
        // ends in a space and "rest" follows directly.
        QTest::newRow("drop cap text:s, epub2") << 0 << para("Drop3", "A<text:s/>B rest") << QByteArray("AB ")
                                                << QByteArray("<p class=\"Drop3\">&nbsp;<img class=\"dropcap\" "
                                                              "src=\"../images/dcima0.png\" alt=\"AB \" />rest</p>");
        // Spaces beyond the drop cap's length follow its picture; those in it are trimmed from its alt.
        QTest::newRow("drop cap spaces past its end, epub3")
            << 1 << para("Drop3", "AB<text:s text:c=\"3\"/>C") << QByteArray("AB ")
            << QByteArray("alt=\"AB\" />&#160;&#160;C</p>");
        // The newline counts as one space of the three characters, so only the c is left behind
        // the picture.
        QTest::newRow("drop cap raw newline, epub3")
            << 1 << para("Drop3", "A\nBc") << QByteArray("A B") << QByteArray("alt=\"A B\" />c</p>");
    }

    void drawnTextKeepsItsSpaces()
    {
        QFETCH(int, epub3);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, drawn);
        QFETCH(QByteArray, img);
        Walked w;
        w.options.epub3 = epub3;
        w.options.headingImages = 1;
        w.options.dropCapImages = 1;
        // The leading "Start" heading supplies the heading font and takes entry 0. A heading under
        // test therefore becomes entry 1 with its own chapter, while a drop-cap paragraph still
        // belongs to entry 0.
        walk(w, heading("Heading_20_1", "Start") + body);
        const bool isHeading = body.startsWith("<text:h");
        // An unset heading text becomes an empty string, so the comparison below fails with a
        // readable message instead of an exception.
        const std::string stored =
            isHeading ? w.c.headings[1].text.value_or(std::string()) : w.c.parts.dropCapTexts.at(0);
        QCOMPARE(QByteArray::fromStdString(stored), drawn);
        const QByteArray chapter = w.body(isHeading ? 1 : 0);
        QVERIFY2(chapter.contains(img), chapter.constData());
        // The size is checked for headings only, since a plain drop-cap picture carries none. It
        // is measured from the stored text, so the picture must have been sized for exactly what
        // the slot holds.
        if (isHeading) {
            const QString text = drawnText(stored);
            QVERIFY(chapter.contains(size(text, w.c.parts.headingFont, TextImageMode::Normal)));
        }
    }

    // The whole book: drop caps on entries 2 and 5 only give exactly those two images.
    void bookHasTheImages()
    {
        QTemporaryDir dir;
        // Image numbers count from 0, so the second and fifth headings, B and E, give dcima1 and
        // dcima4. "Eel" is the second drop cap under E and must not add a picture.
        const QByteArray body = heading("Heading_20_1", "A") + heading("Heading_20_1", "B") + para("Drop1", "Cat")
            + heading("Heading_20_1", "C") + heading("Heading_20_1", "D") + heading("Heading_20_1", "E")
            + para("Drop3", "Dog") + para("Drop1", "Eel");
        const QString odt = makeOdt(dir, "b.odt", contentXml(body), stylesXml(kStyles));
        // Both flavours must produce the same list of images; the second pass writes to the same
        // path as the first.
        for (int kindle : {0, 1}) {
            BookOptions o;
            o.headingImages = 1;
            o.dropCapImages = 1;
            o.kindleFlavour = kindle;
            const auto entries = convert(odt, dir.filePath("b.epub"), &o);
            QCOMPARE(entryNames(entries, "OEBPS/images/"),
                     (QStringList {"contents.png", "h1ima0.png", "h1ima1.png", "h1ima2.png", "h1ima3.png", "h1ima4.png",
                                   "dcima1.png", "dcima4.png"}));
            QVERIFY(malformedEntries(entries).isEmpty());
            // QImage::fromData gives a null image for data it cannot decode, so this proves that
            // the entry is a real picture and not just a name in the archive.
            const QImage dog = QImage::fromData(entryData(entries, "OEBPS/images/dcima4.png"));
            QVERIFY(!dog.isNull());
            QVERIFY(entryData(entries, "OEBPS/text/text4.xhtml").contains("src=\"../images/dcima4.png\" alt=\"Dog\""));
        }
    }
};

// Fonts and images need a GUI application object, which QTEST_MAIN creates before the tests run.
// The moc include below it is required because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TestDropCaps)
#include "tst_dropcaps.moc"
