// morvela-convert: the conversion engine without the window.
#include "booklisting.h"
#include "epub/bookoptions.h"
#include "epub/bookrun.h"
#include "epub/driver.h"
#include "epub/messages.h"
#include "epub/metadata.h"
#include "epub/version.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

using namespace morvela;

namespace {

std::string defaultOutput(const QString &input)
{
    // The window's rule: the input path less its last four characters, plus ".epub".
    return QFile::encodeName(input.left(input.size() - 4) + QStringLiteral(".epub")).toStdString();
}

void report(const QString &input, const BookRun &run)
{
    const QByteArray name = input.toLocal8Bit();
    const ConvertResult &r = run.plain;
    for (const std::string &warning : r.warnings)
        std::fprintf(stderr, "morvela-convert: %s: %s\n", name.constData(), warning.c_str());
    if (!run.ok()) {
        std::fprintf(stderr, "morvela-convert: %s: %s\n", name.constData(), run.failure().c_str());
    } else if (r.truncated) {
        std::fprintf(stderr,
                     "morvela-convert: %s: content.xml is damaged; the book was cut short%s%s\n",
                     name.constData(), r.detail.empty() ? "" : ": ", r.detail.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    BookListing listing;
    // Text images need a GUI application; without a display use the offscreen platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    installQuietMessageHandler();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("morvela-convert"));
    QGuiApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(morvela::kBuildNumber / 100).arg(morvela::kBuildNumber % 100, 2, 10, QLatin1Char('0')));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts OpenDocument Text (.odt) files into EPUB 2 books."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Book title."), QStringLiteral("TEXT"));
    const QCommandLineOption author(QStringLiteral("author"), QStringLiteral("Author."), QStringLiteral("TEXT"));
    const QCommandLineOption isbn(QStringLiteral("isbn"), QStringLiteral("ISBN."), QStringLiteral("TEXT"));
    const QCommandLineOption publisher(QStringLiteral("publisher"), QStringLiteral("Publisher."), QStringLiteral("TEXT"));
    const QCommandLineOption language(QStringLiteral("language"), QStringLiteral("Language of the book, a BCP 47 tag such as en-GB (default: the document's)."), QStringLiteral("TAG"));
    const QCommandLineOption description(QStringLiteral("description"), QStringLiteral("Description of the book (default: the document's)."), QStringLiteral("TEXT"));
    const QCommandLineOption subject(QStringLiteral("subject"), QStringLiteral("A subject of the book; repeatable (default: the document's subject and keywords)."), QStringLiteral("TEXT"));
    const QCommandLineOption cover(QStringLiteral("cover"), QStringLiteral("Cover image (gif, jpg, png or svg; typed by its bytes when the extension is none of these)."), QStringLiteral("FILE"));
    const QCommandLineOption embedFonts(QStringLiteral("embed-fonts"), QStringLiteral("Store the fonts the text uses in the book."));
    const QCommandLineOption headingImages(QStringLiteral("heading-images"), QStringLiteral("Draw chapter headings as images."));
    const QCommandLineOption dropCapImages(QStringLiteral("drop-cap-images"), QStringLiteral("Draw drop caps as images."));
    const QCommandLineOption kindle(QStringLiteral("kindle-flavour"), QStringLiteral("Write the Kindle-flavoured EPUB instead of the plain one."));
    const QCommandLineOption strict(QStringLiteral("strict"), QStringLiteral("Write a book that EPUBCheck accepts with no finding (see README)."));
    const QCommandLineOption kindlegen(QStringLiteral("kindlegen"), QStringLiteral("Write the Kindle-flavoured EPUB, run PROGRAM on it, then write the plain EPUB at the same path."), QStringLiteral("PROGRAM"));
    const QCommandLineOption kindlegenTimeout(QStringLiteral("kindlegen-timeout"), QStringLiteral("Stop kindlegen after SECONDS (default 600)."), QStringLiteral("SECONDS"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output file (default: the input name with .epub)."), QStringLiteral("FILE"));
    parser.addOptions({title, author, isbn, publisher, language, description, subject, cover,
                       embedFonts, headingImages, dropCapImages, kindle, strict, kindlegen, kindlegenTimeout,
                       output});
    parser.addPositionalArgument(QStringLiteral("INPUT.odt"), QStringLiteral("Documents to convert."), QStringLiteral("INPUT.odt..."));
    parser.process(app);

    const QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "morvela-convert: no input document (see --help)\n");
        return 2;
    }
    if (parser.isSet(output) && inputs.size() > 1) {
        std::fprintf(stderr, "morvela-convert: -o/--output takes one input document only\n");
        return 2;
    }

    if (parser.isSet(language) && !isLanguageTag(parser.value(language).toStdString())) {
        std::fprintf(stderr, "morvela-convert: --language: not a BCP 47 language tag: %s\n",
                     parser.value(language).toLocal8Bit().constData());
        return 2;
    }

    int timeoutSeconds = 0;
    if (parser.isSet(kindlegenTimeout)) {
        bool number = false;
        timeoutSeconds = parser.value(kindlegenTimeout).toInt(&number);
        if (!number || timeoutSeconds <= 0) {
            std::fprintf(stderr, "morvela-convert: --kindlegen-timeout takes a number of seconds above 0\n");
            return 2;
        }
    }

    int failures = 0;
    int cutShort = 0;
    for (const QString &input : inputs) {
        // The same record the window builds, filled in the same order.
        BookOptions options;
        options.setTitle(parser.value(title).toUtf8().constData());
        options.setAuthor(parser.value(author).toUtf8().constData());
        options.setIsbn(parser.value(isbn).toUtf8().constData());
        options.setPublisher(parser.value(publisher).toUtf8().constData());
        // Left out, these (and title and author) are the document's own.
        if (parser.isSet(language))
            options.setLanguage(parser.value(language).toUtf8().constData());
        options.setDescription(parser.value(description).toUtf8().constData());
        for (const QString &s : parser.values(subject))
            options.addSubject(s.toUtf8().constData());
        options.setCover(QFile::encodeName(parser.value(cover)).constData()); // empty: no cover
        options.embedFonts = parser.isSet(embedFonts) ? 1 : 0;
        options.headingImages = parser.isSet(headingImages) ? 1 : 0;
        options.dropCapImages = parser.isSet(dropCapImages) ? 1 : 0;
        options.strict = parser.isSet(strict);

        const std::string source = QFile::encodeName(input).toStdString();
        const std::string target = parser.isSet(output)
            ? QFile::encodeName(parser.value(output)).toStdString()
            : defaultOutput(input);

        KindlegenSettings tool;
        if (parser.isSet(kindlegen)) {
            tool.program = QFile::encodeName(parser.value(kindlegen)).toStdString();
            if (parser.isSet(kindlegenTimeout))
                tool.timeoutSeconds = timeoutSeconds;
        } else {
            options.kindleFlavour = parser.isSet(kindle) ? 1 : 0;
        }
        const BookRun run = makeBooks(source, target, options, tool);
        if (!run.kindlegen.output.empty()) // kindlegen's own words; standard output lists books
            std::fwrite(run.kindlegen.output.data(), 1, run.kindlegen.output.size(), stderr);
        report(input, run);
        if (!run.ok())
            ++failures;
        else if (run.plain.truncated)
            ++cutShort;
        for (const std::string &book : run.booksWritten)
            listing.add(book); // where the books went
    }
    if (const std::string lost = listing.lost(); !lost.empty()) {
        std::fprintf(stderr, "morvela-convert: %s\n", lost.c_str());
        ++failures;
    }
    // 3: written, but a batch job must be able to tell that a book is incomplete.
    return failures > 0 ? 1 : cutShort > 0 ? 3 : 0;
}
