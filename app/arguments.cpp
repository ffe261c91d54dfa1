/*
 * Sorts the arguments into file names and options in a single pass, and settles on one action with
 * its document path or text. The files are counted only after the pass, so a --help or --version
 * anywhere before "--" wins over earlier mistakes. Nothing is printed here: the text goes back in
 * the result.
 */
#include "app/arguments.h"

#include "base/version.h"

#include <QFileInfo>

namespace {

const char usage[] = "Usage: morvela [OPTION] [FILE.odt]\n"
                     "Opens the Morvela window, which converts an OpenDocument Text document into an EPUB\n"
                     "book (and, with Amazon's kindlegen, a Kindle book) written beside the document.\n"
                     "FILE.odt is chosen as the document to convert, with its own title and author; the\n"
                     "other fields come back as they were left (~/Morvela/config.xml).\n"
                     "\n"
                     "  -h, --help     show this help and exit\n"
                     "  -v, --version  show the version and exit\n"
                     "\n"
                     "The command-line converter without the window is morvela-convert.\n";

} // namespace

WindowArguments parseWindowArguments(const QStringList &args)
{
    WindowArguments parsed;
    QStringList files;
    bool optionsEnd = false;
    for (const QString &arg : args) {
        // After "--" even "-h" is a file name; a lone "-" is one anywhere.
        if (optionsEnd || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            files << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // Drops files and errors met so far: "-x a.odt --help" gives Help and no document.
            return {WindowArguments::Help, QString(), QString::fromLatin1(usage)};
        } else if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            return {WindowArguments::Version, QString(),
                    QStringLiteral("morvela %1\n").arg(QLatin1String(morvela::kVersion))};
        } else if (parsed.action == WindowArguments::Run) {
            // The first unknown option is kept: "-x -y" reports -x.
            parsed.action = WindowArguments::Error;
            parsed.message = QStringLiteral("morvela: unknown option %1 (see --help)\n").arg(arg);
        }
    }
    if (parsed.action == WindowArguments::Run && files.size() > 1) {
        parsed.action = WindowArguments::Error;
        parsed.message = QStringLiteral("morvela: one document at a time (see --help)\n");
    } else if (files.size() == 1) {
        // Also filled in beside an unknown option's Error, so action must be read first.
        parsed.document = QFileInfo(files.front()).absoluteFilePath();
    }
    return parsed;
}
