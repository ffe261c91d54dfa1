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
    return QByteArray(formatted("<sup id=\"note%d\"><a href=\"notes.xhtml#note%d\">[%d]</a></sup>", n, n, n).c_str());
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
        const QByteArray nested = "<text:list text:style-name=\"L1\"><text:list-item><text:p>a</text:p>"
                                  "<text:list><text:list-item><text:p text:style-name=\"P2\">b</text:p><text:p/>"
                                  "</text:list-item></text:list><text:p>c</text:p></text:list-item></text:list>";
        QTest::newRow("nested lists") << nested << false
                                      << QByteArray(
                                             "<ul class=\"list_L1\"><li><p>a</p>\n<ul><li><p class=\"P2\">b</p>\n"
                                             "<p>&nbsp;</p>\n</li></ul><p>c</p>\n</li></ul>");
        QTest::newRow("nested lists, Kindle")
            << nested << true
            << QByteArray("<ul class=\"list_L1\"><li><span>a</span>\n<ul><li><span class=\"P2\">b"
                          "</span>\n<span>&nbsp;</span>\n</li></ul><p>c</p>\n</li></ul>");
        QTest::newRow("list header") << QByteArray("<text:list><text:list-header><text:p>h</text:p>"
                                                   "</text:list-header></text:list>")
                                     << false << QByteArray("<ul><p>h</p>\n</ul>");
        QTest::newRow("table") << QByteArray("<table:table table:name=\"Tbl\" table:style-name=\"Tbl\">"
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
        QCOMPARE(b.c.document.styles[list].used != 0, body.contains("L1"));
        QCOMPARE(b.c.document.styles[cell].used != 0, body.contains("Tbl.A1"));
        QCOMPARE(b.malformed(), QStringList());
    }

    // Strict books: numbered levels as ol with their number type, the reader's marker where
    // it says what the document does, the label as text where it cannot (prefix, suffix,
    // start value, continued count), unnumbered items out of the reader's count.
    void strictLists_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kindle");
        QTest::addColumn<QByteArray>("expected");
        auto item = [](const QByteArray &inside, const QByteArray &attributes = QByteArray()) {
            return "<text:list-item" + attributes + ">" + inside + "</text:list-item>";
        };
        auto list = [](const QByteArray &attributes, const QByteArray &items) {
            return "<text:list" + attributes + ">" + items + "</text:list>";
        };
        auto p = [](const char *text) { return "<text:p>" + QByteArray(text) + "</text:p>"; };
        const QByteArray deep = list(
            " text:style-name=\"L1\"",
            item(p("a") + list("", item(p("b") + list("", item(p("c") + list("", item(p("d")))))) + item(p("b2")))));
        QTest::newRow("four levels: decimal, a), (I), bullets")
            << deep << 0
            << QByteArray("<ol class=\"list_L1 lst-decimal\"><li><p>a</p>\n<ol class=\"lst-lower-alpha\"><li "
                          "class=\"unmarked\"><p><span class=\"label\">a)</span> b</p>\n"
                          "<ol class=\"lst-upper-roman\"><li class=\"unmarked\"><p><span class=\"label\">(I)</span> "
                          "c</p>\n<ul><li><p>d</p>\n</li></ul></li></ol></li>"
                          "<li class=\"unmarked\"><p><span class=\"label\">b)</span> b2</p>\n</li></ol></li></ol>");
        QTest::newRow("four levels, Kindle")
            << deep << 1
            << QByteArray(
                   "<ol class=\"list_L1 lst-decimal\"><li><span>a</span>\n<ol class=\"lst-lower-alpha\"><li "
                   "class=\"unmarked\"><span><span class=\"label\">a)</span> b</span>\n"
                   "<ol class=\"lst-upper-roman\"><li class=\"unmarked\"><span><span class=\"label\">(I)</span> "
                   "c</span>\n<ul><li><span>d</span>\n</li></ul></li></ol></li>"
                   "<li class=\"unmarked\"><span><span class=\"label\">b)</span> b2</span>\n</li></ol></li></ol>");
        QTest::newRow("start value 7 in lower roman")
            << list(" text:style-name=\"L7\"", item(p("x")) + item(p("y"))) << 0
            << QByteArray("<ol class=\"list_L7 lst-lower-roman\"><li class=\"unmarked\"><p><span "
                          "class=\"label\">vii.</span> x</p>\n</li>"
                          "<li class=\"unmarked\"><p><span class=\"label\">viii.</span> y</p>\n</li></ol>");
        QTest::newRow("continued by numbering and by id, a new list restarts")
            << list(" xml:id=\"list1\" text:style-name=\"L1\"", item(p("1")) + item(p("2"))) + p("between")
                + list(" text:continue-numbering=\"true\" text:style-name=\"L1\"", item(p("3")))
                + list(" text:style-name=\"L1\"", item(p("new")))
                + list(" text:continue-list=\"list1\" text:style-name=\"L1\"", item(p("4")))
            << 0
            << QByteArray(
                   "<ol class=\"list_L1 lst-decimal\"><li><p>1</p>\n</li><li><p>2</p>\n</li></ol><p>between</p>\n"
                   "<ol class=\"list_L1 lst-decimal\"><li class=\"unmarked\"><p><span class=\"label\">3.</span> "
                   "3</p>\n</li></ol>"
                   "<ol class=\"list_L1 lst-decimal\"><li><p>new</p>\n</li></ol>"
                   "<ol class=\"list_L1 lst-decimal\"><li class=\"unmarked\"><p><span class=\"label\">4.</span> "
                   "4</p>\n</li></ol>");
        QTest::newRow("item start value, then on from it")
            << list(" text:style-name=\"L1\"", item(p("x")) + item(p("y"), " text:start-value=\"5\"") + item(p("z")))
            << 0
            << QByteArray("<ol class=\"list_L1 lst-decimal\"><li><p>x</p>\n</li><li class=\"unmarked\"><p><span "
                          "class=\"label\">5.</span> y</p>\n</li>"
                          "<li class=\"unmarked\"><p><span class=\"label\">6.</span> z</p>\n</li></ol>");
        // Neither a header nor an item that only holds a deeper list has a number.
        QTest::newRow("header and an item holding only a list")
            << list(" text:style-name=\"L1\"",
                    "<text:list-header>" + p("h") + "</text:list-header>" + item(list("", item(p("x"))))
                        + item("<text:number>1.</text:number>" + p("y")))
            << 0
            << QByteArray("<ol class=\"list_L1 lst-decimal\"><li class=\"unmarked\"><p>h</p>\n</li><li "
                          "class=\"unmarked\"><ol class=\"lst-lower-alpha\">"
                          "<li class=\"unmarked\"><p><span class=\"label\">a)</span> "
                          "x</p>\n</li></ol></li><li><p>y</p>\n</li></ol>");
        QTest::newRow("parent levels shown, no number, bullets")
            << list(" text:style-name=\"L2\"",
                    item(p("x") + list("", item(p("y")) + item(p("z") + list("", item(p("w")))))))
                + list(" text:style-name=\"LB\"", item(p("b")) + item(QByteArray()))
            << 0
            << QByteArray("<ol class=\"list_L2 lst-decimal\"><li class=\"unmarked\"><p><span class=\"label\">Part "
                          "1</span> x</p>\n<ol class=\"lst-decimal\">"
                          "<li class=\"unmarked\"><p><span class=\"label\">1.1.</span> y</p>\n</li><li "
                          "class=\"unmarked\"><p><span class=\"label\">1.2.</span> z</p>\n"
                          "<ol class=\"lst-none\"><li class=\"unmarked\"><p>w</p>\n</li></ol></li></ol></li></ol>"
                          "<ul class=\"list_LB\"><li><p>b</p>\n</li><li class=\"unmarked\"></li></ul>");
    }

    void strictLists()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kindle);
        QFETCH(QByteArray, expected);
        const auto number = [](int level, const char *format, const char *rest = "") {
            return QByteArray("<text:list-level-style-number text:level=\"") + QByteArray::number(level)
                + "\" style:num-format=\"" + format + "\" " + rest + "/>";
        };
        const QByteArray styles = "<text:list-style style:name=\"L1\">" + number(1, "1", "style:num-suffix=\".\"")
            + number(2, "a", "style:num-suffix=\")\"") + number(3, "I", "style:num-prefix=\"(\" style:num-suffix=\")\"")
            + "<text:list-level-style-bullet text:level=\"4\" text:bullet-char=\"-\"/></text:list-style>"
              "<text:list-style style:name=\"L7\">"
            + number(1, "i", "style:num-suffix=\".\" text:start-value=\"7\"")
            + "</text:list-style>"
              "<text:list-style style:name=\"L2\">"
            + number(1, "1", "style:num-prefix=\"Part \"")
            + number(2, "1", "style:num-suffix=\".\" text:display-levels=\"2\"") + number(3, "")
            + "</text:list-style>"
              "<text:list-style style:name=\"LB\"><text:list-level-style-bullet text:level=\"1\" "
              "text:bullet-char=\"*\"/></text:list-style>";
        WalkedDocument d;
        d.options.strict = true;
        d.options.kindleFlavour = kindle;
        d.run(contentXml(body, styles), stylesXml(QByteArray()));
        QCOMPARE(d.body(), expected);
    }

    // Writer can write numbered headings as list items: they still open chapters.
    void chapterStartsInsideList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("list item") << QByteArray("<text:p>x</text:p><text:list text:style-name=\"L1\"><text:list-item>"
                                                 "<text:h text:style-name=\"Heading_20_1\">B</text:h><text:p>y</text:p>"
                                                 "</text:list-item></text:list>")
                                   << QByteArray("<p>x</p>\n<ul class=\"list_L1\"><li></li></ul>")
                                   << QByteArray(
                                          "<ul class=\"list_L1\"><li><h1 id=\"c1\">B</h1>\n<p>y</p>\n</li></ul>");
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
              "<text:p>x"
              + note("<text:p text:style-name=\"Footnote\">Note text</text:p>")
              + "y"
                "<text:note text:id=\"edn1\" text:note-class=\"endnote\"><text:note-citation>i"
                "</text:note-citation><text:note-body><text:p>End</text:p></text:note-body></text:note>"
                "</text:p>");
        QCOMPARE(b.body(2), "<h1 id=\"c2\">C</h1>\n<p>x" + sup(1) + "y" + sup(2) + "</p>\n");
        QCOMPARE(b.notes(),
                 backLink(1, 2) + "<p class=\"Footnote\">Note text</p>\n" + kPageBreak + backLink(2, 2) + "<p>End</p>\n"
                     + kPageBreak);
        QCOMPARE(b.c.walk.noteNumber, 3);
        QCOMPARE(b.c.walk.captureOn, false);
        QCOMPARE(b.c.walk.currentHeading, 2);
    }

    // The enclosing paragraph and the note's paragraphs share paragraphHasText, and
    // notes inside spans or notes still give a well-formed chapter and notes file.
    void notesInContext_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("chapter");
        QTest::addColumn<QByteArray>("notes");
        QTest::newRow("paragraph holding only a note") << "<text:p>" + note("<text:p>t</text:p>") + "</text:p>"
                                                       << "<p>" + sup(1) + "</p>\n"
                                                       << backLink(1, 0) + "<p>t</p>\n" + kPageBreak;
        QTest::newRow("note whose last paragraph is empty") << "<text:p>a" + note("<text:p/>") + "</text:p>"
                                                            << "<p>a" + sup(1) + "&nbsp;</p>\n"
                                                            << backLink(1, 0) + "<p>&nbsp;</p>\n" + kPageBreak;
        QTest::newRow("note inside a span") << "<text:p><text:span text:style-name=\"Bold\">a"
                + note("<text:p>n<text:span>m</text:span></text:p>") + "b</text:span></text:p>"
                                            << "<p><span class=\"Bold\">a" + sup(1) + "b</span></p>\n"
                                            << backLink(1, 0) + "<p>n<span>m</span></p>\n" + kPageBreak;
        QTest::newRow("note inside a note")
            << "<text:p>a" + note("<text:p>outer " + note("<text:p>inner</text:p>") + " more</text:p>") + "b</text:p>"
            << "<p>a" + sup(1) + "b</p>\n"
            << backLink(1, 0) + "<p>outer inner more</p>\n" + kPageBreak;
        QTest::newRow("bookmark left open in a note")
            << "<text:p>a" + note("<text:p><text:bookmark-start text:name=\"m\"/>n</text:p>") + "b"
                + "<text:bookmark-end text:name=\"m\"/></text:p>"
            << "<p>a" + sup(1) + "b</p>\n"
            << backLink(1, 0) + "<p><a name=\"m\">n</a></p>\n" + kPageBreak;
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
        QCOMPARE(b.c.walk.captureOn, false);
    }

    void noteCutOffByAnError()
    {
        WalkBook b;
        b.entry(0);
        b.runContent(contentXml("<text:p>a<text:note><text:note-body><text:p>n<text:span>m"
                                "</text:note-body>"));
        QVERIFY(b.c.parts.contentTruncated);
        QCOMPARE(b.c.walk.captureOn, false);
        QCOMPARE(b.notes(), backLink(1, 0) + "<p>n<span>m</span></p>");
        QCOMPARE(b.malformed(), QStringList());
    }
};

QTEST_MAIN(TestListsNotes)
#include "tst_lists_notes.moc"
