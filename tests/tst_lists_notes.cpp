// Lists, tables and notes: their markup, the Kindle span form, chapters that start inside
// a list or a table, and notes inside spans and inside notes.
#include "walkbook.h"

#include "base/format.h"

#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

QByteArray note(const QByteArray &body)
{
    return "<text:note text:id=\"ftn\" text:note-class=\"footnote\"><text:note-citation>9"
           "</text:note-citation><text:note-body>"
        + body + "</text:note-body></text:note>";
}

QByteArray sup(int n)
{
    return QByteArray(formatted("<sup id=\"note%d\"><a href=\"notes.xhtml#note%d\">[%d]</a></sup>",
                                n, n, n)
                          .c_str());
}

QByteArray backLink(int n, int chapter)
{
    return QByteArray(formatted("<div id=\"note%d\">\n <a href=\"text%d.xhtml#note%d\">[&larr;%d]</a>"
                                "</div>",
                                n, chapter, n, n)
                          .c_str());
}

const QByteArray kPageBreak = "<div style=\"page-break-after:always;\" />\n";

} // namespace

class TestListsNotes : public QObject {
    Q_OBJECT
private slots:
    void listsAndTables_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kindle");
        QTest::addColumn<QByteArray>("chapter");
        const QByteArray nested =
            "<text:list text:style-name=\"L1\"><text:list-item><text:p>a</text:p>"
            "<text:list><text:list-item><text:p text:style-name=\"P2\">b</text:p><text:p/>"
            "</text:list-item></text:list><text:p>c</text:p></text:list-item></text:list>";
        QTest::newRow("nested lists") << nested << false
            << QByteArray("<ul class=\"list_L1\"><li><p>a</p>\n<ul><li><p class=\"P2\">b</p>\n"
                          "<p>&nbsp;</p>\n</li></ul><p>c</p>\n</li></ul>");
        QTest::newRow("nested lists, Kindle") << nested << true
            << QByteArray("<ul class=\"list_L1\"><li><span>a</span>\n<ul><li><span class=\"P2\">b"
                          "</span>\n<span>&nbsp;</span>\n</li></ul><p>c</p>\n</li></ul>");
        QTest::newRow("list header") << QByteArray("<text:list><text:list-header><text:p>h</text:p>"
                                                   "</text:list-header></text:list>")
                                     << false << QByteArray("<ul><p>h</p>\n</ul>");
        QTest::newRow("table")
            << QByteArray("<table:table table:name=\"Tbl\" table:style-name=\"Tbl\">"
                          "<table:table-column table:style-name=\"Tbl.A\"/><table:table-header-rows>"
                          "<table:table-row><table:table-cell table:style-name=\"Tbl.A1\" "
                          "office:value-type=\"string\"><text:p>x</text:p></table:table-cell>"
                          "<table:covered-table-cell/></table:table-row></table:table-header-rows>"
                          "<table:table-row><table:table-cell><text:p>y</text:p></table:table-cell>"
                          "</table:table-row></table:table>")
            << false
            << QByteArray("<table><tr><td class=\"Tbl_A1\"><p>x</p>\n</td></tr><tr><td><p>y</p>\n"
                          "</td></tr></table>");
    }
    void listsAndTables()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, kindle);
        QFETCH(QByteArray, chapter);
        WalkBook b;
        b.options.kindleFlavour = kindle ? 1 : 0;
        b.entry(0);
        const int list = b.style("list_L1");
        const int cell = b.style("Tbl_A1");
        b.run(body);
        // The list or table comes before the first paragraph: it still opens chapter 0.
        QCOMPARE(b.body(0), chapter);
        QCOMPARE(b.c.styles[list].used != 0, body.contains("L1"));
        QCOMPARE(b.c.styles[cell].used != 0, body.contains("Tbl.A1"));
        QCOMPARE(b.malformed(), QStringList());
    }

    // Writer can write numbered headings as list items: they still open chapters.
    void chapterStartsInsideList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("list item")
            << QByteArray("<text:p>x</text:p><text:list text:style-name=\"L1\"><text:list-item>"
                          "<text:h text:style-name=\"Heading_20_1\">B</text:h><text:p>y</text:p>"
                          "</text:list-item></text:list>")
            << QByteArray("<p>x</p>\n<ul class=\"list_L1\"><li></li></ul>")
            << QByteArray("<ul class=\"list_L1\"><li><h1 id=\"c1\">B</h1>\n<p>y</p>\n</li></ul>");
    }
    void chapterStartsInsideList()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        WalkBook b;
        b.entry(0).entry(1, "B");
        b.run(body);
        QCOMPARE(b.body(0), first);
        QCOMPARE(b.body(1), second);
        QCOMPARE(b.malformed(), QStringList());
    }

    void noteInThirdChapter()
    {
        WalkBook b;
        b.entry(1, "A").entry(1, "B").entry(1, "C");
        b.run("<text:h text:style-name=\"Heading_20_1\">A</text:h>"
              "<text:h text:style-name=\"Heading_20_1\">B</text:h>"
              "<text:h text:style-name=\"Heading_20_1\">C</text:h>"
              "<text:p>x" + note("<text:p text:style-name=\"Footnote\">Note text</text:p>") + "y"
              "<text:note text:id=\"edn1\" text:note-class=\"endnote\"><text:note-citation>i"
              "</text:note-citation><text:note-body><text:p>End</text:p></text:note-body></text:note>"
              "</text:p>");
        QCOMPARE(b.body(2), "<h1 id=\"c2\">C</h1>\n<p>x" + sup(1) + "y" + sup(2) + "</p>\n");
        QCOMPARE(b.notes(), backLink(1, 2) + "<p class=\"Footnote\">Note text</p>\n" + kPageBreak
                     + backLink(2, 2) + "<p>End</p>\n" + kPageBreak);
        QCOMPARE(b.c.noteNumber, 3);
        QCOMPARE(b.c.captureOn, 0);
        QCOMPARE(b.c.currentHeading, 2);
    }

    // The enclosing paragraph and the note's paragraphs share paragraphHasText, and
    // notes inside spans or notes still give a well-formed chapter and notes file.
    void notesInContext_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("chapter");
        QTest::addColumn<QByteArray>("notes");
        QTest::newRow("paragraph holding only a note")
            << "<text:p>" + note("<text:p>t</text:p>") + "</text:p>"
            << "<p>" + sup(1) + "</p>\n" << backLink(1, 0) + "<p>t</p>\n" + kPageBreak;
        QTest::newRow("note whose last paragraph is empty")
            << "<text:p>a" + note("<text:p/>") + "</text:p>"
            << "<p>a" + sup(1) + "&nbsp;</p>\n" << backLink(1, 0) + "<p>&nbsp;</p>\n" + kPageBreak;
        QTest::newRow("note inside a span")
            << "<text:p><text:span text:style-name=\"Bold\">a"
                   + note("<text:p>n<text:span>m</text:span></text:p>") + "b</text:span></text:p>"
            << "<p><span class=\"Bold\">a" + sup(1) + "b</span></p>\n"
            << backLink(1, 0) + "<p>n<span>m</span></p>\n" + kPageBreak;
        QTest::newRow("note inside a note")
            << "<text:p>a" + note("<text:p>outer " + note("<text:p>inner</text:p>") + " more</text:p>")
                   + "b</text:p>"
            << "<p>a" + sup(1) + "b</p>\n"
            << backLink(1, 0) + "<p>outer inner more</p>\n" + kPageBreak;
        QTest::newRow("bookmark left open in a note")
            << "<text:p>a" + note("<text:p><text:bookmark-start text:name=\"m\"/>n</text:p>") + "b"
                   + "<text:bookmark-end text:name=\"m\"/></text:p>"
            << "<p>a" + sup(1) + "b</p>\n" << backLink(1, 0) + "<p><a name=\"m\">n</a></p>\n" + kPageBreak;
    }
    void notesInContext()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, chapter);
        QFETCH(QByteArray, notes);
        WalkBook b;
        b.entry(0);
        b.style("Bold");
        b.run(body);
        QCOMPARE(b.body(0), chapter);
        QCOMPARE(b.notes(), notes);
        QCOMPARE(b.malformed(), QStringList());
        QCOMPARE(b.c.captureOn, 0);
    }

    void noteCutOffByAnError()
    {
        WalkBook b;
        b.entry(0);
        b.runContent(contentXml("<text:p>a<text:note><text:note-body><text:p>n<text:span>m"
                                "</text:note-body>"));
        QVERIFY(b.c.contentTruncated);
        QCOMPARE(b.c.captureOn, 0);
        QCOMPARE(b.notes(), backLink(1, 0) + "<p>n<span>m</span></p>");
        QCOMPARE(b.malformed(), QStringList());
    }
};

QTEST_MAIN(TestListsNotes)
#include "tst_lists_notes.moc"
