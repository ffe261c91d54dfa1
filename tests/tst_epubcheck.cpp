// Whole books checked by epubcheck: the sample and small fixture documents, in both
// flavours, with and without the switches. A plain book must pass with no error or
// fatal finding other than those the fixed templates of the package documents cause.
#include "book/bookoptions.h"
#include "convert/driver.h"
#include "testutil.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace morvela;
using namespace testutil;

namespace {

// Findings that come from the prescribed templates themselves, not from our code:
// epubcheck message id, a piece of its message, the entry it is reported on (a prefix),
// whether only the Kindle flavour has it, and the template responsible.
struct KnownFinding {
    // Compared for equality, whereas the message only has to contain its piece. RSC-005 appears in
    // the table several times, so the id alone does not tell its findings apart.
    const char *id;
    const char *message;
    // A prefix for two reasons. "OEBPS/text/text" covers the numbered chapter files, and a
    // finding's path ends in a colon and the line, so even a full entry name such as
    // OEBPS/content.opf matches only at the start.
    const char *path;
    bool kindleOnly;
    // Printed beside a tolerated finding in the test output. It has no part in the matching.
    const char *origin;
};
// Only the book() test makes use of this table. The strict books are held to no findings at all,
// so an entry added here does not loosen that test.
const KnownFinding kTemplateFindings[] = {
    {"RSC-005", "missing required element \"navPoint\"", "OEBPS/toc.ncx", false,
     "navigation file: only titled headings, the contents and cover pages and the notes get "
     "points, so a book with none of these has an empty navMap"},
    {"RSC-005", "attribute \"align\" not allowed", "OEBPS/text/text", true,
     "chapter files, Kindle picture alignment: <img ... align=\"bottom\"> (not in XHTML 1.1)"},
    // A body without any text has no heading entry, so no chapter file.
    {"RSC-005", "element \"spine\" incomplete", "OEBPS/content.opf", false,
     "package file: the spine lists only chapters, contents, cover and notes pages"},
    {"OPF-031", "text/text0.xhtml", "OEBPS/content.opf", false,
     "package file: the guide always names text/text0.xhtml"},
    {"RSC-007", "text/text0.xhtml", "OEBPS/content.opf", false,
     "package file: the guide always names text/text0.xhtml"},
};

// Returns the first entry that fits in all respects, or null when the finding is not a known one.
// The pointer leads into the static table, so it stays valid. With kindle false, the "align" entry
// is passed over because it is marked for Kindle only, and the same finding in a plain book
// therefore counts as a failure.
const KnownFinding *knownFinding(const QString &id, const QString &message, const QString &path, bool kindle)
{
    for (const KnownFinding &k : kTemplateFindings) {
        if (id == QLatin1String(k.id) && message.contains(QLatin1String(k.message))
            && path.startsWith(QLatin1String(k.path)) && (kindle || !k.kindleOnly))
            return &k;
    }
    return nullptr;
}

QString epubcheckJar()
{
    // Debian installs the jar itself as /usr/bin/epubcheck; run it through java so
    // that it works without the jar launcher registered with the kernel.
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("epubcheck"));
    // The canonical path follows symbolic links to the real file. The result is empty when
    // epubcheck is not on the search path, and initTestCase relies on that to stop the run early.
    return exe.isEmpty() ? QString() : QFileInfo(exe).canonicalFilePath();
}

// The members are filled by position in epubcheckFindings, so their order matters there. The path
// has the form "entry:line", and is empty for a message that names no location.
struct Finding {
    QString severity, id, path, message;
};

// Reads one book's JSON report as its findings, one per location.
std::vector<Finding> reportFindings(const QString &jsonPath, QString &error)
{
    std::vector<Finding> out;
    QFile f(jsonPath);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no epubcheck report");
        return out;
    }
    const QJsonArray messages = QJsonDocument::fromJson(f.readAll()).object().value("messages").toArray();
    for (const QJsonValue &v : messages) {
        const QJsonObject m = v.toObject();
        const QJsonArray locations = m.value("locations").toArray();
        if (locations.isEmpty()) {
            out.push_back(
                {m.value("severity").toString(), m.value("ID").toString(), QString(), m.value("message").toString()});
            continue;
        }
        for (const QJsonValue &l : locations) {
            const QJsonObject loc = l.toObject();
            out.push_back({m.value("severity").toString(), m.value("ID").toString(),
                           QStringLiteral("%1:%2").arg(loc.value("path").toString()).arg(loc.value("line").toInt()),
                           m.value("message").toString()});
        }
    }
    return out;
}

// Runs EPUBCheck once for many books (a Java start costs seconds): pairs of a book and
// its report path. Returns the batch's output, one "STATUS BOOK" line a book.
QString runEpubcheckBatch(const QStringList &pairs, QString &error)
{
    QProcess batch;
    batch.setProcessChannelMode(QProcess::MergedChannels);
    batch.start(QStringLiteral("java"),
                QStringList {"-cp", epubcheckJar(), QStringLiteral(MORVELA_EPUBCHECK_BATCH)} + pairs);
    if (!batch.waitForFinished(600000))
        error = QStringLiteral("epubcheck did not finish: ") + batch.errorString();
    return QString::fromLocal8Bit(batch.readAll());
}

const QByteArray kStyles = stylesXml(
    "<style:style style:name=\"Standard\" style:family=\"paragraph\">"
    "<style:text-properties style:font-name=\"DejaVu Serif\"/></style:style>"
    "<style:style style:name=\"Text_20_body\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:text-properties fo:font-size=\"18pt\" fo:font-weight=\"bold\" style:font-name=\"DejaVu "
    "Sans\"/></style:style>"
    "<style:style style:name=\"Heading_20_3\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:text-properties fo:font-size=\"13pt\" fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"Opening\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
    "<style:paragraph-properties><style:drop-cap style:lines=\"3\" style:length=\"1\" style:style-name=\"DropCaps\"/>"
    "</style:paragraph-properties></style:style>"
    "<style:style style:name=\"DropCaps\" style:family=\"text\"><style:text-properties "
    "fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"Footnote\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:text-properties fo:font-size=\"10pt\"/></style:style>");

// Text before the first heading, a table of contents with its own title, chapters with
// awkward characters, a level-3 sub-heading, a drop cap, a note and an SVG picture.
const QByteArray kHeadingsBody =
    "<text:p text:style-name=\"Text_20_body\">Before &amp; after &lt;the&gt; \"start\".</text:p>"
    "<text:table-of-content text:name=\"Table of Contents1\">"
    "<text:table-of-content-source text:outline-level=\"10\">"
    "<text:index-title-template>Q&amp;A &lt;Contents&gt;</text:index-title-template>"
    "</text:table-of-content-source><text:index-body>"
    "<text:index-title text:name=\"Table of Contents1_Head\">"
    "<text:p text:style-name=\"Contents_20_Heading\">Q&amp;A &lt;Contents&gt;</text:p></text:index-title>"
    "<text:p text:style-name=\"Contents_20_1\">Rock &amp; Roll<text:tab/>1</text:p>"
    "</text:index-body></text:table-of-content>"
    "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Rock &amp; \"Roll\" &lt;1&gt;</text:h>"
    "<text:p text:style-name=\"Opening\">&amp;Once upon a time<text:note text:id=\"ftn1\" text:note-class=\"footnote\">"
    "<text:note-citation>1</text:note-citation><text:note-body>"
    "<text:p text:style-name=\"Footnote\">A note &amp; more.</text:p></text:note-body></text:note> it began.</text:p>"
    "<text:p text:style-name=\"Text_20_body\"><draw:frame draw:name=\"d\" text:anchor-type=\"as-char\" "
    "svg:width=\"1in\" svg:height=\"0.5in\"><draw:image xlink:href=\"Pictures/drawing.svg\"/></draw:frame></text:p>"
    "<text:h text:style-name=\"Heading_20_3\" text:outline-level=\"3\">Deep &amp; down</text:h>"
    "<text:p text:style-name=\"Text_20_body\">More.</text:p>"
    "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Ünïcödé – Two</text:h>"
    "<text:p text:style-name=\"Opening\">End of it.</text:p>";

const QByteArray kSvg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
                        "width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"><rect x=\"10\" y=\"10\" width=\"180\" "
                        "height=\"80\" fill=\"#336699\"/></svg>\n";

// What a book goes without: a font that is not installed, a picture linked instead of
// embedded, a background picture missing from the archive, a drawing that declares entities.
const QByteArray kLeftOutStyles =
    stylesXml("<style:style style:name=\"Standard\" style:family=\"paragraph\">"
              "<style:text-properties style:font-name=\"Nowhere Sans\"/></style:style>"
              "<style:style style:name=\"Boxed\" style:family=\"paragraph\"><style:paragraph-properties>"
              "<style:background-image xlink:href=\"Pictures/bg.png\"/></style:paragraph-properties></style:style>");
const QByteArray kLeftOutBody =
    "<text:p text:style-name=\"Standard\">A linked picture: <draw:frame draw:name=\"Photo\" "
    "text:anchor-type=\"as-char\">"
    "<draw:image xlink:href=\"http://example.org/photo.png\"/><svg:desc>The harbour</svg:desc></draw:frame>.</text:p>"
    "<text:p text:style-name=\"Boxed\">A drawing: <draw:frame draw:name=\"Bomb\" text:anchor-type=\"paragraph\">"
    "<draw:image xlink:href=\"Pictures/bomb.svg\"/></draw:frame>.</text:p>";
const QByteArray kBomb =
    "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><text>&b;</text></svg>";
// What strict books must write differently: links to files beside the document and to a
// bookmark that is not there, bookmarks with names no id may have and twice the same name,
// a bookmark in a link, a text box with a heading in an inline frame, a picture frame
// with a title in a heading, a picture aligned at the bottom.
const QByteArray kLinksStyles = "<style:style style:name=\"frBottom\" style:family=\"graphic\">"
                                "<style:graphic-properties style:vertical-pos=\"bottom\"/></style:style>";
const QByteArray kLinksBody =
    "<text:p text:style-name=\"Text_20_body\"><text:bookmark text:name=\"Top &amp; 1\"/>See "
    "<text:a xlink:href=\"manual.html\">the manual</text:a>, <text:a xlink:href=\"../index.html#x\">the "
    "index</text:a>, "
    "<text:a xlink:href=\"#gone\">nothing</text:a>, <text:a xlink:href=\"https://example.org/a?b=1\">the site</text:a>"
    " and <text:a xlink:href=\"#Top &amp; 1\">the top<text:bookmark text:name=\"in link\"/></text:a>.</text:p>"
    "<text:p text:style-name=\"Text_20_body\"><text:bookmark-start text:name=\"\xc3\xa9t\xc3\xa9 2\"/>Range"
    "<text:bookmark-end text:name=\"\xc3\xa9t\xc3\xa9 2\"/><text:bookmark text:name=\"Top &amp; 1\"/>"
    "<text:a xlink:href=\"#\xc3\xa9t\xc3\xa9 2\">back</text:a>"
    "<draw:frame draw:style-name=\"frBottom\" text:anchor-type=\"as-char\" svg:width=\"1in\">"
    "<draw:text-box><text:p>Boxed</text:p><text:h text:outline-level=\"2\">Box "
    "head</text:h></draw:text-box></draw:frame>"
    "<draw:frame draw:style-name=\"frBottom\" text:anchor-type=\"as-char\" svg:width=\"1in\">"
    "<draw:image xlink:href=\"Pictures/drawing.svg\"/><svg:title>A &lt;drawing&gt;</svg:title></draw:frame></text:p>"
    "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Pictured"
    "<draw:frame draw:style-name=\"frBottom\" text:anchor-type=\"paragraph\" svg:width=\"1in\">"
    "<draw:image xlink:href=\"Pictures/drawing.svg\"/><svg:desc>Blue</svg:desc></draw:frame></text:h>"
    "<text:p text:style-name=\"Text_20_body\">End.</text:p>";

// Lists four levels deep in every number type with prefixes, suffixes, a start value, a
// continued list, a header and an item holding only a list; pictures sized by their frames
// on a page of known width, in a text box too.
const QByteArray kListsStyles =
    "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" style:num-format=\"I\" "
    "style:num-prefix=\"(\" style:num-suffix=\")\" text:start-value=\"7\"/><text:list-level-style-number "
    "text:level=\"2\" style:num-format=\"a\" style:num-suffix=\".\"/><text:list-level-style-number text:level=\"3\" "
    "style:num-format=\"1\" style:num-suffix=\")\" text:display-levels=\"3\"/><text:list-level-style-bullet "
    "text:level=\"4\" text:bullet-char=\"*\"/></text:list-style>"
    "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21cm\" "
    "fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>";
const QByteArray kListsBody =
    "<text:list xml:id=\"l1\" text:style-name=\"L1\"><text:list-header><text:p>Head</text:p></text:list-header>"
    "<text:list-item><text:p>One</text:p><text:list><text:list-item><text:p>a</text:p><text:list><text:list-item>"
    "<text:p>deep</text:p><text:list><text:list-item><text:p>bullet</text:p></text:list-item></text:list>"
    "</text:list-item></text:list></text:list-item></text:list></text:list-item>"
    "<text:list-item><text:list><text:list-item><text:p>only "
    "deeper</text:p></text:list-item></text:list></text:list-item>"
    "</text:list><text:p text:style-name=\"Text_20_body\">Between.</text:p>"
    "<text:list text:continue-list=\"l1\" text:style-name=\"L1\"><text:list-item text:start-value=\"3\">"
    "<text:p>Three<draw:frame text:anchor-type=\"as-char\" svg:width=\"3cm\" svg:height=\"1.5cm\">"
    "<draw:image xlink:href=\"Pictures/drawing.svg\"/></draw:frame></text:p></text:list-item></text:list>"
    "<text:p text:style-name=\"Text_20_body\">A<draw:frame draw:style-name=\"frBottom\" text:anchor-type=\"paragraph\" "
    "svg:width=\"8.5cm\"><draw:text-box><text:p>In<draw:frame text:anchor-type=\"as-char\" svg:width=\"4cm\">"
    "<draw:image xlink:href=\"Pictures/drawing.svg\"/></draw:frame></text:p></draw:text-box></draw:frame>B</text:p>";

// Nested headings (a jump of levels, one past 6) with a contents table, and every kind of
// cross-reference, into another chapter and the notes, to targets there and not.
const QByteArray kReferencesBody =
    "<text:table-of-content text:name=\"Contents\"><text:index-body>"
    "<text:index-title text:name=\"T\"><text:p>Contents</text:p></text:index-title>"
    "<text:p><text:a "
    "xlink:href=\"#__RefHeading___Toc1_1\">One</text:a></text:p></text:index-body></text:table-of-content>"
    "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\"><text:bookmark-start "
    "text:name=\"__RefHeading___Toc1_1\"/>"
    "One<text:bookmark-end text:name=\"__RefHeading___Toc1_1\"/></text:h>"
    "<text:h text:style-name=\"Heading_20_2\" text:outline-level=\"2\"><text:bookmark text:name=\"_Toc2\"/>Two</text:h>"
    "<text:p text:style-name=\"Text_20_body\"><text:bookmark text:name=\"_Ref3\"/>Figure "
    "<text:sequence text:ref-name=\"refFigure0\" text:name=\"Figure\" text:formula=\"ooow:Figure+1\">1</text:sequence>"
    " and <text:reference-mark-start text:name=\"mark\"/>a mark<text:reference-mark-end text:name=\"mark\"/>"
    "<text:note text:id=\"ftn1\" "
    "text:note-class=\"footnote\"><text:note-citation>1</text:note-citation><text:note-body>"
    "<text:p><text:reference-mark text:name=\"in note\"/>See <text:bookmark-ref "
    "text:ref-name=\"_Toc2\">Two</text:bookmark-ref>.</text:p>"
    "</text:note-body></text:note>.</text:p>"
    "<text:h text:style-name=\"Heading_20_5\" text:outline-level=\"5\">Five</text:h>"
    "<text:h text:style-name=\"Heading_20_3\" text:outline-level=\"3\">Three</text:h>"
    "<text:h text:outline-level=\"8\">Eight</text:h>"
    "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Next</text:h>"
    "<text:p text:style-name=\"Text_20_body\">Back to <text:bookmark-ref "
    "text:ref-name=\"__RefHeading___Toc1_1\">One</text:bookmark-ref>, "
    "<text:sequence-ref text:reference-format=\"category-and-value\" text:ref-name=\"refFigure0\">Figure "
    "1</text:sequence-ref>, "
    "<text:reference-ref text:ref-name=\"mark\">a mark</text:reference-ref>, "
    "<text:reference-ref text:ref-name=\"in note\">the note</text:reference-ref>, "
    "<text:a xlink:href=\"#_Ref3\">the figure</text:a>, <text:a xlink:href=\"#_Toc9\">nothing</text:a> and "
    "<text:bookmark-ref text:ref-name=\"gone\">nowhere</text:bookmark-ref>.</text:p>";

// Shapes of real documents: a formula object and its metafile, a picture member without an
// extension, a page-anchored picture, a footnote in a list item, hidden text, bookmarks at
// and in links, a captioned picture in a text box with a background, a heading with a tab
// and a break, character formatting, a table with header rows, column widths and drawn
// borders, outline numbers, an endnote with its own citation, an index with page numbers,
// a section with a background and a page break.
const QByteArray kRealShapesFonts =
    "<office:font-face-decls><style:font-face style:name=\"Liberation Mono\" svg:font-family=\"'Liberation Mono'\" "
    "style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/></office:font-face-decls>";
const QByteArray kRealShapesStyles =
    "<style:style style:name=\"Code\" style:family=\"text\"><style:text-properties style:font-name=\"Liberation "
    "Mono\"/></style:style>"
    "<style:style style:name=\"Marked\" style:family=\"text\"><style:text-properties fo:background-color=\"#ffff00\" "
    "fo:font-variant=\"small-caps\" fo:letter-spacing=\"0.05cm\" style:text-position=\"33% 58%\" "
    "style:text-underline-style=\"wave\"/></style:style>"
    "<style:style style:name=\"Illustration\" style:family=\"paragraph\"><style:text-properties "
    "fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"Opening\" style:family=\"paragraph\"><style:paragraph-properties><style:drop-cap "
    "style:lines=\"2\" style:length=\"1\" style:style-name=\"Initial\"/></style:paragraph-properties></style:style>"
    "<style:style style:name=\"Initial\" style:family=\"text\"><style:text-properties fo:color=\"#c9211e\" "
    "fo:font-weight=\"bold\"/></style:style>"
    "<text:outline-style style:name=\"Outline\"><text:outline-level-style text:level=\"1\" style:num-format=\"1\"/>"
    "<text:outline-level-style text:level=\"2\" style:num-format=\"1\" "
    "text:display-levels=\"2\"/></text:outline-style>";
const QByteArray kRealShapesAutomatic =
    "<style:style style:name=\"fr1\" style:family=\"graphic\"><style:graphic-properties "
    "fo:background-color=\"#ffd8ce\"/></style:style>"
    "<style:style style:name=\"fr2\" style:family=\"graphic\"/>"
    "<style:style style:name=\"Sect1\" style:family=\"section\"><style:section-properties "
    "fo:background-color=\"#dee6ef\"/></style:style>"
    "<style:style style:name=\"T.A\" style:family=\"table-column\"><style:table-column-properties "
    "style:rel-column-width=\"2000*\"/></style:style>"
    "<style:style style:name=\"T.B\" style:family=\"table-column\"><style:table-column-properties "
    "style:rel-column-width=\"1000*\"/></style:style>"
    "<style:style style:name=\"T.A1\" style:family=\"table-cell\"><style:table-cell-properties fo:border=\"1.5pt "
    "double #c9211e\"/></style:style>"
    "<style:style style:name=\"T\" style:family=\"table\"><style:table-properties "
    "fo:break-before=\"page\"/></style:style>"
    "<style:style style:name=\"P9\" style:family=\"paragraph\"><style:paragraph-properties "
    "fo:break-before=\"page\"/></style:style>";
const QByteArray kRealShapesBody =
    "<draw:frame draw:style-name=\"fr2\" text:anchor-type=\"page\" svg:width=\"1in\"><draw:image "
    "xlink:href=\"./Pictures/page.png\"/></draw:frame>"
    "<text:h text:outline-level=\"1\">A <text:span text:style-name=\"Code\">styled</text:span> heading<text:tab/>with "
    "a tab"
    "<text:line-break/>and a break</text:h>"
    "<text:p text:style-name=\"Opening\">Energy is <draw:frame draw:name=\"Objekt1\" text:anchor-type=\"as-char\" "
    "svg:width=\"1in\">"
    "<draw:object xlink:href=\"./Object 1\"/><draw:image xlink:href=\"./ObjectReplacements/Object 1\"/></draw:frame> "
    "and "
    "<draw:frame draw:style-name=\"fr2\" text:anchor-type=\"as-char\"><draw:image "
    "xlink:href=\"Pictures/noext\"/></draw:frame>"
    "<text:span text:style-name=\"Marked\">marked</text:span>, <text:a xlink:href=\"#inner\"><text:bookmark-start "
    "text:name=\"outer\"/>"
    "linked<text:bookmark text:name=\"inner\"/> text<text:bookmark-end text:name=\"outer\"/></text:a>"
    "<text:note text:id=\"e1\" text:note-class=\"endnote\"><text:note-citation>i</text:note-citation>"
    "<text:note-body><text:p>An endnote on <draw:frame draw:name=\"Objekt2\" text:anchor-type=\"as-char\">"
    "<draw:object xlink:href=\"./Object 1\"/></draw:frame>.</text:p></text:note-body></text:note>.</text:p>"
    "<text:p><text:hidden-paragraph text:condition=\"ooow:1\" text:is-hidden=\"true\"/>Hidden words.</text:p>"
    "<text:section text:name=\"Gone\" text:display=\"none\"><text:p>Hidden section.</text:p></text:section>"
    "<text:list><text:list-item><text:p>Item<text:note text:id=\"f1\" text:note-class=\"footnote\">"
    "<text:note-citation text:label=\"*\">*</text:note-citation><text:note-body><text:p>A "
    "footnote.</text:p></text:note-body>"
    "</text:note></text:p></text:list-item></text:list>"
    "<text:p>Box<draw:frame draw:style-name=\"fr1\" text:anchor-type=\"paragraph\" svg:width=\"2in\"><draw:text-box>"
    "<text:p text:style-name=\"Illustration\"><draw:frame draw:style-name=\"fr2\" text:anchor-type=\"paragraph\" "
    "svg:width=\"1in\">"
    "<draw:image xlink:href=\"Pictures/page.png\"/></draw:frame>Illustration 1: "
    "caption</text:p></draw:text-box></draw:frame></text:p>"
    "<text:h text:outline-level=\"2\">Tables</text:h>"
    "<table:table table:name=\"T\" table:style-name=\"T\"><table:table-column table:style-name=\"T.A\"/>"
    "<table:table-column table:style-name=\"T.B\"/><table:table-header-rows><table:table-row>"
    "<table:table-cell "
    "table:style-name=\"T.A1\"><text:p>Head</text:p></table:table-cell><table:table-cell><text:p>Two</text:p></"
    "table:table-cell>"
    "</table:table-row></table:table-header-rows><table:table-row><table:table-cell><text:p>a</text:p></"
    "table:table-cell>"
    "<table:table-cell><text:p>b</text:p></table:table-cell></table:table-row></table:table>"
    "<text:section text:name=\"S\" text:style-name=\"Sect1\"><text:p text:style-name=\"P9\">New page in a "
    "section.</text:p></text:section>"
    "<text:alphabetical-index text:name=\"Index\"><text:alphabetical-index-source/><text:index-body>"
    "<text:p>box<text:tab/>1</text:p></text:index-body></text:alphabetical-index>";
const QByteArray kFormula =
    "<?xml version=\"1.0\"?><math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"block\"><semantics><mrow>"
    "<mi>E</mi><mo>=</mo><mi>m</mi><mo>\xe2\x8b\x85</mo><msup><mi>c</mi><mn>2</mn></msup></mrow>"
    "<annotation encoding=\"StarMath 5.0\">E = m cdot c^2</annotation></semantics></math>";

// The switches a book is made with, one bit each.
enum Switch : unsigned { EmbedFonts = 1, HeadingImages = 2, DropCapImages = 4, Cover = 8, EverySwitch = 15 };

// Converts one test document (the sample, a made-up document or a fixture) into dir and
// returns the book's path; empty after a failed check. The conversion's result goes to
// result when given.
QString makeBook(const QTemporaryDir &dir, const QString &document, int kindle, unsigned switches, bool strict,
                 ConvertResult *result = nullptr, bool epub3 = false)
{
    const QString tag = QStringLiteral("%1-%2-%3-%4").arg(kindle).arg(switches).arg(strict).arg(epub3);
    QString odt;
    if (document == "sample") {
        odt = QStringLiteral(MORVELA_SAMPLE_ODT);
        if (!QFileInfo::exists(odt)) {
            QTest::qFail("build the sample target first", __FILE__, __LINE__);
            return {};
        }
    } else if (document == "headings") {
        odt = makeOdt(dir, tag + "headings.odt", contentXml(kHeadingsBody), kStyles, {{"Pictures/drawing.svg", kSvg}});
    } else if (document == "lists") {
        odt = makeOdt(dir, tag + "lists.odt", contentXml(kListsBody, kListsStyles + kLinksStyles), kStyles,
                      {{"Pictures/drawing.svg", kSvg}});
    } else if (document == "links") {
        odt = makeOdt(dir, tag + "links.odt", contentXml(kLinksBody, kLinksStyles), kStyles,
                      {{"Pictures/drawing.svg", kSvg}});
    } else if (document == "references") {
        odt = makeOdt(dir, tag + "references.odt", contentXml(kReferencesBody), kStyles);
    } else if (document.endsWith(".odt")) {
        odt = QStringLiteral(MORVELA_FIXTURES "/") + document;
    } else if (document == "left out") {
        odt = makeOdt(dir, tag + "left-out.odt", contentXml(kLeftOutBody), kLeftOutStyles,
                      {{"Pictures/bomb.svg", kBomb}});
    } else if (document.startsWith("writer/")) {
        odt = QStringLiteral(MORVELA_WRITER_FIXTURES "/") + document.mid(7) + QStringLiteral(".odt");
    } else if (document == "real shapes") {
        const QByteArray png = imageBytes("png", 12, 8);
        const QByteArray styles =
            QByteArray(kStyles).replace("<office:styles>", kRealShapesFonts + "<office:styles>" + kRealShapesStyles);
        odt = makeOdt(dir, tag + "real-shapes.odt", contentXml(kRealShapesBody, kRealShapesAutomatic), styles,
                      {{"Pictures/page.png", png},
                       {"Pictures/noext", png},
                       {"Object 1/content.xml", kFormula},
                       {"ObjectReplacements/Object 1", QByteArray("VCLMTF\x01\x00\x31\x00\x00\x00", 12)}});
    } else if (document == "empty") {
        odt = makeOdt(dir, tag + "empty.odt", contentXml(""), kStyles);
    } else {
        odt = makeOdt(dir, tag + "paragraph.odt",
                      contentXml("<text:p text:style-name=\"Opening\">Only one paragraph.</text:p>"), kStyles);
    }

    BookOptions o;
    o.setTitle("Q&A <Book> \"one\"");
    o.setAuthor("A. Writer & Co.");
    // Strict books are checked without an ISBN, so they carry their own identifier; EPUB 3
    // books with every switch have one, as a URN.
    if (!strict || (epub3 && switches == EverySwitch))
        o.setIsbn(document == "headings" ? "978-3-16-148410-0 & \"x\"" : "978-3-16-148410-0");
    o.setPublisher("Press <small>");
    o.kindleFlavour = kindle;
    o.strict = strict;
    o.epub3 = epub3;
    o.embedFonts = (switches & EmbedFonts) != 0;
    o.headingImages = (switches & HeadingImages) != 0;
    o.dropCapImages = (switches & DropCapImages) != 0;
    if (switches & Cover) {
        const QString cover = dir.filePath(tag + "cover.png");
        QImage image(60, 90, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        if (!image.save(cover)) {
            QTest::qFail("cannot write the cover", __FILE__, __LINE__);
            return {};
        }
        o.setCover(QFile::encodeName(cover).constData());
    }

    const QString epub = dir.filePath(tag + "book.epub");
    const auto entries = convert(odt, epub, &o, result);
    if (!findEntry(entries, "OEBPS/content.opf")) {
        QTest::qFail("no package file", __FILE__, __LINE__);
        return {};
    }
    const QStringList malformed = malformedEntries(entries);
    if (!malformed.isEmpty()) {
        QTest::qFail(qPrintable(malformed.join('\n')), __FILE__, __LINE__);
        return {};
    }
    return epub;
}

} // namespace

class TestEpubcheck : public QObject {
    Q_OBJECT
    // The fonts embedded are these, not the machine's.
    TestFontList fonts;
    // The books book() made, for bookFindings.
    struct Checked {
        QString row, epub, json;
        bool kindle;
    };
    std::vector<Checked> checked;
    QTemporaryDir keptDir;
private slots:
    void initTestCase()
    {
        // QtTest runs initTestCase first and skips the other tests when it fails. A machine
        // without epubcheck or Java therefore fails at once with a clear reason, and does not pass
        // with nothing checked.
        QVERIFY2(!epubcheckJar().isEmpty(), "epubcheck is not installed (scripts/setup installs it)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty(), "java is not installed");
    }

    void book_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("kindle");
        QTest::addColumn<bool>("switches"); // fonts, heading images, drop caps, a cover
        QTest::addColumn<QStringList>("warnings");
        const QStringList none;
        QTest::newRow("sample, plain") << "sample" << 0 << false << none;
        QTest::newRow("sample, plain, every switch") << "sample" << 0 << true << none;
        QTest::newRow("sample, kindle, every switch") << "sample" << 1 << true << none;
        QTest::newRow("headings, plain") << "headings" << 0 << false << none;
        QTest::newRow("headings, plain, every switch") << "headings" << 0 << true << none;
        QTest::newRow("headings, kindle, every switch") << "headings" << 1 << true << none;
        // Saved by LibreOffice Writer 7.4: the sample re-saved, and a story imported from HTML.
        // The sample's bullets use LibreOffice's own OpenSymbol, which is not installed here.
        const QStringList openSymbol {"font \"OpenSymbol\" is not installed; the reader's own font is used"};
        QTest::newRow("LibreOffice sample, plain, every switch") << "libreoffice-sample.odt" << 0 << true << openSymbol;
        QTest::newRow("LibreOffice sample, kindle, every switch")
            << "libreoffice-sample.odt" << 1 << true << openSymbol;
        QTest::newRow("LibreOffice story, plain, every switch") << "libreoffice-story.odt" << 0 << true << none;
        QTest::newRow("LibreOffice story, kindle") << "libreoffice-story.odt" << 1 << false << none;
        QTest::newRow("one paragraph, plain") << "paragraph" << 0 << false << none;
        QTest::newRow("one paragraph, plain, every switch") << "paragraph" << 0 << true << none;
        QTest::newRow("one paragraph, kindle") << "paragraph" << 1 << false << none;
        QTest::newRow("empty body, plain") << "empty" << 0 << false << none;
        const QStringList leftOut {
            "picture \"Pictures/bg.png\" is not in the document; the book goes without it",
            "picture \"http://example.org/photo.png\" is not in the document; the book goes without it",
            "picture \"Pictures/bomb.svg\" declares XML entities, which readers may expand without bound; "
            "the book goes without it",
            "font \"Nowhere Sans\" is not installed; the reader's own font is used"};
        QTest::newRow("left out, plain, every switch") << "left out" << 0 << true << leftOut;
        QTest::newRow("left out, kindle, every switch") << "left out" << 1 << true << leftOut;
    }
    void book()
    {
        QFETCH(QString, document);
        QFETCH(int, kindle);
        QFETCH(bool, switches);
        QFETCH(QStringList, warnings);
        QTemporaryDir dir;
        ConvertResult r;
        const QString epub = makeBook(dir, document, kindle, switches ? unsigned(EverySwitch) : 0u, false, &r);
        QVERIFY(!epub.isEmpty());
        QVERIFY(r.ok());
        QStringList warned;
        for (const std::string &w : r.warnings)
            warned << QString::fromStdString(w);
        QCOMPARE(warned, warnings);

        // Kept for bookFindings, which checks every row's book in one Java start.
        const QString kept = keptDir.filePath(QStringLiteral("book-%1.epub").arg(checked.size()));
        QVERIFY(QFile::rename(epub, kept));
        checked.push_back(
            {QString::fromLatin1(QTest::currentDataTag()), kept, kept + QStringLiteral(".json"), kindle != 0});
    }
    // The default books may keep the findings their templates have always had, each
    // named; nothing else is serious.
    void bookFindings()
    {
        QVERIFY(!checked.empty());
        QStringList pairs;
        for (const Checked &c : checked)
            pairs << c.epub << c.json;
        QString error;
        runEpubcheckBatch(pairs, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList failures, notes;
        for (const Checked &c : checked) {
            const auto findings = reportFindings(c.json, error);
            QVERIFY2(error.isEmpty(), qPrintable(c.row + ": " + error));
            for (const Finding &f : findings) {
                const QString line =
                    QStringLiteral("%1: %2(%3) %4: %5").arg(c.row, f.severity, f.id, f.path, f.message);
                const bool serious = f.severity == "ERROR" || f.severity == "FATAL";
                const KnownFinding *known = knownFinding(f.id, f.message, f.path, c.kindle);
                if (serious && !known)
                    failures << line;
                else
                    notes << (known ? line + QStringLiteral(" [template: ") + QLatin1String(known->origin) + ']'
                                    : line);
            }
        }
        for (const QString &n : notes)
            qInfo("%s", qPrintable(n));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }
    // Under --strict and --epub3 every book passes with no finding at all: every test
    // document and fixture, both flavours, without and with every switch; EPUB 3 books of a
    // few documents also with each switch alone, since one switch can write what the others
    // hide. One Java start checks them all.
    void strictBooks_data()
    {
        QTest::addColumn<bool>("epub3");
        QTest::newRow("EPUB 2") << false;
        QTest::newRow("EPUB 3") << true;
    }
    void strictBooks()
    {
        QFETCH(bool, epub3);
        QTemporaryDir dir;
        struct Book {
            QString name, epub, json;
        };
        std::vector<Book> books;
        QStringList arguments;
        const auto add = [&](const QString &document, int kindle, unsigned switches, const QString &label) {
            const QString epub = makeBook(dir, document, kindle, switches, true, nullptr, epub3);
            if (epub.isEmpty())
                return false;
            // Each book under its own name, so the next one does not replace it.
            const QString kept = dir.filePath(
                QStringLiteral("%1-%2-%3.epub").arg(QString(document).replace('/', '-')).arg(kindle).arg(switches));
            if (!QFile::rename(epub, kept))
                return false;
            books.push_back({QStringLiteral("%1, %2, %3").arg(document, kindle ? "kindle" : "plain", label), kept,
                             kept + QStringLiteral(".json")});
            arguments << kept << books.back().json;
            return true;
        };
        for (const char *d :
             {"sample", "headings", "links", "lists", "references", "paragraph", "empty", "left out", "real shapes",
              "libreoffice-sample.odt", "libreoffice-story.odt", "writer/bookmark-links", "writer/captioned-figure",
              "writer/dropcap-short", "writer/heading-in-note", "writer/heading-in-table", "writer/picture-title",
              "writer/table-spans", "writer/textbox-paragraphs", "writer/formulas", "writer/notes-both-kinds",
              "writer/table-in-inline-frame",
              // Whole documents: a manual with cross-references and a table of
              // contents, a novel, linked pictures and relative links, lists and tables,
              // a report in the shape Word users make.
              "writer/manual-cross-references", "writer/novel-drop-caps", "writer/linked-pictures",
              "writer/lists-and-tables", "writer/word-like"}) {
            for (int kindle : {0, 1}) {
                QVERIFY(add(QString::fromLatin1(d), kindle, 0, "no switch"));
                QVERIFY(add(QString::fromLatin1(d), kindle, EverySwitch, "every switch"));
            }
        }
        if (epub3) {
            const std::pair<Switch, const char *> alone[] = {{EmbedFonts, "--embed-fonts"},
                                                             {HeadingImages, "--heading-images"},
                                                             {DropCapImages, "--drop-cap-images"},
                                                             {Cover, "--cover"}};
            for (const char *d : {"sample", "writer/word-like", "writer/manual-cross-references"})
                for (int kindle : {0, 1})
                    for (const auto &[bit, name] : alone)
                        QVERIFY(add(QString::fromLatin1(d), kindle, bit, QString::fromLatin1(name)));
        }
        QString error;
        const QString output = runEpubcheckBatch(arguments, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList lines = output.split('\n');
        QStringList failures;
        for (const Book &book : books) {
            if (!lines.contains(QStringLiteral("0 ") + book.epub))
                failures << book.name + QStringLiteral(": epubcheck did not pass it");
            QString reportError;
            const auto findings = reportFindings(book.json, reportError);
            if (!reportError.isEmpty())
                failures << book.name + QStringLiteral(": ") + reportError;
            for (const Finding &f : findings)
                failures << QStringLiteral("%1: %2(%3) %4: %5").arg(book.name, f.severity, f.id, f.path, f.message);
        }
        // Each on a line of its own: a long failure message is cut.
        for (const QString &f : failures)
            qInfo("%s", qPrintable(f));
        QVERIFY2(failures.isEmpty(), qPrintable(output));
    }
};

// As the class is defined in this .cpp file, the moc output has to be included after it, or its
// meta-object would be missing when the test is linked.
QTEST_MAIN(TestEpubcheck)
#include "tst_epubcheck.moc"
