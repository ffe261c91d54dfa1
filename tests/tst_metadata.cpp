// The document's own metadata in the book: meta.xml and the default paragraph style's
// language, what the caller gives instead, and language tags.
#include "book/bookoptions.h"
#include "book/metadata.h"
#include "convert/driver.h"
#include "book/package.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace testutil;

namespace {

// The package file's metadata lines for a book without cover.
QByteArray metadataBlock(const QByteArray &title, const QByteArray &author, const QByteArray &language,
                         const QByteArray &date, const QByteArray &more = {})
{
    // Title and author come in as they stand in the package, already escaped, and the same bytes
    // go into the identifier. A row that changes either one therefore expects another identifier
    // without spelling it out.
    morvela::BookOptions named; // the identifier is a name-based UUID of the two
    named.title = title.toStdString();
    named.author = author.toStdString();
    return "    <dc:title>" + title + "</dc:title>\n    <dc:creator opf:role=\"aut\">" + author
        + "</dc:creator>\n    <dc:identifier id=\"BookId\" opf:scheme=\"UUID\">"
        + QByteArray::fromStdString(morvela::bookIdentifier(named))
        + "</dc:identifier>\n"
          "    <dc:publisher>Publisher</dc:publisher>\n    <dc:language>"
        + language + "</dc:language>\n    <dc:date opf:event=\"creation\">" + date + "</dc:date>\n" + more;
}

// Cuts out what lies between the line of the opening metadata tag and the closing tag, so a test
// compares every metadata line, with its order and indentation. Empty input gives empty output,
// which then fails the comparison with the expected block.
QByteArray metadataOf(const QByteArray &opf)
{
    // The first line break after the opening tag ends that tag's line, and adding one moves to the
    // first metadata line.
    const int from = opf.indexOf('\n', opf.indexOf("<metadata")) + 1;
    return opf.mid(from, opf.indexOf("  </metadata>") - from);
}

// LibreOffice's default styles: the graphic one first, then the paragraph one.
QByteArray defaultStyles(const QByteArray &paragraphLanguage)
{
    // The German graphic style is a decoy: code that took the first default style it met would
    // report "de". The argument supplies only the attributes of the paragraph style, so a row can
    // give a language, a country alone, or both.
    return "<style:default-style style:family=\"graphic\"><style:text-properties fo:language=\"de\" "
           "fo:country=\"DE\"/></style:default-style>"
           "<style:default-style style:family=\"paragraph\"><style:paragraph-properties/>"
           "<style:text-properties style:font-name=\"Liberation Serif\" "
        + paragraphLanguage + "/></style:default-style>";
}

// Holds several near-duplicates on purpose: the initial creator next to the last saver, the
// creation date next to the save date, and "Lighthouses" both as subject and as keyword. The tests
// expect the first of each pair to win, and "Lighthouses" to appear once.
const QByteArray kNovelMeta = "<meta:initial-creator>A. N. Author</meta:initial-creator>"
                              "<meta:creation-date>2021-03-04T10:11:12.123456789</meta:creation-date>"
                              "<dc:title>The Keeper of Skerry Light</dc:title>"
                              "<dc:description>A keeper, a storm\nand a ship.</dc:description>"
                              "<dc:subject>Lighthouses</dc:subject>"
                              "<meta:keyword>sea</meta:keyword><meta:keyword>Lighthouses</meta:keyword>"
                              "<meta:keyword>Shetland</meta:keyword>"
                              "<dc:creator>Last Saver</dc:creator><dc:date>2022-01-01T00:00:00</dc:date>"
                              "<meta:generator>LibreOffice/7.4</meta:generator>"
                              "<meta:document-statistic meta:page-count=\"1\"/>";

// Builds the document that several tests share. Its meta.xml names no language, so the language
// can come only from the paragraph default, here en with GB.
QString novel(const QTemporaryDir &dir, const QString &name = QStringLiteral("novel.odt"))
{
    return makeOdt(dir, name, contentXml("<text:p>x</text:p>"),
                   stylesXml(defaultStyles("fo:language=\"en\" fo:country=\"GB\"")),
                   {{QStringLiteral("meta.xml"), metaXml(kNovelMeta)}});
}

// Converts the document and returns the package file, or an empty array if any entry of the book
// is malformed. Checks for expected text then fail, while a check that text is absent would pass,
// so callers need at least one positive check.
QByteArray packageOf(const QString &odt, morvela::BookOptions *options, const QTemporaryDir &dir)
{
    const auto entries = convert(odt, dir.filePath("book.epub"), options);
    // The names of the bad entries are printed here because the caller sees only an empty result.
    const QStringList bad = malformedEntries(entries);
    if (!bad.isEmpty())
        qWarning("%s", qPrintable(bad.join('\n')));
    return bad.isEmpty() ? entryData(entries, "OEBPS/content.opf") : QByteArray();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after. The object has no fields, so the tests share only the
// environment variable set at the start.
class TestMetadata : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other slots, so conversions that fall back to the run's date give a fixed
    // day. Without it, the expected blocks with 2023-11-14 would depend on the clock.
    void initTestCase() { qputenv("SOURCE_DATE_EPOCH", "1700000000"); } // 2023-11-14

    void fromTheDocument_data()
    {
        // Null and empty differ in this table: a null value leaves the part out of the document
        // altogether, and the test slot checks for it with isNull().
        QTest::addColumn<QByteArray>("meta"); // null: no meta.xml
        QTest::addColumn<QByteArray>("styleLanguage"); // the paragraph default's attributes
        QTest::addColumn<QByteArray>("expected");
        const QByteArray en = "fo:language=\"en\" fo:country=\"US\"";
        QTest::newRow("no meta.xml: the current bytes")
            << QByteArray() << QByteArray() << metadataBlock("Title", "Author", "en", "2023-11-14");
        // The country and the time of day are dropped: en with GB gives "en", and
        // 2021-03-04T10:11:12.123456789 gives "2021-03-04". The subject comes first, then the
        // keywords in order, without the second "Lighthouses".
        QTest::newRow("novel as LibreOffice saves it")
            << kNovelMeta << QByteArray("fo:language=\"en\" fo:country=\"GB\"")
            << metadataBlock("The Keeper of Skerry Light", "A. N. Author", "en", "2021-03-04",
                             "    <dc:description>A keeper, a storm\nand a ship.</dc:description>\n"
                             "    <dc:subject>Lighthouses</dc:subject>\n"
                             "    <dc:subject>sea</dc:subject>\n    <dc:subject>Shetland</dc:subject>\n");
        // The string literals are split after \x87 because the next letter, a, is also a
        // hexadecimal digit and would be read as part of the escape. The character reference
        // &#x263A; must come out as the UTF-8 bytes e2 98 ba, and the plain quotes as &quot;. With
        // no initial creator, dc:creator gives the author.
        QTest::newRow("markup and non-ASCII, trimmed")
            << QByteArray("<dc:title>\n  Fish &amp; &lt;Chips&gt; \"\xc3\x87"
                          "a\" &#x263A; \xe2\x80\x93 "
                          "\xc5\x92uvre </dc:title><dc:creator>Zo\xc3\xab &amp; Co</dc:creator>")
            << en
            << metadataBlock("Fish &amp; &lt;Chips&gt; &quot;\xc3\x87"
                             "a&quot; \xe2\x98\xba \xe2\x80\x93 "
                             "\xc5\x92uvre",
                             "Zo\xc3\xab &amp; Co", "en", "2023-11-14");
        QTest::newRow("language in meta.xml beats the style") << QByteArray("<dc:language>fr-FR</dc:language>") << en
                                                              << metadataBlock("Title", "Author", "fr", "2023-11-14");
        QTest::newRow("language only in the paragraph default")
            << QByteArray() << QByteArray("fo:language=\"fr\" fo:country=\"FR\"")
            << metadataBlock("Title", "Author", "fr", "2023-11-14");
        // An underscore does not make a language tag, so en_GB is passed over and the search goes
        // on to the style, rather than straight to the default "en".
        QTest::newRow("unusable language in meta.xml: the style's")
            << QByteArray("<dc:language>en_GB</dc:language>") << QByteArray("fo:language=\"pt\"")
            << metadataBlock("Title", "Author", "pt", "2023-11-14");
        // A country without a language must not count as one, and the "de" of the graphic style
        // must not leak in.
        QTest::newRow("language nowhere (only the graphic default has one)")
            << QByteArray("<dc:title>T</dc:title>") << QByteArray("fo:country=\"FR\"")
            << metadataBlock("T", "Author", "en", "2023-11-14");
        // The code zxx stands for no linguistic content, so it is treated as no language and the
        // default "en" applies.
        QTest::newRow("LibreOffice's [None] language")
            << QByteArray() << QByteArray("fo:language=\"zxx\" fo:country=\"none\"")
            << metadataBlock("Title", "Author", "en", "2023-11-14");
        // The mismatched end tag comes after a good title and language, so this checks that values
        // read before the error are thrown away too. The style is a separate source and still
        // gives "de".
        QTest::newRow("malformed meta.xml gives nothing")
            << QByteArray("<dc:title>Lost</dc:title><dc:language>fr</dc:language></office:oops>")
            << QByteArray("fo:language=\"de\"") << metadataBlock("Title", "Author", "de", "2023-11-14");
        // An empty initial creator must not block the fallback to dc:creator, hence "Saver" as
        // author. Blank subjects and keywords leave no empty elements behind.
        QTest::newRow("empty and blank values count as missing")
            << QByteArray("<dc:title> \n </dc:title><dc:description/><dc:subject></dc:subject>"
                          "<meta:keyword> </meta:keyword><meta:initial-creator/><dc:creator>Saver</dc:creator>")
            << en << metadataBlock("Title", "Saver", "en", "2023-11-14");
        // The value has the right shape, but February has no 30th day, so checking the pattern
        // alone would let it through.
        QTest::newRow("impossible creation date: the run's")
            << QByteArray("<meta:creation-date>2021-02-30T10:00:00</meta:creation-date>") << en
            << metadataBlock("Title", "Author", "en", "2023-11-14");
    }
    void fromTheDocument()
    {
        QFETCH(QByteArray, meta);
        QFETCH(QByteArray, styleLanguage);
        QTemporaryDir dir;
        Members extra;
        // An empty but non-null value would still add a meta.xml, only without fields in it.
        if (!meta.isNull())
            extra.append({QStringLiteral("meta.xml"), metaXml(meta)});
        // A null style language selects a styles part without the two default styles that
        // defaultStyles() writes.
        const QByteArray styles = styleLanguage.isNull() ? stylesXml() : stylesXml(defaultStyles(styleLanguage));
        const QString odt = makeOdt(dir, "doc.odt", contentXml("<text:p>x</text:p>"), styles, extra);
        const QByteArray opf = packageOf(odt, nullptr, dir);
        QTEST(metadataOf(opf), "expected");
    }

    // No options are passed, so the title and author in the navigation file can come only from
    // meta.xml. The package file and this one must agree on them.
    void navigationFileCarriesTheDocumentTitle()
    {
        QTemporaryDir dir;
        const auto entries = convert(novel(dir), dir.filePath("book.epub"));
        const QByteArray ncx = entryData(entries, "OEBPS/toc.ncx");
        QVERIFY(ncx.contains("<docTitle>\n        <text>The Keeper of Skerry Light</text>"));
        QVERIFY(ncx.contains("<docAuthor>\n      <text>A. N. Author</text>"));
    }

    // The caller's values win, field by field; the rest still comes from the document.
    void callerWins_data()
    {
        // Each row names one field to set, text that must then be in the package, and text from
        // the document that must be gone.
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("present");
        QTest::addColumn<QByteArray>("absent");
        QTest::newRow("title") << QByteArray("title") << QByteArray("Mine & Yours")
                               << QByteArray("<dc:title>Mine &amp; Yours</dc:title>") << QByteArray("Skerry");
        QTest::newRow("author") << QByteArray("author") << QByteArray("Me")
                                << QByteArray("<dc:creator opf:role=\"aut\">Me</dc:creator>")
                                << QByteArray("A. N. Author");
        // A caller's tag keeps its region, whereas the document's own en with GB is shortened to
        // "en". The absent text is that shortened form.
        QTest::newRow("language as given")
            << QByteArray("language") << QByteArray("en-GB") << QByteArray("<dc:language>en-GB</dc:language>")
            << QByteArray("<dc:language>en</dc:language>");
        // The description is taken as plain text: the tags in it are escaped and do not become
        // elements of the package.
        QTest::newRow("description") << QByteArray("description") << QByteArray("<b>Short</b>")
                                     << QByteArray("<dc:description>&lt;b&gt;Short&lt;/b&gt;</dc:description>")
                                     << QByteArray("storm");
        // The expected text runs from the date to the closing tag, which shows that the document's
        // date and description stay and that no third subject follows.
        QTest::newRow("subjects replace the document's")
            << QByteArray("subject") << QByteArray("Fiction")
            << QByteArray("    <dc:date opf:event=\"creation\">2021-03-04</dc:date>\n"
                          "    <dc:description>A keeper, a storm\nand a ship.</dc:description>\n"
                          "    <dc:subject>Fiction</dc:subject>\n    <dc:subject>Fiction 2</dc:subject>\n"
                          "  </metadata>")
            << QByteArray("Shetland");
    }
    void callerWins()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, value);
        QTemporaryDir dir;
        // The defaults in this record must not count as values the caller gave; otherwise the
        // title "Title" would hide the document's own in the rows that set something else.
        morvela::BookOptions o = morvela::BookOptions::withDefaults();
        if (field == "title")
            o.setTitle(value.constData());
        else if (field == "author")
            o.setAuthor(value.constData());
        else if (field == "language")
            QVERIFY(o.setLanguage(value.constData()));
        else if (field == "description")
            o.setDescription(value.constData());
        else {
            // Two subjects are added to show that calls accumulate: "Fiction" and "Fiction 2" both
            // appear, in that order.
            o.addSubject(value.constData());
            o.addSubject((value + " 2").constData());
        }
        QFETCH(QByteArray, present);
        QFETCH(QByteArray, absent);
        const QByteArray opf = packageOf(novel(dir), &o, dir);
        // This check must stay beside the next one: packageOf() returns an empty array for a
        // malformed book, and an empty array contains no unwanted text either.
        QVERIFY2(opf.contains(present), opf.constData());
        QVERIFY(!opf.contains(absent));
    }

    // The window and the command line keep one record for both runs of a Kindle
    // conversion; a test or a batch may keep one for several documents.
    void oneRecordForSeveralDocuments()
    {
        QTemporaryDir dir;
        const QString bare = makeOdt(dir, "bare.odt", contentXml("<text:p>x</text:p>"));
        morvela::BookOptions o = morvela::BookOptions::withDefaults();
        o.setAuthor("Me");
        QVERIFY(packageOf(novel(dir), &o, dir).contains("<dc:title>The Keeper of Skerry Light</dc:title>"));
        // The second run uses the same record. Three subjects, not six, show that the first run
        // did not leave the document's subjects in it.
        const QByteArray again = packageOf(novel(dir), &o, dir);
        QCOMPARE(metadataOf(again).count("<dc:subject>"), 3);
        // The bare document has no metadata, so any title, date, description or subject left over
        // from the novel would show up here. Only the author, set by the caller, carries over.
        const QByteArray second = metadataOf(packageOf(bare, &o, dir));
        QCOMPARE(second, metadataBlock("Title", "Me", "en", "2023-11-14"));
    }

    // What a hostile meta.xml may hold: each field is read without recursion and bounded,
    // and a meta.xml that declares entities, nests too deeply or is too large is left out
    // whole; each says so in a warning.
    void hostileMeta_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QStringList>("warnings");
        const QString notUsed = QStringLiteral("; the document's title, author and other details are not used");
        const QString titleCut =
            QStringLiteral("the document's title is longer than 4096 characters; the book keeps the first 4096");
        // Puts the text "deep" inside the given number of nested elements within the title, so the
        // depth can be set on either side of the limit of 256.
        auto nested = [](int depth) {
            return metaXml("<dc:title>" + QByteArray("<x>").repeated(depth) + "deep"
                           + QByteArray("</x>").repeated(depth) + "</dc:title>");
        };
        // Text from child elements joins the title in document order, while the comment and the
        // processing instruction add nothing. Only the outer blanks are trimmed, giving "abcde".
        QTest::newRow("children and comments inside a field")
            << metaXml("<dc:title> a<x>b<y>c</y></x>d<!--c-->e<?p?> </dc:title>") << QByteArray("abcde")
            << QStringList();
        QTest::newRow("200 nested elements") << nested(200) << QByteArray("deep") << QStringList();
        QTest::newRow("60,000 nested elements")
            << nested(60000) << QByteArray() << QStringList("meta.xml nests elements more than 256 deep" + notUsed);
        // Expanded, the title would be 100,000 times 4,000, or 400 million characters, from a file
        // of well under a megabyte. The document type is inserted after the XML declaration, so
        // this relies on metaXml() ending that declaration with a line break.
        QByteArray laughs = metaXml("<dc:title>" + QByteArray("&e;").repeated(100000) + "</dc:title>");
        laughs.replace("?>\n", "?>\n<!DOCTYPE office:document-meta [<!ENTITY e \"" + QByteArray(4000, 'a') + "\">]>\n");
        QTest::newRow("one entity referenced 100,000 times")
            << laughs << QByteArray() << QStringList("meta.xml declares XML entities" + notUsed);
        // The declaration alone is enough to refuse the file, whether or not the entity is ever
        // referenced.
        QByteArray unused = metaXml("<dc:title>T</dc:title>");
        unused.replace("?>\n", "?>\n<!DOCTYPE office:document-meta [<!ENTITY e \"e\">]>\n");
        QTest::newRow("an entity declared, not used")
            << unused << QByteArray() << QStringList("meta.xml declares XML entities" + notUsed);
        QByteArray plainType = metaXml("<dc:title>T</dc:title>");
        plainType.replace("?>\n", "?>\n<!DOCTYPE office:document-meta>\n");
        QTest::newRow("document type without entities") << plainType << QByteArray("T") << QStringList();
        QTest::newRow("title past its bound") << metaXml("<dc:title>" + QByteArray(5000, 'T') + "</dc:title>")
                                              << QByteArray(4096, 'T') << QStringList(titleCut);
        // The bound counts characters, not UTF-16 units or bytes: 4096 of these are 8192 units and
        // 16384 bytes, and no pair may be split at the cut.
        const QByteArray smile = "\xf0\x9f\x98\x80"; // two UTF-16 units
        QTest::newRow("a pair of surrogates is one character")
            << metaXml("<dc:title>" + smile.repeated(5000) + "</dc:title>") << smile.repeated(4096)
            << QStringList(titleCut);
        // White space at either end is not counted, so a title of exactly 4096 characters gives no
        // warning. The empty comment breaks the trailing blanks into two runs of text, so trimming
        // has to work across pieces.
        const QByteArray blank = QByteArray(" \n").repeated(5000);
        QTest::newRow("white space around a full title")
            << metaXml("<dc:title>" + blank + QByteArray(4096, 'T') + blank + "<!---->" + blank + "</dc:title>")
            << QByteArray(4096, 'T') << QStringList();
        // The blanks turn into inner text only once "more" arrives after the comment, and then the
        // title is too long. The blanks at the cut are not kept.
        QTest::newRow("white space inside, past the bound")
            << metaXml("<dc:title>" + QByteArray(4096, 'T') + blank + "<!---->more</dc:title>") << QByteArray(4096, 'T')
            << QStringList(titleCut);
        // The first title wins, and a title that is not used must not cause a warning about its
        // length.
        QTest::newRow("a later title is not kept, cut or not")
            << metaXml("<dc:title>First</dc:title><dc:title>" + QByteArray(5000, 'T') + "</dc:title>")
            << QByteArray("First") << QStringList();
        // 17 << 20 is 17,825,792 bytes, above the 16,777,216 of 16 MiB. The short title is lost as
        // well, since the size applies to the whole file and not to one field.
        QTest::newRow("meta.xml over 16 MiB")
            << metaXml("<dc:title>T</dc:title><dc:description>" + QByteArray(17 << 20, 'd') + "</dc:description>")
            << QByteArray() << QStringList("meta.xml is larger than 16 MiB" + notUsed);
    }
    // Calls the parser directly, without making a book. The warnings are compared as a whole list,
    // so an extra, missing or reordered one fails, and an empty list means that none may appear.
    void hostileMeta()
    {
        QFETCH(QByteArray, meta);
        QFETCH(QByteArray, title);
        QFETCH(QStringList, warnings);
        const morvela::DocumentMetadata m = morvela::parseMetaXml(meta.toStdString());
        QCOMPARE(QByteArray::fromStdString(m.title), title);
        QStringList got;
        for (const std::string &w : m.warnings)
            got += QString::fromStdString(w);
        QCOMPARE(got, warnings);
    }

    // Keywords are many in a hostile document: repeats go in linear time, and the book keeps
    // the first thousand distinct ones.
    void manyKeywords()
    {
        // The keyword "s" repeats the subject 100,000 times, and the distinct ones are k0 to
        // k99999 plus one that is too long.
        QByteArray meta = "<dc:subject>s</dc:subject><meta:keyword>" + QByteArray(2000, 'k') + "</meta:keyword>";
        for (int i = 0; i < 100000; ++i)
            meta += "<meta:keyword>k" + QByteArray::number(i) + "</meta:keyword><meta:keyword>s</meta:keyword>";
        QElapsedTimer timer;
        timer.start();
        const morvela::DocumentMetadata m = morvela::parseMetaXml(metaXml(meta).toStdString());
        // The limit of ten seconds is meant to catch a search through all earlier keywords for
        // each new one, not to measure speed.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // One subject plus 1000 keywords. The shortened keyword takes the first of those places,
        // which leaves 999 for k0 to k998. Repeats of "s" use up none.
        QCOMPARE(m.subjects.size(), size_t(1001));
        QCOMPARE(m.subjects[0], std::string("s"));
        QCOMPARE(m.subjects[1], std::string(1024, 'k'));
        QCOMPARE(m.subjects[2], std::string("k0"));
        QCOMPARE(m.subjects.back(), std::string("k998"));
        QCOMPARE(m.warnings,
                 (std::vector<std::string> {
                     "the document's keyword is longer than 1024 characters; the book keeps the first 1024",
                     "the document has more than 1000 keywords; the book keeps the first 1000"}));
    }

    // The warnings reach the result both front ends show, and the book is still made.
    void warningsInTheResult()
    {
        // Goes through the whole conversion, unlike the parser tests above, to check that the
        // shortened title and its warning both get through.
        QTemporaryDir dir;
        const QString odt =
            makeOdt(dir, "long.odt", contentXml("<text:p>x</text:p>"), stylesXml(),
                    {{QStringLiteral("meta.xml"), metaXml("<dc:title>" + QByteArray(5000, 'T') + "</dc:title>")}});
        morvela::ConvertResult r;
        const auto entries = convert(odt, dir.filePath("book.epub"), nullptr, &r);
        QVERIFY(malformedEntries(entries).isEmpty());
        QVERIFY(entryData(entries, "OEBPS/content.opf").contains("<dc:title>" + QByteArray(4096, 'T') + "</dc:title>"));
        QCOMPARE(r.warnings,
                 std::vector<std::string> {
                     "the document's title is longer than 4096 characters; the book keeps the first 4096"});
    }

    void languageTags_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("wellFormed");
        // Covers script, region, variant, extension and private-use parts, as well as the
        // irregular registered tags i-klingon and en-GB-oed, which do not follow the general
        // pattern.
        for (const char *good :
             {"en", "EN-gb", "fr-FR", "zh-Hant-TW", "zh-yue-HK", "es-419", "de-CH-1996", "sl-rozaj-biske",
              "en-US-u-islamcal", "x-whatever", "en-a-bbb-x-a-ccc", "i-klingon", "en-GB-oed", "ast"})
            QTest::newRow(good) << QByteArray(good) << true;
        // Among the failures, "en-a" and "en-GB-x" end in a single letter that needs something
        // after it, in "en-a-b" the part after the letter is too short, and "toolongtag" exceeds
        // eight letters.
        for (const char *bad : {"", "e", "en_GB", "en-", "-en", "en--GB", "toolongtag", "en-GB-x", "en-a", "en-a-b",
                                "12", "fr FR", "en-\xc3\x89\xc3\x89", "x"})
            QTest::newRow(bad[0] ? bad : "empty") << QByteArray(bad) << false;
    }
    void languageTags()
    {
        QFETCH(QByteArray, tag);
        QFETCH(bool, wellFormed);
        QCOMPARE(morvela::isLanguageTag(tag.toStdString()), wellFormed);
        morvela::BookOptions o;
        // The setter must agree with the checker. A good tag is stored unchanged, so "EN-gb" keeps
        // its case, and a refused one leaves the language empty in this new record.
        QCOMPARE(o.setLanguage(tag.constData()), wellFormed);
        QCOMPARE(QByteArray::fromStdString(o.language), wellFormed ? tag : QByteArray());
    }
};

QTEST_MAIN(TestMetadata)
#include "tst_metadata.moc"
