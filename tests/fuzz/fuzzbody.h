#pragma once
// What the fuzz target does with one input, shared with the test that replays the inputs
// kept in tests/fuzz/regressions/: any bytes as the source document, converted in both
// flavours with every switch on, and as a plain EPUB 3 book; every XHTML, OPF and NCX entry
// of each book must parse.
//
// Input that starts with "PK" is taken as the archive itself. Anything else is taken as
// the XML members of an otherwise sound document, so the XML paths get most of the work
// (a mutated archive mostly fails its CRC check and stops early): content.xml, then any
// number of members each after a line "@@ NAME" ("\n@@ meta.xml\n<office:document-meta...",
// likewise styles.xml or META-INF/manifest.xml), each replacing the sound one or added.
// Input that starts with the line "@@ flat" is the rest taken whole as a flat document.
#include "book/bookoptions.h"
#include "convert/driver.h"
#include "testutil.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace fuzzbody {

inline QByteArray styles()
{
    return testutil::stylesXml(
        "<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\">"
        "<style:text-properties fo:font-size=\"18pt\" fo:font-weight=\"bold\" style:font-name=\"DejaVu "
        "Sans\"/></style:style>"
        "<style:style style:name=\"Drop\" style:family=\"paragraph\"><style:paragraph-properties>"
        "<style:drop-cap style:lines=\"3\" style:length=\"2\" "
        "style:style-name=\"DC\"/></style:paragraph-properties></style:style>"
        "<style:style style:name=\"DC\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style>");
}

// The document's members for an input that is not an archive (see above).
inline testutil::Members members(const QByteArray &bytes)
{
    testutil::Members m {
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
        {QStringLiteral("styles.xml"), styles()},
        {QStringLiteral("content.xml"), {}},
        {QStringLiteral("Pictures/p.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"/>"}};
    auto put = [&m](const QString &name, const QByteArray &data) {
        for (auto &member : m) {
            if (member.first == name) {
                member.second = data;
                return;
            }
        }
        m.append({name, data});
    };
    static const QByteArray marker = "\n@@ ";
    QString name = QStringLiteral("content.xml");
    for (qsizetype at = 0;;) {
        const qsizetype next = bytes.indexOf(marker, at);
        if (!name.isEmpty())
            put(name, bytes.mid(at, next < 0 ? -1 : next - at));
        const qsizetype eol = next < 0 ? -1 : bytes.indexOf('\n', next + marker.size());
        if (eol < 0)
            return m;
        name = QString::fromUtf8(bytes.mid(next + marker.size(), eol - next - marker.size()));
        at = eol + 1;
    }
}

// Converts one input in workDir; the entries of the books that do not parse, if any.
inline QStringList convert(const QByteArray &bytes, const QString &workDir)
{
    static const QByteArray flat = "@@ flat\n";
    const QString odt = workDir + (bytes.startsWith(flat) ? QStringLiteral("/in.fodt") : QStringLiteral("/in.odt"));
    const QString epub = workDir + QStringLiteral("/out.epub");
    if (bytes.startsWith(flat) || bytes.startsWith("PK")) {
        QFile f(odt);
        if (!f.open(QIODevice::WriteOnly))
            return {QStringLiteral("cannot write ") + odt};
        f.write(bytes.startsWith(flat) ? bytes.mid(flat.size()) : bytes);
    } else {
        testutil::writeZip(odt, members(bytes));
    }
    QStringList bad;
    struct Form {
        bool kindle, epub3;
    };
    for (const Form form : {Form {false, false}, Form {true, false}, Form {false, true}}) {
        morvela::BookOptions o;
        o.setTitle("T & <t>");
        o.setAuthor(nullptr);
        o.setIsbn("1\"2");
        o.setPublisher(nullptr);
        o.embedFonts = o.headingImages = o.dropCapImages = 1;
        o.kindleFlavour = form.kindle;
        o.epub3 = form.epub3;
        QFile::remove(epub);
        const auto result =
            morvela::convertBook(QFile::encodeName(odt).toStdString(), QFile::encodeName(epub).toStdString(), &o);
        if (result.ok())
            bad += testutil::malformedEntries(testutil::readZip(epub));
    }
    return bad;
}

} // namespace fuzzbody
