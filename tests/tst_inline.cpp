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
    QByteArray all;
    for (int n = 0; n < b.chapterCount(); ++n)
        all += b.body(n);
    return QString::fromUtf8(all)
        .remove(QRegularExpression(QStringLiteral("<[^>]*>|\\n")))
        .toUtf8();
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
        auto row = [](const char *name, const char *inner, const char *expected, bool kindle = false) {
            QTest::newRow(name) << QByteArray(inner) << kindle << QByteArray(expected);
        };
        row("span without style", "<text:span>a</text:span>", "<span>a</span>");
        row("span with properties", "<text:span text:style-name=\"Bold\">a</text:span>",
            "<span class=\"Bold\">a</span>");
        row("span style without properties", "<text:span text:style-name=\"Plain\">a</text:span>",
            "<span>a</span>");
        row("span style not in the table", "<text:span text:style-name=\"Gone\">a</text:span>",
            "<span>a</span>");
        row("tab", "a<text:tab/>b", "a<span style=\"padding-left:2em;\"/>b");
        row("tab, Kindle", "a<text:tab/>b", "a&emsp;b", true);
        row("line break", "a<text:line-break/>b", "a<br />b");
        row("spaces without count", "a<text:s/>b", "a&nbsp;b");
        row("spaces count 0", "a<text:s text:c=\"0\"/>b", "ab");
        row("spaces count 1", "a<text:s text:c=\"1\"/>b", "a&nbsp;b");
        row("spaces count 3", "a<text:s text:c=\"3\"/>b", "a&nbsp;&nbsp;&nbsp;b");
        row("spaces count not a number", "a<text:s text:c=\"x\"/>b", "ab");
        row("spaces count negative", "a<text:s text:c=\"-4\"/>b", "ab");
        row("external link escaped", "<text:a xlink:href=\"http://x.org/?a=1&amp;b=&quot;2&quot;\">t</text:a>",
            "<a href=\"http://x.org/?a=1&amp;b=&quot;2&quot;\">t</a>");
        row("draw:a as text:a", "<draw:a xlink:href=\"http://x.org/\">t</draw:a>",
            "<a href=\"http://x.org/\">t</a>");
        row("link without target", "<text:a>t</text:a>", "t");
        row("reserved link prefixes",
            "<text:a xlink:href=\"#_Toc1\">a</text:a><text:a xlink:href=\"#__RefHeading2\">b</text:a>"
            "<text:a xlink:href=\"#_Ref3\">c</text:a><text:a xlink:href=\"#OLE_LINK4\">d</text:a>",
            "abcd");
        // No bookmark of that name anywhere: the link would lead nowhere.
        row("link to a missing bookmark", "<text:a xlink:href=\"#mark&gt;\">t</text:a>", "t");
        row("link to a heading", "<text:a xlink:href=\"#Two|outline\">t</text:a>",
            "<a href=\"text2.xhtml\">t</a>");
        row("link to a sub-heading", "<text:a xlink:href=\"#Sub|outline\">t</text:a>",
            "<a href=\"text1.xhtml\">t</a>");
        row("link to the first heading of a text", "<text:a xlink:href=\"#Dup|outline\">t</text:a>",
            "<a href=\"text3.xhtml\">t</a>");
        row("link to a heading with an ampersand",
            "<text:a xlink:href=\"#Tom &amp; Jerry|outline\">t</text:a>",
            "<a href=\"text5.xhtml\">t</a>");
        row("link to no heading", "<text:a xlink:href=\"#Nothing|outline\">t</text:a>", "t");
        row("bookmark", "<text:bookmark-start text:name=\"m\"/>a<text:bookmark-end text:name=\"m\"/>b",
            "<a name=\"m\">a</a>b");
        row("bookmark name escaped",
            "<text:bookmark-start text:name=\"x&quot;&gt;&lt;&amp;y\"/>a<text:bookmark-end text:name=\"m\"/>",
            "<a name=\"x&quot;&gt;&lt;&amp;y\">a</a>");
        row("reserved bookmark prefixes",
            "<text:bookmark-start text:name=\"_Ref1\"/>a<text:bookmark-end text:name=\"_Ref1\"/>"
            "<text:bookmark-start text:name=\"__Ref2\"/>b<text:bookmark-start text:name=\"_Toc3\"/>c"
            "<text:bookmark-start text:name=\"OLE_LINK4\"/>d",
            "abcd");
        row("point bookmark", "a<text:bookmark text:name=\"p\"/>b", "a<a name=\"p\"></a>b");
        row("bookmark end without start", "a<text:bookmark-end text:name=\"m\"/>b", "ab");
        row("link inside bookmark",
            "<text:bookmark-start text:name=\"m\"/>a<text:a xlink:href=\"http://x/\">b</text:a>c"
            "<text:bookmark-end text:name=\"m\"/>d",
            "<a name=\"m\">a<a href=\"http://x/\">b</a>cd</a>");
    }
    void inlineMarkup()
    {
        QFETCH(QByteArray, inner);
        QFETCH(bool, kindle);
        QFETCH(QByteArray, expected);
        WalkBook b;
        b.options.kindleFlavour = kindle ? 1 : 0;
        b.entry(0).entry(1, "One").entry(2, "Sub").entry(1, "Two").entry(1, "Dup").entry(1, "Dup");
        b.entry(1, "Tom &amp; Jerry");
        const int bold = b.style("Bold");
        b.style("Plain", false);
        b.run("<text:p>" + inner + "</text:p>");
        QCOMPARE(b.body(0), "<p>" + expected + "</p>\n");
        QCOMPARE(b.c.document.styles[bold].used != 0, inner.contains("Bold"));
        QCOMPARE(b.malformed(), QStringList());
    }

    void hostileSpaceCounts_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::newRow("two billion") << QByteArray("2000000000");
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999999999");
    }
    void hostileSpaceCounts()
    {
        QFETCH(QByteArray, count);
        WalkBook b;
        b.entry(0);
        b.run("<text:p>a<text:s text:c=\"" + count + "\"/></text:p>");
        QCOMPARE(b.body(0), "<p>a" + QByteArray("&nbsp;").repeated(10000) + "</p>\n");
    }

    // One-pass markup that does not nest: every chapter must still parse, and no text goes.
    void nesting_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("bookmark across paragraphs")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>a</text:p>"
                          "<text:p>b<text:bookmark-end text:name=\"m\"/>c</text:p>")
            << QByteArray("abc");
        QTest::newRow("link inside bookmark across paragraphs")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>a"
                          "<text:a xlink:href=\"http://x/\">b</text:a></text:p>"
                          "<text:p>c<text:bookmark-end text:name=\"m\"/>d</text:p>")
            << QByteArray("abcd");
        QTest::newRow("bookmark ends inside a link")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>"
                          "<text:a xlink:href=\"#x\">a<text:bookmark-end text:name=\"m\"/>b</text:a>c"
                          "</text:p>")
            << QByteArray("abc");
        QTest::newRow("bookmark open at heading end")
            << QByteArray("<text:h text:style-name=\"Heading_20_1\">"
                          "<text:bookmark-start text:name=\"m\"/>B</text:h>"
                          "<text:p>b<text:bookmark-end text:name=\"m\"/></text:p>")
            << QByteArray("Bb");
        QTest::newRow("bookmark across a chapter split")
            << QByteArray("<text:p><text:bookmark-start text:name=\"m\"/>a</text:p>"
                          "<text:h text:style-name=\"Heading_20_1\">B</text:h>"
                          "<text:p>b<text:bookmark-end text:name=\"m\"/></text:p>")
            << QByteArray("aBb");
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
        if (!body.startsWith("<text:h"))
            b.entry(0);
        if (body.contains("<text:h"))
            b.entry(1, "B");
        b.style("Bold");
        b.run(body);
        QCOMPARE(b.malformed(), QStringList());
        QCOMPARE(readableText(b), text);
        QCOMPARE(b.chapterCount(), b.c.headings.count());
    }

    // Where the one-pass bytes already nest, they stay exactly as they are; where they
    // do not, the open element closes just before its enclosing element.
    void nestingBytes()
    {
        WalkBook b;
        b.entry(0).entry(1, "B");
        b.run("<text:p><text:bookmark-start text:name=\"m\"/>a</text:p>"
              "<text:p>b<text:bookmark-end text:name=\"m\"/>c</text:p>"
              "<text:p><text:span>d<text:h text:style-name=\"Heading_20_1\">B</text:h>e</text:span>"
              "</text:p>");
        QCOMPARE(b.body(0), QByteArray("<p><a name=\"m\">a</a></p>\n<p>bc</p>\n<p><span>d</span></p>"));
        QCOMPARE(b.body(1), QByteArray("<p><span><h1 id=\"c1\">B</h1>\ne</span></p>\n"));
    }
};

QTEST_MAIN(TestInline)
#include "tst_inline.moc"
