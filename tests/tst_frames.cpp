// Frames and pictures in the chapter files: span and block forms, img markup of both
// flavours, picture numbers, text boxes, and well-formed output around odd nesting.
#include "book/bookoptions.h"
#include "book/formula.h"
#include "convert/driver.h"
#include "testutil.h"
#include "walkbook.h"

#include <QBuffer>
#include <QImage>
#include <QXmlStreamReader>
#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

// Encodes a plain green picture in memory. The pixel size is what matters to the tests: the Kindle
// cases expect the 30 by 20 of Pictures/a.png back as width and height. The buffer writes straight
// into data, so data must be declared before it and outlive it.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return data;
}

// The drawing has a viewBox but no width or height, so the 200 by 100 that the Kindle cases expect
// can only come from the viewBox.
const QByteArray kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
                        "<rect width=\"50\" height=\"50\" fill=\"red\"/></svg>";

// Frame and paragraph styles of the tests: fr1 plain, frTop/frMiddle/frBottom with a
// vertical position, frWrap wrapping two paragraphs; P1 a paragraph style.
const QByteArray kStyles = "<style:style style:name=\"P1\" style:family=\"paragraph\"/>"
                           "<style:style style:name=\"fr1\" style:family=\"graphic\"/>"
                           "<style:style style:name=\"frTop\" style:family=\"graphic\">"
                           "<style:graphic-properties style:vertical-pos=\"top\"/></style:style>"
                           "<style:style style:name=\"frMiddle\" style:family=\"graphic\">"
                           "<style:graphic-properties style:vertical-pos=\"middle\"/></style:style>"
                           "<style:style style:name=\"frBottom\" style:family=\"graphic\">"
                           "<style:graphic-properties style:vertical-pos=\"bottom\"/></style:style>"
                           "<style:style style:name=\"frWrap\" style:family=\"graphic\">"
                           "<style:graphic-properties style:number-wrapped-paragraphs=\"2\"/></style:style>";

// walk() puts this style into styles.xml, while kStyles goes into content.xml. A paragraph of this
// style opens as a bare p without a class, which the "reopened Text_20_body" case relies on.
const QByteArray kTextBody = "<style:style style:name=\"Text_20_body\" style:family=\"paragraph\"/>";

// Both arguments are pasted in as raw XML, so callers escape what needs escaping. Empty attributes
// leave a harmless space in the tag, and an empty inside gives a frame with no picture.
QByteArray frame(const QByteArray &attributes, const QByteArray &inside)
{
    return "<draw:frame " + attributes + ">" + inside + "</draw:frame>";
}

// The href is not escaped here. The "hostile names" case therefore passes &quot; and &gt; already
// written as entities.
QByteArray image(const QByteArray &href) { return "<draw:image xlink:href=\"" + href + "\" xlink:type=\"simple\"/>"; }

using Walked = WalkedDocument;

// The pictures every walked document holds; a test adds its own.
Members standardPictures()
{
    // The GIF holds NUL bytes, so its length is passed; without it the text would stop after the
    // first size byte. The JPEG is only a start and an end marker, with no frame header, and the
    // BMP has its two letters and no real header. Neither has a size that can be read, which the
    // Kindle cases use.
    return {{"Pictures/a.png", png(30, 20)},
            {"Pictures/b.jpeg", QByteArray("\xFF\xD8\xFF\xD9", 4)},
            {"Pictures/d.svg", kSvg},
            {"Pictures/x.gif", QByteArray("GIF89a\x03\x00\x02\x00", 10)},
            {"Pictures/junk.bmp", "BM junk"}};
}

// Runs one document through the walker. Only the Kindle flavour is set here, so a test that needs
// strict, epub3 or the defaults must set them on w.options before the call. Extra styles land in
// styles.xml after the default body style, which is also how page layouts get in, and extra
// pictures are added to the standard ones.
void walk(Walked &w, const QByteArray &body, int kindle = 0, const Members &pictures = {},
          const QByteArray &styles = {})
{
    w.options.kindleFlavour = kindle;
    w.run(contentXml(body, kStyles), stylesXml(kTextBody + styles), standardPictures() + pictures);
}

} // namespace

// Each slot with a _data partner runs once per row of that partner. The tests make their own
// Walked or temporary folder, so picture numbers start again at 0 for each row and the order of
// the tests does not matter.
class TestFrames : public QObject {
    Q_OBJECT
private slots:
    void frameForms_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray pic = image("Pictures/a.png");
        // An as-char frame sits in the line of text, so it becomes a span and the paragraph around
        // it stays open.
        QTest::newRow("as-char")
            << "<text:p text:style-name=\"P1\">A" + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", pic)
                + "B</text:p>"
            << QByteArray(
                   "<p class=\"P1\">A<span class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></span>B</p>\n");
        // A div may not stand inside a p. The paragraph is closed before the frame and opened
        // again after it with the same class, so that B keeps the look of A.
        QTest::newRow("paragraph-anchored")
            << "<text:p text:style-name=\"P1\">A" + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", pic)
                + "B</text:p>"
            << QByteArray("<p class=\"P1\">A</p><div class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" "
                          "/></div><p class=\"P1\">B</p>\n");
        // The reopened paragraph keeps its class even for the default body style.
        QTest::newRow("reopened Text_20_body")
            << "<text:p text:style-name=\"Text_20_body\">A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"char\"", pic) + "B</text:p>"
            << QByteArray("<p>A</p><div class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></div><p "
                          "class=\"Text_20_body\">B</p>\n");
        // The frame names two styles, and the class must come from text:style-name: fr1, not
        // frTop.
        QTest::newRow("text:style-name wins")
            << "<text:p>A"
                + frame("text:style-name=\"fr1\" draw:style-name=\"frTop\" text:anchor-type=\"as-char\"", pic)
                + "</text:p>"
            << QByteArray("<p>A<span class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></span></p>\n");
        // With no text after the frame the reopened paragraph is still written, empty. The strict
        // book differs here: its block frame case ends right after the div.
        QTest::newRow("no anchor type is a block")
            << "<text:p text:style-name=\"P1\">A" + frame("draw:style-name=\"fr1\"", QByteArray()) + "</text:p>"
            << QByteArray("<p class=\"P1\">A</p><div class=\"fr1\"></div><p class=\"P1\"></p>\n");
        // A frame whose style is not declared takes the span form without a class, even though it
        // is anchored to the paragraph and would otherwise be a block.
        QTest::newRow("unknown frame style")
            << "<text:p text:style-name=\"P1\">A"
                + frame("draw:style-name=\"nope\" text:anchor-type=\"paragraph\"", pic) + "</text:p>"
            << QByteArray("<p class=\"P1\">A<span><img src=\"../images/image0.png\" alt=\"\" /></span></p>\n");
        // P9 is not declared. Its name is still written when the paragraph first opens, but the
        // reopened one has no class to go by.
        QTest::newRow("unknown paragraph style reopens a bare p") << "<text:p text:style-name=\"P9\">A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", QByteArray())
                + "B</text:p>" << QByteArray("<p class=\"P9\">A</p><div class=\"fr1\"></div><p>B</p>\n");
        // A block here would have to close the link as well as the paragraph, so the frame stays a
        // span whatever its anchor. The &nbsp; at the end is added because the paragraph has no
        // text of its own beside the frame; the cases with an A or B around the frame have none.
        QTest::newRow("inside a link the span form")
            << "<text:p>"
               "<text:a xlink:href=\"http://x.example/\">"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", pic) + "</text:a></text:p>"
            << QByteArray("<p><a href=\"http://x.example/\"><span class=\"fr1\"><img src=\"../images/image0.png\" "
                          "alt=\"\" /></span></a>&nbsp;</p>\n");
        // The member is called b.jpeg, but the stored name takes the extension jpg, so the img
        // must use it too.
        QTest::newRow("jpeg named jpg")
            << "<text:p>" + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/b.jpeg"))
                + "</text:p>"
            << QByteArray("<p><span class=\"fr1\"><img src=\"../images/image0.jpg\" alt=\"\" /></span>&nbsp;</p>\n");
        // A picture's title and description are not text of the book.
        QTest::newRow("title and description skipped")
            << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                        pic + "<svg:title>T</svg:title><svg:desc>Dusk</svg:desc>")
                + "</text:p>"
            << QByteArray("<p><span class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></span>&nbsp;</p>\n");
        // The box is marked off by two hr elements. Its paragraphs cannot open p elements inside
        // the span, so they run on as plain text with a br between them.
        QTest::newRow("text box between rules") << "<text:p>A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                        "<draw:text-box><text:p>In</text:p><text:p>side</text:p></draw:text-box>")
                + "B</text:p>" << QByteArray("<p>A<span class=\"fr1\"><hr/>In<br />side<hr/></span>B</p>\n");
        // A caption's frame: the outer block closes at its own end, whatever the inner frame was.
        QTest::newRow("frame in a text-box frame")
            << "<text:p text:style-name=\"P1\">A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"",
                        "<draw:text-box><text:p>" + frame("text:anchor-type=\"as-char\"", pic)
                            + "Cap</text:p></draw:text-box>")
                + "B</text:p>"
            << QByteArray("<p class=\"P1\">A</p><div class=\"fr1\"><hr/><span><img src=\"../images/image0.png\" "
                          "alt=\"\" /></span>Cap<hr/></div><p class=\"P1\">B</p>\n");
        // Only the last picture of the frame is written, and it has number 0: the GIF before it
        // must not use up a number.
        QTest::newRow("last picture of the frame")
            << "<text:p>" + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/x.gif") + pic)
                + "</text:p>"
            << QByteArray("<p><span class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></span>&nbsp;</p>\n");
        // The clearing div comes once, before the paragraph that follows the frame's own. It is no
        // part of either paragraph, so both keep their plain form.
        QTest::newRow("wrapped paragraphs clear once")
            << "<text:p>A" + frame("draw:style-name=\"frWrap\" text:anchor-type=\"as-char\"", QByteArray())
                + "</text:p><text:p>B</text:p>"
            << QByteArray("<p>A<span class=\"frWrap\"></span></p>\n<div style=\"clear:both\"/><p>B</p>\n");
        // A frame anchored to the page, outside any paragraph, stands where it is; its block
        // closes no paragraph.
        QTest::newRow("outside any paragraph")
            << "<text:p>A</text:p>" + frame("draw:style-name=\"fr1\" text:anchor-type=\"page\"", pic)
                + "<text:p>B</text:p>"
            << QByteArray("<p>A</p>\n<div class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></div><p>B</p>\n");
    }

    // Runs with the options as they start, neither strict nor Kindle. The whole body is compared
    // byte for byte, so a stray tag, a lost space or a paragraph left open fails the row.
    void frameForms()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        Walked w;
        walk(w, body);
        QCOMPARE(w.body(), expected);
    }

    // Strict books: markup XHTML 1.1 allows wherever the frame stands, the alt text from the
    // frame's title (else its description), Kindle alignment as a class, and bookmarks as
    // ids that links name the same way. A frame's width as a share of the page's text width
    // (of the enclosing frame's inside a frame), in em without a page; its picture fills it.
    void strictForms_data()
    {
        QTest::addColumn<QByteArray>("pages"); // page layouts in styles.xml
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kindle");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray pic = image("Pictures/a.png");
        // The box holds a heading as well as a paragraph, because a heading inside a frame must
        // not come out as an h2 there.
        const QByteArray box =
            "<draw:text-box><text:p>In</text:p><text:h text:outline-level=\"2\">Head</text:h></draw:text-box>";
        // A span may hold neither hr nor block elements, so the rules are drawn as borders of an
        // inner span. The first paragraph is written bare, and the heading after it becomes a
        // nested span.
        QTest::newRow("text box in an inline frame")
            << QByteArray()
            << "<text:p>A" + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", box) + "B</text:p>" << 0
            << QByteArray("<p>A<span class=\"fr1\"><span style=\"display:block;border-top:1px solid;border-bottom:1px "
                          "solid;\">In<span>Head</span></span></span>B</p>\n");
        // In a block frame the ruled box can be a div. The frame inside it names no style, so it
        // is a bare span although its anchor is char, and the outer div closes after Cap.
        QTest::newRow("text box in a block frame")
            << QByteArray()
            << "<text:p text:style-name=\"P1\">A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"",
                        "<draw:text-box><text:p>" + frame("text:anchor-type=\"char\"", pic)
                            + "Cap</text:p></draw:text-box>")
                + "B</text:p>"
            << 0
            << QByteArray("<p class=\"P1\">A</p><div class=\"fr1\"><div style=\"display:block;border-top:1px "
                          "solid;border-bottom:1px solid;\"><span><img src=\"../images/image0.png\" alt=\"\" "
                          "/></span>Cap</div></div><p class=\"P1\">B</p>\n");
        // A heading may not hold a div, and splitting it would make two headings out of one. The
        // frame therefore takes the span form in spite of its paragraph anchor.
        QTest::newRow("block frame in a heading stays inline")
            << QByteArray()
            << "<text:h text:outline-level=\"1\">A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", pic) + "</text:h>"
            << 0
            << QByteArray(
                   "<h1 id=\"c0\">A<span class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></span></h1>\n");
        // The description stands before the title in the source, so this also shows that the title
        // wins whatever the order. The angle brackets must be escaped again for the attribute.
        QTest::newRow("title is the alt text") << QByteArray()
                                               << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                        pic + "<svg:desc>Dusk &amp; dawn</svg:desc><svg:title>A &lt;lamp&gt;</svg:title>")
                + "</text:p>" << 0
                                               << QByteArray("<p><span class=\"fr1\"><img src=\"../images/image0.png\" "
                                                             "alt=\"A &lt;lamp&gt;\" /></span>&nbsp;</p>\n");
        // The quotes in the description would end the alt attribute early, so they have to come
        // out as &quot;. Kindle flavour is on, hence the width and height of the PNG.
        QTest::newRow("description when there is no title")
            << QByteArray()
            << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", pic + "<svg:desc>Dusk \"x\"</svg:desc>")
                + "</text:p>"
            << 1
            << QByteArray("<p><span class=\"fr1\"><img width=\"30\" height=\"20\" src=\"../images/image0.png\" "
                          "alt=\"Dusk &quot;x&quot;\" /></span>&nbsp;</p>\n");
        // The classic Kindle book writes align="texttop" for a bottom position, an attribute XHTML
        // 1.1 does not have. The strict book carries the same value in a class name.
        QTest::newRow("kindle alignment as a class")
            << QByteArray()
            << "<text:p>" + frame("draw:style-name=\"frBottom\" text:anchor-type=\"as-char\"", pic) + "</text:p>" << 1
            << QByteArray("<p><span class=\"frBottom\"><img width=\"30\" height=\"20\" src=\"../images/image0.png\" "
                          "alt=\"\" class=\"align-texttop\" /></span>&nbsp;</p>\n");
        // Bytes that are not plain letters or digits become an underscore and two hex digits.
        // "Mark 1" gives Mark_20 followed by 1, so Mark_201, and the underscore itself becomes
        // _5F, which keeps an escaped name apart from one that merely looks like it. The second
        // "Mark 1" writes nothing, since an id may occur only once. A bookmark inside a link is a
        // span because links may not nest.
        QTest::newRow("bookmarks as ids, once per name, links by the same id")
            << QByteArray()
            << QByteArray("<text:p><text:bookmark text:name=\"Mark 1\"/><text:bookmark-start "
                          "text:name=\"b_\xc3\xa9\"/>x<text:bookmark-end text:name=\"b_\xc3\xa9\"/>"
                          "<text:bookmark text:name=\"Mark 1\"/><text:a xlink:href=\"#Mark 1\">to<text:bookmark "
                          "text:name=\"in\"/></text:a>"
                          "<text:a xlink:href=\"#b_\xc3\xa9\">y</text:a></text:p>")
            << 0
            << QByteArray("<p><a id=\"bm-Mark_201\"></a><a id=\"bm-b_5F_C3_A9\"></a>x<a href=\"#bm-Mark_201\">to<span "
                          "id=\"bm-in\"></span></a><a href=\"#bm-b_5F_C3_A9\">y</a></p>\n");
        // A relative path points at nothing inside the book and #nowhere has no bookmark, so a, b
        // and c stay as plain text. The https and mailto links are kept.
        QTest::newRow("relative and dead links keep their text")
            << QByteArray()
            << QByteArray(
                   "<text:p><text:a xlink:href=\"manual.html\">a</text:a><text:a "
                   "xlink:href=\"../index.html#x\">b</text:a>"
                   "<text:a xlink:href=\"#nowhere\">c</text:a><text:a xlink:href=\"https://x.example/a\">d</text:a>"
                   "<text:a xlink:href=\"mailto:a@x.example\">e</text:a></text:p>")
            << 0 << QByteArray("<p>abc<a href=\"https://x.example/a\">d</a><a href=\"mailto:a@x.example\">e</a></p>\n");
        // Letter with 1-inch margins (6.5 in of text) and A5 with 2-cm margins (10.8 cm).
        const QByteArray letter =
            "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"8.5in\" "
            "fo:margin-left=\"1in\" fo:margin-right=\"1in\"/></style:page-layout>";
        const QByteArray a5 =
            "<style:page-layout style:name=\"pm2\"><style:page-layout-properties fo:page-width=\"14.8cm\" "
            "fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>";
        // A picture in a frame that has a width fills the frame, and the height follows from the
        // picture's proportions. The frame's svg:height is not used.
        const QByteArray fill = " style=\"width:100%;height:auto\"";
        // 2 in of 6.5 in is 30.77 percent, written as 30.8%. There is no master page here, so the
        // only layout declared is the one used. A span needs inline-block, since a width has no
        // effect on a plain inline element.
        QTest::newRow("inline frame, share of the page")
            << letter
            << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\" svg:width=\"2in\" svg:height=\"1in\"",
                        pic)
                + "</text:p>"
            << 0
            << "<p><span class=\"fr1\" style=\"display:inline-block;width:30.8%\"><img src=\"../images/image0.png\" "
               "alt=\"\""
                + fill + " /></span>&nbsp;</p>\n";
        // Both layouts are present, and the master page picks pm2: 5.4 cm of 10.8 cm is 50.0%.
        // Measured against pm1, which comes first, it would be about 32.7%, so a wrong choice
        // shows.
        QTest::newRow("block frame of the first master page's layout, SVG")
            << letter + a5 + "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm2\"/>"
            << "<text:p>A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\" svg:width=\"5.4cm\"",
                        image("Pictures/d.svg"))
                + "</text:p>"
            << 0
            << "<p>A</p><div class=\"fr1\" style=\"width:50.0%\"><img src=\"../images/image0.svg\" alt=\"\"" + fill
                + " /></div>\n"; // nothing after the picture: no empty paragraph
        // Without a page there is nothing to take a share of, so half an inch becomes 3.0em, that
        // is 36 pt at 12 pt to the em. The width and height attributes stay beside the style.
        QTest::newRow("no page: em, Kindle size kept for the reader that ignores styles")
            << QByteArray()
            << "<text:p>" + frame("draw:style-name=\"frBottom\" text:anchor-type=\"as-char\" svg:width=\"0.5in\"", pic)
                + "</text:p>"
            << 1
            << "<p><span class=\"frBottom\" style=\"display:inline-block;width:3.0em\"><img width=\"30\" height=\"20\" "
               "src=\"../images/image0.png\" alt=\"\" class=\"align-texttop\""
                + fill + " /></span>&nbsp;</p>\n";
        // The outer frame takes 4 of 6.5 in, 61.5%. The inner one is measured against the 4 in
        // around it, so 1 in is 25.0% and not 15.4%. The last frame is wider than the text and is
        // held at 100.0%, which also shows that the measure is the page again once the outer frame
        // has closed.
        QTest::newRow("inside a frame, share of that frame; wider than the page is the page")
            << letter
            << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\" svg:width=\"4in\"",
                        "<draw:text-box><text:p>" + frame("text:anchor-type=\"as-char\" svg:width=\"1in\"", pic)
                            + "</text:p></draw:text-box>")
                + frame("text:anchor-type=\"as-char\" svg:width=\"9in\"", pic) + "</text:p>"
            << 0
            << "<p><span class=\"fr1\" style=\"display:inline-block;width:61.5%\"><span "
               "style=\"display:block;border-top:1px solid;border-bottom:1px solid;\">"
               "<span style=\"display:inline-block;width:25.0%\"><img src=\"../images/image0.png\" alt=\"\""
                + fill
                + " /></span></span></span>"
                  "<span style=\"display:inline-block;width:100.0%\"><img src=\"../images/image1.png\" alt=\"\""
                + fill + " /></span>&nbsp;</p>\n";
        // A table may not stand in a paragraph: the frame holding it goes on as a block, its
        // rows stay in it, and a picture block in a cell closes nothing outside the cell.
        const QByteArray card = "<draw:text-box><text:p>Top</text:p><table:table><table:table-row><table:table-cell>"
                                "<text:p>"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", pic)
            + "Name</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>Phone"
              "</text:p></table:table-cell></table:table-row></table:table></draw:text-box>";
        const QByteArray ruled = "<div style=\"display:block;border-top:1px solid;border-bottom:1px solid;\">";
        // Takes off the four characters of "<div" and puts "<span" in their place, so both forms
        // of the box carry the same style.
        const QByteArray ruledSpan = "<span" + ruled.mid(4);
        // The first cell has its text in a p because the picture block split its paragraph; the
        // second holds one unbroken paragraph and so has bare text. The picture's div ends inside
        // the td, and neither it nor the reopened p reaches outside.
        const QByteArray table =
            "<table><tr><td><div class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></div><p>Name</p></td>"
            "</tr><tr><td>Phone</td></tr></table>";
        // Top is already written in spans when the table turns up. Those spans and the paragraph
        // are closed, the frame and its box open again as divs around the table, and afterwards
        // the paragraph is reopened with its class for B.
        QTest::newRow("table in an inline frame") << QByteArray()
                                                  << "<text:p text:style-name=\"P1\">A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", card) + "B</text:p>"
                                                  << 0
                                                  << "<p class=\"P1\">A<span class=\"fr1\">" + ruledSpan
                + "Top</span></span></p><div class=\"fr1\">" + ruled + table + "</div></div><p class=\"P1\">B</p>\n";
        // Cuts Top out of the card, so the table is the first thing in the box. Nothing has been
        // written when the frame turns into a block, and no empty paragraph or span may be left in
        // front of it.
        QTest::newRow("table in an inline frame alone") << QByteArray()
                                                        << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                        "<draw:text-box>" + card.mid(card.indexOf("<table:table>")))
                + "</text:p>" << 0 << "<div class=\"fr1\">" + ruled + table + "</div></div>\n";
        // Four spans are open when the table comes: two frames and their two boxes. All four
        // close, and the same four open again as divs in the same order. The inner pair ends after
        // the table, so " out" now stands in a div and gets a p of its own before the outer pair
        // closes.
        QTest::newRow("table in a frame in a text box of an inline frame") << QByteArray()
                                                                           << "<text:p>A"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                        "<draw:text-box><text:p>In " + frame("text:anchor-type=\"as-char\"", card)
                            + " out</text:p></draw:text-box>")
                + "B</text:p>" << 0
                                                                           << "<p>A<span class=\"fr1\">" + ruledSpan
                + "In <span>" + ruledSpan + "Top</span></span></span></span></p><div class=\"fr1\">" + ruled + "<div>"
                + ruled + table + "</div></div><p> out</p></div></div><p>B</p>\n";
    }

    // strict must be set before walk() runs the document. The page layouts travel in the styles
    // argument, so an empty pages column means a document without a page.
    void strictForms()
    {
        QFETCH(QByteArray, pages);
        QFETCH(QByteArray, body);
        QFETCH(int, kindle);
        QFETCH(QByteArray, expected);
        Walked w;
        w.options.strict = true;
        walk(w, body, kindle, {}, pages);
        QCOMPARE(w.body(), expected);
    }

    // Under EPUB 3 the rows after header rows are a tbody: a table in an inline frame in one
    // of its cells goes on as a block there too, as it does in a table without a head.
    void tableInFrameInBodyRows()
    {
        // The smallest table that can go into a frame: one row with one cell, and no head of its
        // own, so the tbody that the check looks for can only belong to the outer table.
        const QByteArray inner =
            "<table:table><table:table-row><table:table-cell><text:p>In</text:p></table:table-cell>"
            "</table:table-row></table:table>";
        const QByteArray cell = "<table:table-cell><text:p>A"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                    "<draw:text-box>" + inner + "</draw:text-box>")
            + "</text:p></table:table-cell>";
        // The header rows come first, which is what makes the writer open a tbody for the row
        // holding the frame.
        const QByteArray body =
            "<table:table><table:table-header-rows><table:table-row><table:table-cell><text:p>H</text:p>"
            "</table:table-cell></table:table-row></table:table-header-rows><table:table-row>"
            + cell + "</table:table-row></table:table>";
        Walked w;
        w.options.epub3 = true;
        walk(w, body);
        // Looks for one stretch of the output, since only the nesting matters here: the cell's
        // paragraph closes after A, and the frame's div opens inside the td, below tbody and tr.
        // If it fails, the body is printed.
        QVERIFY2(
            w.body().contains("<tbody><tr><td><p>A</p><div class=\"fr1\"><div style=\"display:block;border-top:1px "
                              "solid;border-bottom:1px solid;\"><table><tr><td>In</td></tr></table></div></div>"),
            w.body().constData());
    }

    // Besides writing markup, the walk notes in the style records how each frame style was used.
    // This test reads those notes after one document with an inline frame holding a text box and a
    // block frame with nothing in it.
    void styleSlots()
    {
        Walked w;
        walk(w,
             "<text:p>"
                 + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                         "<draw:text-box><text:p>x</text:p></draw:text-box>")
                 + frame("draw:style-name=\"frTop\" text:anchor-type=\"paragraph\"", QByteArray()) + "</text:p>");
        const StyleRecord &inlineFrame = w.c.document.styles[w.style("fr1")];
        QVERIFY(inlineFrame.used);
        // fr1 declares no properties in kStyles. Once a frame has used it, it must no longer count
        // as an empty style.
        QCOMPARE(inlineFrame.isEmpty, uint8_t(0));
        QVERIFY(inlineFrame.has(asChar) && inlineFrame.value(asChar) == 1);
        QVERIFY(inlineFrame.has(textBox) && inlineFrame.value(textBox) == 1);
        // For a block the asChar slot is set and holds 0, which is not the same as a slot never
        // set; has() and value() are therefore both checked. textBox stays unset because this
        // frame has no box.
        const StyleRecord &block = w.c.document.styles[w.style("frTop")];
        QVERIFY(block.used && block.has(asChar) && block.value(asChar) == 0);
        QVERIFY(!block.has(textBox));
        // frMiddle is declared but no frame names it, so the mark must come from use and not from
        // the declaration.
        QVERIFY(!w.c.document.styles[w.style("frMiddle")].used);
    }

    void svgWidth_data()
    {
        QTest::addColumn<QByteArray>("width");
        QTest::addColumn<QByteArray>("img");
        // A null imgWidth means the img has no width attribute at all, not an empty one.
        auto row = [](const char *name, const char *width, const char *imgWidth) {
            const QByteArray attribute = imgWidth ? "width=\"" + QByteArray(imgWidth) + "\" " : QByteArray();
            QTest::newRow(name) << QByteArray(width)
                                << "<img " + attribute + "src=\"../images/image0.svg\" alt=\"\" />";
        };
        // The expected numbers follow from 120 to the inch. 5.08 cm and 50.8 mm are both 2 in, so
        // 240; 36 pt and 3 pc are both half an inch, so 60.
        row("2in", "2in", "240");
        row("5.08cm", "5.08cm", "240");
        row("50.8mm", "50.8mm", "240");
        row("36pt", "36pt", "60");
        row("3pc", "3pc", "60");
        // 0.999 times 120 is 119.88. The fraction is cut off, not rounded, so 119 is right and 120
        // would fail.
        row("truncated", "0.999in", "119");
        row("no width", "", nullptr);
        row("not a number", "wide", nullptr);
    }

    // An empty width column leaves the svg:width attribute out of the frame, while "wide" is
    // passed on as it is. Both must give an img without a width.
    void svgWidth()
    {
        QFETCH(QByteArray, width);
        QFETCH(QByteArray, img);
        Walked w;
        const QByteArray attrs = "draw:style-name=\"fr1\" text:anchor-type=\"as-char\""
            + (width.isEmpty() ? QByteArray() : " svg:width=\"" + width + "\"");
        walk(w, "<text:p>" + frame(attrs, image("Pictures/d.svg")) + "</text:p>");
        QCOMPARE(w.body(), "<p><span class=\"fr1\">" + img + "</span>&nbsp;</p>\n");
    }

    // The width of the last frame that had one stays for later SVG pictures.
    void svgWidthCarriesOver()
    {
        // The first frame holds a PNG, whose img gets no width in this flavour. Its 1 in is
        // remembered all the same, and the SVG in the next frame, which has no width of its own,
        // is written with 120. Its number is 1 because the PNG took 0.
        Walked w;
        walk(w,
             "<text:p>"
                 + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\" svg:width=\"1in\"",
                         image("Pictures/a.png"))
                 + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/d.svg"))
                 + "</text:p>");
        QVERIFY(w.body().contains("<img width=\"120\" src=\"../images/image1.svg\" alt=\"\" />"));
    }

    void kindlePictures_data()
    {
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<QByteArray>("href");
        QTest::addColumn<QByteArray>("img");
        auto row = [](const char *name, const char *style, const char *href, const char *img) {
            QTest::newRow(name) << QByteArray(style) << QByteArray(href) << QByteArray(img);
        };
        // The align value is not the name of the position: top gives bottom, middle stays middle,
        // and bottom gives texttop. A style without a position gives no align attribute at all.
        row("top", "frTop", "Pictures/a.png",
            "<img width=\"30\" height=\"20\" src=\"../images/image0.png\" alt=\"\" align=\"bottom\" />");
        row("middle", "frMiddle", "Pictures/a.png",
            "<img width=\"30\" height=\"20\" src=\"../images/image0.png\" alt=\"\" align=\"middle\" />");
        row("bottom", "frBottom", "Pictures/a.png",
            "<img width=\"30\" height=\"20\" src=\"../images/image0.png\" alt=\"\" align=\"texttop\" />");
        row("no position", "fr1", "Pictures/a.png",
            "<img width=\"30\" height=\"20\" src=\"../images/image0.png\" alt=\"\" />");
        // The href differs from the member's name in case only, yet the picture is found, its size
        // is read and the stored extension is in small letters.
        row("member case differs", "fr1", "pictures/A.PNG",
            "<img width=\"30\" height=\"20\" src=\"../images/image0.png\" alt=\"\" />");
        // The Kindle flavour stores a drawing as a JPEG, so the img names a jpg file. The size is
        // the drawing's 200 by 100.
        row("svg stored as jpg", "fr1", "Pictures/d.svg",
            "<img width=\"200\" height=\"100\" src=\"../images/image0.jpg\" alt=\"\" />");
        // A size that cannot be read is left out rather than guessed.
        row("unreadable data", "fr1", "Pictures/junk.bmp", "<img src=\"../images/image0.bmp\" alt=\"\" />");
    }

    // The frame is 3 in wide in each row, and that width shows up in none of the expected tags: in
    // this flavour the size comes from the picture's own data.
    void kindlePictures()
    {
        QFETCH(QByteArray, style);
        QFETCH(QByteArray, href);
        QFETCH(QByteArray, img);
        Walked w;
        walk(
            w,
            "<text:p>"
                + frame("draw:style-name=\"" + style + "\" text:anchor-type=\"as-char\" svg:width=\"3in\"", image(href))
                + "</text:p>",
            1);
        QCOMPARE(w.body(), "<p><span class=\"" + style + "\">" + img + "</span>&nbsp;</p>\n");
    }

    // The second picture has no size that can be read, and it follows one that has. The 30 by 20
    // of the PNG must not be carried over to it, unlike the frame width that an SVG takes over in
    // the normal flavour.
    void kindleSizeIsNeverStale()
    {
        Walked w;
        walk(w,
             "<text:p>" + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/a.png"))
                 + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/junk.bmp"))
                 + "</text:p>",
             1);
        QCOMPARE(
            w.body(),
            QByteArray(
                "<p><span class=\"fr1\"><img width=\"30\" height=\"20\" src=\"../images/image0.png\" alt=\"\" /></span>"
                "<span class=\"fr1\"><img src=\"../images/image1.bmp\" alt=\"\" /></span>&nbsp;</p>\n"));
    }

    // A picture the book goes without (not in the document, or a drawing that declares
    // entities) keeps its number; its title, description or name stands in for the img.
    void missingPictures_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QByteArray>("inside");
        QTest::addColumn<int>("kindle");
        QTest::addColumn<QByteArray>("standIn");
        // With a name in the frame, the cases show the order: a title or a description is used
        // before the name, and Image1 only when there is neither.
        const QByteArray named = "draw:name=\"Image1\" draw:style-name=\"fr1\" text:anchor-type=\"as-char\"";
        const QByteArray gone = image("Pictures/gone.png");
        // The title is the frame's own text, written where it stands, as for any picture.
        QTest::newRow("title") << named << gone + "<svg:title>T</svg:title><svg:desc>D</svg:desc>" << 0
                               << QByteArray("T");
        // The text inside the nested span belongs to the description, its tags do not, and the
        // ampersand is escaped again on the way out.
        QTest::newRow("description") << named << gone + "<svg:desc>Dusk &amp; <text:span>dawn</text:span></svg:desc>"
                                     << 1 << QByteArray("Dusk &amp; dawn");
        QTest::newRow("name") << named << gone << 0 << QByteArray("Image1");
        // With no title, description or name the frame is left as an empty span.
        QTest::newRow("nothing") << QByteArray("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"") << gone << 1
                                 << QByteArray();
        // The href points outside the document, so there is no member to store. The picture is
        // treated as missing, and the path must not get into the chapter.
        QTest::newRow("linked picture") << named << image("file:///home/ann/photo.png") << 0 << QByteArray("Image1");
        QTest::newRow("drawing declaring entities") << named << image("Pictures/bomb.svg") << 0 << QByteArray("Image1");
        QTest::newRow("same in the kindle flavour") << named << image("Pictures/bomb.svg") << 1 << QByteArray("Image1");
    }
    void missingPictures()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QByteArray, inside);
        QFETCH(int, kindle);
        QFETCH(QByteArray, standIn);
        // Expanded, this comes to a dozen letters, three times aaaa. The drawing is refused for
        // declaring entities at all, not for the size they reach.
        const QByteArray bomb =
            "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><text>&b;</text></svg>";
        Walked w;
        // The JPEG after the missing picture shows the numbering: it must be image1, so the lost
        // picture has kept 0. The x at the end gives the paragraph text of its own, and no &nbsp;
        // is added.
        walk(w,
             "<text:p>" + frame(attributes, inside)
                 + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/b.jpeg"))
                 + "x</text:p>",
             kindle, {{"Pictures/bomb.svg", bomb}});
        // The JPEG after it has no frame header, so no size in either flavour.
        QCOMPARE(w.body(),
                 "<p><span class=\"fr1\">" + standIn
                     + "</span><span class=\"fr1\"><img src=\"../images/image1.jpg\" alt=\"\" /></span>x</p>\n");
        // Both pictures are counted, though only one img was written.
        QCOMPARE(w.c.document.pictureCount(), 2);
    }

    // Body pictures come after the background images of the styles; a picture used
    // twice gets two numbers; one anchored to the page is numbered where it stands.
    void pictureNumbers()
    {
        // Neither bg.png nor page.png is among the pictures of the document. They still take
        // numbers, since these are given by reference and not by what can be stored.
        Walked w;
        const QByteArray background =
            "<style:style style:name=\"Boxed\" style:family=\"paragraph\"><style:paragraph-properties>"
            "<style:background-image xlink:href=\"Pictures/bg.png\"/></style:paragraph-properties></style:style>";
        const QByteArray pic = frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/a.png"));
        walk(w,
             frame("draw:style-name=\"fr1\" text:anchor-type=\"page\"", image("Pictures/page.png")) + "<text:p>" + pic
                 + pic + "</text:p>",
             0, {}, background);
        // The place in this list is the number in the file name: bg.png is 0, page.png is 1, and
        // the two uses of a.png are 2 and 3.
        QCOMPARE(
            w.c.document.pictureHrefs,
            (std::vector<std::string> {"Pictures/bg.png", "Pictures/page.png", "Pictures/a.png", "Pictures/a.png"}));
        QVERIFY(w.body().contains("image2.png"));
        QVERIFY(w.body().contains("image3.png"));
    }

    // The book: pictures stored under their numbers, the SVG as JPEG in the Kindle flavour.
    void picturesInTheBook()
    {
        // Here the whole conversion runs, from an odt file to the zip entries of the book, so the
        // names in the chapter can be checked against the files really stored.
        QTemporaryDir dir;
        const QByteArray body = "<text:p>"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/a.png"))
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/d.svg"))
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/e.jpeg")) + "</text:p>";
        // A real JPEG is needed, because the one in the standard pictures has no size. It is 8 by
        // 6, so its numbers cannot be mistaken for those of the other two pictures.
        QImage photo(8, 6, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "jpg");
        const QString odt =
            makeOdt(dir, "p.odt", contentXml(body, kStyles), stylesXml(),
                    {{"Pictures/a.png", png(30, 20)}, {"Pictures/d.svg", kSvg}, {"Pictures/e.jpeg", jpeg}});
        BookOptions o;
        o.kindleFlavour = 1;
        const auto entries = convert(odt, dir.filePath("p.epub"), &o);
        QCOMPARE(QImage::fromData(entryData(entries, "OEBPS/images/image0.png")).size(), QSize(30, 20));
        // The SVG is stored as image1.jpg. The first two bytes show that it really is a JPEG and
        // not just named so, and the decoded size must match the width and height written in the
        // chapter.
        const QByteArray drawing = entryData(entries, "OEBPS/images/image1.jpg");
        QVERIFY(drawing.startsWith("\xFF\xD8"));
        QCOMPARE(QImage::fromData(drawing).size(), QSize(200, 100));
        // A picture that already is a JPEG is stored byte for byte. Encoding it again would change
        // the bytes and lose quality.
        QCOMPARE(entryData(entries, "OEBPS/images/image2.jpg"), jpeg);
        const QByteArray chapter = entryData(entries, "OEBPS/text/text0.xhtml");
        QVERIFY(chapter.contains("<img width=\"200\" height=\"100\" src=\"../images/image1.jpg\" alt=\"\" />"));
        QVERIFY(chapter.contains("<img width=\"8\" height=\"6\" src=\"../images/image2.jpg\" alt=\"\" />"));
        QVERIFY(malformedEntries(entries).isEmpty());
    }

    // Objects as LibreOffice saves them: a frame naming the object's folder and its
    // replacement picture, both as "./" paths. A formula is its text (never the frame's
    // name), its metafile is not stored; another object keeps a picture only in a form
    // readers show; "./" picture paths resolve.
    void objects_data()
    {
        QTest::addColumn<QByteArray>("inside");
        QTest::addColumn<QByteArray>("expected");
        // The pictures column is the list of hrefs that were given numbers; unshowable is the list
        // of those left out because of their form. A formula's metafile must be in neither.
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<QStringList>("unshowable");
        const QByteArray formula = "<draw:object xlink:href=\"./Object 1\"/>" + image("./ObjectReplacements/Object 1");
        const QByteArray chart = "<draw:object xlink:href=\"./Object 2\"/>";
        QTest::newRow("formula") << formula << QByteArray("E = m \xe2\x8b\x85 c<sup>2</sup>") << QStringList()
                                 << QStringList();
        // Some frames name the folder with a slash at the end. It must lead to the same
        // content.xml as the name without one.
        QTest::newRow("formula, folder with a slash")
            << "<draw:object xlink:href=\"./Object 1/\"/>" + image("./ObjectReplacements/Object 1")
            << QByteArray("E = m \xe2\x8b\x85 c<sup>2</sup>") << QStringList() << QStringList();
        // Nothing stands in for the chart's picture, so the span is empty, and the metafile takes
        // no number.
        QTest::newRow("chart with a metafile") << chart + image("./ObjectReplacements/Object 2") << QByteArray()
                                               << QStringList() << QStringList {"ObjectReplacements/Object 2"};
        QTest::newRow("chart with a PNG")
            << chart + image("./Pictures/a.png") << QByteArray("<img src=\"../images/image0.png\" alt=\"\" />")
            << QStringList {"Pictures/a.png"} << QStringList();
        QTest::newRow("picture under ./")
            << image("./Pictures/a.png") << QByteArray("<img src=\"../images/image0.png\" alt=\"\" />")
            << QStringList {"Pictures/a.png"} << QStringList();
    }

    void objects()
    {
        QFETCH(QByteArray, inside);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, pictures);
        QFETCH(QStringList, unshowable);
        // The markup and the annotation spell the formula differently: the text has to come from
        // the mrow, with the dot and the sup, and not from "E = m cdot c^2".
        const QByteArray math =
            "<?xml version=\"1.0\"?><math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\">"
            "<semantics><mrow><mi>E</mi><mo>=</mo><mrow><mi>m</mi><mo>\xe2\x8b\x85</mo>"
            "<msup><mi>c</mi><mn>2</mn></msup></mrow></mrow>"
            "<annotation encoding=\"StarMath 5.0\">E = m cdot c^2</annotation></semantics></math>";
        // This content.xml is well-formed but is not MathML, so Object 2 is no formula and its
        // frame falls back to the replacement picture.
        const QByteArray chartContent = "<?xml version=\"1.0\"?><office:document-content " + officeNamespaces()
            + "><office:body><office:chart/></office:body></office:document-content>";
        // A StarView metafile's first bytes.
        const QByteArray svm("VCLMTF\x01\x00\x31\x00\x00\x00", 12);
        Walked w;
        walk(w,
             "<text:p>" + frame("draw:style-name=\"fr1\" draw:name=\"Objekt1\" text:anchor-type=\"as-char\"", inside)
                 + "</text:p>",
             0,
             {{"Object 1/content.xml", math},
              {"ObjectReplacements/Object 1", svm},
              {"Object 2/content.xml", chartContent},
              {"ObjectReplacements/Object 2", svm}});
        // The frame is called Objekt1, and the name appears in none of the expected results, not
        // even where the span is empty.
        QCOMPARE(w.body(), "<p><span class=\"fr1\">" + expected + "</span>&nbsp;</p>\n");
        QStringList hrefs;
        for (const std::string &h : w.c.document.pictureHrefs)
            hrefs << QString::fromStdString(h);
        QCOMPARE(hrefs, pictures);
        QStringList left;
        for (const std::string &h : w.c.parts.unshowablePictures)
            left << QString::fromStdString(h);
        QCOMPARE(left, unshowable);
    }

    // A formula as text: scripts, fractions, roots and brackets; the editor's annotation is
    // not shown; a document that is not MathML is no formula.
    void formulaText_data()
    {
        QTest::addColumn<QByteArray>("mathml");
        QTest::addColumn<QByteArray>("expected");
        // Wraps each formula as the editor saves it. The word "source" in the annotation would
        // show up in the result if the annotation were read as text.
        auto math = [](const QByteArray &inside) {
            return "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow>" + inside
                + "</mrow><annotation encoding=\"StarMath 5.0\">source</annotation></semantics></math>";
        };
        // The lower script comes before the upper one, operators get a space on both sides, and a
        // script of several pieces stays together in one sub.
        QTest::newRow("sub and sup") << math("<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup><mo>+</mo>"
                                             "<msub><mi>y</mi><mrow><mi>n</mi><mo>-</mo><mn>1</mn></mrow></msub>")
                                     << QByteArray("x<sub>i</sub><sup>2</sup> + y<sub>n - 1</sub>");
        // Written on one line, the numerator needs brackets, or a + b/2 would mean something else.
        // The single 2 below the line needs none.
        QTest::newRow("fraction") << math("<mfrac><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mn>2</mn></mfrac>")
                                  << QByteArray("(a + b)/2");
        // The mfenced has no attributes, so the round brackets and the comma are MathML's
        // defaults. The root gets brackets to show how far it reaches.
        QTest::newRow("root and brackets")
            << math("<msqrt><mi>x</mi></msqrt><mo>&lt;</mo><mfenced><mi>a</mi><mi>b</mi></mfenced>")
            << QByteArray("\xe2\x88\x9a(x) &lt; (a, b)");
        // Nesting past any real formula's is read flat, at no cost per level.
        QTest::newRow("deep nesting") << math(QByteArray("<mrow>").repeated(200000) + "<mi>x</mi>"
                                              + QByteArray("</mrow>").repeated(200000))
                                      << QByteArray("x");
        QTest::newRow("not MathML") << QByteArray("<office:document-content/>") << QByteArray("(none)");
        // Expanded, one entity used 100,000 times would put 400 MB into the book.
        QTest::newRow("entities declared") << "<!DOCTYPE math [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>"
                + math("<mi>" + QByteArray("&e;").repeated(100000) + "</mi>")
                                           << QByteArray("(none)");
        QTest::newRow("not XML") << QByteArray("VCLMTF") << QByteArray("(none)");
    }

    void formulaText()
    {
        QFETCH(QByteArray, mathml);
        QFETCH(QByteArray, expected);
        // An empty optional is shown as "(none)", so a refused document cannot be confused with a
        // formula whose text is empty.
        const std::optional<std::string> text = formulaMarkup(mathml.toStdString());
        QCOMPARE(text ? QByteArray::fromStdString(*text) : QByteArray("(none)"), expected);
    }

    // A formula as MathML, rebuilt from its tokens: presentation elements and attributes
    // only, in the default namespace, the editor's source as alttext (else the linear
    // text), pieces a script or fraction lacks given an empty place; what could run,
    // link or inflate is not written.
    void formulaMathMl_data()
    {
        QTest::addColumn<QByteArray>("mathml");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray ns = "xmlns=\"http://www.w3.org/1998/Math/MathML\"";
        // The annotation can be chosen per case because it becomes the alttext. The math element
        // says display="block", which must not show in the results: they are asked for inline.
        auto math = [&](const QByteArray &inside, const QByteArray &source = "source") {
            return "<math " + ns + " display=\"block\"><semantics><mrow>" + inside
                + "</mrow><annotation encoding=\"StarMath 5.0\">" + source + "</annotation></semantics></math>";
        };
        // Without semantics and annotation there is no source to quote, so the alttext has to be
        // built from the formula itself.
        auto bare = [&](const QByteArray &inside) { return "<math " + ns + ">" + inside + "</math>"; };
        auto out = [&](const QByteArray &alt, const QByteArray &inside) {
            return "<math " + ns + " alttext=\"" + alt + "\" display=\"inline\">" + inside + "</math>";
        };
        QTest::newRow("superscript, source as alttext")
            << math("<mi>E</mi><mo>=</mo><mi>m</mi><mo>\xe2\x8b\x85</mo><msup><mi>c</mi><mn>2</mn></msup>",
                    "E = m cdot c^2")
            << out("E = m cdot c^2",
                   "<mrow><mi>E</mi><mo>=</mo><mi>m</mi><mo>\xe2\x8b\x85</mo><msup><mi>c</mi><mn>2</mn></msup></mrow>");
        // Older files prefix every element and attribute; the source spans lines.
        QTest::newRow("prefixed")
            << QByteArray(
                   "<!DOCTYPE math:math PUBLIC \"-//OpenOffice.org//DTD Modified W3C MathML 1.01//EN\" "
                   "\"math.dtd\"><math:math xmlns:math=\"http://www.w3.org/1998/Math/MathML\">\n <math:semantics>"
                   "<math:mrow><math:mi math:mathvariant=\"italic\">x</math:mi><math:mo math:stretchy=\"false\">+"
                   "</math:mo><math:mn>1</math:mn></math:mrow><math:annotation math:encoding=\"StarMath 5.0\">x "
                   "+\n   1</math:annotation></math:semantics></math:math>")
            << out("x + 1", "<mrow><mi mathvariant=\"italic\">x</mi><mo stretchy=\"false\">+</mo><mn>1</mn></mrow>");
        // mroot has its base first and the index second, so x and 3 become ^3√(x) in the linear
        // text. A subscript of several pieces is bracketed there, as in y_(n - 1), while in the
        // markup its mrow does that work.
        QTest::newRow("fraction and roots, linear alttext")
            << bare("<mfrac><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mn>2</mn></mfrac><mroot><mi>x</mi><mn>3</mn>"
                    "</mroot><msqrt><msub><mi>y</mi><mrow><mi>n</mi><mo>-</mo><mn>1</mn></mrow></msub></msqrt>")
            << out("(a + b)/2^3\xe2\x88\x9a(x)\xe2\x88\x9a(y_(n - 1))",
                   "<mfrac><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mn>2</mn></mfrac><mroot><mi>x</mi><mn>3</mn>"
                   "</mroot><msqrt><msub><mi>y</mi><mrow><mi>n</mi><mo>-</mo><mn>1</mn></mrow></msub></msqrt>");
        // MathML Core has no mfenced: its brackets and separators become operators.
        QTest::newRow("fenced")
            << math("<mfenced open=\"[\" separators=\" ; \"><mi>a</mi><mi>b</mi><mi>c</mi></mfenced><mfenced "
                    "open=\"\" close=\"|\"><mi>d</mi></mfenced>")
            << out("source",
                   "<mrow><mrow><mo fence=\"true\" form=\"prefix\">[</mo><mi>a</mi><mo separator=\"true\">;</mo>"
                   "<mi>b</mi><mo separator=\"true\">;</mo><mi>c</mi><mo fence=\"true\" form=\"postfix\">)</mo>"
                   "</mrow><mrow><mi>d</mi><mo fence=\"true\" form=\"postfix\">|</mo></mrow></mrow>");
        // What stays is dir="rtl", the bold variant, and the rspace once its blanks are trimmed.
        // Values that are not allowed, such as stretchy="maybe" and an lspace with a semicolon in
        // it, drop the attribute but not the element. The script, the HTML element, apply, mglyph,
        // maction, the inner math and the stray text go with all they hold. In the last mi only
        // the token's own t is left.
        QTest::newRow("hostile elements and attributes")
            << math("<mrow xmlns:xlink=\"http://www.w3.org/1999/xlink\" onclick=\"alert(1)\" "
                    "href=\"javascript:alert(2)\" xlink:href=\"javascript:x\" "
                    "style=\"background:url(http://x/)\" id=\"c0\" class=\"k\" dir=\"rtl\"><script>alert(3)</script>"
                    "<mi mathvariant=\"bold\" mathcolor=\"red\" mathvariant2=\"x\">x</mi><mo stretchy=\"maybe\" "
                    "lspace=\"1em;x\" rspace=\" 0.5em \">+</mo><html:b xmlns:html=\"http://www.w3.org/1999/xhtml\">b"
                    "</html:b><apply><ci>y</ci></apply><mglyph src=\"http://x/a.png\"/><maction><mi>z</mi></maction>"
                    "<mi><mrow>in a token</mrow>t</mi>stray text<math><mi>inner</mi></math></mrow>")
            << out("source",
                   "<mrow><mrow dir=\"rtl\"><mi mathvariant=\"bold\">x</mi><mo rspace=\"0.5em\">+</mo><mi>t</mi>"
                   "</mrow></mrow>");
        // Text is read as characters and escaped again for the place it goes to, the alttext and
        // the lquote attribute included.
        QTest::newRow("escaped text")
            << math("<mo>&lt;</mo><mtext>\"a\" &amp; b</mtext><ms lquote=\"&lt;\">s</ms>", "a &lt; \"b\" &amp; c")
            << out("a &lt; &quot;b&quot; &amp; c",
                   "<mrow><mo>&lt;</mo><mtext>&quot;a&quot; &amp; b</mtext><ms lquote=\"&lt;\">s</ms></mrow>");
        // msup gets an empty mrow for its missing script, and the third child of mfrac is dropped.
        // Only rows may stand in a table and only cells in a row, so both loose mi elements go.
        // Scripts come in pairs: a and b each get a none beside them, and the second mprescripts
        // is left out, since one is allowed. mspace is always empty.
        QTest::newRow("pieces mended")
            << math("<msup><mi>x</mi></msup><mfrac><mi>a</mi><mi>b</mi><mi>c</mi></mfrac><mtable><mi>stray</mi>"
                    "<mtr><mi>bare</mi><mtd><mn>1</mn></mtd></mtr></mtable><mmultiscripts><mi>F</mi><mi>a</mi>"
                    "<mprescripts/><mi>b</mi><mprescripts/></mmultiscripts><mspace width=\"1em\"><mi>x</mi></mspace>")
            << out("source",
                   "<mrow><msup><mi>x</mi><mrow/></msup><mfrac><mi>a</mi><mi>b</mi></mfrac><mtable><mtr><mtd><mn>1"
                   "</mn></mtd></mtr></mtable><mmultiscripts><mi>F</mi><mi>a</mi><none/><mprescripts/><mi>b</mi>"
                   "<none/></mmultiscripts><mspace width=\"1em\"/></mrow>");
        // Nesting past any real formula's is read flat: its text is kept, at no cost per level.
        QTest::newRow("deep nesting")
            << bare(QByteArray("<mrow>").repeated(200000) + "<mi>x</mi>" + QByteArray("</mrow>").repeated(200000))
            << out("x", QByteArray("<mrow>").repeated(63) + "<mtext>x</mtext>" + QByteArray("</mrow>").repeated(63));
        QTest::newRow("entities declared") << "<!DOCTYPE math [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>"
                + math("<mi>" + QByteArray("&e;").repeated(100000) + "</mi>")
                                           << QByteArray("(none)");
        QTest::newRow("not MathML") << QByteArray("<office:document-content/>") << QByteArray("(none)");
    }

    // Checks the exact markup first and then parses it once more, so that an expected string which
    // is itself not well-formed would also be noticed.
    void formulaMathMl()
    {
        QFETCH(QByteArray, mathml);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> markup = morvela::formulaMathMl(mathml.toStdString(), false);
        const QByteArray got = markup ? QByteArray::fromStdString(*markup) : QByteArray("(none)");
        QCOMPARE(got, expected);
        // A refused document has no markup to parse, and the comparison above has already settled
        // the row.
        if (!markup)
            return;
        // Every element is MathML's, in the default namespace.
        QXmlStreamReader xml(got);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement) {
                QCOMPARE(xml.namespaceUri(), QStringLiteral("http://www.w3.org/1998/Math/MathML"));
                QVERIFY(xml.prefix().isEmpty());
            }
        }
        // atEnd() is also true after a parse error, so the loop alone would end quietly on broken
        // markup. The error has to be asked for here.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

    // In an EPUB 3 book the formula is MathML, inline in running text and a block where its
    // frame stands as one; the chapters and the notes holding MathML are known to the
    // package. The EPUB 2 book keeps the text form.
    void formulasAsMathMl()
    {
        const QByteArray math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><msup><mi>c</mi>"
                                "<mn>2</mn></msup><annotation encoding=\"StarMath 5.0\">c^2</annotation></semantics>"
                                "</math>";
        const QByteArray object = "<draw:object xlink:href=\"./Object 1\"/>" + image("./ObjectReplacements/Object 1");
        auto heading = [](const QByteArray &text) {
            return "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">" + text + "</text:h>";
        };
        // Two headings make two chapters, and all three frames come after the second. One is in
        // running text, one is anchored to a paragraph and one is in a footnote, so the first
        // chapter must stay free of MathML.
        const QByteArray body = heading("One") + "<text:p>plain</text:p>" + heading("Two") + "<text:p>is "
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", object) + "</text:p><text:p>"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", object)
            + "</text:p><text:p>n<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
              "<text:note-body><text:p>"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", object)
            + "</text:p></text:note-body></text:note></text:p>";
        const Members members {{"Object 1/content.xml", math},
                               {"ObjectReplacements/Object 1", QByteArray("VCLMTF\x01\x00\x31\x00\x00\x00", 12)}};
        const QByteArray inlineMath = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" alttext=\"c^2\" "
                                      "display=\"inline\"><msup><mi>c</mi><mn>2</mn></msup></math>";
        // The same document runs through both kinds of book. The two differ in epub3 alone, so
        // whatever differs in the chapters comes from that switch.
        for (bool epub3 : {true, false}) {
            Walked w;
            w.options = BookOptions::withDefaults();
            w.options.epub3 = epub3;
            walk(w, body, 0, members);
            const QByteArray two = w.body(1);
            if (!epub3) {
                QVERIFY2(!two.contains("<math") && two.contains("c<sup>2</sup>"), two.constData());
                // The package must not be told of MathML that is not there: with formulas written
                // as text both notes stay empty.
                QVERIFY(w.c.parts.mathChapters.empty());
                QVERIFY(!w.c.parts.notesHaveMath);
                continue;
            }
            QVERIFY2(two.contains("<span class=\"fr1\">" + inlineMath + "</span>"), two.constData());
            // The block form differs from the inline one in its display value only. replace()
            // changes the array it is called on, so it works on a copy.
            QVERIFY2(two.contains("<div class=\"fr1\">" + QByteArray(inlineMath).replace("inline", "block") + "</div>"),
                     two.constData());
            QVERIFY(!w.body(0).contains("<math"));
            // Chapters are counted from 0, so 1 is the chapter under "Two". The footnote is
            // reported by its own flag and does not add a chapter.
            QCOMPARE(w.c.parts.mathChapters, std::vector<int> {1});
            QVERIFY(w.c.parts.notesHaveMath);
            QVERIFY2(w.c.parts.notes.find(inlineMath.toStdString()) != std::string::npos, w.c.parts.notes.c_str());
            // The metafile beside each formula must not be given a picture number.
            QVERIFY(w.c.document.pictureHrefs.empty());
        }
    }

    // A header cell must say something to a screen reader: one that holds only formulas is
    // named by their alternative text (readers take no name from MathML), and one with
    // nothing to say becomes a data cell. Text or a described picture names it.
    void headerCellNames_data()
    {
        // F stands for a formula and is replaced in the test, so a cell may have no other capital
        // F. The last column is the start tag without its closing bracket.
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QByteArray>("epub3"); // the EPUB 3 cell's start tag
        const QByteArray th = "<th class=\"T_A1\" scope=\"col\"";
        QTest::newRow("formula alone") << QByteArray("F") << true << th + " aria-label=\"c^2\"";
        // Two formulas are named by both alternative texts, in order, with a space between.
        QTest::newRow("two formulas") << QByteArray("F F") << true << th + " aria-label=\"c^2 c^2\"";
        // The word already names the cell. An aria-label would replace it for a screen reader and
        // hide Energy, so none is written.
        QTest::newRow("formula and text") << QByteArray("Energy F") << true << th;
        // No-break spaces are not counted as something to say, so the label is needed just as for
        // the formula alone.
        QTest::newRow("formula and no-break spaces")
            << QByteArray("F<text:s/><text:s/>") << true << th + " aria-label=\"c^2\"";
        QTest::newRow("text") << QByteArray("Energy") << true << th;
        // A cell without a name loses its scope together with the th, since only header cells have
        // one.
        QTest::newRow("empty") << QByteArray() << true << QByteArray("<td class=\"T_A1\"");
        QTest::newRow("spaces only") << QByteArray("<text:s text:c=\"3\"/>") << true
                                     << QByteArray("<td class=\"T_A1\"");
        QTest::newRow("a data cell of a formula") << QByteArray("F") << false << QByteArray("<td class=\"T_A1\"");
    }
    void headerCellNames()
    {
        QFETCH(QByteArray, cell);
        QFETCH(bool, header);
        QFETCH(QByteArray, epub3);
        const QByteArray math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><msup><mi>c</mi>"
                                "<mn>2</mn></msup><annotation encoding=\"StarMath 5.0\">c^2</annotation></semantics>"
                                "</math>";
        const QByteArray formula =
            frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", "<draw:object xlink:href=\"./Object 1\"/>");
        // The cell's style is named before its scope.
        const QByteArray row = "<table:table-row><table:table-cell table:style-name=\"T.A1\"><text:p>"
            + QByteArray(cell).replace("F", formula) + "</text:p></table:table-cell></table:table-row>";
        // A plain row follows the tested one, so the header rows are not all there is in the
        // table. Without header the same row goes in as an ordinary one and must come out as td.
        const QByteArray body = "<text:p>Above.</text:p><table:table table:name=\"T\"><table:table-column/>"
            + (header ? "<table:table-header-rows>" + row + "</table:table-header-rows>" : row)
            + "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>"
              "</table:table>";
        for (bool isEpub3 : {true, false}) {
            Walked w;
            w.options = BookOptions::withDefaults();
            w.options.epub3 = isEpub3;
            walk(w, body, 0, {{"Object 1/content.xml", math}});
            const QByteArray text = w.body(0);
            // Adding 4 steps over "<tr>", so at points to the cell's own "<". The tag is then cut
            // just before its ">", the form the expected values have.
            const qsizetype at = text.indexOf(isEpub3 ? "<tr><t" : "<tr><td") + 4;
            const QByteArray tag = text.mid(at, text.indexOf('>', at) - at);
            // The EPUB 2 book writes td for each row of this test, so the last column counts only
            // for EPUB 3.
            QVERIFY2(tag == (isEpub3 ? epub3 : QByteArray("<td class=\"T_A1\"")), text.constData());
            // The cell ends as it starts.
            QVERIFY2(text.contains(tag.startsWith("<th") ? "</th></tr>" : "</td></tr>"), text.constData());
        }
    }

    // Only the object picture no reader shows is warned of; the formula's is not missed.
    void objectWarnings()
    {
        QTemporaryDir dir;
        const QByteArray svm("VCLMTF\x01\x00\x31\x00\x00\x00", 12);
        const QByteArray math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>";
        // The first object is a formula with its metafile. The second is an OLE object, a single
        // member without a content.xml, so its metafile would be the only thing to show and is
        // lost.
        const QByteArray body = "<text:p>"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                    "<draw:object xlink:href=\"./Object 1\"/>" + image("./ObjectReplacements/Object 1"))
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"",
                    "<draw:object-ole xlink:href=\"./Object 2\"/>" + image("./ObjectReplacements/Object 2"))
            + "</text:p>";
        const QString odt = makeOdt(dir, "o.odt", contentXml(body, kStyles), stylesXml(),
                                    {{"Object 1/content.xml", math},
                                     {"ObjectReplacements/Object 1", svm},
                                     {"Object 2", "ole bytes"},
                                     {"ObjectReplacements/Object 2", svm}});
        ConvertResult result;
        const auto entries = convert(odt, dir.filePath("o.epub"), nullptr, &result);
        // Neither metafile may be stored, though a warning is due for one of them only.
        QCOMPARE(entryNames(entries, "OEBPS/images/"), QStringList());
        // The whole list is compared, so a further warning about the formula's metafile would fail
        // the test as well.
        QCOMPARE(
            result.warnings,
            (std::vector<std::string> {
                "picture \"ObjectReplacements/Object 2\" is in a form no reader can show (not GIF, JPEG, PNG or SVG); "
                "the book goes without it"}));
    }

    // A picture member without an extension: a strict book names its entry by the type of
    // its bytes (a reader takes "image0." for a broken picture), everywhere it is named;
    // the classic book keeps the bare name.
    void strictPictureWithoutExtension()
    {
        QTemporaryDir dir;
        const QByteArray body = "<text:p>"
            + frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/noext")) + "</text:p>";
        const QString odt =
            makeOdt(dir, "n.odt", contentXml(body, kStyles), stylesXml(), {{"Pictures/noext", png(3, 2)}});
        // Both rounds write the same n.epub, the second over the first, so the entries have to be
        // read again in each round.
        for (bool strict : {true, false}) {
            BookOptions o = BookOptions::withDefaults();
            o.strict = strict;
            const auto entries = convert(odt, dir.filePath("n.epub"), &o);
            const QString entry = strict ? "image0.png" : "image0.";
            QCOMPARE(entryNames(entries, "OEBPS/images/"), QStringList {entry});
            // The type is image/png in both books, though the classic name has nothing after its
            // dot. The file, the package's href and the chapter's src must all use the same name,
            // or the picture is not found.
            QVERIFY(entryData(entries, "OEBPS/content.opf")
                        .contains("href=\"images/" + entry.toUtf8() + "\" media-type=\"image/png\""));
            QVERIFY(entryData(entries, "OEBPS/text/text0.xhtml").contains("src=\"../images/" + entry.toUtf8() + "\""));
        }
    }

    // Whatever the nesting, every chapter still parses (the walk checks each case).
    void oddNestingStaysWellFormed_data()
    {
        // There is no column of expected output: these rows only ask that the result parses, so a
        // change of markup does not break them as long as the tags stay balanced.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kindle");
        const QByteArray block =
            frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", image("Pictures/a.png"));
        const QByteArray inl = frame("draw:style-name=\"fr1\" text:anchor-type=\"as-char\"", image("Pictures/a.png"));
        // The block has to close the span as well as the paragraph, and c still needs both around
        // it afterwards.
        QTest::newRow("block in a span") << "<text:p>a<text:span text:style-name=\"T1\">b" + block
                + "c</text:span>d</text:p>"
                                         << 0;
        QTest::newRow("block in a heading")
            << "<text:h text:style-name=\"Heading_20_1\">H" + block + "</text:h><text:p>x</text:p>" << 0;
        QTest::newRow("block in a link") << "<text:p><text:a xlink:href=\"#x\">" + block + "</text:a></text:p>" << 0;
        QTest::newRow("frame in a frame") << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"",
                        "<draw:text-box><text:p>" + block + "</text:p></draw:text-box>")
                + "</text:p>" << 0;
        // The inner frame has no attributes at all, neither a style nor an anchor.
        QTest::newRow("unnamed frame in a block") << "<text:p>"
                + frame("draw:style-name=\"fr1\" text:anchor-type=\"paragraph\"", frame("", image("Pictures/a.png")))
                + "</text:p>" << 0;
        // Two blocks in a row with no paragraph open: neither may close one or leave one open for
        // the other.
        QTest::newRow("block outside paragraphs") << block + block << 0;
        QTest::newRow("block in a kindle list item")
            << "<text:list><text:list-item><text:p>a" + block + "b</text:p></text:list-item></text:list>" << 1;
        QTest::newRow("block in a note")
            << "<text:p>a<text:note "
               "text:note-class=\"footnote\"><text:note-citation>1</text:note-citation><text:note-body><text:p>n"
                + block + "</text:p></text:note-body></text:note>b</text:p>"
            << 1;
        QTest::newRow("inline in a table cell") << "<table:table><table:table-row><table:table-cell><text:p>" + inl
                + "</text:p></table:table-cell></table:table-row></table:table>"
                                                << 0;
        // The style names and the picture's extension contain quotes and angle brackets. Written
        // into class or src without escaping, they would end the attribute or the tag.
        QTest::newRow("hostile names") << "<text:p text:style-name=\"a&gt;b&quot;\">"
                + frame("draw:style-name=\"f&lt;&gt;&quot;&amp;\" text:anchor-type=\"paragraph\"",
                        image("P/x.p&quot;&gt;g"))
                + "</text:p>" << 1;
    }

    void oddNestingStaysWellFormed()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kindle);
        Walked w;
        // Declares the frame style with the awkward name, so that the frame is found and takes its
        // block form. Undeclared, it would become a span without a class, and the name would never
        // be written.
        walk(w, body, kindle, {}, "<style:style style:name=\"f&lt;&gt;&quot;&amp;\" style:family=\"graphic\"/>");
    }
};

// Unlike the guiless macro, this one sets up a GUI application when the test is built with Qt Gui.
// The moc file is included after it because a class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestFrames)
#include "tst_frames.moc"
