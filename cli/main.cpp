// morvela-convert: the conversion engine without the window.
#include "epub/bookoptions.h"
#include "epub/driver.h"
#include "epub/messages.h"
#include "epub/version.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

using namespace morvela;

namespace {

std::string defaultOutput(const QString &input)
{
    // The window's rule: the input path less its last four characters, plus ".epub".
    return QFile::encodeName(input.left(input.size() - 4) + QStringLiteral(".epub")).toStdString();
}

void report(const QString &input, const ConvertResult &r)
{
    const QByteArray name = input.toLocal8Bit();
    if (!r.ok()) {
        std::fprintf(stderr, "morvela-convert: %s: %s\n", name.constData(), describe(r.status));
    } else if (r.truncated) {
        std::fprintf(stderr,
                     "morvela-convert: %s: content.xml is damaged; the book was cut short%s%s\n",
                     name.constData(), r.detail.empty() ? "" : ": ", r.detail.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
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
    const QCommandLineOption cover(QStringLiteral("cover"), QStringLiteral("Cover image (gif, jpg, png or svg)."), QStringLiteral("FILE"));
    const QCommandLineOption embedFonts(QStringLiteral("embed-fonts"), QStringLiteral("Store the fonts the text uses in the book."));
    const QCommandLineOption headingImages(QStringLiteral("heading-images"), QStringLiteral("Draw chapter headings as images."));
    const QCommandLineOption dropCapImages(QStringLiteral("drop-cap-images"), QStringLiteral("Draw drop caps as images."));
    const QCommandLineOption kindle(QStringLiteral("kindle-flavour"), QStringLiteral("Write the Kindle-flavoured EPUB instead of the plain one."));
    const QCommandLineOption kindlegen(QStringLiteral("kindlegen"), QStringLiteral("Write the Kindle-flavoured EPUB, run PROGRAM on it, then write the plain EPUB at the same path."), QStringLiteral("PROGRAM"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output file (default: the input name with .epub)."), QStringLiteral("FILE"));
    parser.addOptions({title, author, isbn, publisher, cover, embedFonts, headingImages,
                       dropCapImages, kindle, kindlegen, output});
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

    int failures = 0;
    for (const QString &input : inputs) {
        // The same record the window builds, filled in the same order.
        BookOptions options;
        options.setTitle(parser.value(title).toUtf8().constData());
        options.setAuthor(parser.value(author).toUtf8().constData());
        options.setIsbn(parser.value(isbn).toUtf8().constData());
        options.setPublisher(parser.value(publisher).toUtf8().constData());
        options.setCover(QFile::encodeName(parser.value(cover)).constData()); // empty: no cover
        options.embedFonts = parser.isSet(embedFonts) ? 1 : 0;
        options.headingImages = parser.isSet(headingImages) ? 1 : 0;
        const int dropCaps = parser.isSet(dropCapImages) ? 1 : 0;
        options.dropCapImages = dropCaps;

        const std::string source = QFile::encodeName(input).toStdString();
        const std::string target = parser.isSet(output)
            ? QFile::encodeName(parser.value(output)).toStdString()
            : defaultOutput(input);

        ConvertResult result;
        if (parser.isSet(kindlegen)) {
            options.kindleFlavour = 1;
            result = convertBook(source, target, &options);
            if (result.ok()) {
                // The program and its arguments are passed as a list: no shell, no splitting.
                QProcess process;
                process.setProcessChannelMode(QProcess::ForwardedChannels);
                process.start(parser.value(kindlegen),
                              {QFile::decodeName(target.c_str()), QStringLiteral("-c1")});
                if (!process.waitForStarted(-1))
                    std::fprintf(stderr, "morvela-convert: %s: kindlegen could not be started\n",
                                 parser.value(kindlegen).toLocal8Bit().constData());
                else
                    process.waitForFinished(-1);
                options.kindleFlavour = 0;
                options.dropCapImages = dropCaps; // the Kindle run may have cleared it
                result = convertBook(source, target, &options);
            }
        } else {
            options.kindleFlavour = parser.isSet(kindle) ? 1 : 0;
            result = convertBook(source, target, &options);
        }
        report(input, result);
        if (!result.ok())
            ++failures;
        else
            std::printf("%s\n", target.c_str()); // where the book went
    }
    return failures == 0 ? 0 : 1;
}
