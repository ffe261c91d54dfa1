/*
 * Checks how faint text is made readable, from the contrast ratio of two colours up to the
 * stylesheet of a whole converted book. The unit tests climb in layers: ratio first, then the
 * colour chosen to reach a minimum, then the decision for one style record, with its font size,
 * weight and background. Those results are judged with the same contrastRatio that the first test
 * pins to fixed numbers, so a failure there puts the later ones in doubt. The last test converts a
 * small document in three forms and reads the rules and warnings that come out.
 */
#include "base/format.h"
#include "book/bookoptions.h"
#include "book/contrast.h"
#include "book/warnings.h"
#include "convert/driver.h"
#include "odf/styletable.h"
#include "testutil.h"

#include <QtTest>

#include <cmath>

using namespace morvela;

// Lets a StyleRecord be a column of a test data table and be read back with QFETCH. The macro
// specialises a Qt template, so it has to stand at global scope, outside the anonymous namespace,
// with the type's full name.
Q_DECLARE_METATYPE(morvela::StyleRecord)

namespace {

// The hue in degrees, or -1 for a grey.
double hueDegrees(uint32_t rgb)
{
    const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
    const double hi = std::max({r, g, b}), d = hi - std::min({r, g, b});
    // All three channels are equal here, so there is no hue, and the divisions by d below would be
    // by zero.
    if (d <= 0)
        return -1;
    // Each branch gives a position on a colour wheel of six parts, starting at red, green or blue.
    // In the red branch g - b may be negative, so 6 is added and fmod brings the sum back below 6:
    // -0.5 becomes 5.5, or 330 degrees. For #4f81bd blue is highest: (79 - 129) / 110 + 4 is about
    // 3.55, or 213 degrees.
    const double h = hi == r ? std::fmod((g - b) / d + 6, 6) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
    return h * 60;
}

// Contrast against black grows with luminance, so the sign orders two colours: negative when a is
// the darker, positive when it is the lighter, zero when they are equally bright.
double luminanceOrder(uint32_t a, uint32_t b) { return contrastRatio(a, 0) - contrastRatio(b, 0); }

// Builds a record with a text colour and any further slots, setting each value together with its
// isSet mark. The extra slots are written last, so a color among them would replace the text
// argument. Font sizes are given in percent of 12 pt: 150 stands for 18 pt.
StyleRecord colouredStyle(int32_t text, std::initializer_list<std::pair<StyleProperty, int32_t>> more = {})
{
    StyleRecord r;
    r.name = "S";
    r.values[color] = text;
    r.isSet[color] = 1;
    for (const auto &[slot, value] : more) {
        r.values[slot] = value;
        r.isSet[slot] = 1;
    }
    return r;
}

// A Word-blue heading style, a passing quote style, a faint automatic span and a paragraph
// style without colour.
const QByteArray kStyles =
    "<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" style:family=\"paragraph\">"
    "<style:text-properties fo:color=\"#4f81bd\" fo:font-size=\"14pt\" fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"Quote\" style:family=\"paragraph\">"
    "<style:text-properties fo:color=\"#333333\"/></style:style>"
    "<style:style style:name=\"Big_20_Title\" style:display-name=\"Big Title\" style:family=\"paragraph\">"
    "<style:text-properties fo:color=\"#4f81bd\" fo:font-size=\"20pt\"/></style:style>"
    "<style:style style:name=\"Night\" style:family=\"paragraph\">"
    "<style:paragraph-properties fo:background-color=\"#202060\"/></style:style>";
// T2 is white, which cannot be seen on the page but stands out on Night's navy. It therefore needs
// two different answers in one book, which book() checks.
const QByteArray kAutomatic = "<style:style style:name=\"T1\" style:family=\"text\">"
                              "<style:text-properties fo:color=\"#bbbbbb\"/></style:style>"
                              "<style:style style:name=\"T2\" style:family=\"text\">"
                              "<style:text-properties fo:color=\"#ffffff\"/></style:style>";
const QByteArray kBody =
    "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Title</text:h>"
    "<text:p text:style-name=\"Quote\">Quoted <text:span text:style-name=\"T1\">pale</text:span></text:p>"
    "<text:p text:style-name=\"Big_20_Title\">Big</text:p>"
    "<text:p text:style-name=\"Night\">Automatic colour, <text:span text:style-name=\"T2\">white</text:span></text:p>";

} // namespace

// Qt Test runs each private slot as a test, once for every row added by the slot of the same name
// ending in _data. A failed check returns from the slot, so the rest of that row is skipped and
// the next row still runs.
class TestContrast : public QObject {
    Q_OBJECT
private slots:
    void ratio_data()
    {
        QTest::addColumn<uint>("a");
        QTest::addColumn<uint>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << 0x000000u << 0xffffffu << 21.0;
        QTest::newRow("same colour") << 0x4f81bdu << 0x4f81bdu << 1.0;
        QTest::newRow("Word heading blue") << 0x4f81bdu << 0xffffffu << 4.03;
        QTest::newRow("order does not matter") << 0xffffffu << 0x4f81bdu << 4.03;
        // Just over the 4.5 that normal text needs, so a small error in the luminance formula
        // would show here.
        QTest::newRow("grey 767676") << 0x767676u << 0xffffffu << 4.54;
    }
    void ratio()
    {
        QFETCH(uint, a);
        QFETCH(uint, b);
        QFETCH(double, ratio);
        // The expected ratios are rounded to two decimals, so half a unit of the last one is the
        // tolerance: 4.032 passes for 4.03.
        QVERIFY2(std::fabs(contrastRatio(a, b) - ratio) < 0.005, qPrintable(QString::number(contrastRatio(a, b))));
    }

    // Whatever the colours, the result passes, keeps the hue and is no further from the
    // text than it must be (no more than a little past the threshold).
    void legible_data()
    {
        QTest::addColumn<uint>("text");
        QTest::addColumn<uint>("background");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<int>("direction"); // 0 unchanged, -1 darker, +1 lighter
        QTest::newRow("Word blue on white") << 0x4f81bdu << 0xffffffu << 4.5 << -1;
        // The ratio is 4.03, which fails 4.5 in the row above but meets 3.0, so the very same
        // colour must come back.
        QTest::newRow("Word blue, large text") << 0x4f81bdu << 0xffffffu << 3.0 << 0;
        QTest::newRow("navy passes") << 0x000080u << 0xffffffu << 4.5 << 0;
        QTest::newRow("red on white") << 0xff0000u << 0xffffffu << 4.5 << -1;
        QTest::newRow("yellow on white") << 0xffff00u << 0xffffffu << 4.5 << -1;
        QTest::newRow("blue on black") << 0x0000ffu << 0x000000u << 4.5 << 1;
        QTest::newRow("Word blue on dark grey") << 0x4f81bdu << 0x1a1a1au << 4.5 << 1;
        QTest::newRow("orange on pale yellow") << 0xf79646u << 0xffffccu << 4.5 << -1;
        QTest::newRow("white on white") << 0xffffffu << 0xffffffu << 4.5 << -1;
        // The text is lighter than its background, yet it has to get darker: on #777777 white
        // reaches only about 4.48, while black reaches about 4.69. Going on in the direction the
        // text already leans would never get to 4.5.
        QTest::newRow("grey on mid grey") << 0x808080u << 0x777777u << 4.5 << -1;
        // On #757575 both ends pass, black with about 4.56 and white with about 4.61. The text is
        // slightly lighter than the background and is expected to move further that way.
        QTest::newRow("grey on the grey where black and white nearly tie") << 0x777777u << 0x757575u << 4.5 << 1;
    }
    void legible()
    {
        QFETCH(uint, text);
        QFETCH(uint, background);
        QFETCH(double, minimum);
        QFETCH(int, direction);
        const uint32_t got = legibleColour(text, background, minimum);
        const QString what = QString::number(got, 16);
        QVERIFY2(contrastRatio(got, background) >= minimum, qPrintable(what));
        // An unchanged colour must match exactly. The checks below expect a colour that moved, so
        // they are skipped.
        if (direction == 0) {
            QCOMPARE(got, text);
            return;
        }
        QVERIFY2(direction < 0 ? luminanceOrder(got, text) < 0 : luminanceOrder(got, text) > 0, qPrintable(what));
        // Black and white are the ends of the scale and have no hue left to compare, so they are
        // held to the minimum and the direction alone. Other results must stay within 0.3 of the
        // minimum; the slack is there because 8-bit channels cannot hit a ratio exactly.
        if (got != 0 && got != 0xffffff) {
            QVERIFY2(contrastRatio(got, background) < minimum + 0.3, qPrintable(what));
            if (hueDegrees(text) >= 0)
                QVERIFY2(std::fabs(hueDegrees(got) - hueDegrees(text)) <= 1.0, qPrintable(what));
        }
    }

    // What a style's text needs and stands on: size and weight choose the threshold, a
    // highlight or the paragraph's background the colour behind.
    void styleFix_data()
    {
        QTest::addColumn<StyleRecord>("style");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<uint>("background");
        QTest::newRow("normal text") << colouredStyle(0x4f81bd) << true << 0xffffffu;
        QTest::newRow("18 pt") << colouredStyle(0x4f81bd, {{fontSize, 150}}) << false << 0xffffffu;
        // 142 percent of 12 pt is 17.04 pt, just short of the 18 pt from which plain text counts
        // as large, so 4.03 is not enough.
        QTest::newRow("17 pt") << colouredStyle(0x4f81bd, {{fontSize, 142}}) << true << 0xffffffu;
        QTest::newRow("16.5 pt bold") << colouredStyle(0x4f81bd, {{fontSize, 137}, {bold, 1}}) << false << 0xffffffu;
        // 14 pt bold is large, but the rule writes it "large", which a reader shows at 13.5 pt.
        QTest::newRow("14 pt bold") << colouredStyle(0x4f81bd, {{fontSize, 117}, {bold, 1}}) << true << 0xffffffu;
        // Raised text does not get the lower threshold of large text, even at 18 pt.
        QTest::newRow("18 pt raised") << colouredStyle(0x4f81bd, {{fontSize, 150}, {superscript, 1}}) << true
                                      << 0xffffffu;
        QTest::newRow("passing") << colouredStyle(0x333333) << false << 0xffffffu;
        QTest::newRow("paragraph background")
            << colouredStyle(0x333333, {{backgroundColor, 0x222222}}) << true << 0x222222u;
        // White on the black paragraph background would pass at 21:1, but on the yellow highlight
        // it is close to 1:1. The expected change thus proves that the highlight in extendedCss
        // was the colour measured.
        StyleRecord highlighted = colouredStyle(0xffffff, {{backgroundColor, 0x000000}});
        highlighted.extendedCss = " font-variant: small-caps;\n background-color: #ffff00;\n";
        QTest::newRow("highlight over the paragraph's") << highlighted << true << 0xffff00u;
        // With no colour set, the text is taken as black. That gives about 1.4:1 on this navy, so
        // a colour has to be added, while the light background further down needs none.
        StyleRecord automatic;
        automatic.values[backgroundColor] = 0x202060;
        automatic.isSet[backgroundColor] = 1;
        QTest::newRow("no colour on a dark background") << automatic << true << 0x202060u;
        // The record can be reused because the row above already holds its own copy.
        automatic.values[backgroundColor] = 0xc0c0ff;
        QTest::newRow("no colour on a light background") << automatic << false << 0xc0c0ffu;
        // The value does not fit in 24 bits, so it is no RGB colour and gets no fix.
        QTest::newRow("colour out of range") << colouredStyle(0x1ffffff) << false << 0xffffffu;
    }
    void styleFix()
    {
        QFETCH(StyleRecord, style);
        QFETCH(bool, changed);
        QFETCH(uint, background);
        QCOMPARE(styleBackground(style), background);
        const std::optional<uint32_t> fix = contrastFix(style);
        QCOMPARE(fix.has_value(), changed);
        // The threshold is asked of the style itself, so the check holds for large and normal text
        // alike.
        if (fix)
            QVERIFY(contrastRatio(*fix, background) >= requiredContrast(style));
    }

    // Style names write special characters as their hexadecimal code between underscores. Each
    // escape has its own pair, so in "Note_20__28_old_29_" the parts _20_ and _28_ give a space
    // and an opening bracket.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("spaces") << "Heading_20_1"
                                << "Heading 1" << false;
        QTest::newRow("brackets") << "Note_20__28_old_29_"
                                  << "Note (old)" << false;
        QTest::newRow("four digits") << "Caf_00e9_"
                                     << "Café" << false;
        QTest::newRow("not an escape") << "My_style_1"
                                       << "My_style_1" << false;
        // The escape is well formed, but it would put a control character into a shown name, so it
        // stays as written.
        QTest::newRow("control character") << "A_01_"
                                           << "A_01_" << false;
        QTest::newRow("paragraph") << "P3"
                                   << "P3" << true;
        QTest::newRow("text") << "T12"
                              << "T12" << true;
        QTest::newRow("cell") << "Table1_A1"
                              << "Table1_A1" << true;
        QTest::newRow("word and number") << "Heading1"
                                         << "Heading1" << false;
        QTest::newRow("word") << "Quote"
                              << "Quote" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, automatic);
        QCOMPARE(QString::fromStdString(styleDisplayName(name.toStdString())), shown);
        QCOMPARE(isAutomaticStyleName(name.toStdString()), automatic);
    }

    // One line however many styles change.
    void warningText()
    {
        QCOMPARE(contrastWarning({"Heading 1"}, 0),
                 "text colours too faint against their background were darkened or lightened in style \"Heading 1\"");
        // The line break in the second name becomes a question mark, which keeps the warning on
        // one line.
        QCOMPARE(contrastWarning({"A", "B\n"}, 2),
                 "text colours too faint against their background were darkened or "
                 "lightened in styles \"A\", \"B?\" and 2 styles of direct formatting");
        QCOMPARE(contrastWarning({}, 1),
                 "text colours too faint against their background were darkened or lightened in 1 style of direct "
                 "formatting");
        // The first twenty names, 0 to 19, are spelled out and the other 4980 only counted, so the
        // length stays bounded.
        std::vector<std::string> many;
        for (int i = 0; i < 5000; ++i)
            many.push_back("Style " + std::to_string(i));
        const std::string w = contrastWarning(many, 0);
        QVERIFY(w.size() < 400);
        QVERIFY(endsWith(w, "\"Style 19\" and 4980 more"));
    }

    // An EPUB 3 book darkens the failing styles and says which; the EPUB 2 books keep the
    // document's colours and say nothing.
    void book_data()
    {
        QTest::addColumn<int>("form"); // 0 default, 1 strict, 2 EPUB 3
        QTest::newRow("default") << 0;
        QTest::newRow("strict") << 1;
        QTest::newRow("epub3") << 2;
    }
    void book()
    {
        QFETCH(int, form);
        QTemporaryDir dir;
        const QString odt =
            testutil::makeOdt(dir, "c.odt", testutil::contentXml(kBody, kAutomatic), testutil::stylesXml(kStyles));
        BookOptions o = BookOptions::withDefaults();
        o.strict = form == 1;
        o.epub3 = form == 2;
        ConvertResult r;
        const auto entries = testutil::convert(odt, dir.filePath("c.epub"), &o, &r);
        QVERIFY(r.ok());
        // The strict forms also say what the document leaves out (title, author).
        std::vector<std::string> colours;
        std::copy_if(r.warnings.begin(), r.warnings.end(), std::back_inserter(colours),
                     [](const std::string &w) { return startsWith(w, "text colours"); });
        const QByteArray css = testutil::entryData(entries, "OEBPS/text/style.css");
        QVERIFY2(css.contains(".Quote {") && css.contains(" color: #333333;"), css.constData());
        // Large text passes at 4.03.
        QVERIFY2(css.contains(".Big_20_Title {\n font-size: x-large;\n color: #4f81bd;"), css.constData());
        // Both EPUB 2 forms end here; everything after this block holds for EPUB 3 alone.
        if (form < 2) {
            QVERIFY(colours.empty());
            QVERIFY(css.contains("h1 {\n font-weight: bold;\n font-size: large;\n color: #4f81bd;"));
            QVERIFY(css.contains(".T1 {\n color: #bbbbbb;"));
            QVERIFY(css.contains(".Night {\n background-color: #202060;\n}"));
            return;
        }
        // The two styles of direct formatting are T1 and T2, both too faint on the white page.
        // They are counted, not named, since their names are automatic ones.
        QCOMPARE(colours,
                 std::vector<std::string> {"text colours too faint against their background were darkened "
                                           "or lightened in style \"Heading 1\" and 2 styles of direct "
                                           "formatting"});
        // The new shade is captured instead of spelled out, so the test binds its contrast and hue
        // but leaves the exact colour free.
        const QRegularExpression colour("h1 \\{\\n font-weight: bold;\\n font-size: large;\\n color: #([0-9a-f]{6});");
        const QRegularExpressionMatch m = colour.match(QString::fromLatin1(css));
        QVERIFY2(m.hasMatch(), css.constData());
        const uint32_t heading = m.captured(1).toUInt(nullptr, 16);
        QVERIFY(contrastRatio(heading, 0xffffff) >= 4.5);
        QVERIFY(std::fabs(hueDegrees(heading) - hueDegrees(0x4f81bd)) <= 1.0);
        QVERIFY(!css.contains(".T1 {\n color: #bbbbbb;"));
        // The automatic colour is white there, as the document shows it: no change to warn of.
        QVERIFY(css.contains(".Night {\n color: #ffffff;\n background-color: #202060;\n}"));
        // White text is darkened where it stands on the page, but kept on the dark paragraph.
        QVERIFY(!css.contains(".T2 {\n color: #ffffff;"));
        // Two classes in a selector outrank one, so this rule restores the original white inside
        // Night, where it has about 14.6:1, over the darkened .T2 rule.
        QVERIFY(css.contains(".Night .T2 { color: #ffffff; }\n"));
        // The body uses T1 only in the Quote paragraph, so the rule is written whether or not such
        // a span occurs inside Night. The original grey has about 7.6:1 there.
        QVERIFY(css.contains(".Night .T1 { color: #bbbbbb; }\n"));
        QVERIFY(!css.contains(".Night h1")); // Word blue fails there too
        // The reader's link blue (#0000ee, 2.2:1 on that navy) is lightened for links there.
        const QRegularExpression link("\\.Night a \\{ color: #([0-9a-f]{6}); \\}");
        const QRegularExpressionMatch l = link.match(QString::fromLatin1(css));
        QVERIFY2(l.hasMatch(), css.constData());
        QVERIFY(contrastRatio(l.captured(1).toUInt(nullptr, 16), 0x202060) >= 4.5);
        QVERIFY(std::fabs(hueDegrees(l.captured(1).toUInt(nullptr, 16)) - hueDegrees(0x0000ee)) <= 1.0);
    }
};

// No window or image is needed, so the test runs with a core application and no display. The moc
// include after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestContrast)
#include "tst_contrast.moc"
