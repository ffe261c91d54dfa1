// morvela-convert: the conversion engine without the window.
#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/booklisting.h"
#include "cli/streams.h"
#include "book/bookoptions.h"
#include "convert/bookrun.h"
#include "convert/driver.h"
#include "base/allocator.h"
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

void usageError(const std::string &text) { std::fprintf(stderr, "morvela-convert: %s (see --help)\n", text.c_str()); }

// Qt's parser words its errors as sentences: "Unknown option 'x'."
std::string parserError(const QString &text)
{
    // "Unknown option 'x'." becomes "unknown option 'x'", so that it reads on between the
    // program's name and "(see --help)".
    std::string line = text.toStdString();
    if (!line.empty() && line.back() == '.')
        line.pop_back();
    // Only a plain ASCII capital is lowered; the first byte of a longer UTF-8 character falls
    // outside the range and stays whole.
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z')
        line[0] = static_cast<char>(line[0] - 'A' + 'a');
    return line;
}

// A positive whole number, or nothing.
std::optional<int> positiveNumber(const QString &text)
{
    bool number = false;
    // toInt refuses text that is not wholly a number or does not fit an int, so "12x" and
    // "99999999999" end up with 0 and -3 as nothing.
    const int n = text.toInt(&number);
    if (!number || n <= 0)
        return std::nullopt;
    return n;
}

// The options, in the order the help lists them, and the parser that knows them.
struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption help {QStringList {QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Show this help and exit.")};
    const QCommandLineOption version {QStringList {QStringLiteral("v"), QStringLiteral("version")},
                                      QStringLiteral("Show the build and exit.")};
    const QCommandLineOption title {QStringLiteral("title"), QStringLiteral("Book title."), QStringLiteral("TEXT")};
    const QCommandLineOption author {QStringLiteral("author"), QStringLiteral("Author."), QStringLiteral("TEXT")};
    const QCommandLineOption isbn {QStringLiteral("isbn"), QStringLiteral("ISBN."), QStringLiteral("TEXT")};
    const QCommandLineOption publisher {QStringLiteral("publisher"), QStringLiteral("Publisher."),
                                        QStringLiteral("TEXT")};
    const QCommandLineOption language {
        QStringLiteral("language"),
        QStringLiteral("Language of the book, a BCP 47 tag such as en-GB (default: the document's)."),
        QStringLiteral("TAG")};
    const QCommandLineOption description {QStringLiteral("description"),
                                          QStringLiteral("Description of the book (default: the document's)."),
                                          QStringLiteral("TEXT")};
    const QCommandLineOption subject {
        QStringLiteral("subject"),
        QStringLiteral("A subject of the book; repeatable (default: the document's subject and keywords)."),
        QStringLiteral("TEXT")};
    const QCommandLineOption cover {
        QStringLiteral("cover"),
        QStringLiteral("Cover image (gif, jpg, png or svg; typed by its bytes when the extension is none of these)."),
        QStringLiteral("FILE")};
    const QCommandLineOption embedFonts {QStringLiteral("embed-fonts"),
                                         QStringLiteral("Store the fonts the text uses in the book.")};
    const QCommandLineOption headingImages {QStringLiteral("heading-images"),
                                            QStringLiteral("Draw chapter headings as images.")};
    const QCommandLineOption dropCapImages {QStringLiteral("drop-cap-images"),
                                            QStringLiteral("Draw drop caps as images.")};
    const QCommandLineOption kindle {QStringLiteral("kindle-flavour"),
                                     QStringLiteral("Write the Kindle-flavoured EPUB instead of the plain one.")};
    const QCommandLineOption strict {
        QStringLiteral("strict"), QStringLiteral("Write a book that EPUBCheck accepts with no finding (see README).")};
    const QCommandLineOption epub3 {QStringLiteral("epub3"),
                                    QStringLiteral("Write an accessible EPUB 3 book (implies --strict; see README).")};
    const QCommandLineOption kindlegen {
        QStringLiteral("kindlegen"),
        QStringLiteral(
            "Write the Kindle-flavoured EPUB, run PROGRAM on it, then write the plain EPUB at the same path."),
        QStringLiteral("PROGRAM")};
    const QCommandLineOption kindlegenTimeout {QStringLiteral("kindlegen-timeout"),
                                               QStringLiteral("Stop kindlegen after SECONDS (default 600)."),
                                               QStringLiteral("SECONDS")};
    const QCommandLineOption output {
        QStringList {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral(
            "Output file, - for standard output (default: the input name with its extension replaced by .epub)."),
        QStringLiteral("FILE")};
    const QCommandLineOption outputDir {QStringLiteral("output-dir"), QStringLiteral("Write every book into DIR."),
                                        QStringLiteral("DIR")};
    const QCommandLineOption jobs {QStringLiteral("jobs"),
                                   QStringLiteral("Convert N documents at once (default: one per CPU)."),
                                   QStringLiteral("N")};
    const QCommandLineOption verbose {QStringLiteral("verbose"),
                                      QStringLiteral("Say what went into each book, and sum up at the end.")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Converts OpenDocument Text (.odt, .fodt) files into EPUB books."));
        parser.addOptions({help,          version,     title,   author, isbn,       publisher,
                           language,      description, subject, cover,  embedFonts, headingImages,
                           dropCapImages, kindle,      strict,  epub3,  kindlegen,  kindlegenTimeout,
                           output,        outputDir,   jobs,    verbose});
        parser.addPositionalArgument(
            QStringLiteral("INPUT.odt"),
            QStringLiteral("Documents to convert (.odt or .fodt; - reads one from standard input)."),
            QStringLiteral("INPUT.odt..."));
    }
    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return parser.value(option); }
};

// What the arguments ask for, once they are known to make sense together.
struct Request {
    QStringList inputs;
    // "-" is standard input as the document, "-o -" standard output as the book.
    bool bookToStandardOutput = false;
    bool documentFromStandardInput = false;
    int timeoutSeconds = 0; // --kindlegen-timeout, when given
    int cores = 0;
    int jobCount = 0;
    std::string folder; // --output-dir
};

// The exit status for arguments that are no use.
constexpr int kUsage = 2;

// Qt names an unknown option without its dashes; the user typed them.
std::string parseFailure(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    QString typed;
    for (int i = 1; i < arguments.size() && !unknown.isEmpty() && typed.isEmpty(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (name.startsWith(QLatin1Char('-'))
            && QString(name).remove(QRegularExpression(QStringLiteral("^--?"))) == unknown[0])
            typed = name;
    }
    return typed.isEmpty() ? parserError(parser.errorText()) : "unknown option '" + argumentBytes(typed) + "'";
}

// Reads the arguments; the exit status when there is nothing more to do (a usage error,
// the help, the version).
std::optional<int> parse(CommandLine &line, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << argumentText(argv[i]);
    if (!line.parser.parse(arguments)) {
        usageError(parseFailure(line.parser, arguments));
        return kUsage;
    }
    if (line.isSet(line.help)) {
        std::fputs(line.parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.isSet(line.version)) {
        std::printf("morvela-convert %s\n", qPrintable(QGuiApplication::applicationVersion()));
        return 0;
    }
    return std::nullopt;
}

// Why the inputs and outputs asked for cannot go together; empty when they can.
std::string streamsProblem(const CommandLine &line, const Request &request)
{
    const QStringList &inputs = request.inputs;
    if (inputs.isEmpty())
        return "no input document";
    if (line.isSet(line.output) && inputs.size() > 1)
        return "-o/--output takes one input document only; --output-dir takes several";
    if (line.isSet(line.output) && line.isSet(line.outputDir))
        return "-o/--output and --output-dir exclude each other";
    if (inputs.count(QStringLiteral("-")) > 1)
        return "standard input (-) can be read once only";
    if (request.documentFromStandardInput && !line.isSet(line.output))
        return "a document from standard input needs -o FILE, or -o - for standard output";
    if (request.bookToStandardOutput && line.isSet(line.kindlegen))
        return "--kindlegen makes two books, which standard output (-o -) cannot carry";
    if (request.documentFromStandardInput && ::isatty(STDIN_FILENO) == 1)
        return "standard input is a terminal: give the document with < FILE or a pipe";
    if (request.bookToStandardOutput && ::isatty(STDOUT_FILENO) == 1)
        return "standard output is a terminal: send the book to a file (> book.epub) or a pipe";
    return {};
}

// Why the values given cannot be used; empty when they can. Fills in the numbers.
std::string valuesProblem(const CommandLine &line, Request &request)
{
    if (line.isSet(line.language) && !isLanguageTag(line.value(line.language).toStdString()))
        return "--language: not a BCP 47 language tag: " + line.value(line.language).toStdString();
    if (line.isSet(line.kindlegenTimeout)) {
        const std::optional<int> seconds = positiveNumber(line.value(line.kindlegenTimeout));
        if (!seconds)
            return "--kindlegen-timeout takes a number of seconds above 0";
        request.timeoutSeconds = *seconds;
    }
    request.cores = usableCores();
    request.jobCount = request.cores;
    if (line.isSet(line.jobs)) {
        const std::optional<int> n = positiveNumber(line.value(line.jobs));
        if (!n)
            return "--jobs takes a number above 0";
        request.jobCount = *n;
    }
    request.jobCount = std::min(request.jobCount, static_cast<int>(request.inputs.size()));
    return {};
}

// The folder --output-dir names must be one already; empty, or the system's reason.
std::string folderProblem(const std::string &folder)
{
    struct stat st { };
    int error = 0;
    if (folder.empty())
        error = ENOENT;
    else if (::stat(folder.c_str(), &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    return error != 0 ? std::generic_category().message(error) : std::string();
}

// Checks the arguments against each other and the output folder against the file system;
// the exit status when they are refused.
std::optional<int> validate(const CommandLine &line, Request &request)
{
    request.inputs = line.parser.positionalArguments();
    request.bookToStandardOutput = line.isSet(line.output) && line.value(line.output) == QLatin1String("-");
    request.documentFromStandardInput = request.inputs.contains(QStringLiteral("-"));
    std::string problem = streamsProblem(line, request);
    if (problem.empty())
        problem = valuesProblem(line, request);
    if (!problem.empty()) {
        usageError(problem);
        return kUsage;
    }
    if (line.isSet(line.outputDir)) {
        request.folder = argumentBytes(line.value(line.outputDir));
        if (const std::string reason = folderProblem(request.folder); !reason.empty()) {
            std::fprintf(stderr, "morvela-convert: --output-dir %s: %s\n", request.folder.c_str(), reason.c_str());
            return 1;
        }
    }
    return std::nullopt;
}

// One item for each input, refused where its book could not be written or listed.
std::vector<BatchItem> batchItems(const CommandLine &line, const Request &request, const QTemporaryDir *scratch)
{
    std::vector<BatchItem> items;
    BookClaims books;
    for (const QString &input : request.inputs) {
        BatchItem item;
        item.input = argumentBytes(input);
        item.book = request.bookToStandardOutput
            ? QFile::encodeName(scratch->filePath(QStringLiteral("book.epub"))).toStdString()
            : line.isSet(line.output) ? argumentBytes(line.value(line.output))
                                      : bookPathFor(item.input, request.folder);
        // Standard output lists one book a line, for scripts that read it so.
        if (item.book.find('\n') != std::string::npos)
            item.refusal = "not converted: the book's name holds a line break, which would split "
                           "the list of books on standard output; rename the document, or name the book with -o";
        // Two inputs with one book name would silently leave only the last one's book.
        else if (!books.claim(item.book))
            item.refusal = "not converted: an earlier input also writes " + item.book;
        items.push_back(std::move(item));
    }
    return items;
}

// The same record the window builds, filled in the same order.
BookOptions bookOptions(const CommandLine &line)
{
    BookOptions options;
    options.setTitle(line.value(line.title).toUtf8().constData());
    options.setAuthor(line.value(line.author).toUtf8().constData());
    options.setIsbn(line.value(line.isbn).toUtf8().constData());
    options.setPublisher(line.value(line.publisher).toUtf8().constData());
    // Left out, these (and title and author) are the document's own.
    if (line.isSet(line.language))
        options.setLanguage(line.value(line.language).toUtf8().constData());
    options.setDescription(line.value(line.description).toUtf8().constData());
    for (const QString &s : line.parser.values(line.subject))
        options.addSubject(s.toUtf8().constData());
    options.setCover(argumentBytes(line.value(line.cover)).c_str()); // empty: no cover
    options.embedFonts = line.isSet(line.embedFonts);
    options.headingImages = line.isSet(line.headingImages);
    options.dropCapImages = line.isSet(line.dropCapImages);
    options.strict = line.isSet(line.strict);
    options.epub3 = line.isSet(line.epub3);
    // With kindlegen named, the Kindle-flavoured book is made for it on the way to the plain one.
    options.kindleFlavour = !line.isSet(line.kindlegen) && line.isSet(line.kindle);
    return options;
}

// Converts every input and reports; the exit status.
int run(const CommandLine &line, const Request &request, BookListing &listing)
{
    // Both streams go by way of files in a private folder, removed at the end.
    std::optional<QTemporaryDir> scratch;
    std::string savedInput;
    if (request.documentFromStandardInput || request.bookToStandardOutput) {
        scratch.emplace();
        if (!scratch->isValid()) {
            std::fprintf(stderr, "morvela-convert: no temporary folder for standard input or output: %s\n",
                         scratch->errorString().toLocal8Bit().constData());
            return 1;
        }
    }
    if (request.documentFromStandardInput) {
        // Named so: a strict book without a title takes the document's name.
        savedInput = QFile::encodeName(scratch->filePath(QStringLiteral("stdin"))).toStdString();
        const std::string problem = saveStandardInput(savedInput, ZipSource::kTotalLimit);
        if (!problem.empty()) {
            std::fprintf(stderr, "morvela-convert: -: standard input %s\n", problem.c_str());
            return 1;
        }
    }
    const std::vector<BatchItem> items = batchItems(line, request, scratch ? &*scratch : nullptr);

    // The cores are shared between the documents converted at once and each one's
    // compression workers; an explicit MORVELA_ZIP_WORKERS is left to rule.
    EngineSettings engine;
    if (const std::optional<int> workers = EngineSettings::parseWorkers(qgetenv("MORVELA_ZIP_WORKERS").constData()))
        engine.workers = *workers;
    else if (request.jobCount > 1)
        engine.workers = workersPerJob(request.cores, request.jobCount);
    const BookConverter converter = converterWith(engine);
    const BookOptions options = bookOptions(line);

    KindlegenSettings tool;
    if (line.isSet(line.kindlegen)) {
        tool.program = argumentBytes(line.value(line.kindlegen));
        if (line.isSet(line.kindlegenTimeout))
            tool.timeoutSeconds = request.timeoutSeconds;
        endKindlegenOnSignals();
    }

    BatchSettings batch;
    batch.jobs = request.jobCount;
    batch.verbose = line.isSet(line.verbose);
    batch.summary = batch.verbose || request.inputs.size() > 1;
    batch.progress = request.inputs.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    std::string sendFailure; // the book meant for standard output did not reach it
    BatchTotals totals = runBatch(
        items, batch,
        [&](const BatchItem &item, const OutputSink &toolOutput) {
            // Each conversion's kindlegen words go to its own input's lines.
            KindlegenSettings streamed = tool;
            streamed.output = toolOutput;
            return makeBooks(item.input == "-" ? savedInput : item.input, item.book, options, streamed, converter);
        },
        [&](const std::string &book) {
            if (!request.bookToStandardOutput)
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

} // namespace

int main(int argc, char **argv)
{
    shareAllocatorArenas();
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

    CommandLine line;
    if (const std::optional<int> done = parse(line, argc, argv))
        return *done;
    Request request;
    if (const std::optional<int> refused = validate(line, request))
        return *refused;
    const int code = run(line, request, listing);
    // Every book is written and closed. Tearing Qt down would first load fontconfig's whole
    // configuration to free it (Qt's font database does so), a few ms of a conversion that
    // drew nothing. The sanitizers report at the ordinary exit.
    std::fflush(nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::_Exit(code);
#endif
    return code;
}
