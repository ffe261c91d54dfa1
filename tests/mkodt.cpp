// mkodt FOLDER OUTPUT.odt: zips a folder of readable XML into an OpenDocument archive,
// with the stored mimetype first, as LibreOffice writes it.
#include "zipmaker.h"

#include <QDir>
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
    testutil::ZipMaker zip(QFile::decodeName(argv[2]));
    if (!zip.ok()) {
        std::fprintf(stderr, "mkodt: cannot create %s\n", argv[2]);
        return 1;
    }
    // False when the file cannot be opened or the archive refuses the entry; rel is both the path
    // below folder and the entry name.
    auto add = [&](const QString &rel, bool stored) {
        QFile f(folder + QLatin1Char('/') + rel);
        return f.open(QIODevice::ReadOnly) && zip.add(rel, f.readAll(), stored);
    };
    add(QStringLiteral("mimetype"), true);
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        // Already added before the loop as a stored entry; without this test it would be added
        // again, deflated.
        if (rel != QLatin1String("mimetype"))
            files << rel;
    }
    // QDirIterator promises no order; sorting makes the same folder give the same entry order
    // everywhere.
    files.sort();
    for (const QString &rel : files) {
        if (!add(rel, false)) {
            std::fprintf(stderr, "mkodt: cannot add %s\n", qPrintable(rel));
            return 1;
        }
    }
    // A close that fails makes the run fail, even though the loop got through.
    if (!zip.close()) {
        std::fprintf(stderr, "mkodt: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
