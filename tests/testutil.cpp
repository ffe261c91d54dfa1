/*
 * Builds small documents, converts them and reads the resulting books back for checking. The XML
 * builders wrap a test's fragments into whole members, makeOdt packs these through writeZip, and
 * convert runs the converter and returns what readZip finds in the book. The checks then work on
 * those entries in memory: malformedEntries parses the XML ones, and compareExpected holds bytes
 * against a stored file. TestFontList changes the converter's font finder for as long as it lives,
 * so it has to exist before the conversion that should use it.
 */
#include "testutil.h"
#include "zipmaker.h"

#include "book/bookoptions.h"
#include "convert/driver.h"
#include "book/fonts.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace testutil {

bool writeZip(const QString &path, const Members &members)
{
    ZipMaker zip(path);
    // The members keep the caller's order, which matters for mimetype: OpenDocument wants it as
    // the first entry and uncompressed.
    for (const auto &m : members)
        zip.add(m.first, m.second, m.first == QLatin1String("mimetype"));
    return zip.close();
}

QByteArray deflated(const QByteArray &bytes)
{
    z_stream z {};
    // Negative window bits give raw deflate data without the zlib header and checksum, which is
    // the form a zip entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the largest size the output can have, so the single deflate call with
    // Z_FINISH completes; the buffer is then cut to the bytes really written.
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

uint32_t crcOf(const QByteArray &bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QByteArray officeNamespaces()
{
    // Starts with a blank so that it can follow an element's name directly.
    return " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
           " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
           " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\""
           " office:version=\"1.3\"";
}

QByteArray contentXml(const QByteArray &body, const QByteArray &automaticStyles)
{
    // Both arguments go in as markup, not as text: a test has to escape a literal ampersand or
    // less-than sign itself, and can also pass broken XML on purpose.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content" + officeNamespaces()
        + "><office:automatic-styles>" + automaticStyles + "</office:automatic-styles><office:body><office:text>" + body
        + "</office:text></office:body></office:document-content>";
}

QByteArray stylesXml(const QByteArray &styles, const QByteArray &automaticStyles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles" + officeNamespaces()
        + "><office:styles>" + styles + "</office:styles><office:automatic-styles>" + automaticStyles
        + "</office:automatic-styles></office:document-styles>";
}

QByteArray metaXml(const QByteArray &meta)
{
    // Declares only office, meta and dc, not the longer list of officeNamespaces; a fragment that
    // uses another prefix has to declare it itself.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\"><office:meta>"
        + meta + "</office:meta></office:document-meta>";
}

QString makeOdt(const QTemporaryDir &dir, const QString &name, const QByteArray &content, const QByteArray &styles,
                const Members &extra)
{
    const QString path = dir.filePath(name);
    Members members {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                     {QStringLiteral("styles.xml"), styles},
                     {QStringLiteral("content.xml"), content}};
    // Extras are appended and replace nothing: one named content.xml would become a second entry
    // of that name.
    members += extra;
    writeZip(path, members);
    return path;
}

std::vector<Entry> readZip(const QString &path)
{
    std::vector<Entry> out;
    unzFile unz = unzOpen(QFile::encodeName(path).constData());
    if (!unz)
        return out;
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
        unz_file_info info {};
        char name[4096];
        // An entry whose header cannot be read ends the walk; the entries before it are still
        // returned.
        if (unzGetCurrentFileInfo(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        Entry e;
        e.name = QString::fromUtf8(name, static_cast<int>(qMin<uLong>(info.size_filename, sizeof name)));
        e.method = static_cast<int>(info.compression_method);
        // Bits 1 and 2 of the flags tell the deflate level: masked with 6, a value of 2 means
        // maximum, while 0 is normal and 4 is fast.
        e.maxLevel = (info.flag & 6u) == 2u;
        e.crc = static_cast<quint32>(info.crc);
        e.size = info.uncompressed_size;
        // An entry that cannot be opened is still listed, with empty data and intact left false.
        if (unzOpenCurrentFile(unz) == UNZ_OK) {
            char buf[65536];
            int n;
            while ((n = unzReadCurrentFile(unz, buf, sizeof buf)) > 0)
                e.data.append(buf, n);
            // minizip checks the CRC on closing once the stated size was read.
            e.intact = n == 0 && unzCloseCurrentFile(unz) == UNZ_OK && static_cast<quint64>(e.data.size()) == e.size;
            // After a read error the && above stops before its close, so the entry is closed here
            // instead; either way it is closed exactly once.
            if (n != 0)
                unzCloseCurrentFile(unz);
        }
        out.push_back(std::move(e));
    }
    unzClose(unz);
    return out;
}

// The pointer leads into entries, so it holds only while that vector lives unchanged; do not pass
// a temporary. Among entries of equal name the first one wins.
const Entry *findEntry(const std::vector<Entry> &entries, const QString &name)
{
    for (const Entry &e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

QByteArray entryData(const std::vector<Entry> &entries, const QString &name)
{
    // A missing entry and an empty one both give empty bytes; use findEntry to tell them apart.
    const Entry *e = findEntry(entries, name);
    return e ? e->data : QByteArray();
}

QString xmlError(const QByteArray &xml)
{
    QByteArray text = xml;
    static const QRegularExpression doctype(QStringLiteral("<!DOCTYPE[^>]*>"));
    const QString asText = QString::fromUtf8(text);
    QRegularExpressionMatch m = doctype.match(asText);
    QString replaced = asText;
    if (m.hasMatch()) {
        // The lower-case xhtml occurs in the DTD address of an XHTML DOCTYPE. A plain <!DOCTYPE
        // html> lacks it and is removed, so &nbsp; in such a file is reported as an undeclared
        // entity.
        const bool xhtml = m.captured().contains(QLatin1String("xhtml"));
        replaced.replace(m.capturedStart(), m.capturedLength(),
                         xhtml ? QStringLiteral("<!DOCTYPE html [<!ENTITY nbsp \"&#160;\">"
                                                "<!ENTITY larr \"&#8592;\"><!ENTITY emsp \"&#8195;\">]>")
                               : QString());
    }
    // Line and column in a message refer to the replaced text: a DOCTYPE that spanned two lines
    // moves the lines after it up by one.
    QXmlStreamReader reader(replaced);
    int elements = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            ++elements;
    }
    if (reader.hasError())
        return QStringLiteral("line %1 column %2: %3")
            .arg(reader.lineNumber())
            .arg(reader.columnNumber())
            .arg(reader.errorString());
    if (elements == 0)
        return QStringLiteral("no root element");
    return {};
}

QStringList malformedEntries(const std::vector<Entry> &entries)
{
    QStringList bad;
    for (const Entry &e : entries) {
        // Entries are chosen by the end of their name, in lower case only. One that could not be
        // opened has empty data and is therefore listed as malformed too.
        if (e.name.endsWith(QLatin1String(".xhtml")) || e.name.endsWith(QLatin1String(".opf"))
            || e.name.endsWith(QLatin1String(".ncx")) || e.name.endsWith(QLatin1String(".xml"))) {
            const QString err = xmlError(e.data);
            if (!err.isEmpty())
                bad << e.name + QStringLiteral(": ") + err;
        }
    }
    return bad;
}

QStringList entryNames(const std::vector<Entry> &entries, const QString &folder)
{
    QStringList names;
    for (const Entry &e : entries) {
        // A plain prefix test, so folder needs its closing slash: with text/ the entry
        // text/a.xhtml gives a.xhtml, without it /a.xhtml. An empty folder matches every name.
        if (e.name.startsWith(folder))
            names << e.name.mid(folder.size());
    }
    return names;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

QString firstDifference(const QByteArray &want, const QByteArray &got)
{
    const QList<QByteArray> a = want.split('\n'), b = got.split('\n');
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray y = i < b.size() ? b[i] : QByteArray("<end>");
        // Lines are compared whole but shown only up to 300 bytes, so a later difference shows two
        // equal texts. Both go into one arg call, which leaves percent signs in them alone.
        if (x != y)
            return QStringLiteral("line %1:\n want: %2\n got:  %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(x.left(300)), QString::fromUtf8(y.left(300)));
    }
    return {};
}

} // namespace

QString compareExpected(const QString &name, const QByteArray &got)
{
    const QString path = QStringLiteral(MORVELA_FIXTURES "/../expected/") + name;
    // Being set is enough, even to an empty value. The comparison is then skipped and success
    // reported, so a run in this mode proves nothing about the output.
    if (qEnvironmentVariableIsSet("MORVELA_UPDATE_GOLDEN")) {
        // name may contain folders, which need not exist yet.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(got) != got.size())
            return QStringLiteral("cannot write %1").arg(path);
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: no expected file").arg(name);
    const QString diff = firstDifference(f.readAll(), got);
    return diff.isEmpty() ? QString() : name + QStringLiteral(": ") + diff;
}

std::vector<Entry> convert(const QString &odt, const QString &epub, morvela::BookOptions *options,
                           morvela::ConvertResult *result)
{
    // Declared outside the if because options may point to it until convertBook returns.
    morvela::BookOptions defaults;
    if (!options) {
        defaults = morvela::BookOptions::withDefaults();
        options = &defaults;
    }
    morvela::ConvertResult r =
        morvela::convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), options);
    if (result)
        *result = std::move(r);
    // The book is read whether or not the conversion succeeded; a test that has to know passes
    // result.
    return readZip(epub);
}

QByteArray imageBytes(const char *format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fill is needed, since a new QImage has undefined pixels and the bytes would differ from
    // run to run.
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // For a format Qt cannot write, save fails and the returned bytes are empty.
    image.save(&buffer, format);
    return data;
}

const char *TestFontList::folder() { return "/usr/share/fonts/truetype/dejavu"; }

TestFontList::TestFontList()
{
    morvela::setFontFinder(morvela::fontconfigFinder(QFile::encodeName(testFontconfigFile(dir)).toStdString()));
}

// Runs before the member dir is destroyed, so the finder is replaced while its configuration file
// still exists. It sets an empty finder, not the previous one: do not nest these objects.
TestFontList::~TestFontList() { morvela::setFontFinder({}); }

QString testFontconfigFile(const QTemporaryDir &dir, const QString &fontsFolder)
{
    const QString path = dir.filePath(QStringLiteral("fonts.conf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>");
    f.write(QFile::encodeName(fontsFolder));
    // The cache lies inside dir too, so it goes away with the temporary folder and leaves the
    // user's font cache untouched.
    f.write("</dir>\n<cachedir>" + QFile::encodeName(dir.filePath(QStringLiteral("fontcache")))
            + "</cachedir>\n</fontconfig>\n");
    // The file is closed as f goes out of scope, so the caller finds it complete.
    return path;
}

} // namespace testutil
