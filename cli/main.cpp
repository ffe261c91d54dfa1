// morvela-convert: the conversion engine without the window.
#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/booklisting.h"
#include "cli/streams.h"
#include "book/bookoptions.h"
#include "convert/bookrun.h"
#include "convert/driver.h"
#include "base/messages.h"
#include "book/metadata.h"
#include "base/version.h"
#include "zip/zipio.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvela;

namespace {

void usageError(const std::string &text)
{
    std::fprintf(stderr, "morvela-convert: %s (see --help)\n", text.c_str());
}

// Qt's parser words its errors as sentences: "Unknown option 'x'."
std::string parserError(const QString &text)
{
    std::string line = text.toStdString();
    if (!line.empty() && line.back() == '.')
        line.pop_back();
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z')
        line[0] = static_cast<char>(line[0] - 'A' + 'a');
    return line;
}

// A positive whole number, or nothing.
std::optional<int> positiveNumber(const QString &text)
{
    bool number = false;
    const int n = text.toInt(&number);
    if (!number || n <= 0)
        return std::nullopt;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    BookListing listing;
    // The converter never needs a display: text images are drawn off screen, also over ssh
    // with a stale DISPLAY, in cron or in a container.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    installQuietMessageHandler();
    // Qt sees none of the arguments (its own -platform, -reverse... are not ours), and its
    // usage line shows the program's name rather than its path.
    char programName[] = "morvela-convert";
    char *qtArguments[] = {programName, nullptr};
    int qtArgumentCount = 1;
    QGuiApplication app(qtArgumentCount, qtArguments);
    QGuiApplication::setApplicationName(QStringLiteral("morvela-convert"));
    QGuiApplication::setApplicationVersion(QLatin1String(morvela::kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts OpenDocument Text (.odt, .fodt) files into EPUB 2 books."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the build and exit."));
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
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output file, - for standard output (default: the input name with its extension replaced by .epub)."), QStringLiteral("FILE"));
    const QCommandLineOption outputDir(QStringLiteral("output-dir"), QStringLiteral("Write every book into DIR."), QStringLiteral("DIR"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QStringLiteral("Convert N documents at once (default: one per CPU)."), QStringLiteral("N"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Say what went into each book, and sum up at the end."));
    parser.addOptions({help, version, title, author, isbn, publisher, language, description,
                       subject, cover, embedFonts, headingImages, dropCapImages, kindle, strict, kindlegen,
                       kindlegenTimeout, output, outputDir, jobs, verbose});
    parser.addPositionalArgument(QStringLiteral("INPUT.odt"), QStringLiteral("Documents to convert (.odt or .fodt; - reads one from standard input)."), QStringLiteral("INPUT.odt..."));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << argumentText(argv[i]);
    if (!parser.parse(arguments)) {
        // Qt names an unknown option without its dashes; the user typed them.
        const QStringList unknown = parser.unknownOptionNames();
        QString typed;
        for (int i = 1; i < arguments.size() && !unknown.isEmpty() && typed.isEmpty(); ++i) {
            const QString &a = arguments[i];
            if (a == QLatin1String("--"))
                break;
            const QString name = a.section(QLatin1Char('='), 0, 0);
            if (name.startsWith(QLatin1Char('-')) && QString(name).remove(QRegularExpression(QStringLiteral("^--?"))) == unknown[0])
                typed = name;
        }
        usageError(typed.isEmpty() ? parserError(parser.errorText())
                                   : "unknown option '" + argumentBytes(typed) + "'");
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("morvela-convert %s\n", qPrintable(QGuiApplication::applicationVersion()));
        return 0;
    }

    const QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty()) {
        usageError("no input document");
        return 2;
    }
    if (parser.isSet(output) && inputs.size() > 1) {
        usageError("-o/--output takes one input document only; --output-dir takes several");
        return 2;
    }
    if (parser.isSet(output) && parser.isSet(outputDir)) {
        usageError("-o/--output and --output-dir exclude each other");
        return 2;
    }

    // "-" is standard input as the document, "-o -" standard output as the book.
    const bool bookToStandardOutput = parser.isSet(output) && parser.value(output) == QLatin1String("-");
    const bool documentFromStandardInput = inputs.contains(QStringLiteral("-"));
    if (inputs.count(QStringLiteral("-")) > 1) {
        usageError("standard input (-) can be read once only");
        return 2;
    }
    if (documentFromStandardInput && !parser.isSet(output)) {
        usageError("a document from standard input needs -o FILE, or -o - for standard output");
        return 2;
    }
    if (bookToStandardOutput && parser.isSet(kindlegen)) {
        usageError("--kindlegen makes two books, which standard output (-o -) cannot carry");
        return 2;
    }
    if (documentFromStandardInput && ::isatty(STDIN_FILENO) == 1) {
        usageError("standard input is a terminal: give the document with < FILE or a pipe");
        return 2;
    }
    if (bookToStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
        usageError("standard output is a terminal: send the book to a file (> book.epub) or a pipe");
        return 2;
    }

    if (parser.isSet(language) && !isLanguageTag(parser.value(language).toStdString())) {
        usageError("--language: not a BCP 47 language tag: " + parser.value(language).toStdString());
        return 2;
    }

    int timeoutSeconds = 0;
    if (parser.isSet(kindlegenTimeout)) {
        const std::optional<int> seconds = positiveNumber(parser.value(kindlegenTimeout));
        if (!seconds) {
            usageError("--kindlegen-timeout takes a number of seconds above 0");
            return 2;
        }
        timeoutSeconds = *seconds;
    }
    const int cores = usableCores();
    int jobCount = cores;
    if (parser.isSet(jobs)) {
        const std::optional<int> n = positiveNumber(parser.value(jobs));
        if (!n) {
            usageError("--jobs takes a number above 0");
            return 2;
        }
        jobCount = *n;
    }
    jobCount = std::min(jobCount, static_cast<int>(inputs.size()));

    std::string folder;
    if (parser.isSet(outputDir)) {
        folder = argumentBytes(parser.value(outputDir));
        struct stat st {};
        int error = 0;
        if (folder.empty())
            error = ENOENT;
        else if (::stat(folder.c_str(), &st) != 0)
            error = errno;
        else if (!S_ISDIR(st.st_mode))
            error = ENOTDIR;
        if (error != 0) {
            std::fprintf(stderr, "morvela-convert: --output-dir %s: %s\n", folder.c_str(),
                         std::generic_category().message(error).c_str());
            return 1;
        }
    }

    // Both streams go by way of files in a private folder, removed at the end.
    std::optional<QTemporaryDir> scratch;
    std::string savedInput;
    if (documentFromStandardInput || bookToStandardOutput) {
        scratch.emplace();
        if (!scratch->isValid()) {
            std::fprintf(stderr, "morvela-convert: no temporary folder for standard input or output: %s\n",
                         scratch->errorString().toLocal8Bit().constData());
            return 1;
        }
    }
    if (documentFromStandardInput) {
        // Named so: a strict book without a title takes the document's name.
        savedInput = QFile::encodeName(scratch->filePath(QStringLiteral("stdin"))).toStdString();
        const std::string problem = saveStandardInput(savedInput, ZipSource::kTotalLimit);
        if (!problem.empty()) {
            std::fprintf(stderr, "morvela-convert: -: standard input %s\n", problem.c_str());
            return 1;
        }
    }

    std::vector<BatchItem> items;
    BookClaims books;
    for (const QString &input : inputs) {
        BatchItem item;
        item.input = argumentBytes(input);
        item.book = bookToStandardOutput ? QFile::encodeName(scratch->filePath(QStringLiteral("book.epub"))).toStdString()
                  : parser.isSet(output)     ? argumentBytes(parser.value(output))
                                             : bookPathFor(item.input, folder);
        // Standard output lists one book a line, for scripts that read it so.
        if (item.book.find('\n') != std::string::npos)
            item.refusal = "not converted: the book's name holds a line break, which would split "
                           "the list of books on standard output; rename the document, or name the book with -o";
        // Two inputs with one book name would silently leave only the last one's book.
        else if (!books.claim(item.book))
            item.refusal = "not converted: an earlier input also writes " + item.book;
        items.push_back(std::move(item));
    }

    // The cores are shared between the documents converted at once and each one's
    // compression workers; an explicit MORVELA_ZIP_WORKERS is left to rule.
    EngineSettings engine;
    if (const std::optional<int> workers =
            EngineSettings::parseWorkers(qgetenv("MORVELA_ZIP_WORKERS").constData()))
        engine.workers = *workers;
    else if (jobCount > 1)
        engine.workers = workersPerJob(cores, jobCount);
    const BookConverter converter = converterWith(engine);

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
    options.setCover(argumentBytes(parser.value(cover)).c_str()); // empty: no cover
    options.embedFonts = parser.isSet(embedFonts) ? 1 : 0;
    options.headingImages = parser.isSet(headingImages) ? 1 : 0;
    options.dropCapImages = parser.isSet(dropCapImages) ? 1 : 0;
    options.strict = parser.isSet(strict);

    KindlegenSettings tool;
    if (parser.isSet(kindlegen)) {
        tool.program = argumentBytes(parser.value(kindlegen));
        if (parser.isSet(kindlegenTimeout))
            tool.timeoutSeconds = timeoutSeconds;
        endKindlegenOnSignals();
    } else {
        options.kindleFlavour = parser.isSet(kindle) ? 1 : 0;
    }

    BatchSettings batch;
    batch.jobs = jobCount;
    batch.verbose = parser.isSet(verbose);
    batch.summary = batch.verbose || inputs.size() > 1;
    batch.progress = inputs.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    std::string sendFailure; // the book meant for standard output did not reach it
    BatchTotals totals = runBatch(
        items, batch,
        [&](const BatchItem &item, const OutputSink &toolOutput) {
            // Each conversion gets its own copy: the walk may change the record.
            KindlegenSettings streamed = tool;
            streamed.output = toolOutput;
            return makeBooks(item.input == "-" ? savedInput : item.input, item.book, options, streamed, converter);
        },
        [&](const std::string &book) {
            if (!bookToStandardOutput)
                listing.add(book);
            else if (listing.standardOutputClosed())
                sendFailure = "it is closed";
            else if (const std::string reason = sendToStandardOutput(book); !reason.empty())
                sendFailure = "it cannot be written (" + reason + ")";
        });
    if (!sendFailure.empty()) {
        std::fprintf(stderr, "morvela-convert: standard output: %s: the book was lost\n", sendFailure.c_str());
        ++totals.failed;
    }
    if (const std::string lost = listing.lost(); !lost.empty()) {
        std::fprintf(stderr, "morvela-convert: %s\n", lost.c_str());
        ++totals.failed;
    }
    // 3: written, but a batch job must be able to tell that a book is incomplete.
    return totals.failed > 0 ? 1 : totals.cutShort > 0 ? 3 : 0;
}
