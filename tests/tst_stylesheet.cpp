/*
 * Fills small conversion records in memory, lets writeStyleSheet turn them into CSS and compares
 * the text with rules spelled out by hand. Most cases set the style table slot by slot through
 * addStyle; the strict formatting cases read it from XML with readStylesAndChapters, so reader and
 * writer are checked together. A style has to be marked used before it can give a rule, and both
 * routes see to that themselves. Comparisons are exact, down to spacing and the order of
 * declarations.
 */
#include "record.h"
#include "book/bookoptions.h"
#include "book/fonts.h"
#include "book/stylesheet.h"
#include "book/outputform.h"
#include "odf/stylesandchapters.h"
#include "odf/styletable.h"
#include "testutil.h"

#include <QtTest>

#include <climits>
#include <initializer_list>
#include <utility>

using namespace morvela;

namespace {

using Slots = std::initializer_list<std::pair<StyleProperty, int32_t>>;

// Appends one style, fills its slots and gives back its index in the table. A slot that is not
// named differs from a slot set to 0: wholeSheet expects bold 0 to print font-weight: normal,
// while a style without the slot prints no weight at all.
int addStyle(ConversionRecord &c, const char *name, Slots values, bool used = true, const char *font = nullptr)
{
    const int i = c.document.styles.append(name);
    for (const auto &[slot, value] : values)
        setStyleProperty(c.document.styles, i, slot, value);
    if (font)
        c.document.styles[i].fontName = font;
    c.document.styles[i].used = used ? 1 : 0;
    return i;
}

// Rules expected in each sheet that is compared whole, whatever its styles and options. The rules
// of the document's styles follow them, and in CSS the later of two equal selectors wins, so a
// document's own p rule can replace the zero margin set here.
const char *const kFixedRules = "body { }\n"
                                "p { margin:0; }\n"
                                "span { text-indent:0; }\n"
                                "ul { margin-top:0; margin-bottom:0; }\n"
                                "table { width:100%; padding:0px;border-collapse: collapse; }\n"
                                "table, tr, td { padding:0px; margin:0; }\n"
                                "td { padding:3px; vertical-align:top;}\n"
                                "td { }\n"
                                "div.toc { text-align: left; }\n";

// Start of an expected sheet up to the end of the fixed rules. Font faces are passed in as
// finished text because they sit between the page rule and the fixed rules. The namespace line has
// to stay first, since CSS wants it ahead of page, font and style rules.
QByteArray head(const QByteArray &fontFaces = {})
{
    return "@namespace h \"http://www.w3.org/1999/xhtml\";\n@page { margin: 0.1em; }\n" + fontFaces + kFixedRules;
}

// Every font named is taken as stored.
QByteArray sheet(ConversionRecord &c, const BookOptions &o, const std::vector<std::string> &names = {})
{
    std::vector<DocumentFont> fonts;
    // The position in this list gives the file name: the first name becomes font0.ttf, the second
    // font1.ttf.
    for (const std::string &name : names)
        fonts.push_back({name, true});
    return QByteArray::fromStdString(writeStyleSheet(c.content(), o, morvela::OutputForm(o), fonts));
}

} // namespace

// Each test builds its own record, so their order does not matter. A slot ending in _data makes
// the rows for the slot without that ending, and QFETCH there must use the same column names and
// types. Where the complete sheet is compared, a new declaration in the writer shows up even if no
// case was written for it.
class TestStyleSheet : public QObject {
    Q_OBJECT
private slots:
    // One table with every kind of rule, embedded fonts, the plain EPUB drop cap.
    void wholeSheet()
    {
        ConversionRecord c;
        // backgroundImage is an index into this list. The style bg below uses 1 and expects
        // image1.jpg: the number is kept and jpeg becomes jpg.
        c.document.pictureHrefs = {"Pictures/a.png", "Pictures/b.jpeg"};
        // Text_20_body is written as the selector p. Indents and side margins count 0.06em a unit,
        // top and bottom margins 0.03em: indent 50 gives 3em and bottom margin 19 gives 0.57em.
        // Three drop cap lines at 145% each give 435%.
        addStyle(c, "Text_20_body",
                 {{fontSize, 100}, {textIndent, 50}, {marginBottom, 19}, {textAlign, 4}, {dropCapLines, 3}}, true,
                 "Liberation Serif");
        // The style's own rule is for h1, but its drop cap rule goes by the class .Heading_20_1.
        // Two lines give 2 * 145 = 290%.
        addStyle(c, "Heading_20_1",
                 {{bold, 1}, {pageBreakBefore, 1}, {fontSize, 150}, {textAlign, 1}, {dropCapLines, 2}}, true,
                 "DejaVu Sans");
        // Neither this style nor Empty leaves a trace in the sheet: one is not used, the other has
        // nothing to declare, and no empty braces are written.
        addStyle(c, "Unused", {{italic, 1}}, false);
        addStyle(c, "Empty", {});
        // Raised text without a size gets 70%. With size 100 it is written as small, where
        // Text_20_body has medium. If both slots are set, both alignments are printed, and in CSS
        // the last one counts, here sub.
        addStyle(c, "T1", {{superscript, 1}});
        addStyle(c, "T2", {{superscript, 1}, {fontSize, 100}});
        addStyle(c, "T3", {{superscript, 1}, {subscript, 1}});
        addStyle(c, "P3", {{italic, 1}, {fontSize, 117}});
        // Values on either side of a limit: 59 is xx-small and 60 already x-small; 224 is still
        // xx-large, while 225 leaves the keywords and becomes 225 / 100 = 2.25em.
        addStyle(c, "P4", {{fontSize, 59}});
        addStyle(c, "P5", {{fontSize, 60}});
        addStyle(c, "P6", {{fontSize, 224}});
        addStyle(c, "P7", {{fontSize, 225}});
        // Zero and negative values are printed too: italic 0 gives normal, margin 0 gives 0em and
        // indent -25 gives -25 * 0.06 = -1.5em. Margin 19 gives 1.14em on the left but 0.57em at
        // the top. Colours are padded to six hex digits, so 255 becomes #0000ff.
        addStyle(c, "P8",
                 {{italic, 0},
                  {bold, 0},
                  {underline, 1},
                  {lineThrough, 1},
                  {textIndent, -25},
                  {marginBottom, 0},
                  {marginTop, 19},
                  {marginLeft, 19},
                  {marginRight, 50},
                  {color, 255},
                  {backgroundColor, 0xfefefe},
                  {textAlign, 3}});
        // horizontalPos 3 is written as float:right when wrap is 1, and as text-align:right with a
        // zero indent when wrap is 0, as in fr3. The verticalPos values 1, 2 and 3 give baseline,
        // middle and text-top.
        addStyle(c, "fr1", {{wrap, 1}, {asChar, 0}, {horizontalPos, 3}, {verticalPos, 1}, {marginLeft, 10}});
        addStyle(c, "fr2", {{horizontalPos, 1}, {asChar, 1}, {textBox, 1}, {verticalPos, 3}});
        addStyle(c, "fr3", {{wrap, 0}, {horizontalPos, 3}, {verticalPos, 2}});
        addStyle(c, "list_L1", {{numbered, 1}});
        addStyle(c, "Table1_A1", {{borderBottom, 1}, {borderTop, 1}, {borderLeft, 1}, {borderRight, 1}});
        // hidden is set before textAlign, yet display:none is expected last: the writer has its
        // own order and does not follow the slots.
        addStyle(c, "bg", {{backgroundImage, 1}, {hidden, 1}, {textAlign, 2}});

        BookOptions o;
        // Without this the classic sheet has neither font faces nor font-family lines, as flavours
        // expects.
        o.embedFonts = 1;
        const QByteArray expected =
            head("@font-face { font-family: \"Liberation Serif\"; src : url(../fonts/font0.ttf);}\n"
                 "@font-face { font-family: \"DejaVu Sans\"; src : url(../fonts/font1.ttf);}\n")
            + "p {\n"
              " font-family: \"Liberation Serif\";\n"
              " font-size: medium;\n"
              " text-indent: 3em;\n"
              " margin-bottom: 0.57em;\n"
              " text-align: justify;\n"
              "}\n"
              "p span.dropcap{\n"
              " font-size:435%;\n"
              " line-height:50%;\n"
              " margin-top:.18em;\n"
              " float:left;\n"
              " margin-right:0.03em;\n"
              "}\n"
              "h1 {\n"
              " font-family: \"DejaVu Sans\";\n"
              " font-weight: bold;\n"
              " page-break-before:always;\n"
              " font-size: x-large;\n"
              " text-align: center;\n"
              "}\n"
              ".Heading_20_1 span.dropcap{\n"
              " font-size:290%;\n"
              " line-height:50%;\n"
              " margin-top:.18em;\n"
              " float:left;\n"
              " margin-right:0.03em;\n"
              "}\n"
              ".T1 {\n vertical-align: super;\n font-size: 70%;\n}\n"
              ".T2 {\n vertical-align: super;\n font-size: small;\n}\n"
              ".T3 {\n vertical-align: super;\n vertical-align: sub;\n"
              " font-size: 70%;\n font-size: 70%;\n}\n"
              ".P3 {\n font-style: italic;\n font-size: large;\n}\n"
              ".P4 {\n font-size: xx-small;\n}\n"
              ".P5 {\n font-size: x-small;\n}\n"
              ".P6 {\n font-size: xx-large;\n}\n"
              ".P7 {\n font-size: 2.25em;\n}\n"
              ".P8 {\n"
              " font-style: normal;\n"
              " font-weight: normal;\n"
              " text-decoration: underline;\n"
              " text-decoration: line-through;\n"
              " text-indent: -1.5em;\n"
              " margin-bottom: 0em;\n"
              " margin-top: 0.57em;\n"
              " margin-left: 1.14em;\n"
              " margin-right: 3em;\n"
              " color: #0000ff;\n"
              " background-color: #fefefe;\n"
              " text-align: right;\n"
              "}\n"
              ".fr1 {\n margin-left: 0.6em;\n float:right; vertical-align: baseline;\n}\n"
              ".fr2 {\n"
              " width: 40%;\n"
              " display: inline-block;\n"
              " text-align:center; margin-left:auto; margin-right:auto;\n"
              " vertical-align: text-top;\n"
              "}\n"
              ".fr3 {\n text-align:right; text-indent:0;\n vertical-align: middle;\n}\n"
              ".list_L1 {\n list-style-type:decimal;\n}\n"
              ".Table1_A1 {\n"
              " border-bottom: 1px solid black;\n"
              " border-top: 1px solid black;\n"
              " border-left: 1px solid black;\n"
              " border-right: 1px solid black;\n"
              "}\n"
              ".bg {\n"
              " background-image:url('../images/image1.jpg');\n"
              " text-align: left;\n"
              " display:none;\n"
              "}\n";
        QCOMPARE(sheet(c, o, {"Liberation Serif", "DejaVu Sans"}), expected);
    }

    // The three places where the Kindle flavour differs, and the image form of drop caps.
    void flavours_data()
    {
        QTest::addColumn<int>("kindle");
        QTest::addColumn<int>("images");
        QTest::addColumn<QByteArray>("rules");
        const QByteArray body = "p {\n font-size: medium;\n}\n";
        // The document's picture is an SVG, named as svg in the EPUB flavour and as jpg in the
        // Kindle flavour, so each row fills in the ending. replace changes the array it is called
        // on, hence the copy made for each use.
        const QByteArray p1 = ".P1 {\n background-image:url('../images/image0.%1');\n}\n";
        QTest::newRow("epub, text drop caps") << 0 << 0
                                              << body
                + "p span.dropcap{\n font-size:435%;\n line-height:50%;\n margin-top:.18em;\n"
                  " float:left;\n margin-right:0.03em;\n}\n"
                + QByteArray(p1).replace("%1", "svg")
                + ".P1 span.dropcap{\n font-size:435%;\n line-height:50%;\n margin-top:.18em;\n"
                  " float:left;\n margin-right:0.03em;\n}\n";
        // No style name stands in front of this selector, so two styles with drop caps print the
        // same rule twice. Kindle counts 175% a line, 3 * 175 = 525%, against 145% in the EPUB
        // flavour.
        const QByteArray kindleDropCap = "span.dropcap{\n font-size:525%;\n"
                                         " margin-bottom:-0.5em; margin-top:-0.4em;\n"
                                         " float:left; margin-right: 0.03em;\n}\n";
        QTest::newRow("kindle, text drop caps")
            << 1 << 0 << body + kindleDropCap + QByteArray(p1).replace("%1", "jpg") + kindleDropCap;
        // The rule for an image only floats and spaces it; no size depends on the number of lines,
        // and both flavours share it.
        const QByteArray imageRule = "{\n float:left;margin-right:0.1em; margin-bottom:-0.4em;\n}\n";
        QTest::newRow("epub, drop-cap images")
            << 0 << 1
            << body + "p img.dropcap" + imageRule + QByteArray(p1).replace("%1", "svg") + ".P1 img.dropcap" + imageRule;
        QTest::newRow("kindle, drop-cap images")
            << 1 << 1
            << body + "p img.dropcap" + imageRule + QByteArray(p1).replace("%1", "jpg") + ".P1 img.dropcap" + imageRule;
    }
    void flavours()
    {
        QFETCH(int, kindle);
        QFETCH(int, images);
        QFETCH(QByteArray, rules);
        ConversionRecord c;
        c.document.pictureHrefs = {"Pictures/drawing.svg"};
        addStyle(c, "Text_20_body", {{fontSize, 100}, {dropCapLines, 3}}, true, "Serif");
        // 0 is a valid index, the first picture, and does not mean that there is no background.
        addStyle(c, "P1", {{backgroundImage, 0}, {dropCapLines, 3}}, true, "Serif");
        BookOptions o;
        o.kindleFlavour = kindle;
        o.dropCapImages = images;
        // Fonts not embedded: no font faces and no font-family line, whatever the list says.
        const QByteArray media = kindle ? "@media amzn-kf8 {\n .onlymobi { display:none; }\n}\n" : "";
        // The media block is expected right after the fixed rules, and only in the Kindle flavour.
        QCOMPARE(sheet(c, o, {"Serif"}), head() + media + rules);
    }

    // A font whose file was not found gets no face, but its rules keep the family (the reader
    // shows its own font); a background picture the book goes without is not named.
    void leftOutFontsAndPictures()
    {
        ConversionRecord c;
        c.document.pictureHrefs = {"Pictures/gone.png", "Pictures/here.png"};
        // One entry for each picture: nothing when the book goes without it, otherwise the ending
        // it is stored under. wholeSheet leaves the list empty, and there the ending comes from
        // the href.
        c.parts.storedPictures = {std::nullopt, std::string("png")};
        addStyle(c, "P1", {{backgroundImage, 0}, {bold, 1}}, true, "Gone Sans");
        addStyle(c, "P2", {{backgroundImage, 1}}, true, "Here Serif");
        BookOptions o;
        o.embedFonts = 1;
        // The one face is font1.ttf, not font0.ttf: numbers follow the place in the font list and
        // do not close up over a font left out. image1.png keeps its number in the same way.
        const QByteArray expected = head("@font-face { font-family: \"Here Serif\"; src : url(../fonts/font1.ttf);}\n")
            + ".P1 {\n font-family: \"Gone Sans\";\n font-weight: bold;\n}\n"
              ".P2 {\n font-family: \"Here Serif\";\n background-image:url('../images/image1.png');\n}\n";
        const std::vector<DocumentFont> fonts {{"Gone Sans", false}, {"Here Serif", true}};
        QCOMPARE(QByteArray::fromStdString(writeStyleSheet(c.content(), o, morvela::OutputForm(o), fonts)), expected);
    }

    // What strict books carry of a style that the classic sheet never had: fonts with their
    // generic family, character formatting, borders as drawn, page breaks, backgrounds.
    // Each style is read from styles.xml as Writer saves it; the classic sheet stays as it was.
    void strictFormatting_data()
    {
        // Both rule columns hold the text expected from .S to the end of the sheet, or (none) when
        // the style gives no rule.
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<QByteArray>("strictRule");
        QTest::addColumn<QByteArray>("classicRule");
        const QByteArray none = "(none)";
        auto text = [](const QByteArray &properties) {
            return "<style:style style:name=\"S\" style:family=\"text\"><style:text-properties " + properties
                + "/></style:style>";
        };
        // The generic family comes from the font declarations that strictFormatting puts into the
        // XML: Liberation Mono is declared modern with a fixed pitch and ends in monospace,
        // Liberation Serif is declared roman and ends in serif.
        QTest::newRow("code font: monospace")
            << QByteArray("<style:style style:name=\"S\" style:family=\"paragraph\"><style:text-properties "
                          "style:font-name=\"Liberation Mono\"/></style:style>")
            << QByteArray(".S {\n font-family: \"Liberation Mono\", monospace;\n}\n") << none;
        QTest::newRow("roman: serif") << QByteArray(
            "<style:style style:name=\"S\" style:family=\"paragraph\"><style:text-properties "
            "style:font-name=\"Liberation Serif\"/></style:style>")
                                      << QByteArray(".S {\n font-family: \"Liberation Serif\", serif;\n}\n") << none;
        QTest::newRow("highlight, small caps, case, spacing")
            << text("fo:background-color=\"#ffff00\" fo:font-variant=\"small-caps\" fo:text-transform=\"uppercase\" "
                    "fo:letter-spacing=\"0.05cm\"")
            << QByteArray(".S {\n background-color: #ffff00;\n font-variant: small-caps;\n text-transform: uppercase;\n"
                          " letter-spacing: 0.05cm;\n}\n")
            << none;
        // The first percentage is the shift and the second the size. Both are copied, in place of
        // the super and 70% that the superscript slot gives.
        QTest::newRow("raised") << text("style:text-position=\"33% 58%\"")
                                << QByteArray(".S {\n vertical-align: 33%;\n font-size: 58%;\n}\n") << none;
        // The classic line comes first and the strict lines after it override it, since the last
        // text-decoration counts. The wavy line has to follow the shorthand, which would otherwise
        // reset it to solid.
        QTest::newRow("wavy underline") << text("style:text-underline-style=\"wave\"")
                                        << QByteArray(".S {\n text-decoration: none;\n text-decoration: underline;\n"
                                                      " text-decoration-style: wavy;\n}\n")
                                        << QByteArray(".S {\n text-decoration: none;\n}\n");
        QTest::newRow("double underline")
            << text("style:text-underline-style=\"solid\" style:text-underline-type=\"double\"")
            << QByteArray(".S {\n text-decoration: underline;\n text-decoration: underline;\n"
                          " text-decoration-style: double;\n}\n")
            << QByteArray(".S {\n text-decoration: underline;\n}\n");
        // The four classic sides ignore width, kind and colour. The border shorthand replaces all
        // four only because it comes after them.
        QTest::newRow("border as drawn")
            << QByteArray("<style:style style:name=\"S\" style:family=\"table-cell\"><style:table-cell-properties "
                          "fo:border=\"1.5pt double #c9211e\"/></style:style>")
            << QByteArray(".S {\n border-bottom: 1px solid black;\n border-top: 1px solid black;\n"
                          " border-left: 1px solid black;\n border-right: 1px solid black;\n"
                          " border: 1.5pt double #c9211e;\n}\n")
            << QByteArray(".S {\n border-bottom: 1px solid black;\n border-top: 1px solid black;\n"
                          " border-left: 1px solid black;\n border-right: 1px solid black;\n}\n");
        // A semicolon or brace would end the declaration and let the rest act as CSS. Such a value
        // is dropped whole, not cut short, and with both values gone neither sheet has a rule for
        // the style.
        QTest::newRow("value that would end the declaration")
            << text("fo:letter-spacing=\"1px;}body{display:none\" fo:text-transform=\"x}\"") << none << none;
        QTest::newRow("table starting a page")
            << QByteArray("<style:style style:name=\"S\" style:family=\"table\"><style:table-properties "
                          "fo:break-before=\"page\"/></style:style>")
            << QByteArray(".S {\n page-break-before: always;\n}\n") << none;
        // A master page name is enough for the break; the style has no break-before of its own.
        QTest::newRow("paragraph starting a page style")
            << QByteArray(
                   "<style:style style:name=\"S\" style:family=\"paragraph\" style:master-page-name=\"Landscape\"/>")
            << QByteArray(".S {\n page-break-before: always;\n}\n") << none;
        // Two styles in one row. The text compared runs to the end of the sheet, so the rule for T
        // is checked as well.
        QTest::newRow("section and text box backgrounds")
            << QByteArray("<style:style style:name=\"S\" style:family=\"section\"><style:section-properties "
                          "fo:background-color=\"#dee6ef\"/></style:style>"
                          "<style:style style:name=\"T\" style:family=\"graphic\"><style:graphic-properties "
                          "fo:background-color=\"#ffd8ce\"/></style:style>")
            << QByteArray(".S {\n background-color: #dee6ef;\n}\n.T {\n background-color: #ffd8ce;\n}\n") << none;
    }

    void strictFormatting()
    {
        QFETCH(QByteArray, style);
        QFETCH(QByteArray, strictRule);
        QFETCH(QByteArray, classicRule);
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles"
            + testutil::officeNamespaces()
            + "><office:font-face-decls><style:font-face style:name=\"Liberation Mono\" svg:font-family=\"'Liberation "
              "Mono'\" "
              "style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/><style:font-face "
              "style:name=\"Liberation Serif\" "
              "svg:font-family=\"'Liberation Serif'\" style:font-family-generic=\"roman\" "
              "style:font-pitch=\"variable\"/>"
              "</office:font-face-decls><office:styles>"
            + style + "</office:styles></office:document-styles>";
        // The XML is read afresh for both kinds of book, so a difference between the rules comes
        // from the strict option alone.
        for (bool strict : {true, false}) {
            ConversionRecord c;
            readStylesAndChapters(c.document, c.headings, xml.toStdString(), StyleMember::Styles);
            // No body text is read that could refer to these styles, so they are marked by hand;
            // without the mark they would give no rules.
            for (StyleRecord &r : c.document.styles.records)
                r.used = 1;
            BookOptions o;
            o.strict = strict;
            const QByteArray all = sheet(c, o);
            // The newline ties the match to the start of a line, and at + 1 leaves it out of the
            // result.
            const int at = all.indexOf("\n.S {");
            const QByteArray rules = at < 0 ? QByteArray("(none)") : all.mid(at + 1);
            QCOMPARE(rules, strict ? strictRule : classicRule);
        }
    }

    // A heading after a drop cap starts below it in a strict book.
    void strictHeadingsClearDropCaps()
    {
        for (bool strict : {true, false}) {
            ConversionRecord c;
            BookOptions o;
            o.strict = strict;
            addStyle(c, "Opening", {{dropCapLines, 3}});
            // Comparing with strict checks both directions: the rule must be there in a strict
            // book and missing in a classic one.
            QCOMPARE(sheet(c, o).contains("h1, h2, h3, h4, h5, h6 { clear: both; }\n"), strict);
            c.document.styles[0].used = 0;
            QVERIFY(!sheet(c, o).contains("clear: both"));
        }
    }

    // Names and values straight from a hostile document must not break the sheet;
    // ordinary names, UTF-8 included, stay byte for byte.
    void hostileNamesAndValues()
    {
        ConversionRecord c;
        // Quotes, brackets, braces and the semicolon are taken out of the ending, so png');}body{
        // becomes pngbody and cannot close the url or the rule.
        c.document.pictureHrefs = {"Pictures/x.png');}body{"};
        // Characters with a meaning in CSS are written as a backslash, their hex code and a space.
        // The space ends the code; without it the b after } would be read as one more hex digit.
        addStyle(c, "a{}b/*", {{bold, 1}});
        // A class name cannot start with a plain digit, so 1 is written as its hex code 31. In the
        // font name the braces may stay because they are inside quotes, while the quote and the <
        // are escaped.
        addStyle(c, "1x", {{bold, 1}}, true, "Evil\" } </style> body { x");
        // The name is split into two literals because b and e are hex digits and would be taken
        // into the \x9c escape.
        addStyle(c,
                 "\xc3\x9c"
                 "berschrift-2_a",
                 {{bold, 1}});
        // The largest values: the indent is 2147483647 * 0.06, printed as 1.28849e+08, and the
        // drop cap size is 2147483647 * 145 = 311385128815, which needs more than 32 bits.
        addStyle(c, "big", {{textIndent, INT_MAX}, {dropCapLines, INT_MAX}, {backgroundImage, 0}});
        BookOptions o;
        o.embedFonts = 1;
        const QByteArray expected =
            head("@font-face { font-family: \"a\\\\b\\\"\"; src : url(../fonts/font0.ttf);}\n"
                 "@font-face { font-family: \"\\3c /style>\"; src : url(../fonts/font1.ttf);}\n")
            + ".a\\7b \\7d b\\2f \\2a  {\n font-weight: bold;\n}\n"
              ".\\31 x {\n font-family: \"Evil\\\" } \\3c /style> body { x\";\n font-weight: bold;\n}\n"
              ".\xc3\x9c"
              "berschrift-2_a {\n font-weight: bold;\n}\n"
              ".big {\n text-indent: 1.28849e+08em;\n"
              " background-image:url('../images/image0.pngbody');\n}\n"
              ".big span.dropcap{\n font-size:311385128815%;\n line-height:50%;\n"
              " margin-top:.18em;\n float:left;\n margin-right:0.03em;\n}\n";
        QCOMPARE(sheet(c, o, {"a\\b\"", "</style>"}), expected);
    }
};

// Writing a sheet takes no fonts or windows, so a QCoreApplication is enough. The moc file is
// included below because the Q_OBJECT class is in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStyleSheet)
#include "tst_stylesheet.moc"
