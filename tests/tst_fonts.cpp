// Font embedding: which fonts are collected, how they are numbered, and which installed font
// file stands for a family.
#include "record.h"
#include "book/bookoptions.h"
#include "book/fonts.h"
#include "book/warnings.h"
#include "convert/driver.h"
#include "zip/zipio.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <map>

using namespace morvela;
using namespace testutil;

namespace {

// A null font leaves the style's fontName unset, whereas "" sets it to an empty string.
// numbering() uses both, and neither may produce a font or use up a number.
struct StyleRow {
    const char *font; // null: no font name
    bool used;
};

void addStyles(ConversionRecord &c, const std::vector<StyleRow> &rows)
{
    for (const StyleRow &s : rows) {
        // The count is read before the append, so on an empty record the styles are named S0, S1,
        // S2 and so on. Row order matters: fonts are expected to be numbered in the order their
        // styles first use them.
        const int i = c.document.styles.append("S" + std::to_string(c.document.styleCount()));
        if (s.font)
            c.document.styles[i].fontName = std::string(s.font);
        c.document.styles[i].used = s.used ? 1 : 0;
    }
}

// Creates missing parent folders first. A failed QVERIFY returns from this helper only, so the
// calling test runs on with the failure already recorded. The data is flushed when f is destroyed
// on return.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Stores the used styles' fonts into a fresh archive and returns the font list and the entries.
struct Embedded {
    std::vector<DocumentFont> names;
    std::vector<Entry> entries;
};

Embedded embed(ConversionRecord &c, const BookOptions &o, const FontFinder &find, const QTemporaryDir &dir)
{
    setFontFinder(find);
    Embedded out;
    const QString path = dir.filePath("fonts.zip");
    {
        ZipWriter w;
        w.create(QFile::encodeName(path).toStdString());
        out.names = FontEmbedding(c.content(), o, w.workers()).store(w);
        w.finish();
    }
    setFontFinder({});
    out.entries = readZip(path);
    return out;
}

// The families of the font list, a font whose file was not stored marked with "-".
QStringList names(const std::vector<DocumentFont> &list)
{
    QStringList out;
    for (const DocumentFont &f : list)
        out << QString::fromStdString(f.family) + (f.stored ? "" : "-");
    return out;
}

} // namespace

class TestFonts : public QObject {
    Q_OBJECT
    // What fontconfig knows in this process: copies of three DejaVu faces in a folder of
    // our own, whatever the machine has installed.
    QTemporaryDir fontconfigDir;
    QString fontsFolder;
private slots:
    void initTestCase()
    {
        fontsFolder = fontconfigDir.filePath("fonts");
        QVERIFY(QDir().mkpath(fontsFolder));
        for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
            QVERIFY2(QFile::copy(QString::fromLatin1(TestFontList::folder()) + '/' + file, fontsFolder + '/' + file),
                     file);
        }
        // fontconfig reads it when it starts, which nothing here has made it do yet.
        qputenv("FONTCONFIG_FILE", QFile::encodeName(testFontconfigFile(fontconfigDir, fontsFolder)));
    }

    void numbering()
    {
        // Two styles share a font, one font is not installed, one style is unused, one has
        // no font, the files found for two cannot be read: the missing fonts keep their numbers.
        QTemporaryDir dir;
        writeFile(dir.filePath("fonts/alpha.ttf"), "ALPHA");
        writeFile(dir.filePath("elsewhere/beta-bold.ttf"), "BETA");
        ConversionRecord c;
        addStyles(c,
                  {{"Alpha", true},
                   {"Alpha", true},
                   {"Nowhere", true},
                   {nullptr, true},
                   {"Gamma", false},
                   {"Beta", true},
                   {"", true},
                   {"Gone", true},
                   {"Folder", true}});
        const std::map<std::string, QString> files {{"Alpha", dir.filePath("fonts/alpha.ttf")},
                                                    {"Beta", dir.filePath("elsewhere/beta-bold.ttf")},
                                                    {"Gamma", dir.filePath("fonts/alpha.ttf")},
                                                    {"Gone", dir.filePath("fonts/gone.ttf")},
                                                    {"Folder", dir.filePath("fonts")}};
        const FontFinder find = [files](const std::string &family) {
            const auto f = files.find(family);
            return f == files.end() ? std::string() : QFile::encodeName(f->second).toStdString();
        };
        BookOptions o;
        o.embedFonts = 1;
        const Embedded e = embed(c, o, find, dir);
        QCOMPARE(names(e.names), QStringList({"Alpha", "Nowhere-", "Beta", "Gone-", "Folder-"}));
        QCOMPARE(entryNames(e.entries), QStringList({"OEBPS/fonts/font0.ttf", "OEBPS/fonts/font2.ttf"}));
        QCOMPARE(entryData(e.entries, "OEBPS/fonts/font0.ttf"), QByteArray("ALPHA"));
        QCOMPARE(entryData(e.entries, "OEBPS/fonts/font2.ttf"), QByteArray("BETA"));
        QCOMPARE(e.entries[0].method, 0); // five bytes gain nothing from deflate
    }

    void headingStyleFont_data()
    {
        QTest::addColumn<int>("headingImages");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("headings as images") << 1 << QStringList({"Body-"});
        QTest::newRow("headings as text") << 0 << QStringList({"Display-", "Body-"});
    }
    void headingStyleFont()
    {
        QFETCH(int, headingImages);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        ConversionRecord c;
        addStyles(c, {{"Display", true}, {"Body", true}});
        c.parts.headingStyleIndex = 0;
        BookOptions o;
        o.embedFonts = 1;
        o.headingImages = headingImages;
        QCOMPARE(names(embed(
                           c, o, [](const std::string &) { return std::string(); }, dir)
                           .names),
                 expected);
    }

    // Distinct families are collected in time linear in the styles.
    void manyFamilies()
    {
        QTemporaryDir dir;
        ConversionRecord c;
        constexpr int kFamilies = 100000;
        for (int i = 0; i < kFamilies; ++i) {
            const int s = c.document.styles.append("S" + std::to_string(i));
            c.document.styles[s].fontName = "Family " + std::to_string(i);
            c.document.styles[s].used = 1;
        }
        BookOptions o;
        o.embedFonts = 1;
        QElapsedTimer timer;
        timer.start();
        const Embedded e = embed(
            c, o, [](const std::string &) { return std::string(); }, dir);
        QCOMPARE(e.names.size(), size_t(kFamilies));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed()) + " ms"));
    }

    // Through fontconfig, as a conversion asks it: a family's file is that of an installed
    // font of that very family, named in any case, with or without its blanks. Any other name
    // has no file, however much of a family's name it holds, and the result says so.
    void matching_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("file"); // the copy stored as font0.ttf; empty: none
        QTest::newRow("upright face of a family with a bold one") << "DejaVu Sans"
                                                                  << "DejaVuSans.ttf";
        QTest::newRow("family whose name holds another's") << "DejaVu Sans Mono"
                                                           << "DejaVuSansMono.ttf";
        QTest::newRow("other case") << "dejavu SANS"
                                    << "DejaVuSans.ttf";
        QTest::newRow("without blanks") << "DejaVuSansMono"
                                        << "DejaVuSansMono.ttf";
        QTest::newRow("one letter") << "e"
                                    << "";
        QTest::newRow("type word") << "(TrueType)"
                                   << "";
        QTest::newRow("beginning of a family") << "DejaVu"
                                               << "";
        QTest::newRow("end of a family") << "Sans Mono"
                                         << "";
        QTest::newRow("name of a face") << "DejaVu Sans Bold"
                                        << "";
        QTest::newRow("installed, but not for fontconfig here") << "DejaVu Serif"
                                                                << "";
    }
    void matching()
    {
        QFETCH(QString, family);
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QString odt =
            makeOdt(dir, "in.odt", contentXml("<text:p text:style-name=\"F\">x</text:p>"),
                    stylesXml("<style:style style:name=\"F\" style:family=\"paragraph\"><style:text-properties "
                              "style:font-name=\""
                              + family.toUtf8() + "\"/></style:style>"));
        BookOptions o = BookOptions::withDefaults();
        o.embedFonts = 1;
        ConvertResult result;
        const std::vector<Entry> entries = convert(odt, dir.filePath("out.epub"), &o, &result);
        QVERIFY(result.ok());
        // The copy stored, by name.
        const QByteArray stored = entryData(entries, "OEBPS/fonts/font0.ttf");
        QString storedFile;
        for (const QString &copy : QDir(fontsFolder).entryList(QDir::Files)) {
            if (!stored.isEmpty() && fileBytes(fontsFolder + '/' + copy) == stored)
                storedFile = copy;
        }
        QCOMPARE(storedFile, file);
        QCOMPARE(stored.isEmpty(), file.isEmpty());
        const std::vector<std::string> warned =
            file.isEmpty() ? std::vector<std::string> {fontWarning(family.toStdString())} : std::vector<std::string> {};
        QCOMPARE(result.warnings, warned);
    }

    void configurationFile()
    {
        QTemporaryDir dir;
        const FontFinder find = fontconfigFinder(QFile::encodeName(testFontconfigFile(dir, fontsFolder)).toStdString());
        QCOMPARE(QString::fromStdString(find("DejaVu Sans Mono")), fontsFolder + "/DejaVuSansMono.ttf");
        QCOMPARE(find("DejaVu"), std::string());
        // One that cannot be loaded knows no fonts, not the machine's.
        QCOMPARE(fontconfigFinder(QFile::encodeName(dir.filePath("none.conf")).toStdString())("DejaVu Sans"),
                 std::string());
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
