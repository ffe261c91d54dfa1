/*
 * Feeds small hand-written XML bodies and a sample document through readStylesAndChapters and
 * compares the resulting ConversionRecord with expected text. One pass fills two things: the style
 * table with its picture list, and the heading list, which grows in the Content pass but not in
 * the Styles pass. The describe helpers flatten these into lines, so one QCOMPARE covers a whole
 * table or heading list and a failure shows the actual values. Most rows check parsing alone; the
 * sample and the large table also call resolveStyleInheritance, which has to come after the last
 * document is read because it works on the finished table.
 */
#include "record.h"
#include "odf/stylesandchapters.h"
#include "odf/styletable.h"
#include "testutil.h"

#include <QtTest>

using namespace morvela;

namespace {

// Indexed by slot number, so the order here must match the order in which StyleRecord numbers its
// slots. A swapped pair would still compile and merely label values with each other's names. A
// surplus name is a compile error, while a missing one leaves a null pointer at the end, which
// prints as an empty name before the equals sign.
const char *const kSlotNames[kStylePropertyCount] = {"italic",
                                                     "bold",
                                                     "underline",
                                                     "lineThrough",
                                                     "superscript",
                                                     "subscript",
                                                     "fontSize",
                                                     "textIndent",
                                                     "horizontalPos",
                                                     "verticalPos",
                                                     "hidden",
                                                     "textAlign",
                                                     "marginBottom",
                                                     "marginTop",
                                                     "marginLeft",
                                                     "marginRight",
                                                     "borderBottom",
                                                     "borderTop",
                                                     "borderLeft",
                                                     "borderRight",
                                                     "color",
                                                     "dropCapLines",
                                                     "dropCapLength",
                                                     "asChar",
                                                     "wrap",
                                                     "pageBreakBefore",
                                                     "textBox",
                                                     "numbered",
                                                     "backgroundImage",
                                                     "backgroundColor",
                                                     "wrappedParagraphs"};

// One line per record: name, parent, font, drop-cap style, then every set slot in slot order.
QByteArray describe(const StyleRecord &r)
{
    QByteArray out = QByteArray::fromStdString(r.name);
    // The three optional strings are printed when they are present, not when they are non-empty. A
    // parent that is present but empty would show as " <>", so the output tells an absent value
    // from an empty one.
    if (r.parentName)
        out += " <" + QByteArray::fromStdString(*r.parentName) + ">";
    if (r.fontName)
        out += " font=" + QByteArray::fromStdString(*r.fontName);
    if (r.dropCapStyleName)
        out += " dropcap=" + QByteArray::fromStdString(*r.dropCapStyleName);
    // A slot is printed on the strength of isSet, not of its value, because zero is a real
    // setting: "underline=0" and "bold=0" appear in expected results, and a slot nobody set leaves
    // no trace.
    for (int s = 0; s < kStylePropertyCount; ++s) {
        if (r.isSet[s])
            out += " " + QByteArray(kSlotNames[s]) + "=" + QByteArray::number(r.values[s]);
    }
    // Comparing with a value-initialised object of the same type asks whether at least one slot is
    // set. isEmpty must then be 0, and otherwise 1. Names and fonts don't count: a record holding
    // just a font still has isEmpty at 1. Since the check sits in this helper, each record that
    // gets described is tested for it, after inheritance as well as after parsing.
    const bool anySet = r.isSet != decltype(r.isSet) {};
    if (r.isEmpty != (anySet ? 0 : 1))
        out += " (isEmpty wrong)";
    return out;
}

QByteArray describeTable(const ConversionRecord &c)
{
    // Records keep table order, and duplicates of one name stay separate lines. Pictures follow
    // after the last record, so their position among the picture lines equals the index that a
    // backgroundImage slot holds.
    QByteArrayList lines;
    for (const StyleRecord &r : c.document.styles.records)
        lines << describe(r);
    for (const std::string &href : c.document.pictureHrefs)
        lines << "picture " + QByteArray::fromStdString(href);
    return lines.join('\n');
}

// "level" for an entry without text, "level|text" otherwise.
QByteArray describeHeadings(const ConversionRecord &c)
{
    QByteArrayList entries;
    for (const morvela::HeadingEntry &h : c.headings.entries()) {
        QByteArray e = QByteArray::number(h.level);
        // The test is for the presence of text, so a heading with no content prints as a bare "1".
        // Had the reader stored an empty string instead, the line would be "1|" and the empty
        // heading row would fail.
        if (const auto &t = h.text)
            e += "|" + QByteArray::fromStdString(*t);
        entries << e;
    }
    return entries.join('\n');
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the slot of the same
// name with _data added. QFETCH finds its column by variable name and type, so the local variables
// in a test must match what addColumn declared.
class TestStyleParser : public QObject {
    Q_OBJECT
private slots:
    void headings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // Body content ahead of the first heading gets an entry of its own with level 0 and no
        // text, hence the leading "0". Two paragraphs in a row still make one such entry, and the
        // next row shows that a body opening with a heading has none.
        QTest::newRow("body starts with a paragraph") << QByteArray("<text:p>Intro</text:p><text:p>More</text:p>"
                                                                    "<text:h text:outline-level=\"1\">One</text:h>")
                                                      << QByteArray("0\n1|One");
        QTest::newRow("body starts with a heading")
            << QByteArray("<text:h text:outline-level=\"2\">Two</text:h><text:p>x</text:p>") << QByteArray("2|Two");
        // The title is stored escaped again: the parser turns the entities into plain characters,
        // and then the ampersand, angle brackets and double quotes are written back as entities.
        // The raw quotes in the input therefore come out as &quot;, while the apostrophe passes
        // through unchanged.
        QTest::newRow("escaped text, apostrophe kept")
            << QByteArray("<text:h>Tom &amp; Jerry &lt;b&gt; \"q\" it's</text:h>")
            << QByteArray("1|Tom &amp; Jerry &lt;b&gt; &quot;q&quot; it's");
        QTest::newRow("empty heading still counts")
            << QByteArray("<text:h text:outline-level=\"1\"/><text:h text:outline-level=\"1\"></text:h>")
            << QByteArray("1\n1");
        // A tab, a line break or a run of spaces keeps the words apart (the title and its
        // picture would run them together); tab and line feed characters go.
        QTest::newRow("tab, break and spaces are one space, tab and line feed removed")
            << QByteArray("<text:h>A<text:tab/>B<text:line-break/>C<text:s text:c=\"3\"/>D&#9;E&#10;F\n"
                          "G <text:span>H</text:span></text:h>")
            << QByteArray("1|A B C DEFG H");
        // The note's text once ran into the title ("Title1Note" on the contents page).
        QTest::newRow("footnote stays out of the heading's title")
            << QByteArray("<text:h>Title<text:note text:id=\"n1\"><text:note-citation>1</text:note-citation>"
                          "<text:note-body><text:p>Note</text:p></text:note-body></text:note></text:h>")
            << QByteArray("1|Title");
        // Two things could go astray here: the level 3 heading could be listed, or its text could
        // join that of another entry. The paragraph holding the note comes after a heading, so it
        // adds no level 0 entry either.
        QTest::newRow("heading inside a note adds no entry")
            << QByteArray("<text:h>A</text:h><text:p>x<text:note><text:note-body>"
                          "<text:h text:outline-level=\"3\">N</text:h></text:note-body></text:note></text:p>")
            << QByteArray("1|A");
        // The index holds a paragraph and a heading before the real one. If its content counted,
        // the list would start with a level 0 entry and also contain "1|X".
        QTest::newRow("table of contents adds nothing")
            << QByteArray("<text:table-of-content><text:index-body><text:p>Contents</text:p>"
                          "<text:h>X</text:h></text:index-body></text:table-of-content>"
                          "<text:h>Real</text:h>")
            << QByteArray("1|Real");
        QTest::newRow("comment is not the start of the body")
            << QByteArray("<office:annotation><dc:creator>Ann</dc:creator><dc:date>2020-01-01</dc:date>"
                          "<text:p>secret</text:p></office:annotation><office:annotation-end/>"
                          "<text:h>One</text:h>")
            << QByteArray("1|One");
        // The comment splits the word in two. The text before and after it must join without a
        // gap, "On" and "e" giving "One", so skipping an element may not insert a space.
        QTest::newRow("comment inside a heading leaves the text")
            << QByteArray("<text:h>On<office:annotation office:name=\"a\"><dc:creator>Ann</dc:creator>"
                          "<text:p>secret</text:p></office:annotation>e"
                          "<office:annotation-end office:name=\"a\"/></text:h>")
            << QByteArray("1|One");
        QTest::newRow("tracked deletion adds nothing")
            << QByteArray("<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>"
                          "<office:change-info><dc:creator>A</dc:creator></office:change-info>"
                          "<text:p>deleted</text:p><text:h>Gone</text:h></text:deletion></text:changed-region>"
                          "</text:tracked-changes><text:h>H</text:h>")
            << QByteArray("1|H");
        // The expected bytes are the UTF-8 forms: three for U+2014 and four for U+1F600. When
        // editing these literals, keep a character that is not a hex digit after the last escape,
        // as the "s" of "smile" is here, because a C++ hex escape takes in as many hex digits as
        // follow it.
        QTest::newRow("character references above U+00FF stay UTF-8")
            << QByteArray("<text:h>Dash&#x2014;smile&#x1F600; \xc3\xa9t\xc3\xa9</text:h>")
            << QByteArray("1|Dash\xe2\x80\x94smile\xf0\x9f\x98\x80 \xc3\xa9t\xc3\xa9");
        // Levels end up between 1 and 10. Leading space is accepted, so " 3" gives 3; 0 and -3 are
        // raised to 1; 99 and a number too long for an integer are both lowered to 10; and text
        // that is not a number falls back to 1.
        QTest::newRow("outline levels") << QByteArray("<text:h text:outline-level=\" 3\">a</text:h>"
                                                      "<text:h text:outline-level=\"\">b</text:h>"
                                                      "<text:h text:outline-level=\"0\">c</text:h>"
                                                      "<text:h text:outline-level=\"-3\">d</text:h>"
                                                      "<text:h text:outline-level=\"99\">e</text:h>"
                                                      "<text:h text:outline-level=\"99999999999999999999\">f</text:h>"
                                                      "<text:h text:outline-level=\"x\">g</text:h>")
                                        << QByteArray("3|a\n1|b\n1|c\n1|d\n10|e\n10|f\n1|g");
        // The wrong end tag stops the parser inside the second heading. Its text has been
        // collected by then and is still recorded, while the third heading lies beyond the error
        // and is not reached.
        QTest::newRow("XML error keeps what came before")
            << QByteArray("<text:h>One</text:h><text:h>Two</text:p><text:h>Three</text:h>")
            << QByteArray("1|One\n1|Two");
    }
    void headings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        ConversionRecord c;
        readStylesAndChapters(c.document, c.headings, testutil::contentXml(body).toStdString(),
                              morvela::StyleMember::Content);
        QCOMPARE(describeHeadings(c), expected);
    }

    // The same kind of body would give a level 0 entry and a heading in the Content pass. Passing
    // Styles must suppress both, or reading styles.xml first would put entries ahead of the real
    // chapters.
    void stylesPassAddsNoHeadings()
    {
        ConversionRecord c;
        readStylesAndChapters(c.document, c.headings,
                              testutil::contentXml("<text:p>x</text:p><text:h>H</text:h>").toStdString(),
                              morvela::StyleMember::Styles);
        QCOMPARE(c.headings.count(), 0);
    }

    void properties_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QByteArray>("expected");
        // Each call yields a complete style named T, and the rows join several calls. This relies
        // on the table keeping repeated names as separate records in document order, one expected
        // line per call. The attributes are pasted in as they are, so callers must pass valid XML.
        auto text = [](const QByteArray &attrs) {
            return "<style:style style:name=\"T\"><style:text-properties " + attrs + "/></style:style>";
        };
        // The position has to be the keyword together with a size. "super" alone and the purely
        // numeric "33% 58%" leave both slots unset, so those two records print as a bare T.
        QTest::newRow("text positions") << text("style:text-position=\"super 58%\"")
                + "<style:style style:name=\"U\">"
                  "<style:text-properties style:text-position=\"sub 58%\"/></style:style>"
                + text("style:text-position=\"super\"") + text("style:text-position=\"33% 58%\"")
                                        << QByteArray("T superscript=1\nU subscript=1\nT\nT");
        // Sizes are percentages, with 12pt as 100: 14pt is 14 * 100 / 12 = 116.67, rounded to 117.
        // Centimetres and unreadable numbers give 100. Huge values are capped at 178956970, which
        // is the largest 32-bit int, 2147483647, divided by 12 with the fraction dropped.
        QTest::newRow("font sizes") << text("fo:font-size=\"120%\"") + text("fo:font-size=\"14pt\"")
                + text("fo:font-size=\"0.5cm\"") + text("fo:font-size=\"x%\"") + text("fo:font-size=\"xpt\"")
                + text("fo:font-size=\"99999999999%\"") + text("fo:font-size=\"1e30pt\"") + text("fo:font-size=\"\"")
                                    << QByteArray("T fontSize=120\nT fontSize=117\nT fontSize=100\nT fontSize=100\n"
                                                  "T fontSize=100\nT fontSize=178956970\nT fontSize=178956970\nT");
        // One trailing digit is cut from a name, but "Font10", which ends in two, stays whole.
        // "Arial Bold" turns into the bold slot with no font stored, and "Times New Roman" stores
        // nothing. In the last record the word ITALIC in the font name wins over the explicit
        // normal style, and that name is kept.
        QTest::newRow("font names") << text("style:font-name=\"Liberation Serif1\"")
                + text("style:font-name=\"Font10\"") + text("style:font-name=\"Arial Bold\"")
                + text("style:font-name=\"Times New Roman\"")
                + text("fo:font-style=\"normal\" style:font-name=\"Gentium ITALIC\"")
                                    << QByteArray("T font=Liberation Serif\nT font=Font10\nT bold=1\nT\n"
                                                  "T font=Gentium ITALIC italic=1");
        // Just particular values fill a slot. A dotted underline is recorded as 0 and a solid one
        // as 1, whereas "oblique", weight "700", a transparent colour and display "true" set
        // nothing. "#0000FF" is read as a plain number, 255, and the twelve-digit colour comes out
        // as -1.
        QTest::newRow("text slots")
            << text("fo:font-style=\"italic\" fo:font-weight=\"bold\" style:text-underline-style=\"dotted\""
                    " style:text-line-through-style=\"solid\" fo:color=\"#0000FF\" text:display=\"none\"")
                + text("fo:font-style=\"oblique\" fo:font-weight=\"700\" style:text-underline-style=\"solid\""
                       " fo:color=\"transparent\" text:display=\"true\"")
                + text("fo:font-weight=\"normal\" fo:color=\"#ffffffffffff\"")
            << QByteArray("T italic=1 bold=1 underline=0 lineThrough=1 hidden=1 color=255\n"
                          "T underline=1\nT bold=0 color=-1");
        // In a style's own name the dot becomes an underscore, but the parent keeps its dot, and
        // list styles gain the "list_" prefix and keep theirs. The general border sets four sides,
        // and the "none" for the left side doesn't clear its slot again. numbered depends on level
        // 1: L2 has its number style at level 2 and so stays without it.
        QTest::newRow("record names")
            << QByteArray("<style:style style:name=\"Table1.A1\" style:parent-style-name=\"Base.x\">"
                          "<style:table-cell-properties fo:border=\"0.06pt solid #000000\""
                          " fo:border-left=\"none\"/></style:style>"
                          "<text:list-style style:name=\"L.1\"><text:list-level-style-number text:level=\"1\"/>"
                          "</text:list-style>"
                          "<text:list-style style:name=\"L2\"><text:list-level-style-bullet text:level=\"1\"/>"
                          "<text:list-level-style-number text:level=\"2\"/></text:list-style>")
            << QByteArray("Table1_A1 <Base.x> borderBottom=1 borderTop=1 borderLeft=1 borderRight=1\n"
                          "list_L.1 numbered=1\nlist_L2");
        // Both levels write into the one record of the list style. The later font replaces the
        // earlier one, with its trailing digit cut, while bold from level 1 survives because level
        // 2 doesn't mention it.
        QTest::newRow("second text properties of a list style")
            << QByteArray("<text:list-style style:name=\"L1\">"
                          "<text:list-level-style-bullet text:level=\"1\">"
                          "<style:text-properties style:font-name=\"OpenSymbol\" fo:font-weight=\"bold\"/>"
                          "</text:list-level-style-bullet><text:list-level-style-bullet text:level=\"2\">"
                          "<style:text-properties style:font-name=\"Symbol2\" fo:font-size=\"50%\"/>"
                          "</text:list-level-style-bullet></text:list-style>")
            << QByteArray("list_L1 font=Symbol bold=1 fontSize=50");
        auto para = [](const QByteArray &attrs) {
            return "<style:style style:name=\"P\"><style:paragraph-properties " + attrs + "/></style:style>";
        };
        QTest::newRow("alignment") << para("fo:text-align=\"center\"") + para("fo:text-align=\"start\"")
                + para("fo:text-align=\"end\"") + para("fo:text-align=\"left\"") + para("fo:text-align=\"justify\"")
                                   << QByteArray(
                                          "P textAlign=1\nP textAlign=2\nP textAlign=3\nP textAlign=4\nP textAlign=4");
        // Lengths are hundredths of an inch with the fraction cut off, not rounded: 0.5cm is 19.69
        // and gives 19, 12pt is 16.67 and gives 16. 0.7in gives 69 because its binary form lies
        // slightly below 0.7. "#fefefe" is 254 * 65536 + 254 * 256 + 254 = 16711422. A column
        // break is no page break and sets nothing.
        QTest::newRow("paragraph slots")
            << para("fo:text-indent=\"-0.25in\" fo:margin-bottom=\"0.5cm\" fo:margin-top=\"12pt\""
                    " fo:margin-left=\"10mm\" fo:margin-right=\"0.7in\" fo:border-top=\"0.5pt solid #000\""
                    " fo:border=\"none\" fo:break-before=\"page\" fo:background-color=\"#fefefe\"")
                + para("fo:break-before=\"column\" fo:background-color=\"transparent\"")
            << QByteArray("P textIndent=-25 marginBottom=19 marginTop=16 marginLeft=39 marginRight=69"
                          " borderTop=1 pageBreakBefore=1 backgroundColor=16711422\nP");
        auto frame = [](const QByteArray &attrs) {
            return "<style:style style:name=\"fr\"><style:graphic-properties " + attrs + "/></style:style>";
        };
        // Horizontal codes run centre 1, from-left 2, from-right 3; vertical ones run top 1,
        // middle 2, bottom 3. Positions outside these, such as "inside" and "from-top", leave the
        // slot unset, so the third record is bare. "no-limit" is stored as 0, which is a set value
        // and not an absent one.
        QTest::newRow("frames")
            << frame("style:horizontal-pos=\"from-left\" style:vertical-pos=\"middle\" style:wrap=\"parallel\""
                     " fo:margin-left=\"1in\" style:number-wrapped-paragraphs=\"no-limit\"")
                + frame("style:horizontal-pos=\"from-right\" style:vertical-pos=\"bottom\""
                        " style:wrap=\"none\" style:number-wrapped-paragraphs=\"2\"")
                + frame("style:horizontal-pos=\"inside\" style:vertical-pos=\"from-top\"")
                + frame("style:horizontal-pos=\"center\" style:vertical-pos=\"top\"")
            << QByteArray("fr horizontalPos=2 verticalPos=2 marginLeft=100 wrap=1 wrappedParagraphs=0\n"
                          "fr horizontalPos=3 verticalPos=3 wrap=0 wrappedParagraphs=2\nfr\n"
                          "fr horizontalPos=1 verticalPos=1");
        QTest::newRow("drop caps") << QByteArray(
            "<style:style style:name=\"Opening\"><style:paragraph-properties>"
            "<style:drop-cap style:lines=\"3\" style:length=\"1\" style:style-name=\"Drop.Caps\"/>"
            "</style:paragraph-properties></style:style>"
            "<style:style style:name=\"W\"><style:paragraph-properties>"
            "<style:drop-cap style:lines=\"2\" style:length=\"word\"/>"
            "</style:paragraph-properties></style:style>")
                                   << QByteArray(
                                          "Opening dropcap=Drop.Caps dropCapLines=3 dropCapLength=1\nW dropCapLines=2");
        // The slot stores an index into the picture list, starting at 0, and the count runs on
        // across styles. The last element has no href, so it adds no picture and leaves C pointing
        // at index 1.
        QTest::newRow("background images join the picture list")
            << QByteArray("<style:style style:name=\"B\"><style:paragraph-properties>"
                          "<style:background-image xlink:href=\"Pictures/bg.jpeg\"/>"
                          "</style:paragraph-properties></style:style>"
                          "<style:style style:name=\"C\"><style:graphic-properties>"
                          "<style:background-image xlink:href=\"Pictures/bg2.png\"/>"
                          "<style:background-image/></style:graphic-properties></style:style>")
            << QByteArray("B backgroundImage=0\nC backgroundImage=1\npicture Pictures/bg.jpeg\n"
                          "picture Pictures/bg2.png");
        // Style A is still the latest record when the page layout and the outline style are read.
        // The margin of the one and the 50% size of the other must not land in it, which is why
        // neither appears in the expected line.
        QTest::newRow("properties outside named styles") << QByteArray(
            "<style:default-style style:family=\"paragraph\">"
            "<style:text-properties fo:font-weight=\"bold\"/></style:default-style>"
            "<style:style style:family=\"paragraph\"><style:text-properties fo:font-style=\"italic\"/>"
            "</style:style>"
            "<style:style style:name=\"A\"/><style:page-layout style:name=\"pm1\">"
            "<style:paragraph-properties fo:margin-top=\"1in\"/></style:page-layout>"
            "<style:style style:name=\"\" style:parent-style-name=\"X\">"
            "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
            "<text:outline-style style:name=\"Outline\"><text:outline-level-style text:level=\"1\">"
            "<style:text-properties fo:font-size=\"50%\"/></text:outline-level-style></text:outline-style>")
                                                         << QByteArray("A <X> bold=1");
    }
    void properties()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, expected);
        ConversionRecord c;
        // Inheritance is deliberately left out here, so a record shows what its own XML set, and a
        // parent appears as a name without contributing values.
        readStylesAndChapters(c.document, c.headings, testutil::stylesXml(styles).toStdString(),
                              morvela::StyleMember::Styles);
        QCOMPARE(describeTable(c), expected);
    }

    // Both style documents of the sample fill one table, styles.xml first; inheritance
    // then fills children from the nearest earlier parent, across both documents.
    void sampleDocument()
    {
        const QString dir = QStringLiteral(MORVELA_FIXTURES "/../../examples/sample/");
        const QByteArray styles = testutil::fileBytes(dir + "styles.xml");
        const QByteArray content = testutil::fileBytes(dir + "content.xml");
        QVERIFY(!styles.isEmpty() && !content.isEmpty());
        ConversionRecord c;
        readStylesAndChapters(c.document, c.headings, styles.toStdString(), morvela::StyleMember::Styles);
        QCOMPARE(c.headings.count(), 0);
        const int fromStyles = c.document.styles.size();
        readStylesAndChapters(c.document, c.headings, content.toStdString(), morvela::StyleMember::Content);
        resolveStyleInheritance(c.document.styles);

        QByteArrayList names;
        for (const StyleRecord &r : c.document.styles.records)
            names << QByteArray::fromStdString(r.name);
        // The full list of names comes first because a failed QCOMPARE leaves the test. The
        // lookups by name further down therefore run only once those records are known to exist.
        QCOMPARE(names.join(' '),
                 QByteArray("Standard Text_20_body Heading Heading_20_1 Heading_20_2 Opening Quotations "
                            "Table_20_Contents Footnote Emphasis Strong_20_Emphasis Drop_20_Caps Graphics "
                            "list_List_20_1 list_Numbering_20_123 "
                            "P1 P2 T1 T2 Table1 Table1_A1 fr1"));
        // The first fifteen names come from styles.xml. The remaining seven, from P1 on, were
        // appended by the second call, which shows that it extends the table and doesn't restart
        // it.
        QCOMPARE(fromStyles, 15);

        auto line = [&](const char *name) { return describe(c.document.styles[c.document.styles.firstIndexOf(name)]); };
        QCOMPARE(line("Text_20_body"),
                 QByteArray("Text_20_body <Standard> font=DejaVu Serif fontSize=100 textIndent=25 "
                            "textAlign=4 marginBottom=8 marginTop=0"));
        QCOMPARE(line("Heading_20_1"),
                 QByteArray("Heading_20_1 <Heading> font=DejaVu Sans bold=1 fontSize=150 textAlign=1 "
                            "marginBottom=8 marginTop=16 pageBreakBefore=1"));
        QCOMPARE(line("Opening"),
                 QByteArray("Opening <Text_20_body> font=DejaVu Serif dropcap=Drop_20_Caps fontSize=100 "
                            "textIndent=0 textAlign=4 marginBottom=8 marginTop=0 dropCapLines=3 "
                            "dropCapLength=1"));
        // P1 comes from content.xml and its parent from styles.xml. The font and both vertical
        // margins are those of Text_20_body, while values P1 already has, such as textAlign=1
        // against the parent's 4, are not overwritten.
        QCOMPARE(line("P1"),
                 QByteArray("P1 <Text_20_body> font=DejaVu Serif bold=1 fontSize=133 textIndent=0 "
                            "textAlign=1 marginBottom=8 marginTop=0"));
        QCOMPARE(line("Table1_A1"), QByteArray("Table1_A1 borderBottom=1 borderTop=1 borderLeft=1 borderRight=1"));
        QCOMPARE(line("fr1"), QByteArray("fr1 <Graphics> horizontalPos=1 verticalPos=1 wrap=0"));
        QCOMPARE(line("list_Numbering_20_123"), QByteArray("list_Numbering_20_123 numbered=1"));
        QCOMPARE(line("Table1"), QByteArray("Table1"));

        QCOMPARE(describeHeadings(c),
                 QByteArray("0\n1|Chapter One: The Lamp\n2|The Log Book\n1|Chapter Two: The Ship\n"
                            "1|Chapter Three: Home"));
        QVERIFY(c.document.pictureHrefs.empty());
    }

    // Tens of thousands of styles of one name, each naming that name as its parent:
    // parsing and inheritance must stay linear.
    void manyStylesOfOneName()
    {
        const int n = 60000;
        QByteArray styles;
        styles.reserve(n * 120);
        for (int i = 0; i < n; ++i) {
            styles += "<style:style style:name=\"A\" style:parent-style-name=\"A\">";
            if (i == 0)
                styles += "<style:text-properties fo:font-weight=\"bold\" style:font-name=\"F\"/>";
            if (i == 1)
                styles += "<style:text-properties fo:font-weight=\"normal\"/>";
            styles += "</style:style>";
        }
        // The timer starts after the input is built, so it measures parsing and inheritance.
        // Comparing each style with those before it would take about 60000 * 60000 / 2 = 1.8
        // billion steps; the limit of 20 seconds is wide so that slow machines still pass.
        QElapsedTimer timer;
        timer.start();
        ConversionRecord c;
        readStylesAndChapters(c.document, c.headings, testutil::stylesXml(styles).toStdString(),
                              morvela::StyleMember::Styles);
        resolveStyleInheritance(c.document.styles);
        QCOMPARE(c.document.styles.size(), n);
        QVERIFY2(timer.elapsed() < 20000, "style handling is not linear");
        // Record 0 names A as parent but has no earlier A, so it keeps its own values. Record 1
        // sets bold to 0 and takes the font from record 0, and each later one copies from its
        // predecessor. bold=0 at the end proves that the nearest earlier A is used, since the
        // first would give bold=1.
        QCOMPARE(describe(c.document.styles[0]), QByteArray("A <A> font=F bold=1"));
        QCOMPARE(describe(c.document.styles[n - 1]), QByteArray("A <A> font=F bold=0"));
    }

    // A heading nested a hundred thousand elements deep is read without recursion.
    void deeplyNestedHeading()
    {
        // With one call frame per open element, a depth like this could exhaust the stack and
        // crash the test program. The text sits at the innermost level, so it must also find its
        // way to the heading that encloses it.
        const int depth = 100000;
        const QByteArray body = "<text:h>" + QByteArray("<text:span>").repeated(depth) + "deep"
            + QByteArray("</text:span>").repeated(depth) + "</text:h>";
        ConversionRecord c;
        readStylesAndChapters(c.document, c.headings, testutil::contentXml(body).toStdString(),
                              morvela::StyleMember::Content);
        QCOMPARE(describeHeadings(c), QByteArray("1|deep"));
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStyleParser)
#include "tst_styleparser.moc"
