// Lists, tables and notes: their markup, the Kindle span form, chapters that start inside
// a list or a table, notes inside spans and inside notes, and the typed notes of EPUB 3
// books with their links both ways.
#include "walkbook.h"

#include "base/format.h"
#include "convert/driver.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>

using namespace morvela;
using namespace testutil;

namespace {

// Builds a footnote in ODF markup with the given body markup inside. The id and the citation 9 are
// the same for any call, so tests that read the plain notes form expect a running number such as
// [1], while the typed EPUB 3 tests expect the citation itself, [9].
QByteArray note(const QByteArray &body)
{
    return "<text:note text:id=\"ftn\" text:note-class=\"footnote\"><text:note-citation>9"
           "</text:note-citation><text:note-body>"
        + body + "</text:note-body></text:note>";
}

// The mark a plain (not EPUB 3) chapter should hold for note n. The same n serves as the id, the
// fragment and the visible number: sup(2) has id note2, leads to notes.xhtml#note2 and shows [2].
QByteArray sup(int n)
{
    return QByteArray(formatted("<sup id=\"note%d\"><a href=\"notes.xhtml#note%d\">[%d]</a></sup>", n, n, n).c_str());
}

// The opening of note n in the plain notes file. The chapter counts from 0 and picks the file the
// arrow leads to, so backLink(1, 2) points at text2.xhtml#note1. The mark and the note share one
// id, which works because they stand in different files.
QByteArray backLink(int n, int chapter)
{
    return QByteArray(formatted("<div id=\"note%d\">\n <a href=\"text%d.xhtml#note%d\">[&larr;%d]</a>"
                                "</div>",
                                n, chapter, n, n)
                          .c_str());
}

// Expected after a note that ended normally in the plain notes file. A note cut off by a parse
// error is expected without it.
const QByteArray kPageBreak = "<div style=\"page-break-after:always;\" />\n";

// An element of a book's XHTML file, with what it holds.
struct Element {
    // The qualified name, prefix included.
    QString name;
    QXmlStreamAttributes attributes;
    QString text; // all the character data inside it
    // Index of the enclosing element in the same list, -1 for the root. An element is appended
    // before its children, so a parent's index is smaller than its own, and the descendants of an
    // element directly follow it in the list. The walk over a note's contents relies on both.
    int parent = -1;
    // Gives an empty string for a missing attribute as well as for an empty one; has() tells the
    // two apart.
    QString value(const char *name) const { return attributes.value(QLatin1String(name)).toString(); }
    bool has(const char *name) const { return attributes.hasAttribute(QLatin1String(name)); }
};

// The elements of an XHTML file in document order. Prefixes are taken as written, so a
// file whose head does not declare epub: still reads; the entities a chapter may use
// are declared.
QList<Element> elementsOf(const QByteArray &xhtml, QString *error)
{
    QString text = QString::fromUtf8(xhtml);
    // The stream reader knows only the five predefined XML entities, so the file's document type
    // is swapped for one that declares the three others. The pattern stops at the first closing
    // angle bracket, so it expects a document type without an internal subset. A file with no
    // document type stays as it is, and an entity such as nbsp is then a parse error.
    text.replace(QRegularExpression(QStringLiteral("<!DOCTYPE[^>]*>")),
                 QStringLiteral("<!DOCTYPE html [<!ENTITY nbsp \"&#160;\"><!ENTITY larr \"&#8592;\">"
                                "<!ENTITY emsp \"&#8195;\">]>"));
    QXmlStreamReader reader(text);
    // With this off, an undeclared prefix is no error and attributes are looked up by the name as
    // written, which is what lets value("epub:type") work.
    reader.setNamespaceProcessing(false);
    QList<Element> elements;
    // Indexes of the elements now open, outermost first. They are indexes and not pointers because
    // appending to the list can move its elements.
    QList<int> open;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            elements.append(
                {reader.qualifiedName().toString(), reader.attributes(), {}, open.isEmpty() ? -1 : open.last()});
            open.append(int(elements.size()) - 1);
        } else if (reader.isEndElement()) {
            open.removeLast();
        } else if (reader.isCharacters()) {
            // Text goes to the whole chain of open elements, so a link's text includes what its
            // inner spans hold. For a mark written as a link around [9], both the link and the sup
            // around it get "[9]".
            for (int i : open)
                elements[i].text += reader.text();
        }
    }
    // The error is written only on failure, so the caller passes in an empty string. The elements
    // read before the error are still returned.
    if (reader.hasError())
        *error = reader.errorString();
    return elements;
}

// What the notes of an EPUB 3 book hold, and every fault in their markup and links.
struct TypedNotes {
    QStringList marks; // the marks' texts, chapter by chapter
    // This and the endnotes are counted per mark that leads to a note of the kind, not per note
    // found in the notes file.
    int footnotes = 0;
    int endnotes = 0;
    QStringList faults;
};

// Reads every chapter and the notes file: ids unique in each file, every link's fragment an
// id of the file it names, each mark a note reference leading to a footnote's aside or an
// endnote's item of the one endnotes list, whose back link leads to that mark and shows it.
TypedNotes readTypedNotes(const std::vector<Entry> &entries)
{
    TypedNotes r;
    // Files are visited in string order: notes.xhtml first, then text0.xhtml, text1.xhtml and so
    // on. The marks therefore come out in chapter order as long as chapter numbers have one digit.
    // After this loop the lists stay unchanged, so pointers to their elements remain valid and can
    // be compared.
    std::map<QString, QList<Element>> files;
    for (const Entry &e : entries) {
        if (!e.name.startsWith(QLatin1String("OEBPS/text/")) || !e.name.endsWith(QLatin1String(".xhtml")))
            continue;
        QString error;
        // Drops the 11 characters of "OEBPS/text/", leaving the name as links between these files
        // write it.
        const QString name = e.name.mid(11);
        files[name] = elementsOf(e.data, &error);
        if (!error.isEmpty())
            r.faults << name + ": " + error;
    }
    // Returns the first element with the id, or null when the file or the id is absent. A repeated
    // id is reported separately.
    const auto find = [&](const QString &file, const QString &id) -> const Element * {
        const auto f = files.find(file);
        if (f == files.end())
            return nullptr;
        for (const Element &e : f->second)
            if (e.value("id") == id)
                return &e;
        return nullptr;
    };
    // Splits a link into its file and its fragment and finds the element. From text0.xhtml,
    // "notes.xhtml#note1" gives notes.xhtml and the element note1; "#note1" stays in text0.xhtml.
    // A link without a fragment gives null and leaves the file set to the one it stands in, so
    // callers must not take null alone for a broken link.
    const auto target = [&](const QString &from, const QString &href, QString *file) {
        const qsizetype hash = href.indexOf('#');
        *file = hash <= 0 ? from : href.left(hash);
        return hash < 0 ? nullptr : find(*file, href.mid(hash + 1));
    };
    std::map<QString, int> referenced; // notes by "file#id": how many marks lead to them
    for (const auto &[name, elements] : files) {
        QSet<QString> ids;
        for (const Element &e : elements) {
            const QString id = e.value("id");
            if (id.isEmpty())
                continue;
            if (ids.contains(id))
                r.faults << name + ": id " + id + " twice";
            ids.insert(id);
        }
        for (const Element &e : elements) {
            for (const char *nests : {"p", "a"}) {
                if (e.name != nests)
                    continue;
                // Climbs through all the ancestors, not just the parent, so a link inside a span
                // inside another link is found too.
                for (int a = e.parent; a >= 0; a = elements[a].parent)
                    if (elements[a].name == nests)
                        r.faults << name + ": " + nests + " inside " + nests;
            }
            // Elements know only their parent, so the children of a numbered list are found by
            // scanning the whole file for that parent index. Anything but li directly inside the
            // ol is a fault.
            if (e.name == "ol")
                for (const Element &child : elements)
                    if (child.parent == int(&e - elements.data()) && child.name != "li")
                        r.faults << name + ": " + child.name + " in an ol";
            if (!e.has("href") || e.value("href").startsWith(QLatin1String("http")))
                continue;
            QString file;
            const Element *to = target(name, e.value("href"), &file);
            // Only links with a fragment are resolved here. One that names a whole file passes
            // without a check that the file exists.
            if (e.value("href").contains('#') && !to)
                r.faults << name + ": " + e.value("href") + " leads nowhere";
            if (e.value("epub:type") != "noteref")
                continue;
            // Recorded before the checks below, so a mark with faults still takes its place in the
            // list the test compares.
            r.marks << e.text;
            // Past this test the target is known to exist and to lie in notes.xhtml, which the
            // pointer arithmetic and the parent lookups below depend on.
            if (e.value("role") != "doc-noteref" || e.value("id").isEmpty() || !to || file != "notes.xhtml") {
                r.faults << name + ": mark " + e.text + " is not a note reference to a note";
                continue;
            }
            ++referenced[file + '#' + to->value("id")];
            const QList<Element> &notes = files[file];
            // The target points into this very list, so the difference of the two pointers is its
            // index.
            const int at = int(to - notes.data());
            const bool footnote =
                to->name == "aside" && to->value("epub:type") == "footnote" && to->value("role") == "doc-footnote";
            // An endnote counts only in its full setting: an li directly in an ol directly in the
            // endnotes section. Either ancestor can be missing in faulty markup, hence the null
            // checks before each step up.
            const Element *list = to->parent >= 0 ? &notes[to->parent] : nullptr;
            const Element *section = list && list->parent >= 0 ? &notes[list->parent] : nullptr;
            // The item must carry no role of its own, since a role would replace the list item
            // role it has by default. The section, in contrast, needs its role and a label that is
            // not empty.
            const bool endnote = to->name == "li" && to->value("epub:type") == "endnote" && !to->has("role") && list
                && list->name == "ol" && section && section->name == "section"
                && section->value("epub:type") == "endnotes" && section->value("role") == "doc-endnotes"
                && !section->value("aria-label").isEmpty();
            r.footnotes += footnote ? 1 : 0;
            r.endnotes += endnote ? 1 : 0;
            if (!footnote && !endnote)
                r.faults << "note " + to->value("id") + " is neither a footnote nor an endnote";
            int backLinks = 0;
            // Visits just the descendants of the note. From each following element it climbs until
            // the index is no longer above the note's: landing on the note means inside, anything
            // else means the note is over. With the note at 4, a div at 5 and a link at 6 inside
            // that div, the link climbs 5, then 4, and belongs to it; a next note at 8 with parent
            // 1 stops at 1 and ends the loop.
            for (int i = at + 1; i < notes.size(); ++i) {
                int a = notes[i].parent;
                while (a > at)
                    a = notes[a].parent;
                if (a != at)
                    break; // past the note
                if (notes[i].value("role") != "doc-backlink")
                    continue;
                ++backLinks;
                QString back;
                // The same lookup in the other direction. Comparing pointers asks for the very
                // mark the outer loop is at, so a back link to another mark of the same chapter is
                // a fault.
                const Element *mark = target(file, notes[i].value("href"), &back);
                if (back != name || mark != &e)
                    r.faults << "note " + to->value("id") + " links back to " + notes[i].value("href");
                // The reader has turned the arrow's reference into U+2190. Without it "[←9]"
                // becomes "[9]", which must equal the mark's text.
                if (QString(notes[i].text).remove(QChar(0x2190)) != e.text)
                    r.faults << "note " + to->value("id") + "'s back link shows " + notes[i].text;
            }
            if (backLinks != 1)
                r.faults << QStringLiteral("note %1 has %2 back links").arg(to->value("id")).arg(backLinks);
        }
    }
    int sections = 0;
    // Checks the direction the marks cannot show: a note to which no mark leads, or more than one.
    // A book without a notes file gets an empty list here and passes with no sections.
    for (const Element &e : files["notes.xhtml"]) {
        sections += e.value("epub:type") == "endnotes" ? 1 : 0;
        if ((e.value("epub:type") == "footnote" || e.value("epub:type") == "endnote")
            && referenced["notes.xhtml#" + e.value("id")] != 1)
            r.faults << "note " + e.value("id") + " is not led to by one mark";
    }
    // No section is fine, as in a book with footnotes only; a second one would split the endnotes
    // over two lists.
    if (sections > 1)
        r.faults << QStringLiteral("%1 endnotes sections").arg(sections);
    return r;
}

// Runs the whole conversion, from an ODT file on disk to an EPUB 3 file on disk, starting from the
// default options. The result is returned unchecked, so the caller must test it before reading the
// book.
ConvertResult convertEpub3(const QString &odt, const QString &epub, int workers, bool kindle = false)
{
    BookOptions o = BookOptions::withDefaults();
    o.epub3 = true;
    o.kindleFlavour = kindle;
    EngineSettings settings;
    settings.workers = workers;
    return convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), &o, settings);
}

// Builds an endnote in ODF markup. An empty label leaves the text:label attribute out altogether.
// Label and body go in as they are, so characters special to XML must already be escaped by the
// caller, as in "&lt;*&gt;".
QByteArray endnote(const char *citation, const QByteArray &body, const QByteArray &label = {})
{
    return "<text:note text:id=\"edn\" text:note-class=\"endnote\"><text:note-citation"
        + (label.isEmpty() ? QByteArray() : " text:label=\"" + label + '"') + ">" + citation
        + "</text:note-citation><text:note-body>" + body + "</text:note-body></text:note>";
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data fills the table for the slot of the
// same name, whose QFETCH names and types must match its columns. The tests work at two levels:
// most walk a document and look at the chapter and notes bodies, while those for typed notes
// convert a real file and read the finished book.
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
        // The inner list names no style and so gets no class, and the empty paragraph is filled
        // with a no-break space.
        QTest::newRow("nested lists") << nested << false
                                      << QByteArray(
                                             "<ul class=\"list_L1\"><li><p>a</p>\n<ul><li><p class=\"P2\">b</p>\n"
                                             "<p>&nbsp;</p>\n</li></ul><p>c</p>\n</li></ul>");
        // In the Kindle form the paragraphs that open an item become spans, the empty one
        // included. The paragraph after the inner list is a p again, so the state left by the
        // inner list matters here.
        QTest::newRow("nested lists, Kindle")
            << nested << true
            << QByteArray("<ul class=\"list_L1\"><li><span>a</span>\n<ul><li><span class=\"P2\">b"
                          "</span>\n<span>&nbsp;</span>\n</li></ul><p>c</p>\n</li></ul>");
        // The header's paragraph goes straight into the ul, without an li around it.
        QTest::newRow("list header") << QByteArray("<text:list><text:list-header><text:p>h</text:p>"
                                                   "</text:list-header></text:list>")
                                     << false << QByteArray("<ul><p>h</p>\n</ul>");
        // Columns and the covered cell leave nothing behind, and header rows come out as ordinary
        // rows. The dot of Tbl.A1 becomes an underscore in the class, while the table's own style
        // gives it no class.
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
        // A style must be marked as used exactly when the body names it. The rows differ in this:
        // the nested lists use L1, the table uses Tbl.A1, and the list header uses neither.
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
        // The attributes are pasted right after the element name, so they must begin with a space.
        auto item = [](const QByteArray &inside, const QByteArray &attributes = QByteArray()) {
            return "<text:list-item" + attributes + ">" + inside + "</text:list-item>";
        };
        auto list = [](const QByteArray &attributes, const QByteArray &items) {
            return "<text:list" + attributes + ">" + items + "</text:list>";
        };
        auto p = [](const char *text) { return "<text:p>" + QByteArray(text) + "</text:p>"; };
        // Only the outermost list names L1; the inner ones take their level of it from their
        // depth. The paragraphs a, b, c and d stand at levels 1 to 4, and b2 is a second item at
        // level 2.
        const QByteArray deep = list(
            " text:style-name=\"L1\"",
            item(p("a") + list("", item(p("b") + list("", item(p("c") + list("", item(p("d")))))) + item(p("b2")))));
        // Level 1 is numbered "1.", which the reader's marker shows by itself, so no label is
        // written. The forms a) and (I) do not match a reader's marker and become text in an
        // unmarked item. The count at level 2 outlives the deeper lists: b2 is b), not a) again.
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
        // The suffix is a plain full stop, but the reader would begin at i, so both items carry
        // their label: vii., then viii.
        QTest::newRow("start value 7 in lower roman")
            << list(" text:style-name=\"L7\"", item(p("x")) + item(p("y"))) << 0
            << QByteArray("<ol class=\"list_L7 lst-lower-roman\"><li class=\"unmarked\"><p><span "
                          "class=\"label\">vii.</span> x</p>\n</li>"
                          "<li class=\"unmarked\"><p><span class=\"label\">viii.</span> y</p>\n</li></ol>");
        // The first list counts 1 and 2. The second continues it and gives 3, the third starts
        // over at 1 and needs no label. The last one names list1 and gives 4, not 3: the item
        // added by the second list counts for list1 too, and the restarted list between them does
        // not disturb it.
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
        // The item's own start value sets the count to 5, and z goes on with 6. The first item
        // still agrees with the reader's count and has no label.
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
        // With two display levels the second level reads 1.1. and 1.2., with the parent's number
        // but not its "Part " prefix. An empty number format gives lst-none and an unmarked item
        // without a label. In the bullet list an item that holds nothing is unmarked, so that no
        // lone bullet shows.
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
        // One numbered level of a list style. An empty format means a level without a number;
        // further attributes such as prefix, suffix or start value are passed as ready markup.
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
        // The heading splits the open list over two files. The first chapter closes its item, left
        // empty, and its list; the second opens both again with the same class before the heading,
        // so each file is well formed by itself.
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
        // The first entry takes the text before the heading, the second is the level 1 heading B,
        // which must match the body for the split to happen there.
        b.entry(0).entry(1, "B");
        b.run(body);
        QCOMPARE(b.body(0), first);
        QCOMPARE(b.body(1), second);
        QCOMPARE(b.malformed(), QStringList());
    }

    void noteInThirdChapter()
    {
        // The notes stand in the third chapter, so a back link that used the note's number or a
        // fixed chapter in place of the current one would show up here.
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
        // Footnotes and endnotes share one running count in this form. The citations 9 and i are
        // not used: the marks read [1] and [2].
        QCOMPARE(b.body(2), "<h1 id=\"c2\">C</h1>\n<p>x" + sup(1) + "y" + sup(2) + "</p>\n");
        QCOMPARE(b.notes(),
                 backLink(1, 2) + "<p class=\"Footnote\">Note text</p>\n" + kPageBreak + backLink(2, 2) + "<p>End</p>\n"
                     + kPageBreak);
        // The number the next note would get, after two notes.
        QCOMPARE(b.c.walk.noteNumber, 3);
        // Capture must have ended with the notes, or the rest of the chapter would not reach the
        // chapter's body.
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
        // The note's own text leaves the shared flag set, so the paragraph around it gets no
        // no-break space although it has no other text.
        QTest::newRow("paragraph holding only a note") << "<text:p>" + note("<text:p>t</text:p>") + "</text:p>"
                                                       << "<p>" + sup(1) + "</p>\n"
                                                       << backLink(1, 0) + "<p>t</p>\n" + kPageBreak;
        // The opposite case: the note's empty paragraph leaves the flag unset, and the outer
        // paragraph ends with a no-break space although it holds an a.
        QTest::newRow("note whose last paragraph is empty") << "<text:p>a" + note("<text:p/>") + "</text:p>"
                                                            << "<p>a" + sup(1) + "&nbsp;</p>\n"
                                                            << backLink(1, 0) + "<p>&nbsp;</p>\n" + kPageBreak;
        // The span open in the chapter must not leak into the note, and the note's own span must
        // not close it: b still stands inside Bold.
        QTest::newRow("note inside a span") << "<text:p><text:span text:style-name=\"Bold\">a"
                + note("<text:p>n<text:span>m</text:span></text:p>") + "b</text:span></text:p>"
                                            << "<p><span class=\"Bold\">a" + sup(1) + "b</span></p>\n"
                                            << backLink(1, 0) + "<p>n<span>m</span></p>\n" + kPageBreak;
        // The inner note's text is merged into the outer one. It gets no mark, no number and no
        // entry of its own.
        QTest::newRow("note inside a note")
            << "<text:p>a" + note("<text:p>outer " + note("<text:p>inner</text:p>") + " more</text:p>") + "b</text:p>"
            << "<p>a" + sup(1) + "b</p>\n"
            << backLink(1, 0) + "<p>outer inner more</p>\n" + kPageBreak;
        // The anchor is closed together with the note's paragraph, since its end comes only in the
        // chapter. That late end then writes nothing there.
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

    // The note's body is closed while a span and a paragraph are still open, which stops the
    // parser in the middle of a note. What was captured must still reach the notes file, with the
    // open elements closed in order, but without the line end and page break of a finished note.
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

    // An EPUB 3 book's notes as a whole: the marks typed references, the footnotes asides
    // first, the endnotes items of one list, each with its back link.
    void typedNoteMarkup()
    {
        QTemporaryDir dir;
        // The endnote comes first in the text, so it is note1 and the footnote note2. In the notes
        // file their order is reversed, which shows that sorting by kind leaves the numbers alone.
        const QString odt = makeOdt(dir, "n.odt",
                                    contentXml("<text:p>a" + endnote("i", "<text:p>e</text:p>") + "b"
                                               + note("<text:p>f</text:p>") + "</text:p>"));
        QVERIFY(convertEpub3(odt, dir.filePath("n.epub"), 0).ok());
        const auto entries = readZip(dir.filePath("n.epub"));
        // Typed marks show the citation, not the running number. Their ids have a ref- prefix, so
        // a mark and its note no longer share an id as they do in the plain form.
        QCOMPARE(chapterBody(entries, 0),
                 "<p>a<sup><a epub:type=\"noteref\" role=\"doc-noteref\" id=\"ref-note1\" href=\"notes.xhtml#note1\">"
                 "[i]</a></sup>b<sup><a epub:type=\"noteref\" role=\"doc-noteref\" id=\"ref-note2\" "
                 "href=\"notes.xhtml#note2\">[9]</a></sup></p>\n");
        const QByteArray notes = entryData(entries, "OEBPS/text/notes.xhtml");
        // Skips the 7 characters of the body tag and its line end. The comparison then runs to the
        // end of the file, so anything stray after the last note would fail it as well.
        const qsizetype body = notes.indexOf("<body>\n") + 7;
        QCOMPARE(notes.mid(body),
                 "<aside epub:type=\"footnote\" role=\"doc-footnote\" id=\"note2\">\n"
                 " <div><a role=\"doc-backlink\" href=\"text0.xhtml#ref-note2\">[&#8592;9]</a></div><p>f</p>\n"
                 "</aside>\n"
                 "<section epub:type=\"endnotes\" role=\"doc-endnotes\" aria-label=\"Notes\">\n"
                 "<ol style=\"list-style-type:none\">\n"
                 "<li epub:type=\"endnote\" id=\"note1\">\n"
                 " <div><a role=\"doc-backlink\" href=\"text0.xhtml#ref-note1\">[&#8592;i]</a></div><p>e</p>\n"
                 "</li>\n"
                 "</ol>\n</section>\n</body>\n</html>\n");
    }

    // Every shape of note, in a document of its own or a Writer document: each mark leads to
    // its note and back, on one thread or with the notes deflated while the walk goes on.
    void typedNotes_data()
    {
        QTest::addColumn<QString>("document"); // a Writer document, else body is converted
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kindle");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<int>("footnotes");
        QTest::addColumn<int>("endnotes");
        const QByteArray h = "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">";
        const QByteArray list = "<text:list><text:list-item><text:p>x</text:p></text:list-item>"
                                "<text:list-item><text:p>y</text:p></text:list-item></text:list>";
        QTest::newRow("footnote") << QString() << "<text:p>a" + note("<text:p>n</text:p>") + "</text:p>" << false
                                  << QStringList {"[9]"} << 1 << 0;
        QTest::newRow("endnote") << QString() << "<text:p>a" + endnote("i", "<text:p>n</text:p>") + "</text:p>" << false
                                 << QStringList {"[i]"} << 0 << 1;
        QTest::newRow("two paragraphs") << QString()
                                        << "<text:p>a" + note("<text:p>one</text:p><text:p>two</text:p>") + "</text:p>"
                                        << false << QStringList {"[9]"} << 1 << 0;
        QTest::newRow("list in a footnote and an endnote")
            << QString() << "<text:p>a" + note(list) + endnote("ii", "<text:p>n</text:p>" + list) + "</text:p>" << false
            << QStringList {"[9]", "[ii]"} << 1 << 1;
        QTest::newRow("list in notes, Kindle")
            << QString() << "<text:p>a" + note(list) + endnote("ii", list) + "</text:p>" << true
            << QStringList {"[9]", "[ii]"} << 1 << 1;
        // The label wins over the citation 1. It is unescaped on reading and must be escaped again
        // on writing, or the notes file would not parse; the reader then sees [<*>].
        QTest::newRow("label over citation, escaped")
            << QString() << "<text:p>a" + endnote("1", "<text:p>n</text:p>", "&lt;*&gt;") + "</text:p>" << false
            << QStringList {"[<*>]"} << 0 << 1;
        // Only the outer note counts: no mark and no endnote come from the inner one.
        QTest::newRow("note inside a note")
            << QString()
            << "<text:p>a" + note("<text:p>o" + endnote("i", "<text:p>in</text:p>") + "</text:p>") + "</text:p>"
            << false << QStringList {"[9]"} << 1 << 0;
        // One note before the first heading, one inside a heading, one in that heading's chapter
        // and one in the last. The back links must therefore name three different files, and the
        // repeated [9] shows that links go by id, not by the visible text.
        QTest::newRow("notes across chapters, in a heading")
            << QString()
            << "<text:p>a" + endnote("i", "<text:p>n</text:p>") + "</text:p>" + h + "B" + note("<text:p>m</text:p>")
                + "</text:h><text:p>b" + endnote("ii", "<text:p>o</text:p>") + "</text:p>" + h + "C</text:h><text:p>c"
                + note("<text:p>p</text:p>") + "</text:p>"
            << false << QStringList {"[i]", "[9]", "[ii]", "[9]"} << 2 << 2;
        // The mark is a link: the link it stands in pauses around it, and goes on after the note.
        QTest::newRow("in a link, with a link in the note") << QString()
                                                            << "<text:p><text:a xlink:href=\"http://x.org\">a"
                + note("<text:p><text:a xlink:href=\"http://y.org\">y</text:a></text:p>")
                + "b</text:a><text:a xlink:href=\"http://z.org\">" + endnote("i", "<text:p>n</text:p>")
                + "</text:a>c</text:p>" << false << QStringList {"[9]", "[i]"}
                                                            << 1 << 1;
        // This note has no citation to show, so its mark falls back to the running number, [1].
        QTest::newRow("endnote cut off by an error")
            << QString()
            << QByteArray("<text:p>a<text:note text:note-class=\"endnote\"><text:note-body><text:p>n<text:span>m"
                          "</text:note-body>")
            << false << QStringList {"[1]"} << 0 << 1;
        QTest::newRow("Writer: both kinds, cited marks, a list")
            << "notes-both-kinds" << QByteArray() << false << QStringList {"[1]", "[i]", "[*]", "[ii]"} << 2 << 2;
        QTest::newRow("Writer: heading in a note")
            << "heading-in-note" << QByteArray() << false << QStringList {"[1]"} << 1 << 0;
    }
    void typedNotes()
    {
        QFETCH(QString, document);
        QFETCH(QByteArray, body);
        QFETCH(bool, kindle);
        QFETCH(QStringList, marks);
        QFETCH(int, footnotes);
        QFETCH(int, endnotes);
        QTemporaryDir dir;
        // The usual variable for reproducible builds, set before either conversion so that both
        // work from the same fixed time.
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        // A row without a document name has its body packed into a new ODT file; otherwise the
        // file of that name is taken from the fixtures directory set at build time.
        const QString odt = document.isEmpty()
            ? makeOdt(dir, "n.odt", contentXml(body))
            : QStringLiteral(MORVELA_WRITER_FIXTURES "/") + document + QStringLiteral(".odt");
        std::vector<Entry> books[2];
        // The same source is converted without workers and with three, into separate files. The
        // first result lands in slot 0, the second in slot 1.
        for (int workers : {0, 3}) {
            const QString epub = dir.filePath(QStringLiteral("n%1.epub").arg(workers));
            const ConvertResult r = convertEpub3(odt, epub, workers, kindle);
            QVERIFY2(r.status == ConvertStatus::Ok, describe(r.status));
            books[workers ? 1 : 0] = readZip(epub);
        }
        const TypedNotes found = readTypedNotes(books[0]);
        // The faults are joined into the failure message, so one run shows them all.
        QVERIFY2(found.faults.isEmpty(), qPrintable(found.faults.join(QLatin1Char('\n'))));
        QCOMPARE(found.marks, marks);
        QCOMPARE(found.footnotes, footnotes);
        QCOMPARE(found.endnotes, endnotes);
        // Only the book made without workers is read for faults. The other one is held to it by
        // comparing the notes files byte for byte.
        QCOMPARE(entryData(books[1], "OEBPS/text/notes.xhtml"), entryData(books[0], "OEBPS/text/notes.xhtml"));
    }
};

// Supplies the program's main function. The moc output is included below it because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestListsNotes)
#include "tst_lists_notes.moc"
