#pragma once
// Test helpers: build .odt archives in memory, read EPUB archives back, check XML.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct ConvertResult;
} // namespace morvela

namespace testutil {

using Members = QList<QPair<QString, QByteArray>>;

// Writes a zip archive holding the members in the given order (all deflated,
// except a member named "mimetype", which is stored). Returns false on failure.
bool writeZip(const QString &path, const Members &members);

// Raw deflate data of bytes (level 6), for members whose headers a test states itself.
QByteArray deflated(const QByteArray &bytes);
// The CRC-32 a zip header states for bytes.
uint32_t crcOf(const QByteArray &bytes);

// The namespace declarations LibreOffice writes on office:document-content/styles.
QByteArray officeNamespaces();
// A complete content.xml: automatic styles and the body text (inside office:text).
QByteArray contentXml(const QByteArray &body, const QByteArray &automaticStyles = {});
// A complete styles.xml with the given office:styles content.
QByteArray stylesXml(const QByteArray &styles = {}, const QByteArray &automaticStyles = {});
// A complete meta.xml with the given office:meta content, as LibreOffice declares it.
QByteArray metaXml(const QByteArray &meta);
// An .odt in dir with mimetype, styles.xml, content.xml and any extra members.
QString makeOdt(const QTemporaryDir &dir, const QString &name, const QByteArray &content,
                const QByteArray &styles = stylesXml(), const Members &extra = {});

struct Entry {
    QString name;
    int method = 0; // 0 stored, 8 deflated
    bool maxLevel = false; // the local flag bits say level 8 or 9
    bool intact = false; // read to its end, with the stated size and CRC
    quint32 crc = 0;
    quint64 size = 0;
    QByteArray data;
};

// Every entry of the archive, in archive order; empty when it cannot be opened.
std::vector<Entry> readZip(const QString &path);
const Entry *findEntry(const std::vector<Entry> &entries, const QString &name);
QByteArray entryData(const std::vector<Entry> &entries, const QString &name);
// Names of the entries in archive order; with folder, only those in it, the folder cut off.
QStringList entryNames(const std::vector<Entry> &entries, const QString &folder = {});

// Parses XML as a strict reader would: the XHTML DOCTYPE is replaced by an internal
// subset declaring exactly the entities our files may use (nbsp, larr, emsp), other
// DOCTYPEs are removed. Returns an empty string when well-formed, else the error.
QString xmlError(const QByteArray &xml);
// Checks every .xhtml, .opf, .ncx and .xml entry; returns "entry: error" lines.
QStringList malformedEntries(const std::vector<Entry> &entries);

// The whole file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

// Compares got with tests/expected/<name>: empty when equal, else the name and the first line
// that differs. With MORVELA_UPDATE_GOLDEN set it writes got there instead, for review in git diff.
QString compareExpected(const QString &name, const QByteArray &got);

// The fonts a test converts with, whatever the machine has installed: the DejaVu faces
// (fonts-dejavu-core, which scripts/setup installs) of testFontconfigFile. While an object
// lives the converter embeds from these alone.
struct TestFontList {
    TestFontList();
    ~TestFontList();
    TestFontList(const TestFontList &) = delete;
    TestFontList &operator=(const TestFontList &) = delete;
    static const char *folder();

private:
    QTemporaryDir dir;
};
// A fontconfig file in dir that knows only the fonts folder given (the DejaVu one by default),
// for a converter run as a child process (FONTCONFIG_FILE): its fonts and its text images then
// use those alone.
QString testFontconfigFile(const QTemporaryDir &dir,
                           const QString &fontsFolder = QString::fromLatin1(TestFontList::folder()));

// Runs convertBook with options (defaults when null) and returns the entries; the result
// goes to *result when one is given.
std::vector<Entry> convert(const QString &odt, const QString &epub, morvela::BookOptions *options = nullptr,
                           morvela::ConvertResult *result = nullptr);

// A one-colour picture in an image format Qt writes ("png", "jpg").
QByteArray imageBytes(const char *format, int width = 4, int height = 3);

} // namespace testutil
