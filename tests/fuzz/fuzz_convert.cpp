// Fuzz target: any bytes as the source document, converted in both flavours with every
// switch on; every XHTML, OPF and NCX entry of the book must parse.
//
// Input that starts with "PK" is taken as the archive itself. Anything else is taken as
// content.xml inside an otherwise sound document, so the XML paths get most of the work
// (a mutated archive mostly fails its CRC check and stops early).
#include "epub/bookoptions.h"
#include "epub/driver.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QGuiApplication *app = nullptr;
QString workDir;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        std::abort();
    }
}

const QByteArray kStyles = testutil::stylesXml(
    "<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\">"
    "<style:text-properties fo:font-size=\"18pt\" fo:font-weight=\"bold\" style:font-name=\"DejaVu Sans\"/></style:style>"
    "<style:style style:name=\"Drop\" style:family=\"paragraph\"><style:paragraph-properties>"
    "<style:drop-cap style:lines=\"3\" style:length=\"2\" style:style-name=\"DC\"/></style:paragraph-properties></style:style>"
    "<style:style style:name=\"DC\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    app = new QGuiApplication(*argc, *argv);
    workDir = QDir::tempPath() + QStringLiteral("/morvela-fuzz-%1").arg(::getpid());
    QDir().mkpath(workDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString odt = workDir + QStringLiteral("/in.odt");
    const QString epub = workDir + QStringLiteral("/out.epub");
    if (bytes.startsWith("PK")) {
        QFile f(odt);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(bytes);
    } else {
        testutil::writeZip(odt, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                                 {QStringLiteral("styles.xml"), kStyles},
                                 {QStringLiteral("content.xml"), bytes},
                                 {QStringLiteral("Pictures/p.svg"),
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"/>"}});
    }
    for (int kindle = 0; kindle < 2; ++kindle) {
        morvela::BookOptions o;
        o.setTitle("T & <t>");
        o.setAuthor(nullptr);
        o.setIsbn("1\"2");
        o.setPublisher(nullptr);
        o.embedFonts = o.headingImages = o.dropCapImages = 1;
        o.kindleFlavour = kindle;
        QFile::remove(epub);
        const auto result = morvela::convertBook(QFile::encodeName(odt).toStdString(),
                                                 QFile::encodeName(epub).toStdString(), &o);
        if (!result.ok())
            continue;
        const QStringList bad = testutil::malformedEntries(testutil::readZip(epub));
        if (!bad.isEmpty()) {
            std::fprintf(stderr, "malformed entry: %s\n", qPrintable(bad.join('\n')));
            std::abort();
        }
    }
    return 0;
}
