// Inline markup: spans, tabs, space runs, line breaks, links and bookmarks, and the
// nesting cases whose one-pass markup would not be well-formed without the sink's repair.
#include "walkbook.h"

#include <QRegularExpression>
#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

// The letters of every chapter, markup removed: what the reader gets to read.
QByteArray readableText(const WalkBook &b)
{
    // The chapters are joined in order before tags and line ends are removed, so text that moved
    // between chapters still compares equal, but lost, repeated or reordered text does not.
    // Entities stay as they are written.
    QByteArray all;
    for (int n = 0; n < b.chapterCount(); ++n)
        all += b.body(n);
    return QString::fromUtf8(all).remove(QRegularExpression(QStringLiteral("<[^>]*>|\\n"))).toUtf8();
}

} // namespace

class TestInline : public QObject {
    Q_OBJECT
private slots:
    void inlineMarkup_data()
    {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<bool>("kindle");
        QTest::addColumn<QByteArray>("expected");
        // Kindle output is off unless a row asks for it, so the rows can leave the last argument
        // out.
        auto row = [](const char *name, const char *inner, const char *expected, bool kindle = false) {
            QTest::newRow(name) << QByteArray(inner) << kindle << QByteArray(expected);
        };
        row("span without style", "<text:span>a</text:span>", "<span>a</span>");
        row("span with properties", "<text:span text:style-name=\"Bold\">a</text:span>",
            "<span class=\"Bold\">a</span>");
        // The style is known but was added without properties, so a class would refer to nothing.
        // The span itself stays.
        row("span style without properties", "<text:span text:style-name=\"Plain\">a</text:span>", "<span>a</span>");
        row("span style not in the table", "<text:span text:style-name=\"Gone\">a</text:span>", "<span>a</span>");
        // The tab becomes an empty span with padding. The Kindle row below expects an em space in
        // its place.
        row("tab", "a<text:tab/>b", "a<span style=\"padding-left:2em;\"/>b");
        row("tab, Kindle", "a<text:tab/>b", "a&emsp;b", true);
        row("line break", "a<text:line-break/>b", "a<br />b");
        // A missing count means one space, whereas a count that is there but is zero, negative or
        // no number gives none, as the next rows show.
        row("spaces without count", "a<text:s/>b", "a&nbsp;b");
        row("spaces count 0", "a<text:s text:c=\"0\"/>b", "ab");
        row("spaces count 1", "a<text:s text:c=\"1\"/>b", "a&nbsp;b");
        row("spaces count 3", "a<text:s text:c=\"3\"/>b", "a&nbsp;&nbsp;&nbsp;b");
        row("spaces count not a number", "a<text:s text:c=\"x\"/>b", "ab");
        row("spaces count negative", "a<text:s text:c=\"-4\"/>b", "ab");
        // The target is unescaped when the XML is read and must be escaped again on output, or the
        // quote would end the attribute early.
        row("external link escaped", "<text:a xlink:href=\"http://x.org/?a=1&amp;b=&quot;2&quot;\">t</text:a>",
            "<a href=\"http://x.org/?a=1&amp;b=&quot;2&quot;\">t</a>");
        row("draw:a as text:a", "<draw:a xlink:href=\"http://x.org/\">t</draw:a>", "<a href=\"http://x.org/\">t</a>");
        // With nowhere to lead, the a element is dropped but its text is kept.
        row("link without target", "<text:a>t</text:a>", "t");
        row("reserved link prefixes",
            "<text:a xlink:href=\"#_Toc1\">a</text:a><text:a xlink:href=\"#__RefHeading2\">b</text:a>"
            "<text:a xlink:href=\"#_Ref3\">c</text:a><text:a xlink:href=\"#OLE_LINK4\">d</text:a>",
            "abcd");
        // No bookmark of that name anywhere: the link would lead nowhere.
        row("link to a missing bookmark", "<text:a xlink:href=\"#mark&gt;\">t</text:a>", "t");
        // Texts are numbered from the headings set up in inlineMarkup: the opening text is 0, One
        // is 1, Two is 2, the two Dups are 3 and 4, and Tom & Jerry is 5.
        row("link to a heading", "<text:a xlink:href=\"#Two|outline\">t</text:a>", "<a href=\"text2.xhtml\">t</a>");
        // Sub is a level 2 heading and starts no text of its own, so the link leads to text1,
        // where One begins.
        row("link to a sub-heading", "<text:a xlink:href=\"#Sub|outline\">t</text:a>", "<a href=\"text1.xhtml\">t</a>");
        // Two headings have this name, and the first of them, text3, wins over text4.
        row("link to the first heading of a text", "<text:a xlink:href=\"#Dup|outline\">t</text:a>",
            "<a href=\"text3.xhtml\">t</a>");
        // The heading is entered in escaped form, while the link target has been unescaped by the
        // XML reader; the two must still match.
        row("link to a heading with an ampersand", "<text:a xlink:href=\"#Tom &amp; Jerry|outline\">t</text:a>",
            "<a href=\"text5.xhtml\">t</a>");
        row("link to no heading", "<text:a xlink:href=\"#Nothing|outline\">t</text:a>", "t");
        row("bookmark", "<text:bookmark-start text:name=\"m\"/>a<text:bookmark-end text:name=\"m\"/>b",
            "<a name=\"m\">a</a>b");
        // The name holds a quote, both angle brackets and an ampersand, all of which must be
        // escaped inside the attribute. The end mark bears another name, and the anchor still
        // comes out closed.
        row("bookmark name escaped",
            "<text:bookmark-start text:name=\"x&quot;&gt;&lt;&amp;y\"/>a<text:bookmark-end text:name=\"m\"/>",
            "<a name=\"x&quot;&gt;&lt;&amp;y\">a</a>");
        // Names with these prefixes leave no anchor. Three of the starts have no end mark either,
        // and nothing may stay open because of them.
        row("reserved bookmark prefixes",
            "<text:bookmark-start text:name=\"_Ref1\"/>a<text:bookmark-end text:name=\"_Ref1\"/>"
            "<text:bookmark-start text:name=\"__Ref2\"/>b<text:bookmark-start text:name=\"_Toc3\"/>c"
            "<text:bookmark-start text:name=\"OLE_LINK4\"/>d",
            "abcd");
        // A point bookmark encloses no text, so the anchor is opened and closed on the spot, with
        // a separate end tag.
        row("point bookmark", "a<text:bookmark text:name=\"p\"/>b", "a<a name=\"p\"></a>b");
        // There is no open anchor to close, and a stray end tag would break the paragraph.
        row("bookmark end without start", "a<text:bookmark-end text:name=\"m\"/>b", "ab");
        // The bookmark's anchor closes as soon as the link opens and does not resume after it. Its
        // end mark then finds nothing to close, so c and d are plain text.
        row("link inside bookmark",
            "<text:bookmark-start text:name=\"m\"/>a<text:a xlink:href=\"http://x/\">b</text:a>c"
            "<text:bookmark-end text:name=\"m\"/>d",
            "<a name=\"m\">a</a><a href=\"http://x/\">b</a>cd");
        // An a never holds an a: a bookmark at a link's start stands before it, one further
        // in pauses the link around it.
        row("bookmark at a link's start",
            "<text:a xlink:href=\"http://x/\"><text:bookmark-start text:name=\"m\"/>ab"
            "<text:bookmark-end text:name=\"m\"/></text:a>c",
            "<a name=\"m\"></a><a href=\"http://x/\">ab</a>c");
        // The link is closed before the anchor and opened again after it with the same target, so
        // both halves still lead there.
        row("bookmark inside a link", "<text:a xlink:href=\"http://x/\">a<text:bookmark text:name=\"p\"/>b</text:a>c",
            "<a href=\"http://x/\">a</a><a name=\"p\"></a><a href=\"http://x/\">b</a>c");
        // The anchor was closed when the link opened, so the end mark inside the link must not
        // close the link in its place.
        row("bookmark ending inside a link",
            "<text:bookmark-start text:name=\"m\"/>a<text:a xlink:href=\"http://x/\">b"
            "<text:bookmark-end text:name=\"m\"/>c</text:a>d",
            "<a name=\"m\">a</a><a href=\"http://x/\">bc</a>d");
    }
    void inlineMarkup()
    {
        QFETCH(QByteArray, inner);
        QFETCH(bool, kindle);
        QFETCH(QByteArray, expected);
        WalkBook b;
        b.options.kindleFlavour = kindle ? 1 : 0;
        // The order of these entries fixes the text numbers in the expected links. The entry of
        // level 0 stands for the text before the first heading, which is where the paragraph under
        // test goes.
        b.entry(0).entry(1, "One").entry(2, "Sub").entry(1, "Two").entry(1, "Dup").entry(1, "Dup");
        b.entry(1, "Tom &amp; Jerry");
        // The index is kept so that the style's mark can be read after the run.
        const int bold = b.style("Bold");
        b.style("Plain", false);
        b.run("<text:p>" + inner + "</text:p>");
        QCOMPARE(b.body(0), "<p>" + expected + "</p>\n");
        // A style is marked as used exactly when the paragraph refers to it. Plain and Gone do not
        // touch the mark of Bold.
        QCOMPARE(b.c.document.styles[bold].used != 0, inner.contains("Bold"));
        // Comparing bytes shows the expected text; this also shows that the result parses as XML.
        QCOMPARE(b.malformed(), QStringList());
    }

    // Strict books: every bookmark, reference mark and named sequence is an anchor, and the
    // cross-reference fields and links that name one lead to it, into another chapter or
    // the notes too; a field or link whose target is not there keeps its text.
    void strictReferences_data()
    {
        QTest::addColumn<QByteArray>("body");
        // One item is expected for each chapter in order; the notes, where there are any, come
        // last after the prefix "notes: ".
        QTest::addColumn<QByteArrayList>("chapters");
        const QByteArray one = "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">"
                               "<text:bookmark-start text:name=\"__RefHeading___Toc1_2\"/>One"
                               "<text:bookmark-end text:name=\"__RefHeading___Toc1_2\"/></text:h>";
        const QByteArray two = "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Two</text:h>";
        // An id is a prefix for the kind (bm, rf or sq) and the name, in which an underscore or a
        // space becomes an underscore and its hex code: "_Ref9" gives bm-_5FRef9 and "m 1" gives
        // rf-m_201. A target in the same chapter is linked by its id alone, one in another chapter
        // by file name and id.
        QTest::newRow("each kind, here and in another chapter")
            << one
                + "<text:p><text:bookmark text:name=\"_Ref9\"/>A<text:reference-mark text:name=\"m 1\"/>"
                  "<text:reference-mark-start text:name=\"r\"/>B<text:reference-mark-end text:name=\"r\"/>"
                  "Figure <text:sequence text:ref-name=\"refFigure0\" text:name=\"Figure\">1</text:sequence>"
                  "<text:bookmark-ref text:reference-format=\"text\" "
                  "text:ref-name=\"_Ref9\">see</text:bookmark-ref></text:p>"
                + two
                + "<text:p><text:bookmark-ref text:ref-name=\"__RefHeading___Toc1_2\">One</text:bookmark-ref>,"
                  "<text:reference-ref text:ref-name=\"m 1\">m</text:reference-ref>,"
                  "<text:reference-ref text:ref-name=\"r\">B</text:reference-ref>,"
                  "<text:sequence-ref text:reference-format=\"category-and-value\" text:ref-name=\"refFigure0\">Figure "
                  "1</text:sequence-ref>,"
                  "<text:a xlink:href=\"#_Ref9\">a</text:a><text:a "
                  "xlink:href=\"#__RefHeading___Toc1_2\">b</text:a></text:p>"
            << QByteArrayList {"<h1 id=\"c0\"><a id=\"bm-_5F_5FRefHeading_5F_5F_5FToc1_5F2\"></a>One</h1>\n"
                               "<p><a id=\"bm-_5FRef9\"></a>A<a id=\"rf-m_201\"></a><a id=\"rf-r\"></a>B"
                               "Figure <a id=\"sq-refFigure0\"></a>1<a href=\"#bm-_5FRef9\">see</a></p>\n",
                               "<h1 id=\"c1\">Two</h1>\n"
                               "<p><a href=\"text0.xhtml#bm-_5F_5FRefHeading_5F_5F_5FToc1_5F2\">One</a>,"
                               "<a href=\"text0.xhtml#rf-m_201\">m</a>,<a href=\"text0.xhtml#rf-r\">B</a>,"
                               "<a href=\"text0.xhtml#sq-refFigure0\">Figure 1</a>,"
                               "<a href=\"text0.xhtml#bm-_5FRef9\">a</a><a "
                               "href=\"text0.xhtml#bm-_5F_5FRefHeading_5F_5F_5FToc1_5F2\">b</a></p>\n"};
        // The kinds have separate name spaces, so the three fields must reach three different
        // anchors although the name is the same.
        QTest::newRow("one name, three kinds, three ids")
            << QByteArray("<text:p><text:bookmark text:name=\"x\"/><text:reference-mark text:name=\"x\"/>"
                          "<text:sequence text:ref-name=\"x\">1</text:sequence>"
                          "<text:sequence-ref text:ref-name=\"x\">1</text:sequence-ref>"
                          "<text:reference-ref text:ref-name=\"x\">2</text:reference-ref>"
                          "<text:bookmark-ref text:ref-name=\"x\">3</text:bookmark-ref></text:p>")
            << QByteArrayList {"<p><a id=\"bm-x\"></a><a id=\"rf-x\"></a><a id=\"sq-x\"></a>1"
                               "<a href=\"#sq-x\">1</a><a href=\"#rf-x\">2</a><a href=\"#bm-x\">3</a></p>\n"};
        // A bookmark called "here" does not serve a reference field of that name, because the
        // lookup goes by kind. The last field does have a target, but it stands inside a link, and
        // an a may not hold another, so its text joins the link's.
        QTest::newRow("missing targets and a field in a link keep their text")
            << QByteArray("<text:p><text:bookmark text:name=\"here\"/><text:bookmark-ref "
                          "text:ref-name=\"gone\">a</text:bookmark-ref>"
                          "<text:reference-ref text:ref-name=\"here\">b</text:reference-ref>"
                          "<text:sequence-ref text:ref-name=\"\">c</text:sequence-ref>"
                          "<text:a xlink:href=\"#_Toc5\">d</text:a>"
                          "<text:a xlink:href=\"http://x.example/\">e<text:bookmark-ref "
                          "text:ref-name=\"here\">f</text:bookmark-ref>g</text:a></text:p>")
            << QByteArrayList {"<p><a id=\"bm-here\"></a>abcd<a href=\"http://x.example/\">efg</a></p>\n"};
        // The field in the note names a bookmark that comes later in the body, so a target must be
        // found even when it stands after the reference. Links between body and notes need the
        // file name in both directions.
        QTest::newRow("into the notes and back")
            << QByteArray("<text:p>x<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-body><text:p>"
                          "<text:bookmark text:name=\"inNote\"/>n<text:bookmark-ref "
                          "text:ref-name=\"inBody\">b</text:bookmark-ref>"
                          "</text:p></text:note-body></text:note><text:bookmark-ref "
                          "text:ref-name=\"inNote\">to</text:bookmark-ref>"
                          "<text:bookmark text:name=\"inBody\"/></text:p>")
            << QByteArrayList {"<p>x<sup id=\"note1\"><a href=\"notes.xhtml#note1\">[1]</a></sup>"
                               "<a href=\"notes.xhtml#bm-inNote\">to</a><a id=\"bm-inBody\"></a></p>\n",
                               "notes: <a id=\"bm-inNote\"></a>n<a href=\"text0.xhtml#bm-inBody\">b</a>"};
    }
    void strictReferences()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArrayList, chapters);
        WalkedDocument d;
        d.strictBook(body, chapters);
    }

    void hostileSpaceCounts_data()
    {
        QTest::addColumn<QByteArray>("count");
        // This number still fits in a signed 32-bit integer, so it parses normally and just the
        // limit keeps the output small.
        QTest::newRow("two billion") << QByteArray("2000000000");
        // This one overflows 64 bits. It must count as very large, not as unreadable, since an
        // unreadable count gives no space at all.
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999999999");
    }
    void hostileSpaceCounts()
    {
        QFETCH(QByteArray, count);
        WalkBook b;
        b.entry(0);
        b.run("<text:p>a<text:s text:c=\"" + count + "\"/></text:p>");
        // Both counts end at the limit of 10000 spaces, which is 60000 bytes of output at six
        // bytes for each entity.
        QCOMPARE(b.body(0), "<p>a" + QByteArray("&nbsp;").repeated(10000) + "</p>\n");
    }

    // One-pass markup that does not nest: every chapter must still parse, and no text goes.
    void nesting_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("text");
        // Written as it comes, the anchor would open in one paragraph and close in the next, so
        // the two elements would overlap.
        QTest::newRow("bookmark across paragraphs")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>a</text:p>"
                          "<text:p>b<text:bookmark-end text:name=\"m\"/>c</text:p>")
            << QByteArray("abc");
        // The link has already closed the anchor in the first paragraph, so the end mark in the
        // second has nothing left to close.
        QTest::newRow("link inside bookmark across paragraphs")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>a"
                          "<text:a xlink:href=\"http://x/\">b</text:a></text:p>"
                          "<text:p>c<text:bookmark-end text:name=\"m\"/>d</text:p>")
            << QByteArray("abcd");
        // There is no bookmark x, so the link leaves just its text, and the bookmark's end must be
        // handled without a link element around it.
        QTest::newRow("bookmark ends inside a link")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>"
                          "<text:a xlink:href=\"#x\">a<text:bookmark-end text:name=\"m\"/>b</text:a>c"
                          "</text:p>")
            << QByteArray("abc");
        // The heading comes first, so there is no opening text before it. The anchor may not
        // outlast the heading that holds it.
        QTest::newRow("bookmark open at heading end")
            << QByteArray("<text:h text:style-name=\"Heading_20_1\">"
                          "<text:bookmark-start text:name=\"m\"/>B</text:h>"
                          "<text:p>b<text:bookmark-end text:name=\"m\"/></text:p>")
            << QByteArray("Bb");
        // The start and end marks fall into different chapters, which are separate documents, so
        // no element can run from one to the other.
        QTest::newRow("bookmark across a chapter split")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>a</text:p>"
                          "<text:h text:style-name=\"Heading_20_1\">B</text:h>"
                          "<text:p>b<text:bookmark-end text:name=\"m\"/></text:p>")
            << QByteArray("aBb");
        // The heading splits the chapter while a paragraph, a span and a link are open. They must
        // be closed in the first chapter and opened again in the second for the rest of the text.
        QTest::newRow("heading inside a link and a span")
            << QByteArray("<text:p><text:span text:style-name=\"Bold\">"
                          "<text:a xlink:href=\"http://x/\">a"
                          "<text:h text:style-name=\"Heading_20_1\">B</text:h>b</text:a>c</text:span>"
                          "</text:p>")
            << QByteArray("aBbc");
    }
    void nesting()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, text);
        WalkBook b;
        // The heading entries must match the body. A level 0 entry is added where text precedes
        // the first heading, and an entry "B" where there is a heading, since each heading in
        // these rows has that text.
        if (!body.startsWith("<text:h"))
            b.entry(0);
        if (body.contains("<text:h"))
            b.entry(1, "B");
        b.style("Bold");
        b.run(body);
        QCOMPARE(b.malformed(), QStringList());
        // A repair could make the markup parse by dropping content, so the text is compared
        // separately.
        QCOMPARE(readableText(b), text);
        // The body was split as often as the heading list foresees. Links get their file numbers
        // from that list, so a difference would send them to the wrong text.
        QCOMPARE(b.chapterCount(), b.c.headings.count());
    }

    // Where the one-pass bytes already nest, they stay exactly as they are; where they
    // do not, the open element closes just before its enclosing element.
    void nestingBytes()
    {
        WalkBook b;
        b.entry(0).entry(1, "B");
        // The first two paragraphs share a bookmark that crosses the paragraph border, and the
        // third has a heading inside a span, which splits the chapter in the middle of both.
        b.run("<text:p><text:bookmark-start text:name=\"m\"/>a</text:p>"
              "<text:p>b<text:bookmark-end text:name=\"m\"/>c</text:p>"
              "<text:p><text:span>d<text:h text:style-name=\"Heading_20_1\">B</text:h>e</text:span>"
              "</text:p>");
        // The anchor closes right before the end of its paragraph, and its end mark in the next
        // one leaves no trace. The last paragraph is closed by the split and not by its own end,
        // so no line break follows it.
        QCOMPARE(b.body(0), QByteArray("<p><a name=\"m\">a</a></p>\n<p>bc</p>\n<p><span>d</span></p>"));
        // The paragraph and the span are opened again at the start of the new chapter, so the
        // heading lands inside them and e keeps its span. The id c1 carries the number of the
        // chapter.
        QCOMPARE(b.body(1), QByteArray("<p><span><h1 id=\"c1\">B</h1>\ne</span></p>\n"));
    }
};

QTEST_MAIN(TestInline)
#include "tst_inline.moc"
