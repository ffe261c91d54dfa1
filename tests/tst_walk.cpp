// The body walk: chapter files, headings, paragraphs, character data, the document's
// own table of contents, comments and tracked changes, malformed and deep input.
#include "walkbook.h"

#include <QRegularExpression>
#include <QtTest>

using namespace morvela;
using namespace testutil;

// Feeds small document bodies to the body walk and compares the chapter files that come out, often
// byte for byte. A test builds its book in one of three ways: WalkBook takes heading entries and
// styles by hand, which have to be registered before run(); WalkedDocument takes whole content and
// styles XML with BookOptions; convert() takes an .odt file on disk and gives back the entries of
// the EPUB. The slots ending in _data fill a table, and Qt Test calls the slot of the same name
// once for each row. Every call builds its own book, so the order of tests and rows does not
// matter.
class TestWalk : public QObject {
    Q_OBJECT
private slots:
    // The smallest book with a split: the paragraph before the heading goes to file 0 and the
    // heading opens file 1. Besides the two files it checks the state the walk leaves behind.
    void chapterExample()
    {
        WalkBook b;
        // A heading's id is "c" and the index of its entry in this list. Entry 0, of level 0,
        // stands for the text before the first heading, so Title is entry 1 and gets id c1. In
        // headings() that leading entry is missing and the first heading gets c0.
        b.entry(0).entry(1, "Title");
        // The returned indices point into document.styles and serve to look up the used marks
        // after the walk.
        const int p1 = b.style("P1");
        const int h1 = b.style("Heading_20_1");
        const int body = b.style("Text_20_body");
        b.run("<text:p text:style-name=\"P1\">First</text:p>"
              "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Title</text:h>"
              "<text:p text:style-name=\"Text_20_body\">Second</text:p>");
        QCOMPARE(b.chapterCount(), 2);
        QCOMPARE(b.file(0), QByteArray(kChapterHead) + "<p class=\"P1\">First</p>\n" + kChapterTail);
        // Heading_20_1 and Text_20_body come out without a class, while P1 in file 0 keeps its
        // name as one. The bare h1 and p elements already stand for these two styles.
        QCOMPARE(b.file(1), QByteArray(kChapterHead) + "<h1 id=\"c1\">Title</h1>\n<p>Second</p>\n" + kChapterTail);
        for (const Entry &e : b.entries)
            QVERIFY2(e.method == 8, qPrintable(e.name));
        // A style counts as used once an element names it, even if no class is written for it, as
        // with the heading and body styles here.
        QVERIFY(b.c.document.styles[p1].used && b.c.document.styles[h1].used && b.c.document.styles[body].used);
        // Both numbers count from 0, so after two entries and two chapters they stand at 1.
        QCOMPARE(b.c.walk.currentHeading, 1);
        QCOMPARE(b.c.walk.chapterNumber, 1);
        QCOMPARE(b.c.parts.dropCapTexts.size(), size_t(2));
        QVERIFY(!b.c.parts.contentTruncated);
        QVERIFY(b.c.parts.notes.empty());
    }

    // Each row gives the inside of the document body and the exact contents expected in chapter 0
    // of the classic book.
    void paragraphs_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("chapter");
        // A p element without content takes no height on the page, so an empty paragraph gets a
        // non-breaking space to keep its line.
        QTest::newRow("empty paragraph") << QByteArray("<text:p/>") << QByteArray("<p>&nbsp;</p>\n");
        // One space already counts as content: it is written as it stands and no non-breaking
        // space is added.
        QTest::newRow("whitespace is text") << QByteArray("<text:p> </text:p>") << QByteArray("<p> </p>\n");
        // The parser resolves the entities on the way in, so the text has to be escaped again on
        // the way out. The last piece shows it is done exactly once: the characters "&amp;" in the
        // document are written with their ampersand escaped, not as a bare ampersand. Double
        // quotes are escaped too, apostrophes are not.
        QTest::newRow("escaping") << QByteArray("<text:p>a&lt;b &amp; \"c\" 'd' &gt; &amp;amp;</text:p>")
                                  << QByteArray("<p>a&lt;b &amp; &quot;c&quot; 'd' &gt; &amp;amp;</p>\n");
        // Literal UTF-8 and numeric references end up alike as UTF-8 bytes: reference 8364 becomes
        // the three bytes e2 82 ac, and 233 the two bytes c3 a9.
        QTest::newRow("characters above U+00FF") << QByteArray("<text:p>\xce\x95\xce\xbb &#8364; &#233;</text:p>")
                                                 << QByteArray("<p>\xce\x95\xce\xbb \xe2\x82\xac \xc3\xa9</p>\n");
        // Neither name is registered in paragraphs(), yet each is written as the class, because it
        // is taken from the attribute. The quote and the angle bracket inside the second name have
        // to be escaped, or they would end the attribute early.
        QTest::newRow("style name as written, escaped")
            << QByteArray("<text:p text:style-name=\"Nope\">a</text:p>"
                          "<text:p text:style-name=\"a&quot;&gt;b\">c</text:p>")
            << QByteArray("<p class=\"Nope\">a</p>\n<p class=\"a&quot;&gt;b\">c</p>\n");
        // The paragraphs of a shape: a line of their own, not run into the text around them.
        QTest::newRow("nested paragraph")
            << QByteArray("<text:p>a<text:p>b</text:p>c</text:p>") << QByteArray("<p>ab<br />c</p>\n");
        // The break is written when text follows an inner paragraph that has ended, not when the
        // inner one begins. So a, b and c run together, d comes after the end of c's paragraph and
        // gets a break, and e after the end of b's gets another. The empty paragraph behind them
        // shows that the outermost one was closed properly.
        QTest::newRow("doubly nested paragraph keeps the text after it")
            << QByteArray("<text:p>a<text:p>b<text:p>c</text:p>d</text:p>e</text:p><text:p/>")
            << QByteArray("<p>abc<br />d<br />e</p>\n<p>&nbsp;</p>\n");
        // A shape's paragraph keeps its own style.
        QTest::newRow("nested paragraph keeps its style")
            << QByteArray("<text:p>a<text:p text:style-name=\"Caption\">b</text:p>c</text:p>")
            << QByteArray("<p>a<span class=\"Caption\">b</span><br />c</p>\n");
        // What the document hides: a paragraph its field hides, a hidden section.
        QTest::newRow("hidden paragraph") << QByteArray(
            "<text:p>a</text:p><text:p text:style-name=\"Nope\"><text:hidden-paragraph "
            "text:condition=\"ooow:1\" text:is-hidden=\"true\"/>gone<text:span>too</text:span></text:p>"
            "<text:p><text:hidden-paragraph text:condition=\"ooow:0\" text:is-hidden=\"false\"/>b</text:p>")
                                          << QByteArray("<p>a</p>\n<p>b</p>\n");
        // A hidden section is dropped with all it holds. A visible one, like S2, leaves no element
        // of its own in the classic book, only its contents.
        QTest::newRow("hidden section") << QByteArray(
            "<text:section text:name=\"S1\" text:display=\"none\"><text:p>gone</text:p></text:section>"
            "<text:section text:name=\"S2\"><text:p>b</text:p></text:section>")
                                        << QByteArray("<p>b</p>\n");
        // Inside a heading the inner paragraph adds neither a break nor a span, unlike the nested
        // paragraphs above; its text simply joins the heading.
        QTest::newRow("paragraph in a heading keeps the heading's text")
            << QByteArray("<text:h>a<text:p>b</text:p>c</text:h>") << QByteArray("<h1>abc</h1>\n");
        // An unknown element is transparent: its tags vanish and its text joins the paragraph
        // around it.
        QTest::newRow("element without handler keeps its text")
            << QByteArray("<text:p>a<text:date>1 May</text:date>b</text:p>") << QByteArray("<p>a1 Mayb</p>\n");
        // The same kind of unknown element outside a paragraph has nowhere to put its text, so the
        // text is lost and no stray characters land between the block elements.
        QTest::newRow("text outside paragraphs dropped")
            << QByteArray("<text:sequence-decls>x</text:sequence-decls><text:p>a</text:p>") << QByteArray("<p>a</p>\n");
        // An exception to the rule for unknown elements: a description is left out together with
        // its text, though it stands inside a paragraph.
        QTest::newRow("frame description skipped")
            << QByteArray("<text:p>a<svg:desc>hidden</svg:desc>b</text:p>") << QByteArray("<p>ab</p>\n");
        // The comment holds a paragraph of its own. Had the walk gone into it, "secret" would show
        // up, or at least a break before b as for a nested paragraph; the plain "abc" rules out
        // both.
        QTest::newRow("comment skipped") << QByteArray(
            "<text:p>a<office:annotation office:name=\"n1\"><dc:creator>Ann</dc:creator>"
            "<dc:date>2024-01-01T10:00:00</dc:date><text:p>secret</text:p>"
            "</office:annotation>b<office:annotation-end office:name=\"n1\"/>c</text:p>")
                                         << QByteArray("<p>abc</p>\n");
        // Deleted text is stored ahead of the body text, and the change mark in the paragraph only
        // points to it. Neither of them may leave anything, not even an empty paragraph at the top
        // of the chapter.
        QTest::newRow("tracked deletion skipped")
            << QByteArray("<text:tracked-changes><text:changed-region text:id=\"ct1\"><text:deletion>"
                          "<office:change-info><dc:creator>Ann</dc:creator></office:change-info>"
                          "<text:p>gone</text:p></text:deletion></text:changed-region>"
                          "</text:tracked-changes><text:p>kept<text:change text:change-id=\"ct1\"/>"
                          "</text:p>")
            << QByteArray("<p>kept</p>\n");
    }
    void paragraphs()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, chapter);
        WalkBook b;
        b.entry(0);
        // These two are the only styles the book knows. Names such as Nope in the rows stand for
        // styles the document uses but does not define.
        b.style("Text_20_body");
        b.style("Caption");
        b.run(body);
        QCOMPARE(b.body(0), chapter);
        // One file for each row: no row has a heading that opens a second chapter, and hidden or
        // skipped parts must not open one either.
        QCOMPARE(b.chapterCount(), 1);
        QVERIFY(b.malformed().isEmpty());
    }

    // In the classic book the style alone picks the element: h1 for Heading_20_1 or for no style,
    // h2 for the other styles. An id is written only if the heading names a style.
    void headings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("chapter");
        QTest::newRow("no style") << QByteArray("<text:h>A</text:h>") << QByteArray("<h1>A</h1>\n");
        QTest::newRow("Heading_20_1") << QByteArray("<text:h text:style-name=\"Heading_20_1\">A</text:h>")
                                      << QByteArray("<h1 id=\"c0\">A</h1>\n");
        QTest::newRow("other heading style") << QByteArray("<text:h text:style-name=\"Heading_20_2\">A</text:h>")
                                             << QByteArray("<h2 id=\"c0\" class=\"Heading_20_2\">A</h2>\n");
        // The outline level is not looked at here: a level 1 heading in the style P3 still becomes
        // h2. The strict book goes by the level instead, see strictHeadings_data().
        QTest::newRow("automatic style of level 1")
            << QByteArray("<text:h text:style-name=\"P3\" text:outline-level=\"1\">A</text:h>")
            << QByteArray("<h2 id=\"c0\" class=\"P3\">A</h2>\n");
    }
    void headings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, chapter);
        WalkBook b;
        b.entry(1, "A");
        b.style("Heading_20_1");
        const int h2 = b.style("Heading_20_2");
        b.run(body);
        QCOMPARE(b.body(0), chapter);
        // Of the four rows only "other heading style" names Heading_20_2, so the mark must be set
        // there and stay clear in the others. The comparison with 0 turns the mark into a bool to
        // match contains().
        QCOMPARE(b.c.document.styles[h2].used != 0, body.contains("Heading_20_2"));
    }

    // Strict books: the element follows the outline level (h6 at most), every entry of the
    // heading list has its id, and chapters still split at level 1 only.
    void strictHeadings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArrayList>("chapters");
        // An empty string leaves the attribute out altogether, so h("", "", "C") gives a heading
        // with neither style nor level.
        auto h = [](const char *style, const char *level, const char *text) {
            QByteArray attributes;
            if (*style)
                attributes += " text:style-name=\"" + QByteArray(style) + "\"";
            if (*level)
                attributes += " text:outline-level=\"" + QByteArray(level) + "\"";
            return "<text:h" + attributes + ">" + QByteArray(text) + "</text:h>";
        };
        // Levels 7 and 10 are written as h6, and their classes still tell them apart. The seven
        // headings take the ids c0 to c6 in order, whatever their level, and D, without a style,
        // gets an id too, unlike in the classic book.
        QTest::newRow("levels") << h("Heading_20_1", "1", "A") + h("Heading_20_2", "2", "B") + h("P3", "3", "C")
                + h("", "4", "D") + h("Heading_20_6", "6", "E") + h("Heading_20_7", "7", "F")
                + h("Heading_20_10", "10", "G")
                                << QByteArrayList {"<h1 id=\"c0\">A</h1>\n<h2 id=\"c1\" class=\"Heading_20_2\">B</h2>\n"
                                                   "<h3 id=\"c2\" class=\"P3\">C</h3>\n<h4 id=\"c3\">D</h4>\n"
                                                   "<h6 id=\"c4\" class=\"Heading_20_6\">E</h6>\n"
                                                   "<h6 id=\"c5\" class=\"Heading_20_7\">F</h6>\n"
                                                   "<h6 id=\"c6\" class=\"Heading_20_10\">G</h6>\n"};
        // The paragraph x takes entry 0 and file 0, so A starts at id c1. B has level 2 and stays
        // in A's file. C has no level and D has level 0, and both count as level 1: each is an h1
        // in a file of its own.
        QTest::newRow("level 1 of any style, or none, opens a chapter")
            << "<text:p>x</text:p>" + h("P1", "1", "A") + h("Heading_20_2", "2", "B") + h("", "", "C")
                + h("Heading_20_1", "0", "D")
            << QByteArrayList {"<p>x</p>\n",
                               "<h1 id=\"c1\" class=\"P1\">A</h1>\n<h2 id=\"c2\" class=\"Heading_20_2\">B</h2>\n",
                               "<h1 id=\"c3\">C</h1>\n", "<h1 id=\"c4\">D</h1>\n"};
        // A heading in a cell or a note keeps the element of its level and its class, but it is no
        // entry of the heading list. With an id it would shift the numbers of the headings after
        // it.
        QTest::newRow("in a table or a note: no entry, no id")
            << "<table:table><table:table-row><table:table-cell>" + h("Heading_20_3", "3", "T")
                + "</table:table-cell></table:table-row></table:table>"
                + "<text:p>n<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-body>"
                + h("Heading_20_2", "2", "N") + "</text:note-body></text:note></text:p>"
            << QByteArrayList {"<table><tr><td><h3 class=\"Heading_20_3\">T</h3>\n</td></tr></table>"
                               "<p>n<sup id=\"note1\"><a href=\"notes.xhtml#note1\">[1]</a></sup></p>\n",
                               "notes: <h2 class=\"Heading_20_2\">N</h2>\n"};
    }
    void strictHeadings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArrayList, chapters);
        WalkedDocument d;
        // strictBook() runs the body and is given the expected chapters to compare; the line after
        // it only guards against a file too many.
        d.strictBook(body, chapters);
        // Asks for the chapter behind the last expected one: with four chapters expected, 0 to 3,
        // it asks for 4. body() has to answer with its text for a missing chapter, of which the
        // first 12 characters, the length of the string compared here, are enough.
        QCOMPARE(d.body(static_cast<int>(chapters.size())).left(12), QByteArray("(no chapter "));
    }

    // What strict books show as the document does: a note's own citation (an endnote's
    // count its own), outline numbers, header cells and column widths, an index without
    // page numbers, a section's background, the drop cap's character style; and no empty
    // paragraph after a picture, no span in the Kindle notes file. The classic book keeps
    // its form (the last column).
    void strictShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Goes to kindleFlavour as it is; only the last row switches it on.
        QTest::addColumn<int>("kindle");
        QTest::addColumn<QByteArray>("strictChapter"); // a "notes: " row looks in the notes
        QTest::addColumn<QByteArray>("classicChapter");
        // A footnote with a label of its own, "*", followed by an endnote cited as "i". The two
        // kinds together show whether a mark comes from the document or from the running count.
        const QByteArray note =
            "<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-citation "
            "text:label=\"*\">*</text:note-citation>"
            "<text:note-body><text:p>star</text:p></text:note-body></text:note>"
            "<text:note text:id=\"n2\" text:note-class=\"endnote\"><text:note-citation>i</text:note-citation>"
            "<text:note-body><text:p>end</text:p></text:note-body></text:note>";
        // The strict book shows the citations from the document, [*] and [i], the classic one its
        // own count, [1] and [2]. The ids note1 and note2 are counted over both kinds in either
        // book, so the links do not depend on what is shown.
        QTest::newRow("note citations") << "<text:p>a" + note + "</text:p>" << 0
                                        << QByteArray(
                                               "<p>a<sup id=\"note1\"><a href=\"notes.xhtml#note1\">[*]</a></sup>"
                                               "<sup id=\"note2\"><a href=\"notes.xhtml#note2\">[i]</a></sup></p>\n")
                                        << QByteArray(
                                               "<p>a<sup id=\"note1\"><a href=\"notes.xhtml#note1\">[1]</a></sup>"
                                               "<sup id=\"note2\"><a href=\"notes.xhtml#note2\">[2]</a></sup></p>\n");
        // The link back from the notes file has to show the same mark as the text does: i in the
        // strict book, 2 in the classic one.
        QTest::newRow("note citation in the notes")
            << "<text:p>a" + note + "</text:p>" << 0 << QByteArray("notes: <a href=\"text0.xhtml#note2\">[&larr;i]</a>")
            << QByteArray("notes: <a href=\"text0.xhtml#note2\">[&larr;2]</a>");
        // The strict book counts by the outline style that strictShapes() defines and drops the
        // stored number "9.", which the classic book keeps as text. B and C count on below A as
        // 1.1 and 1.2. D is a list header: it gets no number and does not count, so E is (a) and
        // not (b).
        QTest::newRow("outline numbers")
            << QByteArray("<text:h text:outline-level=\"1\"><text:number>9.</text:number>A</text:h>"
                          "<text:h text:outline-level=\"2\">B</text:h><text:h text:outline-level=\"2\">C</text:h>"
                          "<text:h text:outline-level=\"3\" text:is-list-header=\"true\">D</text:h>"
                          "<text:h text:outline-level=\"3\">E</text:h>")
            << 0
            << QByteArray("<h1 id=\"c0\">1 A</h1>\n<h2 id=\"c1\">1.1 B</h2>\n<h2 id=\"c2\">1.2 C</h2>\n"
                          "<h3 id=\"c3\">D</h3>\n<h3 id=\"c4\">(a) E</h3>\n")
            << QByteArray("<h1>9.A</h1>\n<h1>B</h1>\n<h1>C</h1>\n<h1>D</h1>\n<h1>E</h1>\n");
        // The widths are shares of the sum of the relative widths. T.A has 2000 and T.B has 1000
        // and stands for two columns, which makes 4000 in all: 50 percent, then twice 25. The
        // repeated column must be written out as two col elements, or the shares would not add up
        // to 100.
        QTest::newRow("header rows and column widths")
            << QByteArray(
                   "<table:table table:name=\"T\"><table:table-column table:style-name=\"T.A\"/>"
                   "<table:table-column table:style-name=\"T.B\" table:number-columns-repeated=\"2\"/>"
                   "<table:table-header-rows><table:table-row><table:table-cell><text:p>h</text:p></table:table-cell>"
                   "</table:table-row></table:table-header-rows><table:table-row><table:table-cell><text:p>c</text:p>"
                   "</table:table-cell></table:table-row></table:table>")
            << 0
            << QByteArray(
                   "<table><col style=\"width:50.0%\" /><col style=\"width:25.0%\" /><col style=\"width:25.0%\" />"
                   "<tr><th><p>h</p>\n</th></tr><tr><td><p>c</p>\n</td></tr></table>")
            << QByteArray("<table><tr><td><p>h</p>\n</td></tr><tr><td><p>c</p>\n</td></tr></table>");
        // Page numbers mean nothing in a book that flows to the size of the screen, so the strict
        // book cuts an index entry at its tab. For the second entry the tab lies inside the link
        // and the cut has to work there too. The paragraph after the index shows that the cutting
        // ends with it.
        QTest::newRow("index without page numbers")
            << QByteArray("<text:alphabetical-index text:name=\"I\"><text:alphabetical-index-source/><text:index-body>"
                          "<text:p>lamp<text:tab/>3</text:p><text:p><text:a xlink:href=\"#x\">tower<text:tab/>5, "
                          "7</text:a></text:p>"
                          "</text:index-body></text:alphabetical-index><text:p>after</text:p>")
            << 0 << QByteArray("<p>lamp</p>\n<p>tower</p>\n<p>after</p>\n")
            << QByteArray("<p>lamp<span style=\"padding-left:2em;\"/>3</p>\n<p>tower<span "
                          "style=\"padding-left:2em;\"/>5, 7</p>\n<p>after</p>\n");
        // The strict book wraps the section in a div with the class of its style, which is what
        // can carry the background; the classic book writes only the contents.
        QTest::newRow("section background")
            << QByteArray("<text:section text:style-name=\"Sect1\" text:name=\"S\"><text:p>in</text:p></text:section>")
            << 0 << QByteArray("<div class=\"Sect1\"><p>in</p>\n</div>") << QByteArray("<p>in</p>\n");
        // A div may not stand inside a p, so the paragraph is closed before the picture. The
        // strict book opens a new one only if text follows. Here none does, and the newline that
        // ends the paragraph comes right after the div.
        QTest::newRow("no empty paragraph after a picture")
            << QByteArray("<text:p>A<draw:frame draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"><draw:image "
                          "xlink:href=\"Pictures/a.png\"/></draw:frame></text:p><text:p>B</text:p>")
            << 0
            << QByteArray("<p>A</p><div class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></div>\n<p>B</p>\n")
            << QByteArray(
                   "<p>A</p><div class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></div><p></p>\n<p>B</p>\n");
        // Opening sets one letter as its drop cap, so the O gets the span. The strict book adds
        // the style named by the drop cap, Initial, as a second class, so its colour can reach the
        // letter.
        QTest::newRow("drop cap's own style")
            << QByteArray("<text:p text:style-name=\"Opening\">Once</text:p>") << 0
            << QByteArray("<p class=\"Opening\"><span class=\"dropcap Initial\">O</span>nce</p>\n")
            << QByteArray("<p class=\"Opening\"><span class=\"dropcap\">O</span>nce</p>\n");
        // The expected text starts at the closing div in front of the note, so the search finds
        // the element that opens the note's first paragraph and not just the word star.
        QTest::newRow("kindle note of a list item")
            << "<text:list><text:list-item><text:p>a" + note + "</text:p></text:list-item></text:list>" << 1
            << QByteArray("notes: </div><p>star</p>") << QByteArray("notes: </div><span>star</span>");
    }

    void strictShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kindle);
        QFETCH(QByteArray, strictChapter);
        QFETCH(QByteArray, classicChapter);
        // Automatic styles that the rows refer to by name. The relative column widths, 2000 and
        // 1000, are in the same ratio as the absolute ones, 3in and 1.5in.
        const QByteArray automatic =
            "<style:style style:name=\"T.A\" style:family=\"table-column\"><style:table-column-properties "
            "style:column-width=\"3in\" style:rel-column-width=\"2000*\"/></style:style>"
            "<style:style style:name=\"T.B\" style:family=\"table-column\"><style:table-column-properties "
            "style:column-width=\"1.5in\" style:rel-column-width=\"1000*\"/></style:style>"
            "<style:style style:name=\"Sect1\" style:family=\"section\"><style:section-properties "
            "fo:background-color=\"#dee6ef\"/></style:style>"
            "<style:style style:name=\"fr1\" style:family=\"graphic\"/>";
        // Level 2 displays two levels, so its number begins with that of level 1, as in 1.1. Level
        // 3 displays only its own, a letter between the prefix and the suffix, as in (a).
        const QByteArray styles =
            "<style:style style:name=\"Opening\" style:family=\"paragraph\"><style:paragraph-properties>"
            "<style:drop-cap style:lines=\"3\" style:length=\"1\" "
            "style:style-name=\"Initial\"/></style:paragraph-properties>"
            "</style:style><style:style style:name=\"Initial\" style:family=\"text\"><style:text-properties "
            "fo:color=\"#c9211e\"/></style:style>"
            "<text:outline-style style:name=\"Outline\"><text:outline-level-style text:level=\"1\" "
            "style:num-format=\"1\"/>"
            "<text:outline-level-style text:level=\"2\" style:num-format=\"1\" text:display-levels=\"2\"/>"
            "<text:outline-level-style text:level=\"3\" style:num-format=\"a\" style:num-prefix=\"(\" "
            "style:num-suffix=\")\"/>"
            "</text:outline-style>";
        // The same body and styles go through both kinds of book, so a difference between the two
        // results can only come from the strict option.
        for (bool strict : {true, false}) {
            WalkedDocument w;
            w.options = BookOptions::withDefaults();
            w.options.strict = strict;
            w.options.kindleFlavour = kindle;
            // The picture is given for every row, though only the row with a frame refers to it.
            w.run(contentXml(body, automatic), stylesXml(styles), {{"Pictures/a.png", imageBytes("png")}});
            const QByteArray expected = strict ? strictChapter : classicChapter;
            // A row marked "notes: " is searched for within the notes, with the mark's seven
            // characters cut off. The other rows have to match the whole chapter.
            if (expected.startsWith("notes: "))
                QVERIFY2(w.c.parts.notes.find(expected.mid(7).toStdString()) != std::string::npos,
                         w.c.parts.notes.c_str());
            else
                QCOMPARE(w.body(), expected);
        }
    }

    // EPUB 3 structure a screen reader follows: a captioned picture as a figure, header rows
    // as a head of the table, h levels without gaps, no empty h, a span's own language. The
    // strict EPUB 2 book of the same body has none of it.
    void epub3Structure_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArrayList>("chapters");
        // A heading without a style, so the rows depend on nothing but the level. The text goes in
        // unescaped, which lets a row put elements into the heading.
        auto h = [](int level, const QByteArray &text) {
            return "<text:h text:outline-level=\"" + QByteArray::number(level) + "\">" + text + "</text:h>";
        };
        // A text box 2in wide in the middle of a paragraph. The page layout in epub3Structure() is
        // 8in wide with margins of 1in on both sides, which leaves 6in for text, so the box is
        // written as 2 of 6, or 33.3 percent.
        auto box = [](const QByteArray &inside) {
            return "<text:p>Before<draw:frame draw:style-name=\"fr1\" text:anchor-type=\"paragraph\" "
                   "svg:width=\"2in\"><draw:text-box><text:p text:style-name=\"Figure\">"
                + inside + "</text:p></draw:text-box></draw:frame>after</text:p>";
        };
        // As wide as the box around it, which is why the image is expected at 100 percent: it is
        // measured against the box and not against the page.
        const QByteArray picture = "<draw:frame draw:style-name=\"fr2\" text:anchor-type=\"paragraph\" "
                                   "svg:width=\"2in\"><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame>";
        const QByteArray img = "<img src=\"../images/image0.png\" alt=\"\" style=\"width:100%;height:auto\" />";
        // The sequence field inside the caption becomes an anchor named after its reference name,
        // sq-refFigure0. Building the figure must not lose it, or cross-references to the figure
        // number would lead nowhere.
        const QByteArray sequence = "Figure <text:sequence text:ref-name=\"refFigure0\" text:name=\"Figure\" "
                                    "style:num-format=\"1\">1</text:sequence>: The lamp";
        // A figure may not stand inside a p, so Before and after end up in paragraphs of their
        // own. The words behind the picture become the figcaption, in a p with the class of their
        // paragraph.
        QTest::newRow("caption below")
            << box(picture + sequence)
            << QByteArrayList {"<p>Before</p><figure class=\"fr1\" style=\"width:33.3%\">" + img
                               + "<figcaption><p class=\"Figure\">Figure <a id=\"sq-refFigure0\"></a>1: The "
                                 "lamp</p></figcaption></figure><p>after</p>\n"};
        // Words ahead of the picture put the figcaption before the image. They come out in a span
        // with the class Figure, not in a p as a caption below does.
        QTest::newRow("caption above")
            << box("The lamp" + picture)
            << QByteArrayList {"<p>Before</p><figure class=\"fr1\" style=\"width:33.3%\"><figcaption><span "
                               "class=\"Figure\">The lamp</span></figcaption>"
                               + img + "</figure><p>after</p>\n"};
        // Not one picture and a caption: the box stays a box.
        QTest::newRow("no caption") << box(picture) << QByteArrayList {"!<figure"};
        // With two pictures it is not clear which one the words belong to, so no figure is made,
        // although there is text after each of them.
        QTest::newRow("two pictures") << box(picture + "a" + picture + "b") << QByteArrayList {"!<figure"};
        QTest::newRow("text alone") << box("Just words") << QByteArrayList {"!<figure"};
        // The walk holds no more than a bounded part of a chapter to rewrite it.
        QTest::newRow("caption too long to hold")
            << box(picture + QByteArray(1100 * 1024, 'w')) << QByteArrayList {"!<figure"};
        // The header row goes into thead with a scope on its cells, the other rows into one tbody,
        // and the columns into a colgroup. Both columns share one style, so each has half the
        // width. The last row has a single cell and is not filled up to two.
        QTest::newRow("header rows")
            << QByteArray("<table:table table:name=\"T\"><table:table-column table:style-name=\"T.A\" "
                          "table:number-columns-repeated=\"2\"/><table:table-header-rows><table:table-row>"
                          "<table:table-cell><text:p>h</text:p></table:table-cell><table:table-cell><text:p>i</text:p>"
                          "</table:table-cell></table:table-row></table:table-header-rows><table:table-row>"
                          "<table:table-cell><text:p>c</text:p></table:table-cell><table:table-cell><text:p>d</text:p>"
                          "</table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>e</text:p>"
                          "</table:table-cell></table:table-row></table:table>")
            << QByteArrayList {"<table><colgroup><col style=\"width:50.0%\" /><col style=\"width:50.0%\" /></colgroup>"
                               "<thead><tr><th scope=\"col\"><p>h</p>\n</th><th scope=\"col\"><p>i</p>\n</th></tr>"
                               "</thead><tbody><tr><td><p>c</p>\n</td><td><p>d</p>\n</td></tr><tr><td><p>e</p>\n</td>"
                               "</tr></tbody></table>"};
        // Without header rows the table gets neither thead nor tbody, and without column elements
        // no colgroup, so it looks as it does in the strict EPUB 2 book.
        QTest::newRow("table without header rows")
            << QByteArray("<table:table><table:table-row><table:table-cell><text:p>c</text:p></table:table-cell>"
                          "</table:table-row></table:table>")
            << QByteArrayList {"<table><tr><td><p>c</p>\n</td></tr></table>"};
        // A heading goes one step below the nearest earlier heading of a lower level number. B and
        // C, at level 3, have only A above them and become h2. D, at level 2, is also directly
        // below A and becomes h2. E, at level 4, lies below D and becomes h3.
        QTest::newRow("level 1 to 3") << h(1, "A") + h(3, "B") + h(3, "C") + h(2, "D") + h(4, "E")
                                      << QByteArrayList {
                                             "<h1 id=\"c0\">A</h1>\n<h2 id=\"c1\">B</h2>\n<h2 id=\"c2\">C</h2>\n"
                                             "<h2 id=\"c3\">D</h2>\n<h3 id=\"c4\">E</h3>\n"};
        // With nothing above it, a first heading at level 3 becomes h1, and level 4 below it h2. C
        // starts again as h1 and opens the second file, because chapters split by the level in the
        // document.
        QTest::newRow("first heading at level 3") << h(3, "A") + h(4, "B") + h(1, "C") + h(2, "D")
                                                  << QByteArrayList {"<h1 id=\"c0\">A</h1>\n<h2 id=\"c1\">B</h2>\n",
                                                                     "<h1 id=\"c2\">C</h1>\n<h2 id=\"c3\">D</h2>\n"};
        // F has five headings above it and becomes h6; G, one step further down, has to stay at
        // h6. The expected text starts with h6, so epub3Structure() compares only the end of the
        // chapter.
        QTest::newRow("capped at h6") << h(1, "A") + h(2, "B") + h(3, "C") + h(4, "D") + h(5, "E") + h(6, "F")
                + h(7, "G") << QByteArrayList {"<h6 id=\"c5\">F</h6>\n<h6 id=\"c6\">G</h6>\n"};
        // An empty heading still opens its chapter; its id, and a bookmark in it, stay.
        QTest::newRow("empty heading")
            << h(1, "A") + h(1, "") + "<text:p>x</text:p>" + h(2, "<text:bookmark text:name=\"here\"/>") + h(3, "C")
                + h(1, "  ") + "<text:p>y</text:p>"
            << QByteArrayList {"<h1 id=\"c0\">A</h1>\n",
                               "<span id=\"c1\"></span><p>x</p>\n<span id=\"c2\"><a id=\"bm-here\"></a></span>"
                               "<h2 id=\"c3\">C</h2>\n",
                               "<span id=\"c4\">  </span><p>y</p>\n"};
        // The tag is put into its usual form, so DE and at give de-AT. None and Bad get no lang
        // attribute, since one names no language and the other holds a quote. French keeps fr and
        // loses its unusable country. Inherits has no language of its own and takes its parent's,
        // which differs from the paragraph around it and so must be written.
        QTest::newRow("languages")
            << QByteArray("<text:p>a <text:span text:style-name=\"German\">Wien</text:span> <text:span "
                          "text:style-name=\"English\">b</text:span> <text:span text:style-name=\"None\">c</text:span> "
                          "<text:span text:style-name=\"Bad\">d</text:span></text:p><text:p text:style-name=\"French\">"
                          "e<text:span text:style-name=\"Inherits\">f</text:span></text:p>")
            << QByteArrayList {"<p>a <span class=\"German\" lang=\"de-AT\" xml:lang=\"de-AT\">Wien</span> <span "
                               "class=\"English\">b</span> <span class=\"None\">c</span> <span class=\"Bad\">d</span>"
                               "</p>\n<p class=\"French\" lang=\"fr\" xml:lang=\"fr\">e<span class=\"Inherits\" "
                               "lang=\"de-AT\" xml:lang=\"de-AT\">f</span></p>\n"};
    }

    void epub3Structure()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArrayList, chapters);
        const QByteArray automatic =
            "<style:style style:name=\"T.A\" style:family=\"table-column\"><style:table-column-properties "
            "style:column-width=\"1in\" style:rel-column-width=\"1000*\"/></style:style>"
            "<style:style style:name=\"fr1\" style:family=\"graphic\"/><style:style style:name=\"fr2\" "
            "style:family=\"graphic\"/>";
        // Without a parent the attribute is left out; only Inherits passes one.
        auto language = [](const char *name, const QByteArray &attributes, const char *parent = nullptr) {
            return "<style:style style:name=\"" + QByteArray(name) + "\" style:family=\"text\""
                + (parent ? " style:parent-style-name=\"" + QByteArray(parent) + "\"" : QByteArray())
                + "><style:text-properties fo:font-style=\"italic\" " + attributes + "/></style:style>";
        };
        // Inherits must reach the language through its parent, and Bad has a quote inside its
        // language that would break out of an attribute. The page layout gives the text width of
        // 6in behind the 33.3 percent of the figure rows.
        const QByteArray styles = language("German", "fo:language=\"DE\" fo:country=\"at\"")
            + language("English", "fo:language=\"en\" fo:country=\"US\"") + language("None", "fo:language=\"zxx\"")
            + language("Bad", "fo:language=\"d&quot;e\" fo:country=\"AT\"") + language("Inherits", "", "German")
            + "<style:style style:name=\"French\" style:family=\"paragraph\"><style:text-properties "
              "fo:language=\"fr\" fo:country=\"x\"/></style:style>"
              "<style:style style:name=\"Figure\" style:family=\"paragraph\"><style:text-properties "
              "fo:font-style=\"italic\"/></style:style>"
              "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"8in\" "
              "fo:margin-left=\"1in\" fo:margin-right=\"1in\"/></style:page-layout>"
              "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>";
        // The strict option is on in both passes, so the second one shows the strict EPUB 2 book
        // of the same body.
        for (const bool epub3 : {true, false}) {
            WalkedDocument w;
            w.options = BookOptions::withDefaults();
            w.options.strict = true;
            w.options.epub3 = epub3;
            w.run(contentXml(body, automatic), stylesXml(styles), {{"Pictures/a.png", imageBytes("png")}});
            // The expected chapters hold only for EPUB 3. For EPUB 2 it is enough that chapter 0
            // has none of the added pieces; the last one, a span with a heading id, is what
            // replaces an empty heading.
            if (!epub3) {
                for (const char *added :
                     {"<figure", "<thead", "<tbody", "<colgroup", "scope=", "lang=\"", "<span id=\"c"})
                    QVERIFY2(!w.body().contains(added), w.body().constData());
                continue;
            }
            // Three kinds of expectation: a leading "!" means the rest must not occur in the
            // chapter, a leading h6 means the chapter must end this way, and anything else has to
            // match the whole chapter.
            for (int n = 0; n < chapters.size(); ++n) {
                if (chapters[n].startsWith('!'))
                    QVERIFY2(!w.body(n).contains(chapters[n].mid(1)), w.body(n).constData());
                else if (chapters[n].startsWith("<h6"))
                    QVERIFY2(w.body(n).endsWith(chapters[n]), w.body(n).constData());
                else
                    QCOMPARE(w.body(n), chapters[n]);
            }
        }
    }

    // Strict chapters name the book's language and are titled by their heading; the text
    // before the first heading, and the chapter of an empty heading or one of spaces, by
    // the book's title.
    void strictChapterHeads()
    {
        WalkedDocument d;
        d.options = morvela::BookOptions::withDefaults();
        d.options.strict = true;
        // The title holds an ampersand and angle brackets, so it only reads correctly in the head
        // if it is escaped there.
        d.options.setTitle("Q&A <1>");
        d.options.language = "fr-CA";
        // Four chapters: text before any heading, a heading in three pieces with one of them
        // inside a span, an empty heading, and a heading made of spaces, one written as a space
        // element.
        d.run(testutil::contentXml("<text:p>x</text:p>"
                                   "<text:h text:outline-level=\"1\">Rock <text:span>&amp;</text:span> Roll</text:h>"
                                   "<text:p>y</text:p><text:h text:outline-level=\"1\"></text:h><text:p>z</text:p>"
                                   "<text:h text:outline-level=\"1\"> <text:s/></text:h><text:p>w</text:p>"),
              testutil::stylesXml());
        QStringList heads;
        for (int n = 0; n < 4; ++n) {
            const QByteArray f = testutil::entryData(d.entries, QStringLiteral("OEBPS/text/text%1.xhtml").arg(n));
            // Cut off before the body, so a match can only come from the head and not from the
            // heading itself.
            heads << QString::fromUtf8(f.left(f.indexOf("<body>")));
        }
        const QString html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"fr-CA\">";
        for (const QString &head : heads)
            QVERIFY2(head.contains(html), qPrintable(head));
        QVERIFY2(heads[0].contains("<title>Q&amp;A &lt;1&gt;</title>"), qPrintable(heads[0]));
        // The title joins the text of all three pieces of the heading, without the span around the
        // ampersand, and escapes it again.
        QVERIFY2(heads[1].contains("<title>Rock &amp; Roll</title>"), qPrintable(heads[1]));
        QVERIFY2(heads[2].contains("<title>Q&amp;A &lt;1&gt;</title>"), qPrintable(heads[2]));
        // Spaces alone are no title, even though the heading is not strictly empty, so the book's
        // title steps in as it does for the empty heading.
        QVERIFY2(heads[3].contains("<title>Q&amp;A &lt;1&gt;</title>"), qPrintable(heads[3]));
    }

    // EPUB 3 chapters are sections named by their heading, else by the book's title; what
    // is still open at a chapter's end closes inside the section; no named entity is left.
    void epub3ChapterSections()
    {
        WalkedDocument d;
        d.options = morvela::BookOptions::withDefaults();
        d.options.epub3 = true;
        d.options.setTitle("Q&A <1>");
        // The second level 1 heading stands inside a list item, so a new chapter starts while the
        // list of chapter 1 is still open. That heading holds only spaces, which leaves chapter 2
        // without a heading to be named by.
        d.run(testutil::contentXml("<text:p>x<text:s text:c=\"2\"/>x</text:p>"
                                   "<text:h text:outline-level=\"1\">Rock &amp; Roll</text:h>"
                                   "<text:list><text:list-item><text:p>y</text:p>"
                                   "<text:h text:outline-level=\"1\"> <text:s/></text:h></text:list-item></text:list>"
                                   "<text:p></text:p>"),
              testutil::stylesXml());
        // Chapters 0 and 2 have no heading text to point at, so the section carries the book's
        // title itself, escaped for use in an attribute.
        const QByteArray named = "<section epub:type=\"chapter\" role=\"doc-chapter\" aria-label=\"Q&amp;A &lt;1&gt;\">";
        const QByteArray labelled = "<section epub:type=\"chapter\" role=\"doc-chapter\" aria-labelledby=\"c1\">";
        for (int n = 0; n < 3; ++n) {
            const QByteArray f = testutil::entryData(d.entries, QStringLiteral("OEBPS/text/text%1.xhtml").arg(n));
            QVERIFY2(f.contains("<body>\n" + (n == 1 ? labelled : named) + "\n"), f.constData());
            // The section has to be the last thing to close before the body, also for chapter 1,
            // whose list was cut by the next heading.
            QVERIFY2(f.endsWith("</section>\n</body>\n</html>\n"), f.constData());
            // XML without a DTD knows only five named entities, and nbsp is not among them; one
            // left over would make the file unreadable to an XML parser. The empty paragraph at
            // the end of the body is there to provoke it.
            QVERIFY2(!f.contains("&nbsp;"), f.constData());
        }
        QVERIFY(d.body(1).contains("<h1 id=\"c1\">Rock &amp; Roll</h1>"));
        // The list that was open at the split is closed within chapter 1, before the end of the
        // section.
        QVERIFY2(d.body(1).endsWith("</ul>"), d.body(1).constData());
        // A space element with a count of 2 becomes two non-breaking spaces, written as numeric
        // references.
        QCOMPARE(d.body(0), QByteArray("<p>x&#160;&#160;x</p>\n"));
    }

    void chapterSplitting()
    {
        // Sub-headings stay in their chapter with ids by entry; a heading without a style
        // still advances the entry and opens its chapter.
        WalkBook b;
        // The levels decide the files: A and C have level 1 and open one each, while B, at level
        // 2, stays with A.
        b.entry(1, "A").entry(2, "B").entry(1, "C");
        b.run("<text:h text:style-name=\"Heading_20_1\">A</text:h>"
              "<text:h text:style-name=\"Heading_20_2\">B</text:h><text:p>x</text:p>"
              "<text:h>C</text:h><text:p>y</text:p>");
        QCOMPARE(b.chapterCount(), 2);
        QCOMPARE(b.body(0),
                 QByteArray("<h1 id=\"c0\">A</h1>\n<h2 id=\"c1\" class=\"Heading_20_2\">B"
                            "</h2>\n<p>x</p>\n"));
        // C is written without an id because it names no style, although its entry is number 2.
        // Had it not advanced the entry, a styled heading after it would get the wrong id.
        QCOMPARE(b.body(1), QByteArray("<h1>C</h1>\n<p>y</p>\n"));
        // Three texts for three entries but only two files: the list goes by heading entry, not by
        // chapter file.
        QCOMPARE(b.c.parts.dropCapTexts.size(), size_t(3));
    }

    void leadingSubHeadingKeepsItsText()
    {
        WalkBook b;
        // There is no entry for text before the first heading and the first heading has level 2.
        // It still goes to file 0 with id c0, without an empty chapter before it, and B opens file
        // 1.
        b.entry(2, "A").entry(1, "B");
        b.run("<text:h text:style-name=\"Heading_20_2\">A</text:h><text:p>x</text:p>"
              "<text:h text:style-name=\"Heading_20_1\">B</text:h>");
        QCOMPARE(b.chapterCount(), 2);
        QCOMPARE(b.body(0), QByteArray("<h2 id=\"c0\" class=\"Heading_20_2\">A</h2>\n<p>x</p>\n"));
        QCOMPARE(b.body(1), QByteArray("<h1 id=\"c1\">B</h1>\n"));
    }

    void emptyBodyWritesNoChapter()
    {
        WalkBook b;
        b.run("<text:sequence-decls/>");
        QCOMPARE(b.chapterCount(), 0);
        // The number of the last chapter opened starts at -1 and stays there, as nothing in this
        // body opens a chapter.
        QCOMPARE(b.c.walk.chapterNumber, -1);
    }

    void tableOfContentsLeftOut()
    {
        WalkBook b;
        b.entry(0).entry(1, "A");
        // The contents list stands between the paragraph x and the heading. Its source part holds
        // a template text and its body repeats the heading's name with a page number; neither may
        // show up in a chapter.
        b.run("<text:p>x</text:p>"
              "<text:table-of-content text:name=\"TOC\"><text:table-of-content-source>"
              "<text:index-title-template>Template</text:index-title-template>"
              "</text:table-of-content-source><text:index-body>"
              "<text:index-title text:name=\"t\"><text:p>Contents <text:span>&amp; more</text:span>"
              "</text:p></text:index-title>"
              "<text:p>A<text:tab/>1</text:p></text:index-body></text:table-of-content>"
              "<text:h text:style-name=\"Heading_20_1\">A</text:h>");
        // The title comes from the index title as plain text: the span is gone and the entity is
        // resolved, so whoever writes it out has to escape it. The template text from the source
        // part is not mixed in.
        QCOMPARE(b.c.parts.tocTitle, std::string("Contents & more"));
        QCOMPARE(b.c.parts.tocPosition, 1);
        QCOMPARE(b.body(0), QByteArray("<p>x</p>\n"));
        // The entry "A" in the contents list is not taken for the heading, which still opens file
        // 1 with id c1.
        QCOMPARE(b.body(1), QByteArray("<h1 id=\"c1\">A</h1>\n"));
    }

    void malformedContentEndsCleanly()
    {
        WalkBook b;
        b.entry(0);
        // The paragraph is ended while its span is still open, so the parser stops at that end
        // tag, after it has already delivered the c.
        b.runContent(contentXml("<text:p>a</text:p><text:p>b<text:span>c</text:p>"));
        QVERIFY(b.c.parts.contentTruncated);
        // The position is part of the message, so the place can be found in the document. Only the
        // line is fixed here; the column and the parser's own words may vary.
        QVERIFY2(QRegularExpression(QStringLiteral("^line 2 column \\d+: .+"))
                     .match(QString::fromStdString(b.c.parts.contentError))
                     .hasMatch(),
                 b.c.parts.contentError.c_str());
        // All text read before the error is kept, and the span and the paragraph still open are
        // closed in the right order. The newline that follows a regular paragraph end is missing,
        // since that end was never reached.
        QCOMPARE(b.body(0), QByteArray("<p>a</p>\n<p>b<span>c</span></p>"));
        QVERIFY(b.malformed().isEmpty());
    }

    // Goes through a whole conversion instead of the walk alone, because names and dates could
    // also slip into the other files of the book, such as its metadata or its contents list.
    void privateNotesLeaveNoTrace()
    {
        QTemporaryDir dir;
        const QString odt =
            makeOdt(dir, "private.odt",
                    contentXml("<text:tracked-changes><text:changed-region text:id=\"ct1\"><text:deletion>"
                               "<office:change-info><dc:creator>Ann Author</dc:creator>"
                               "<dc:date>2024-01-01T10:00:00</dc:date></office:change-info>"
                               "<text:p>deleted words</text:p></text:deletion></text:changed-region>"
                               "</text:tracked-changes>"
                               "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Title"
                               "<office:annotation><dc:creator>Ann Author</dc:creator>"
                               "<dc:date>2024-01-02T10:00:00</dc:date><text:p>secret remark</text:p>"
                               "</office:annotation></text:h>"
                               "<text:p>kept<text:change text:change-id=\"ct1\"/></text:p>"));
        const auto entries = convert(odt, dir.filePath("private.epub"));
        QVERIFY(!entries.empty());
        for (const Entry &e : entries) {
            // The last string covers both dates, the one of the deletion and the one of the
            // comment.
            for (const char *secret : {"deleted", "secret", "Ann Author", "2024-01"})
                QVERIFY2(!e.data.contains(secret), qPrintable(e.name + ": " + secret));
        }
        // The deletion's paragraph does not count as text before the first heading.
        QVERIFY(!findEntry(entries, "OEBPS/text/text1.xhtml"));
        // The comment stands inside the heading, so the exact match also shows that nothing of it
        // became part of the heading's text.
        QVERIFY(entryData(entries, "OEBPS/text/text0.xhtml").contains("<h1 id=\"c0\">Title</h1>\n<p>kept</p>"));
    }

    // A hidden section takes its headings and bookmarks along: the chapters after it keep
    // their headings and no link leads into it.
    void hiddenTextLeftOut()
    {
        QTemporaryDir dir;
        // Something hidden in each place that could leave a trace: a level 1 heading that would
        // open a chapter, a bookmark that a visible link points to, and a single hidden line.
        const QString odt =
            makeOdt(dir, "hidden.odt",
                    contentXml("<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">One</text:h>"
                               "<text:p><text:a xlink:href=\"#inside\">link</text:a></text:p>"
                               "<text:section text:name=\"S1\" text:display=\"none\">"
                               "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Secret</text:h>"
                               "<text:p><text:bookmark text:name=\"inside\"/>secret words</text:p></text:section>"
                               "<text:p><text:hidden-paragraph text:is-hidden=\"true\"/>secret line</text:p>"
                               "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Two</text:h>"
                               "<text:p>after</text:p>"));
        const auto entries = convert(odt, dir.filePath("hidden.epub"));
        QVERIFY(!entries.empty());
        // Without its first letter the word matches both the "Secret" of the heading and the
        // "secret" of the paragraphs.
        for (const Entry &e : entries)
            QVERIFY2(!e.data.contains("ecret"), qPrintable(e.name));
        // The link's target is gone, so only its text is left, with no a element around it. The
        // match runs to the end of the body, so nothing may follow in this file.
        QCOMPARE(entryData(entries, "OEBPS/text/text0.xhtml").contains("<h1 id=\"c0\">One</h1>\n<p>link</p>\n</body>"),
                 true);
        // Two gets id c1 and file 1, not c2 and file 2. The hidden heading must be left out of the
        // entries as well as out of the text, or every heading after it would be off by one.
        QVERIFY(entryData(entries, "OEBPS/text/text1.xhtml").contains("<body>\n<h1 id=\"c1\">Two</h1>\n<p>after</p>"));
        QVERIFY(!findEntry(entries, "OEBPS/text/text2.xhtml"));
        QCOMPARE(malformedEntries(entries), QStringList());
    }

    // Real LibreOffice documents: every file parses, and every chapter file that any
    // file links to exists.
    void realDocuments_data()
    {
        QTest::addColumn<QString>("odt");
        QTest::addColumn<bool>("kindle");
        // Both documents run twice, once with the Kindle flavour and once without, under row names
        // of their own.
        for (const char *name : {"libreoffice-sample.odt", "libreoffice-story.odt"}) {
            const QString path = QStringLiteral(MORVELA_FIXTURES "/") + QLatin1String(name);
            QTest::newRow(name) << path << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, kindle").arg(name))) << path << true;
        }
        QTest::newRow("sample") << QStringLiteral(MORVELA_SAMPLE_ODT) << false;
    }
    void realDocuments()
    {
        QFETCH(QString, odt);
        QFETCH(bool, kindle);
        QTemporaryDir dir;
        BookOptions o = BookOptions::withDefaults();
        o.kindleFlavour = kindle ? 1 : 0;
        const auto entries = convert(odt, dir.filePath("book.epub"), &o);
        // A second chapter file shows that the conversion worked and that the document was split
        // at its headings.
        QVERIFY(findEntry(entries, "OEBPS/text/text1.xhtml"));
        QCOMPARE(malformedEntries(entries), QStringList());
        // The capture ends with the file name, so a link to a place inside a chapter is checked
        // for its file, not for the id behind the "#".
        static const QRegularExpression link(QStringLiteral("href=\"(text\\d+\\.xhtml)"));
        for (const Entry &e : entries) {
            auto it = link.globalMatch(QString::fromUtf8(e.data));
            while (it.hasNext()) {
                const QString target = it.next().captured(1);
                QVERIFY2(findEntry(entries, "OEBPS/text/" + target), qPrintable(e.name + " -> " + target));
            }
        }
    }

    void deepNesting_data()
    {
        // With 100,000 levels, a walk that called itself for every level would run out of stack,
        // and so would a clean-up that did. Each row repeats a different kind of element, since
        // each is handled in its own way.
        const int n = 100000;
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("spans") << "<text:p>" + QByteArray("<text:span>").repeated(n) + "x"
                + QByteArray("</text:span>").repeated(n) + "</text:p>";
        QTest::newRow("lists") << QByteArray("<text:list><text:list-item>").repeated(n) + "<text:p>x</text:p>"
                + QByteArray("</text:list-item></text:list>").repeated(n);
        QTest::newRow("paragraphs") << QByteArray("<text:p>").repeated(n) + "x" + QByteArray("</text:p>").repeated(n);
        // Every note here lies inside the body of the one before it, so the x ends up in the notes
        // and not in the chapter.
        QTest::newRow("notes") << "<text:p>" + QByteArray("<text:note><text:note-body>").repeated(n)
                + "<text:p>x</text:p>" + QByteArray("</text:note-body></text:note>").repeated(n) + "</text:p>";
        QTest::newRow("unknown elements") << "<text:p>" + QByteArray("<text:date>").repeated(n) + "x"
                + QByteArray("</text:date>").repeated(n) + "</text:p>";
    }
    void deepNesting()
    {
        QFETCH(QByteArray, body);
        WalkBook b;
        b.entry(0);
        b.run(body);
        // Depth alone is no reason to cut a document short; the walk has to get through to the
        // end.
        QVERIFY(!b.c.parts.contentTruncated);
        QCOMPARE(b.chapterCount(), 1);
        // The x lies at the deepest point. For the notes row it is in the notes, for the others in
        // the chapter, so either place will do.
        QVERIFY(b.file(0).contains('x') || b.notes().contains('x'));
        QCOMPARE(b.malformed(), QStringList());
    }

    // Text without bound from a small document (runs of spaces, here with the budget scaled
    // down) ends the walk once the budget is spent: the book is cut short, and what it holds
    // still parses.
    void outputBudget_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Some 48,000 bytes of XML that ask for 2000 times 10,000, or 20 million, spaces. That is
        // far more than the budget set in outputBudget().
        const QByteArray spaces = QByteArray("<text:s text:c=\"10000\"/>").repeated(2000);
        QTest::newRow("paragraph") << "<text:p><text:span>" + spaces + "</text:span></text:p>"
                + "<text:p>after</text:p>";
        // The same flood inside a note: text that goes to the notes has to count against the
        // budget like text in a chapter.
        QTest::newRow("note") << "<text:p>x<text:note><text:note-body><text:p>" + spaces
                + "</text:p></text:note-body></text:note></text:p>" + "<text:p>after</text:p>";
    }
    void outputBudget()
    {
        QFETCH(QByteArray, body);
        WalkBook b;
        b.entry(0);
        // 1 MiB, small enough for the test to reach quickly. The budget has to be set before
        // run(), which does the whole walk.
        const uint64_t floor = 1 << 20;
        b.c.walk.sink.budget.floor = floor;
        // Reports a fixed, tiny input, so the size of the test document cannot raise the limit
        // above the floor.
        b.c.walk.sink.budget.inputSoFar = [] { return uint64_t(1000); };
        b.run(body);
        QVERIFY(b.c.parts.contentTruncated);
        QVERIFY2(QByteArray::fromStdString(b.c.parts.contentError).contains("MiB of text"),
                 b.c.parts.contentError.c_str());
        // Notes and chapters are added up, since the limit holds for the book's text as a whole.
        qint64 written = b.notes().size();
        for (const QString &name : testutil::entryNames(b.entries, "OEBPS/text"))
            written += testutil::entryData(b.entries, name).size();
        // Allows 1,256,576 bytes in all. The slack above the floor leaves room for the frame of
        // each file and for what was in hand when the budget ran out, and it is still far below
        // the 20 million spaces asked for.
        QVERIFY2(written < qint64(floor) + 8000 + 200000, qPrintable(QString::number(written)));
        // The walk ends for good once the budget is spent. If it only skipped the spaces and went
        // on, the paragraph after them would be there.
        QVERIFY(!b.body(0).contains("after") && !b.notes().contains("after"));
        // The span, the paragraph or the note that was open at the cut must still be closed in its
        // file.
        QCOMPARE(b.malformed(), QStringList());
    }
};

// The class with Q_OBJECT is defined in this .cpp file and not in a header, so the moc output has
// to be included at the end for its meta-object code to be compiled.
QTEST_MAIN(TestWalk)
#include "tst_walk.moc"
