// Texts drawn as PNG images: sizes by mode, the inked area, and the set of images made.
#include "record.h"
#include "book/bookoptions.h"
#include "book/textimage.h"
#include "zip/zipio.h"
#include "testutil.h"

#include "book/png.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

// How many pixels a point size gives depends on the screen resolution, so expected sizes are taken
// from QFontMetrics or textImageSize with the same font and not written as numbers.
QFont serif(int points)
{
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPointSize(points);
    return f;
}

// Data that is empty or not a PNG gives a null image, which callers notice through isNull or a
// size of 0 by 0.
QImage decoded(const std::string &png) { return QImage::fromData(QByteArray::fromStdString(png), "png"); }

// Bounds of the pixels that are not fully transparent.
QRect inked(const QImage &image)
{
    // A null rectangle joined with another gives the other one, so the first inked pixel sets the
    // bounds, and an image without ink gives an empty rectangle.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

// Runs writeTextImages into a fresh archive: the image entry names in order (none when the
// archive could not be written), the entries, the archive's bytes and the warnings.
struct Written {
    QStringList names;
    std::vector<Entry> entries;
    QByteArray archive;
    std::vector<std::string> warnings;
};

// The archive lies in a temporary directory that is removed on return, so entries and bytes are
// read here and not by the caller. Without ahead, the pictures are all drawn inside
// writeTextImages.
Written imagesWritten(ConversionRecord &c, const BookOptions &o, int workers = -1, TextImagesAhead *ahead = nullptr)
{
    Written out;
    QTemporaryDir dir;
    const QString path = dir.filePath("t.zip");
    ZipWriter w;
    if (!w.create(QFile::encodeName(path).toStdString(), workers))
        return out;
    writeTextImages(c.content(), o, w, out.warnings, ahead);
    // The archive can be read back only after finish has completed it. If that fails, the warnings
    // gathered so far are still returned.
    if (!w.finish())
        return out;
    out.entries = readZip(path);
    out.names = entryNames(out.entries);
    out.archive = fileBytes(path);
    return out;
}

// What Qt's own PNG writer makes of the image at its strongest compression.
QByteArray qtPng(const QImage &image)
{
    // The length of these bytes is the upper limit that pixelsAsQtsWriterStoresThem sets for
    // renderTextImage.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(100);
    writer.write(image);
    return png;
}

// QImage compares the format as well as the pixels, and a PNG may be decoded into another format
// than ARGB32, so decoded images are brought to one format before they are compared.
QImage argb(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

} // namespace

// Follows a text picture from its measured size through the drawn and encoded PNG to its entry in
// the archive. The first tests call textImageSize and renderTextImage directly; later ones fill a
// ConversionRecord with headings, fonts and drop cap letters and let imagesWritten store the whole
// set. The archive comparisons rest on equal text, font and mode giving equal bytes.
class TestTextImages : public QObject {
    Q_OBJECT
private slots:
    void sizesFollowTheMetrics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("points");
        QTest::newRow("heading") << QStringLiteral("Chapter One: The Lamp") << 18;
        QTest::newRow("descender") << QStringLiteral("gyp") << 27;
        QTest::newRow("accents") << QStringLiteral("Émile à Noël") << 12;
        QTest::newRow("capital") << QStringLiteral("W") << 60;
        QTest::newRow("empty") << QString() << 18;
    }

    void sizesFollowTheMetrics()
    {
        QFETCH(QString, text);
        QFETCH(int, points);
        const QFont font = serif(points);
        const QFontMetrics m(font);
        const QRect tight = m.tightBoundingRect(text);
        const QSize normal(tight.width() + 2, m.height());
        QCOMPARE(textImageSize(text, font, TextImageMode::Normal), normal);
        QCOMPARE(decoded(renderTextImage(text, font, TextImageMode::Normal)).size(), normal);
        // An empty text is checked in Normal mode only, where it gives a picture 2 pixels wide and
        // one line high.
        if (text.isEmpty())
            return;
        const QSize tightSize(tight.width() + 2, tight.height() + 2);
        QCOMPARE(textImageSize(text, font, TextImageMode::Tight), tightSize);
        QCOMPARE(decoded(renderTextImage(text, font, TextImageMode::Tight)).size(), tightSize);
    }

    // Tight mode keeps exactly one transparent pixel around the ink on every side.
    void tightModeFramesTheInk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("W") << QStringLiteral("W");
        QTest::newRow("j (ink left of the origin)") << QStringLiteral("j");
        QTest::newRow("Q (below the baseline)") << QStringLiteral("Q");
        QTest::newRow("two letters") << QStringLiteral("Ab");
    }

    void tightModeFramesTheInk()
    {
        QFETCH(QString, text);
        const QImage image = decoded(renderTextImage(text, serif(60), TextImageMode::Tight));
        QVERIFY(!image.isNull());
        QVERIFY(image.hasAlphaChannel());
        const QRect ink = inked(image);
        QVERIFY(!ink.isEmpty());
        // right() is the last column inside the rectangle. In an image 10 wide, with columns 0 to
        // 9, right() <= 8 keeps column 9 free.
        QVERIFY2(ink.left() >= 1 && ink.top() >= 1 && ink.right() <= image.width() - 2
                     && ink.bottom() <= image.height() - 2,
                 qPrintable(QStringLiteral("ink %1,%2 %3x%4 in %5x%6")
                                .arg(ink.x())
                                .arg(ink.y())
                                .arg(ink.width())
                                .arg(ink.height())
                                .arg(image.width())
                                .arg(image.height())));
        // ... and no more than one: the ink reaches the inner border (antialiasing may
        // leave the outermost column faint, so allow one pixel of slack).
        QVERIFY(ink.left() <= 2 && ink.top() <= 2);
        // In an image 10 wide this asks for 7 or more, so together with the check above the last
        // inked column is 7 or 8.
        QVERIFY(ink.right() >= image.width() - 3 && ink.bottom() >= image.height() - 3);
        // Black ink on transparent.
        const QRgb centre = image.pixel(ink.center());
        QVERIFY(qAlpha(image.pixel(0, 0)) == 0);
        // The centre may fall into a gap in the letters, such as the inside of Q, so a transparent
        // pixel is accepted there.
        QVERIFY(qAlpha(centre) == 0 || (qRed(centre) < 40 && qGreen(centre) < 40));
    }

    void normalModeKeepsTheLineHeight()
    {
        const QFont font = serif(24);
        const QImage image = decoded(renderTextImage(QStringLiteral("Mg"), font, TextImageMode::Normal));
        const QRect ink = inked(image);
        // The height comes from the font and not from the ink, so headings in one font are equally
        // high whatever letters they have.
        QCOMPARE(image.height(), QFontMetrics(font).height());
        QVERIFY(ink.left() >= 1 && ink.right() <= image.width() - 2);
        // The baseline sits at the ascent: a capital's top stays below the image's top.
        QVERIFY(ink.top() >= 1);
    }

    void storedTextIsDrawnUnescaped()
    {
        // Headings are kept with XML entities, while the picture has to show the characters
        // themselves.
        QCOMPARE(drawnText("Tom &amp; Jerry &lt;&gt; &quot;x&quot;"), QStringLiteral("Tom & Jerry <> \"x\""));
        // Entities are decoded once. A second pass would turn the remaining &lt; into a bare <.
        QCOMPARE(drawnText("&amp;lt;"), QStringLiteral("&lt;"));
        QCOMPARE(drawnText("Noël"), QStringLiteral("Noël"));
    }

    void imagesMade_data()
    {
        QTest::addColumn<int>("headingImages");
        QTest::addColumn<int>("dropCapImages");
        QTest::addColumn<int>("headingStyle");
        QTest::addColumn<QStringList>("names");
        // The number in a name is the place in the heading list, whatever the level, so entries of
        // level 0 and 2 have h1ima pictures too. The order is fixed: contents, then headings, then
        // drop caps.
        const QStringList headings {"OEBPS/images/contents.png", "OEBPS/images/h1ima0.png", "OEBPS/images/h1ima1.png",
                                    "OEBPS/images/h1ima2.png",   "OEBPS/images/h1ima3.png", "OEBPS/images/h1ima4.png",
                                    "OEBPS/images/h1ima5.png"};
        // Drop caps keep the number of their heading, so the numbers have gaps: only entries 2 and
        // 5 have a letter.
        const QStringList dropCaps {"OEBPS/images/dcima2.png", "OEBPS/images/dcima5.png"};
        QTest::newRow("both") << 1 << 1 << 0 << headings + dropCaps;
        QTest::newRow("headings only") << 1 << 0 << 0 << headings;
        QTest::newRow("drop caps only") << 0 << 1 << 0 << dropCaps;
        // With index -1 the heading pictures are left out, the contents picture included, although
        // the option is on. Drop caps do not depend on it.
        QTest::newRow("no heading style") << 1 << 1 << -1 << dropCaps;
        QTest::newRow("neither") << 0 << 0 << 0 << QStringList();
    }

    void imagesMade()
    {
        QFETCH(int, headingImages);
        QFETCH(int, dropCapImages);
        QFETCH(int, headingStyle);
        QFETCH(QStringList, names);
        ConversionRecord c;
        // Six entries, the first of level 0 and without a text.
        setHeadings(c, {0, 1, 2, 1, 1, 2}, {std::nullopt, "One", "Two", "Three", "Four", "Five"});
        c.parts.headingStyleIndex = headingStyle;
        c.parts.headingFont = serif(18);
        c.parts.dropCapFont = serif(60);
        // One slot for each heading; an empty string means that it has no drop cap.
        c.parts.dropCapTexts = {"", "", "A", "", "", "B"};
        BookOptions o;
        o.headingImages = headingImages;
        o.dropCapImages = dropCapImages;
        const Written written = imagesWritten(c, o);
        const std::vector<Entry> &entries = written.entries;
        QCOMPARE(written.names, names);
        QVERIFY(written.warnings.empty()); // an empty text gives a small picture, not a warning
        // A PNG is deflated already: deflating it again saves nothing, so it is stored.
        for (const Entry &e : entries)
            QVERIFY2(e.method == 0, qPrintable(e.name));
        if (headingImages && headingStyle == 0) {
            // The level-0 entry without text still gives an image: two pixels by one line.
            const QImage empty = QImage::fromData(entryData(entries, "OEBPS/images/h1ima0.png"));
            QCOMPARE(empty.size(), QSize(2, QFontMetrics(c.parts.headingFont).height()));
            QVERIFY(inked(empty).isEmpty());
            // No title is set in this record, so the picture shows Contents.
            // slotsShorterThanTheListAndTitles covers a title of the book's own.
            const QImage contents = QImage::fromData(entryData(entries, "OEBPS/images/contents.png"));
            QCOMPARE(contents.size(),
                     textImageSize(QStringLiteral("Contents"), c.parts.headingFont, TextImageMode::Normal));
        }
        if (dropCapImages) {
            // Drop caps are drawn in Tight mode, so that the picture ends at the letter and not at
            // the line height, which headings keep.
            const QImage a = QImage::fromData(entryData(entries, "OEBPS/images/dcima2.png"));
            QCOMPARE(a.size(), textImageSize(QStringLiteral("A"), c.parts.dropCapFont, TextImageMode::Tight));
        }
    }

    void slotsShorterThanTheListAndTitles()
    {
        ConversionRecord c;
        setHeadings(c, {1, 1, 1}, {"A &amp; B", "x", "y"});
        // The heading font stays as the record has it, which is enough here because the expected
        // sizes are measured with that same font.
        c.parts.headingStyleIndex = 0;
        c.parts.tocTitle = "Table des matières";
        c.parts.dropCapTexts = {"", "Q"}; // the walk never reached entry 2
        BookOptions o;
        o.headingImages = 1;
        o.dropCapImages = 1;
        const Written written = imagesWritten(c, o);
        const std::vector<Entry> &entries = written.entries;
        // Entry 0 has an empty slot and entry 2 has no slot at all. Both mean no drop cap, so the
        // shorter list must not be read past its end.
        QCOMPARE(written.names.filter("dcima"), QStringList {"OEBPS/images/dcima1.png"});
        QCOMPARE(QImage::fromData(entryData(entries, "OEBPS/images/contents.png")).size(),
                 textImageSize(QStringLiteral("Table des matières"), c.parts.headingFont, TextImageMode::Normal));
        // The heading is measured as A & B; drawing the stored form with its entity would give a
        // wider picture.
        QCOMPARE(QImage::fromData(entryData(entries, "OEBPS/images/h1ima0.png")).size(),
                 textImageSize(QStringLiteral("A & B"), c.parts.headingFont, TextImageMode::Normal));
    }

    // The pictures are those Qt's writer stored, pixel for pixel, in no more bytes.
    void pixelsAsQtsWriterStoresThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("tight");
        QTest::newRow("heading") << QStringLiteral("Chapter Seven: The Lamp & the Sea") << 18 << false;
        QTest::newRow("large heading") << QStringLiteral("Épilogue") << 48 << false;
        QTest::newRow("drop cap") << QStringLiteral("W") << 60 << true;
        QTest::newRow("two letters") << QStringLiteral("Qj") << 90 << true;
        QTest::newRow("empty") << QString() << 18 << false;
    }

    void pixelsAsQtsWriterStoresThem()
    {
        QFETCH(QString, text);
        QFETCH(int, points);
        QFETCH(bool, tight);
        const TextImageMode mode = tight ? TextImageMode::Tight : TextImageMode::Normal;
        // The picture before encoding. It goes through Qt's writer here, while renderTextImage
        // starts again from the text, so both results can be held against the same pixels.
        const QImage drawn = drawTextImage(text, serif(points), mode);
        QVERIFY(!drawn.isNull());
        const std::string ours = renderTextImage(text, serif(points), mode);
        const QByteArray theirs = qtPng(drawn);
        const QImage fromOurs = argb(decoded(ours));
        QVERIFY(!fromOurs.isNull());
        QCOMPARE(fromOurs, argb(QImage::fromData(theirs, "png")));
        // drawn is compared without a conversion, so this also requires drawTextImage to give
        // ARGB32.
        QCOMPARE(fromOurs, drawn);
        // Comparing two images does not look at their resolution, so a PNG without it would pass
        // the checks above.
        QCOMPARE(fromOurs.dotsPerMeterX(), drawn.dotsPerMeterX());
        QVERIFY2(ours.size() <= static_cast<size_t>(theirs.size()),
                 qPrintable(QStringLiteral("%1 bytes, Qt %2").arg(ours.size()).arg(theirs.size())));
    }

    // Anything but grey pixels (not made by the text images) is stored as RGBA, unchanged.
    void colouredPixelsKeptExactly()
    {
        // All four channels vary from pixel to pixel. The masks keep the larger products within a
        // byte: at x 36 and y 10 the blue value 360 becomes 104.
        QImage image(37, 11, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 7, y * 23, (x * y) & 0xFF, (x * 13 + y) & 0xFF));
        // A fully transparent pixel that still has a colour. It survives only if the encoder
        // neither clears such pixels nor multiplies the colour by the alpha.
        image.setPixel(0, 0, qRgba(9, 9, 9, 0));
        const QImage back = argb(decoded(encodePng(image)));
        QCOMPARE(back, image);
        // The counterpart with grey pixels only: half transparent and not black, so both the shade
        // and the alpha have to come back.
        QImage grey(5, 3, QImage::Format_ARGB32);
        grey.fill(qRgba(40, 40, 40, 128));
        QCOMPARE(argb(decoded(encodePng(grey))), grey);
        // Input that is not encoded gives an empty string: a null image, or one in a format
        // without alpha.
        QVERIFY(encodePng(QImage()).empty());
        QVERIFY(encodePng(image.convertToFormat(QImage::Format_RGB32)).empty());
    }

    // Drawn and encoded on threads of their own, beside the compression workers, the images come
    // out in their order, the same bytes; also when headings and drop caps share one font.
    void sameArchiveWithAnyWorkers_data()
    {
        QTest::addColumn<int>("dropCapPoints");
        QTest::newRow("two fonts") << 60;
        QTest::newRow("one font") << 24;
    }

    void sameArchiveWithAnyWorkers()
    {
        QFETCH(int, dropCapPoints);
        ConversionRecord c;
        // 40 headings, with a drop cap at entries 0, 4 and so on up to 36, ten in all. The
        // remainder by 26 keeps the letters within A to Z, so entry 28 gets C.
        for (int i = 0; i < 40; ++i) {
            c.headings.add("Chapter " + std::to_string(i) + " &amp; the sea", i % 3 ? 2 : 1);
            c.parts.dropCapTexts.push_back(i % 4 ? "" : std::string(1, static_cast<char>('A' + i % 26)));
        }
        c.parts.headingStyleIndex = 0;
        c.parts.headingFont = serif(24);
        // In the row with 24 points headings and drop caps use the very same font, though still in
        // different modes.
        c.parts.dropCapFont = dropCapPoints == 24 ? c.parts.headingFont : serif(dropCapPoints);
        BookOptions o;
        o.headingImages = 1;
        o.dropCapImages = 1;
        QByteArray reference;
        QStringList referenceNames;
        // Qt's rasteriser keeps state between drawings in one process (a glyph may come out
        // a shade different the first time), so the set is drawn once before the runs compared.
        imagesWritten(c, o);
        // The first run, with 0 workers, becomes the reference for the other three.
        for (int workers : {0, 1, 3, 8}) {
            const Written written = imagesWritten(c, o, workers);
            const QStringList &names = written.names;
            const QByteArray &archive = written.archive;
            // Contents, 40 headings and 10 drop caps, 51 entries.
            QCOMPARE(names.size(), 1 + 40 + 10);
            if (reference.isEmpty()) {
                reference = archive;
                referenceNames = names;
                continue;
            }
            QCOMPARE(names, referenceNames);
            QVERIFY2(archive == reference, qPrintable(QStringLiteral("%1 workers").arg(workers)));
        }
        QCOMPARE(referenceNames.first(), QStringLiteral("OEBPS/images/contents.png"));
        QCOMPARE(referenceNames.last(), QStringLiteral("OEBPS/images/dcima36.png"));
    }

    // What the walk hands ahead is only a head start: a heading it never met, a text or a
    // font that changed later, a number met twice or past the list, give the archive that
    // drawing everything afterwards gives.
    void drawnAheadMatchesDrawnAfter_data()
    {
        QTest::addColumn<QString>("handed");
        QTest::newRow("every one") << "";
        QTest::newRow("none") << "none";
        QTest::newRow("first heading missed") << "skip0";
        QTest::newRow("stale text and font") << "stale";
        QTest::newRow("twice and past the end") << "extra";
        QTest::newRow("texts that come again") << "repeats";
    }

    void drawnAheadMatchesDrawnAfter()
    {
        QFETCH(QString, handed);
        ConversionRecord c;
        const int count = 24;
        // Texts that come again are drawn once and copied, ahead or not.
        const bool repeats = handed == "repeats";
        // Without repeats the texts all differ. With repeats the headings go round Part 0, Part 1
        // and Part 2, and i / 8 gives A to entries 0 and 4, B to 8 and 12, and C to 16 and 20.
        for (int i = 0; i < count; ++i) {
            c.headings.add("Part " + std::to_string(repeats ? i % 3 : i) + " &lt;sea&gt;", i % 3 ? 2 : 1);
            c.parts.dropCapTexts.push_back(i % 4 ? "" : std::string(1, static_cast<char>('A' + (repeats ? i / 8 : i))));
        }
        c.parts.headingStyleIndex = 0;
        c.parts.headingFont = serif(24);
        c.parts.dropCapFont = serif(60);
        BookOptions o;
        o.headingImages = 1;
        o.dropCapImages = 1;
        // This set is thrown away, for the reason given in sameArchiveWithAnyWorkers: the first
        // drawing may differ by a shade.
        imagesWritten(c, o);
        const Written after = imagesWritten(c, o);
        // Contents, 24 headings and 6 drop caps, 31 entries.
        QCOMPARE(after.names.size(), 1 + count + count / 4);

        TextImagesAhead ahead;
        for (int i = 0; handed != "none" && i < count; ++i) {
            if (handed == "skip0" && i == 0)
                continue;
            // Entry 5 is handed over with an added exclamation mark and entry 8 with a drop cap
            // font of 61 points in place of 60. If the number alone decided what is reused, both
            // pictures would be wrong, so text and font have to match as well.
            const bool stale = handed == "stale" && i == 5;
            // The text is handed over as it is drawn, with its entities decoded. The heading can
            // be dereferenced because each entry was added with a text.
            ahead.heading(i, drawnText(*c.headings.text(i)) + (stale ? "!" : ""), c.parts.headingFont);
            if (handed == "extra")
                ahead.heading(i, drawnText(*c.headings.text(i)), c.parts.headingFont);
            if (hasDropCap(c.parts, i))
                ahead.dropCap(i, drawnText(c.parts.dropCapTexts[static_cast<size_t>(i)]),
                              handed == "stale" && i == 8 ? serif(61) : c.parts.dropCapFont);
        }
        if (handed == "extra") {
            // The list ends at entry 23, so the numbers 24 and 27 belong to no heading and must
            // leave nothing in the archive.
            ahead.heading(count, QStringLiteral("Past the end"), c.parts.headingFont);
            ahead.dropCap(count + 3, QStringLiteral("Z"), c.parts.dropCapFont);
        }
        const Written early = imagesWritten(c, o, -1, &ahead);
        QCOMPARE(early.names, after.names);
        QVERIFY(early.archive == after.archive);
        if (repeats) {
            // Entry 3 repeats the Part 0 of entry 0, and drop cap 4 repeats its A, so their bytes
            // must be equal. Entry 1 and drop cap 8 have other texts; the unequal checks make sure
            // that a copy goes only where the text is the same.
            const auto entry = [&](const char *name) { return entryData(early.entries, QString::fromLatin1(name)); };
            QCOMPARE(entry("OEBPS/images/h1ima3.png"), entry("OEBPS/images/h1ima0.png"));
            QVERIFY(entry("OEBPS/images/h1ima1.png") != entry("OEBPS/images/h1ima0.png"));
            QCOMPARE(entry("OEBPS/images/dcima4.png"), entry("OEBPS/images/dcima0.png"));
            QVERIFY(entry("OEBPS/images/dcima8.png") != entry("OEBPS/images/dcima0.png"));
        }
    }

    void hugeTextIsStoredEmpty()
    {
        QFont font = serif(500);
        // 2000 wide letters at 500 points come to a width in the order of a million pixels.
        const QString text(2000, QLatin1Char('W'));
        QVERIFY(renderTextImage(text, font, TextImageMode::Normal).empty());

        // In a book the entry stays, empty, and the result says which one.
        ConversionRecord c;
        setHeadings(c, {1, 1}, {"Short", text.toStdString()});
        c.parts.headingStyleIndex = 0;
        c.parts.headingFont = font;
        BookOptions o;
        o.headingImages = 1;
        const Written written = imagesWritten(c, o);
        const std::vector<Entry> &entries = written.entries;
        const std::vector<std::string> &warnings = written.warnings;
        QCOMPARE(written.names,
                 QStringList({"OEBPS/images/contents.png", "OEBPS/images/h1ima0.png", "OEBPS/images/h1ima1.png"}));
        QVERIFY(entryData(entries, "OEBPS/images/h1ima1.png").isEmpty());
        QVERIFY(!entryData(entries, "OEBPS/images/h1ima0.png").isEmpty());
        // Exactly one warning. The contents picture and Short use the same 500 point font and are
        // drawn, so it is the length of the text that makes the picture too large.
        QCOMPARE(warnings,
                 std::vector<std::string> {
                     "text picture \"OEBPS/images/h1ima1.png\" is too large to draw; it is left empty"});
    }
};

// Fonts and their metrics need a QGuiApplication, so the guiless main that does for the style
// sheet tests would not be enough here.
QTEST_MAIN(TestTextImages)
#include "tst_textimages.moc"
