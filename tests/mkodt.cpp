// mkodt FOLDER OUTPUT.odt: zips a folder of readable XML into an OpenDocument archive,
// with the stored mimetype first, as LibreOffice writes it.
#include <minizip/zip.h>

#include <QDirIterator>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkodt FOLDER OUTPUT.odt\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    zipFile zip = zipOpen(argv[2], APPEND_STATUS_CREATE);
    if (!zip) {
        std::fprintf(stderr, "mkodt: cannot create %s\n", argv[2]);
        return 1;
    }
    auto add = [&](const QString &rel, bool stored) {
        QFile f(folder + QLatin1Char('/') + rel);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = f.readAll();
        zipOpenNewFileInZip(zip, rel.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                            stored ? 0 : Z_DEFLATED, stored ? 0 : 6);
        zipWriteInFileInZip(zip, data.constData(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip);
        return true;
    };
    add(QStringLiteral("mimetype"), true);
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        if (rel != QLatin1String("mimetype"))
            files << rel;
    }
    files.sort();
    for (const QString &rel : files)
        add(rel, false);
    zipClose(zip, nullptr);
    return 0;
}
