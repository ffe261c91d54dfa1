// Font embedding: which fonts are collected, how each finds its file, how they are numbered,
// and the installed-fonts list built from fontconfig.
#include "record.h"
#include "book/bookoptions.h"
#include "book/fonts.h"
#include "zip/zipio.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace morvela;
using namespace testutil;

namespace {

struct StyleRow {
    const char *font; // null: no font name
    bool used;
};

void addStyles(ConversionRecord &c, const std::vector<StyleRow> &rows)
{
    for (const StyleRow &s : rows) {
        const int i = c.document.styles.append("S" + std::to_string(c.document.styleCount()));
        if (s.font)
            c.document.styles[i].fontName = std::string(s.font);
        c.document.styles[i].used = s.used ? 1 : 0;
    }
}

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

Embedded embed(ConversionRecord &c, const BookOptions &o, const InstalledFonts &installed,
               const QTemporaryDir &dir)
{
    setInstalledFontsProvider([installed] { return installed; });
    Embedded out;
    const QString path = dir.filePath("fonts.zip");
    {
        ZipWriter w;
        w.create(QFile::encodeName(path).toStdString());
        out.names = FontEmbedding(c.content(), o, w.workers()).store(w);
        w.finish();
    }
    setInstalledFontsProvider({});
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
private slots:
    void numbering()
    {
        // Two styles share a font, one font is not installed, one style is unused,
        // one has no font: the missing font keeps its number 1.
        QTemporaryDir dir;
        const QString folder = dir.filePath("fonts");
        writeFile(folder + "/alpha.ttf", "ALPHA");
        writeFile(dir.filePath("elsewhere/beta-bold.ttf"), "BETA");
        ConversionRecord c;
        addStyles(c, {{"Alpha", true}, {"Alpha", true}, {"Nowhere", true}, {nullptr, true},
                      {"Gamma", false}, {"Beta", true}, {"", true}});
        InstalledFonts installed;
        installed.fontsFolder = folder.toStdString();
        installed.entries = {{"Gamma (TrueType)", "gamma.ttf"},
                             {"Alpha (TrueType)", "alpha.ttf"},
                             {"Beta Bold (TrueType)", dir.filePath("elsewhere/beta-bold.ttf").toStdString()}};
        BookOptions o;
        o.embedFonts = 1;
        const Embedded e = embed(c, o, installed, dir);
        QCOMPARE(names(e.names), QStringList({"Alpha", "Nowhere-", "Beta"}));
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
        QCOMPARE(names(embed(c, o, {}, dir).names), expected);
    }

    void matching_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("list"); // display name, value (with @ for the temp folder), ...
        QTest::addColumn<QByteArray>("stored"); // file data stored as font0.ttf, empty: none
        // Files in the fonts folder: plain.ttf "PLAIN", wide.ttf "WIDE"; outside it: @/abs/own.ttf "OWN".
        QTest::newRow("longer family listed first wins")
            << "Sans" << QStringList({"DejaVu Sans (TrueType)", "wide.ttf", "Sans (TrueType)", "plain.ttf"})
            << QByteArray("WIDE");
        QTest::newRow("begins with") << "Plain" << QStringList({"Other (TrueType)", "wide.ttf",
                                                                "Plain Bold (OpenType)", "plain.ttf"})
                                     << QByteArray("PLAIN");
        QTest::newRow("case-sensitive") << "dejavu sans" << QStringList({"DejaVu Sans (TrueType)", "wide.ttf"})
                                        << QByteArray();
        QTest::newRow("full path") << "Own" << QStringList({"Own (TrueType)", "@/abs/own.ttf"})
                                   << QByteArray("OWN");
        QTest::newRow("bare name in the fonts folder") << "Own" << QStringList({"Own (TrueType)", "plain.ttf"})
                                                       << QByteArray("PLAIN");
        QTest::newRow("drive letter is a full path, not a folder name")
            << "Own" << QStringList({"Own (TrueType)", "C:/plain.ttf"}) << QByteArray();
        QTest::newRow("only the first match counts")
            << "Own" << QStringList({"Own (TrueType)", "gone.ttf", "Own Bold (TrueType)", "plain.ttf"})
            << QByteArray();
        QTest::newRow("a folder is no font file") << "Own" << QStringList({"Own (TrueType)", "@/abs"})
                                                  << QByteArray();
    }
    void matching()
    {
        QFETCH(QString, family);
        QFETCH(QStringList, list);
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        const QString folder = dir.filePath("fonts");
        writeFile(folder + "/plain.ttf", "PLAIN");
        writeFile(folder + "/wide.ttf", "WIDE");
        writeFile(folder + "/C:/plain.ttf", "DRIVE"); // would be found if C: were read as a folder
        writeFile(dir.filePath("abs/own.ttf"), "OWN");
        InstalledFonts installed;
        installed.fontsFolder = folder.toStdString();
        for (int i = 0; i + 1 < list.size(); i += 2) {
            QString value = list[i + 1];
            value.replace('@', dir.path());
            installed.entries.emplace_back(list[i].toStdString(), value.toStdString());
        }
        ConversionRecord c;
        addStyles(c, {{family.toUtf8().constData(), true}});
        BookOptions o;
        o.embedFonts = 1;
        const Embedded e = embed(c, o, installed, dir);
        QCOMPARE(names(e.names), QStringList({family + (stored.isEmpty() ? "-" : "")}));
        QCOMPARE(entryData(e.entries, "OEBPS/fonts/font0.ttf"), stored);
        QCOMPARE(e.entries.size(), size_t(stored.isEmpty() ? 0 : 1));
    }

    void systemList()
    {
        const InstalledFonts fonts = systemInstalledFonts();
        QVERIFY(!fonts.fontsFolder.empty());
        QVERIFY2(!fonts.entries.empty(), "no fonts installed (scripts/setup installs fonts-dejavu-core)");
        const QRegularExpression form(QStringLiteral("^\\S.* \\((TrueType|OpenType)\\)$"));
        std::string regular, bold;
        for (const auto &[name, file] : fonts.entries) {
            QVERIFY2(form.match(QString::fromStdString(name)).hasMatch(), name.c_str());
            QVERIFY2(!file.empty() && file[0] == '/' && QFileInfo::exists(QString::fromStdString(file)),
                     file.c_str());
            QVERIFY2(name.find(" Regular ") == std::string::npos, name.c_str());
            if (name == "DejaVu Sans (TrueType)")
                regular = file;
            if (name == "DejaVu Sans Bold (TrueType)")
                bold = file;
        }
        QVERIFY(QString::fromStdString(regular).endsWith("/DejaVuSans.ttf"));
        QVERIFY(QString::fromStdString(bold).endsWith("/DejaVuSans-Bold.ttf"));
        // Listed by name, so a family's first match is its upright face.
        const auto first = std::find_if(fonts.entries.begin(), fonts.entries.end(),
                                        [](const auto &e) { return e.first.find("DejaVu Sans") != std::string::npos; });
        QCOMPARE(first->second, regular);
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
