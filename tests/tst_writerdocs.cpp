// Documents saved by LibreOffice Writer, each in a shape that real documents went wrong
// on: a captioned picture, a heading in a note, drop caps longer than their paragraph,
// headings in a table, a text box and a list, links to bookmarks in other files, spanning
// cells with a coloured header, text boxes and shapes of several paragraphs, a picture
// with a title; and three whole documents; and one made by hand for the structure EPUB 3
// books give a screen reader. Every book must parse, every internal link
// must land on a file and an anchor of the book, no chapter may start inside what the
// one before it opened, and each document keeps its own markup.
#include "book/bookoptions.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>

using namespace testutil;

namespace {

QString writerFixture(const QString &name)
{
    return QStringLiteral(MORVELA_WRITER_FIXTURES "/") + name + QStringLiteral(".odt");
}

const QStringList kWriterFixtures = {
    "captioned-figure",
    "heading-in-note",
    "dropcap-short",
    "heading-in-table",
    "bookmark-links",
    "table-spans",
    "textbox-paragraphs",
    "picture-title",
    // Whole documents: a manual full of cross-references, a novel, lists and tables. The
    // one with links to files beside it keeps them in this output on purpose; tst_epubcheck
    // checks its strict books.
    "manual-cross-references",
    "novel-drop-caps",
    "lists-and-tables",
    // Formulas inline and in a paragraph of their own; a report in the shape Word users make.
    "formulas",
    "word-like",
};

std::vector<Entry> convertFixture(const QTemporaryDir &dir, const QString &odt, bool epub3 = false)
{
    morvela::BookOptions options = morvela::BookOptions::withDefaults();
    options.setTitle("Fixture");
    options.epub3 = epub3;
    return convert(odt, dir.filePath("book.epub"), &options);
}

// The XHTML entities our files use, as characters, so a plain reader can read them.
QByteArray withoutEntities(QByteArray xml)
{
    return xml.replace("&nbsp;", "\xc2\xa0").replace("&larr;", "\xe2\x86\x90").replace("&emsp;", "\xe2\x80\x83");
}

struct Document {
    QSet<QString> anchors; // id and a/@name values
    QList<QPair<QString, QString>> refs; // (element, target) of a/@href and img/@src
    QString text; // the character data, tags left out
};

Document readDocument(const QByteArray &xml)
{
    Document d;
    QXmlStreamReader r(withoutEntities(xml));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QXmlStreamAttributes a = r.attributes();
            if (a.hasAttribute("id"))
                d.anchors.insert(a.value("id").toString());
            if (r.name() == QLatin1String("a") && a.hasAttribute("name"))
                d.anchors.insert(a.value("name").toString());
            if (r.name() == QLatin1String("a") && a.hasAttribute("href"))
                d.refs.append({"a", a.value("href").toString()});
            if (r.name() == QLatin1String("img"))
                d.refs.append({"img", a.value("src").toString()});
            // The navigation map's points.
            if (r.name() == QLatin1String("content") && a.hasAttribute("src"))
                d.refs.append({"content", a.value("src").toString()});
        } else if (r.isCharacters()) {
            d.text += r.text();
        }
    }
    return d;
}

// The files of the book that carry its text: the chapters and the notes file.
bool isTextFile(const QString &name)
{
    return name.startsWith(QLatin1String("OEBPS/text/text")) || name == QLatin1String("OEBPS/text/notes.xhtml");
}

QByteArray chapterBodyOf(const QByteArray &file)
{
    const int start = file.indexOf("<body>\n");
    const int end = file.lastIndexOf("</body>");
    if (start < 0 || end < start)
        return QByteArray();
    QByteArray body = file.mid(start + 7, end - start - 7);
    // An EPUB 3 chapter is one section.
    if (body.startsWith("<section epub:type=\"chapter\""))
        body = body.mid(body.indexOf(">\n") + 2);
    return body;
}

} // namespace

class TestWriterDocs : public QObject {
    Q_OBJECT
private slots:
    void booksHold_data()
    {
        QTest::addColumn<QString>("odt");
        QTest::addColumn<bool>("epub3");
        const QString fixtures = QStringLiteral(MORVELA_FIXTURES);
        // Figures, empty headings kept as spans, table heads: EPUB 3 books move anchors
        // around, and every link must still land.
        for (const bool epub3 : {false, true}) {
            const char *form = epub3 ? ", epub3" : "";
            for (const QString &name : kWriterFixtures)
                QTest::newRow(qPrintable(name + form)) << writerFixture(name) << epub3;
            QTest::addRow("libreoffice-sample%s", form) << fixtures + "/libreoffice-sample.odt" << epub3;
            QTest::addRow("libreoffice-story%s", form) << fixtures + "/libreoffice-story.odt" << epub3;
            QTest::addRow("sample%s", form) << QStringLiteral(MORVELA_SAMPLE_ODT) << epub3;
            QTest::addRow("epub3-structure%s", form) << fixtures + "/flat/epub3-structure.fodt" << epub3;
        }
    }

    // Every file parses, every link and picture of the text files lands on an entry of the
    // book and, with a fragment, on an anchor of that entry; every chapter after the first
    // starts with its heading (or inside the list that holds it), not inside a table or a
    // frame the chapter before left open.
    void booksHold()
    {
        QFETCH(QString, odt);
        QFETCH(bool, epub3);
        QTemporaryDir dir;
        const std::vector<Entry> entries = convertFixture(dir, odt, epub3);
        QVERIFY(!entries.empty());
        QCOMPARE(malformedEntries(entries), QStringList());

        std::map<QString, Document> documents;
        for (const Entry &e : entries) {
            if (e.name.endsWith(QLatin1String(".xhtml")) || e.name.endsWith(QLatin1String(".ncx")))
                documents[e.name] = readDocument(e.data);
        }
        QStringList broken;
        for (const auto &[name, doc] : documents) {
            const QString folder = QFileInfo(name).path();
            for (const auto &[element, target] : doc.refs) {
                if (target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:")))
                    continue;
                const int hash = target.indexOf('#');
                const QString file = hash < 0 ? target : target.left(hash);
                const QString fragment = hash < 0 ? QString() : target.mid(hash + 1);
                const QString resolved = file.isEmpty() ? name : QDir::cleanPath(folder + '/' + file);
                if (!findEntry(entries, resolved)) {
                    broken << name + ": " + element + " " + target + " (no file)";
                    continue;
                }
                if (fragment.isEmpty())
                    continue;
                const auto d = documents.find(resolved);
                if (d == documents.end() || !d->second.anchors.contains(fragment))
                    broken << name + ": " + element + " " + target + " (no anchor)";
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));

        for (const Entry &e : entries) {
            if (!e.name.startsWith(QLatin1String("OEBPS/text/text"))
                || e.name == QLatin1String("OEBPS/text/text0.xhtml"))
                continue;
            const QByteArray body = chapterBodyOf(e.data);
            // An EPUB 3 chapter of an empty heading starts with the span that keeps its id.
            QVERIFY2(body.startsWith("<h1") || body.startsWith("<h2") || body.startsWith("<ul")
                         || body.startsWith("<ol") || (epub3 && body.startsWith("<span id=\"c")),
                     qPrintable(e.name + ": " + body.left(80)));
        }
    }

    void markup_data()
    {
        QTest::addColumn<QString>("fixture");
        // "file: markup" that the file holds, or with "!" in front, that it does not.
        QTest::addColumn<QStringList>("expected");
        // Texts that the chapters and the notes file hold exactly once between them.
        QTest::addColumn<QStringList>("once");

        // A text-box frame holding the picture frame and its caption: the outer block closes
        // in its own paragraph, so the next chapter is not inside it. The inner frame and the
        // caption keep their own classes (the caption's italics).
        QTest::newRow("captioned-figure") << "captioned-figure"
            << QStringList{
                   "text0.xhtml: <p></p><div class=\"fr1\"><hr/><div class=\"fr2\"><img src=\"../images/image0.png\" alt=\"\" /></div>"
                   "<p class=\"Figure\">Illustration 1: The keeper's lamp<hr/></p></div><p class=\"Text_20_body\">After the lamp.</p>\n"
                   "<p>The last paragraph of the first chapter.</p>\n</body>",
                   "!text1.xhtml: <div",
               }
            << QStringList{"After the lamp.", "The last paragraph", "Text of the second chapter.", "The keeper's lamp"};
        // A level-2 heading holding a note whose body starts with a level-1 heading.
        QTest::newRow("heading-in-note") << "heading-in-note"
            << QStringList{
                   "text0.xhtml: <h2 id=\"c1\" class=\"Heading_20_2\">Landfall<sup id=\"note1\"><a href=\"notes.xhtml#note1\">[1]</a></sup></h2>\n"
                   "<p>The rest of the chapter.</p>\n",
                   "notes.xhtml: </div><h1 id=\"c1\">A note heading</h1>\n<p class=\"Footnote\">The note's own text.</p>\n",
               }
            << QStringList{"Landfall", "A note heading", "The rest of the chapter.", "More of the chapter."};
        // Drop caps of 3 and 5 letters on shorter paragraphs: before a paragraph of the same
        // chapter, before a note, and at the end of the book.
        QTest::newRow("dropcap-short") << "dropcap-short"
            << QStringList{
                   "text0.xhtml: <p class=\"Drop3\"><span class=\"dropcap\">ab</span></p>\n<p>Second paragraph.</p>\n",
                   "text1.xhtml: <p class=\"Drop5\"><span class=\"dropcap\">Hi.</span></p>\n<p>There it is.</p>\n",
                   "text2.xhtml: <p class=\"Drop3\"><span class=\"dropcap\">A</span><sup id=\"note1\">",
                   "text3.xhtml: <p class=\"Drop3\"><span class=\"dropcap\">ab</span></p>\n</body>",
                   "notes.xhtml: <p class=\"Footnote\">note</p>",
               }
            << QStringList{"Second paragraph.", "There it is.", " and more."};
        // Level-1 headings in a table cell and in a text box stay where they are; the one in
        // a list (a numbered heading) opens its chapter inside the list.
        QTest::newRow("heading-in-table") << "heading-in-table"
            << QStringList{
                   "text0.xhtml: <p>Intro.</p>\n<table><tr><td class=\"Table1_A1\"><h1>Setup</h1>\n</td>",
                   "text0.xhtml: <div class=\"fr1\"><hr/><h1>Boxed</h1>\nBox text.<hr/></div><p class=\"Text_20_body\">After the box.</p>",
                   "text1.xhtml: <body>\n<ul class=\"list_L1\"><li><h2 id=\"c1\" class=\"P2\">Listed</h2>\n</li></ul><p>Under the listed heading.</p>",
                   "!text2.xhtml: <",
               }
            << QStringList{"Setup", "Steps", "Between.", "Boxed", "Box text.", "After the box."};
        // Links to bookmarks in another chapter, in the notes file and from it, to a point
        // bookmark in the same chapter, and to a bookmark that does not exist.
        QTest::newRow("bookmark-links") << "bookmark-links"
            << QStringList{
                   "text0.xhtml: <p>See <a href=\"text2.xhtml#tobias\">Tobias</a>, nothing and <a href=\"#here\">here</a>.<a name=\"here\"></a> A note",
                   "text1.xhtml: Back to <a href=\"notes.xhtml#inNote\">the note</a>.",
                   "text2.xhtml: back to <a href=\"text1.xhtml#keeper\">the keeper</a>.",
                   "notes.xhtml: The <a href=\"text1.xhtml#keeper\">keeper</a> and <a name=\"inNote\">this</a>.",
               }
            << QStringList{"nothing"};
        // A header cell spanning two columns, a cell spanning two rows, white bold text on a
        // dark blue header cell.
        QTest::newRow("table-spans") << "table-spans"
            << QStringList{
                   "text0.xhtml: <table><tr><td class=\"Table1_A1\"><p class=\"P1\">Day</p>\n</td>"
                   "<td class=\"Table1_A1\" colspan=\"2\"><p class=\"P1\">Times</p>\n</td></tr>"
                   "<tr><td class=\"Table1_A2\" rowspan=\"2\"><p class=\"Table_20_Contents\">Monday</p>\n</td>",
                   "text0.xhtml: </tr><tr><td class=\"Table1_A2\"><p class=\"Table_20_Contents\">10:00</p>\n</td>"
                   "<td class=\"Table1_A2\"><p class=\"Table_20_Contents\">15:00</p>\n</td></tr></table>",
                   "style.css: .Table1_A1 {\n border-bottom: 1px solid black;\n border-top: 1px solid black;\n"
                   " border-left: 1px solid black;\n border-right: 1px solid black;\n background-color: #1f3864;\n}\n",
                   "style.css: .P1 {\n font-weight: bold;\n color: #ffffff;\n",
               }
            << QStringList{"Times", "Monday", "10:00"};
        // A text box and a drawing shape with two paragraphs each, text after the shape.
        QTest::newRow("textbox-paragraphs") << "textbox-paragraphs"
            << QStringList{
                   "text0.xhtml: <p>Before<span class=\"fr1\"><hr/>Two paragraphs.<br />The second one.<hr/></span> after.</p>\n",
                   "text0.xhtml: <p>In a shape<br />The second line<br />The paragraph after the shape.</p>\n",
               }
            << QStringList{"Two paragraphs.", "The second line"};
        // A picture with a title and a description.
        QTest::newRow("picture-title") << "picture-title"
            << QStringList{
                   "text0.xhtml: <p>A diagram: <span class=\"fr1\"><img src=\"../images/image0.png\" alt=\"\" /></span>&nbsp;and its text.</p>\n",
                   "!text0.xhtml: Diagram",
                   "!text0.xhtml: of the bay",
               }
            << QStringList{"A diagram: "};
    }

    void markup() { checkMarkup(false); }

    // The same for EPUB 3 books: what the accessible form writes for Writer's own shapes.
    void epub3Markup_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("once");
        // Writer keeps each formula as MathML with its StarMath source: the book shows the
        // MathML, the source as its spoken text, and says so in the manifest.
        QTest::newRow("formulas") << "formulas"
            << QStringList{
                   "text0.xhtml: Pythagoras says <span class=\"fr1\" style=\"display:inline-block;width:10.6%\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\" alttext=\"a^2 + b^2 = c^2\" display=\"inline\"><mrow><mrow><msup><mi>a</mi><mn>2</mn></msup>",
                   "text0.xhtml: alttext=\"x = {-b +- sqrt{b^2 - 4ac}} over {2a}\" display=\"inline\"><mrow><mi>x</mi><mo stretchy=\"false\">=</mo><mfrac>",
                   "text0.xhtml: <msqrt><mrow><mrow><msup><mi>b</mi><mn>2</mn></msup>",
                   "text0.xhtml: alttext=\"nroot{3}{27}\" display=\"inline\"><mroot><mn>27</mn><mn>3</mn></mroot></math>",
                   "../content.opf: <item id=\"text0\" href=\"text/text0.xhtml\" media-type=\"application/xhtml+xml\" properties=\"mathml\" />",
                   "!text0.xhtml: <img",
                   // A formula in a heading and one in a footnote, where it is the notes file that holds MathML.
                   "text1.xhtml: alttext=\"x_0\" display=\"inline\"><msub><mi>x</mi><mn>0</mn></msub></math>",
                   "../content.opf: <item id=\"text1\" href=\"text/text1.xhtml\" media-type=\"application/xhtml+xml\" properties=\"mathml\" />",
                   "notes.xhtml: The start value <span class=\"fr1\" style=\"display:inline-block;width:4.7%\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\" alttext=\"t_0\"",
                   // A link holding only a formula: readers do not name it by the MathML's alttext.
                   "text1.xhtml: The growth law: <a href=\"https://example.com/growth\" aria-label=\"https://example.com/growth\"><span",
                   "../content.opf: <item id=\"notes\" href=\"text/notes.xhtml\" media-type=\"application/xhtml+xml\" properties=\"mathml\" />",
               }
            << QStringList{"for a right triangle.", "is 3."};
        // Word's blue headings, a jump from level 1 to 3, an empty heading, a German
        // paragraph, an unnamed picture as a link, a titled picture, a header row, a caption.
        QTest::newRow("word-like") << "word-like"
            << QStringList{
                   "text0.xhtml: <h1 id=\"c0\">Summary</h1>",
                   "text0.xhtml: <h2 id=\"c1\" class=\"Heading_20_3\">Regional detail</h2>",
                   "text0.xhtml: <p class=\"German\" lang=\"de-DE\" xml:lang=\"de-DE\">Die Zahlen für Deutschland folgen im Anhang.</p>",
                   "text0.xhtml: <thead><tr><th class=\"Table1_A1\" scope=\"col\"><p class=\"Table_20_Heading\">Region</p>",
                   "text0.xhtml: </th></tr></thead><tbody><tr><td class=\"Table1_A1\">",
                   "text1.xhtml: <section epub:type=\"chapter\" role=\"doc-chapter\" aria-label=\"Fixture\">\n<span id=\"c2\"></span><p>Visit",
                   "!text1.xhtml: <h1",
                   "text1.xhtml: <a href=\"https://example.com/report\" aria-label=\"https://example.com/report\"><span class=\"fr3\" style=\"display:inline-block;width:3.5%\"><img src=\"../images/image0.png\" alt=\"\" ",
                   "text1.xhtml: alt=\"Bar chart of sales by region\"",
                   "text1.xhtml: <figure class=\"fr1\" style=\"width:17.6%\"><img src=\"../images/image2.png\" alt=\"Line rising from left to right\" style=\"width:100%;height:auto\" /><figcaption><p class=\"Figure\">Figure <a id=\"sq-refFigure0\"></a>1: Sales trend</p></figcaption></figure>",
                   "style.css: .Heading_20_3 {\n font-weight: bold;\n font-size: medium;\n margin-bottom: 0.24em;\n margin-top: 0.48em;\n color: #4478b6;\n",
               }
            << QStringList{"Sales trend", "The trend is steady."};
    }
    void epub3Markup() { checkMarkup(true); }

private:
    void checkMarkup(bool epub3)
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, once);
        QTemporaryDir dir;
        const std::vector<Entry> entries = convertFixture(dir, writerFixture(fixture), epub3);
        QVERIFY(!entries.empty());
        for (const QString &line : expected) {
            const bool absent = line.startsWith('!');
            const int colon = line.indexOf(QLatin1String(": "));
            const QString file =
                QDir::cleanPath(QStringLiteral("OEBPS/text/") + line.mid(absent ? 1 : 0, colon - (absent ? 1 : 0)));
            const QByteArray markup = line.mid(colon + 2).toUtf8();
            const Entry *e = findEntry(entries, file);
            if (absent) {
                QVERIFY2(!e || !e->data.contains(markup), qPrintable(line));
                continue;
            }
            QVERIFY2(e, qPrintable(file + ": no such entry"));
            QVERIFY2(e->data.contains(markup), qPrintable(line + "\n--- in:\n" + QString::fromUtf8(e->data)));
        }
        QString text;
        for (const Entry &e : entries) {
            if (isTextFile(e.name))
                text += readDocument(e.data).text;
        }
        for (const QString &t : once)
            QVERIFY2(text.count(t) == 1, qPrintable(t + QStringLiteral(": %1 times in\n").arg(text.count(t)) + text));
    }
};

QTEST_MAIN(TestWriterDocs)
#include "tst_writerdocs.moc"
