#include "epub/driver.h"

#include "content/context.h"
#include "content/headinglist.h"
#include "content/tokenreader.h"
#include "content/xmlsource.h"
#include "content/walk.h"
#include "epub/bookoptions.h"
#include "epub/files.h"
#include "epub/fonts.h"
#include "epub/format.h"
#include "epub/imagedata.h"
#include "epub/metadata.h"
#include "epub/package.h"
#include "epub/pictures.h"
#include "epub/textimage.h"
#include "epub/zipio.h"
#include "styles/contentpass.h"
#include "styles/styleparser.h"
#include "styles/stylesheet.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

const char *describe(ConvertStatus status)
{
    switch (status) {
    case ConvertStatus::Ok: return "converted";
    case ConvertStatus::SourceNotFound: return "file not found";
    case ConvertStatus::SourceUnreadable: return "cannot be read";
    case ConvertStatus::NotZip: return "not a zip archive (not an OpenDocument Text file)";
    case ConvertStatus::Encrypted: return "the document is password-protected (encrypted)";
    case ConvertStatus::NoStyles: return "no styles.xml in the document";
    case ConvertStatus::NoContent: return "no content.xml in the document";
    case ConvertStatus::OutputIsInput: return "the output would overwrite the input";
    case ConvertStatus::OutputNotWritable: return "output cannot be written";
    }
    return "unknown error";
}

namespace {

// A member that is there but cannot be read (damaged, too large, encrypted).
ConvertStatus memberFailure(const Member &m)
{
    return m.status == MemberStatus::Encrypted ? ConvertStatus::Encrypted
                                               : ConvertStatus::SourceUnreadable;
}

bool isEncryptedDocument(OdtReader &reader)
{
    if (reader.anyEncrypted())
        return true;
    const Member manifest = reader.read("META-INF/manifest.xml");
    return manifest.status == MemberStatus::Ok
        && manifest.data.find("manifest:encryption-data") != std::string::npos;
}

// The notes file deflated while the walk still adds to it.
struct NotesStream {
    EntryDeflater deflater;
    size_t fed = 0;

    void catchUp(const std::string &captured, size_t atLeast)
    {
        if (captured.size() - fed < atLeast || captured.size() == fed)
            return;
        if (fed == 0)
            deflater.feed(notesFileHead());
        deflater.feed(captured.data() + fed, captured.size() - fed);
        fed = captured.size();
    }
};

// The XML reading of content.xml, the style parser's pass over its tokens and the walk
// run at once on three threads (while another still inflates the member). False when the
// result must be thrown away (see BackgroundContentPass); the heading list is then in the
// context all the same.
bool convertConcurrently(ConversionContext &context, GrowingText &content,
                         NotesStream *notes)
{
    HeadingList headings;
    // One XML reading for the walk and for the style parser's pass, which follows it.
    TokenReader tokens(content, true, 1);
    BackgroundContentPass pass(context, tokens, headings);
    if (notes)
        tokens.onBatch = [&] { notes->catchUp(context.captureBuffer, 256 * 1024); };
    headings.onWait = [&](bool waiting) { tokens.waitingForFollower(waiting); };
    tokens.waitingForFollower(true);
    pass.startingPoint(context.styles, context.pictureHrefs);
    tokens.waitingForFollower(false);
    resolveStyleInheritance(context.styles);
    convertContent(context, tokens, headings);
    return pass.finish(context);
}

// A thread joined however the function that started it returns.
struct JoiningThread {
    std::thread thread;
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    ~JoiningThread() { join(); }
};

// A file in the output folder that has no name yet (Linux's O_TMPFILE); fd is -1 where
// the system or the file system cannot make one.
struct UnnamedFile {
    int fd = -1;
    explicit UnnamedFile(const std::string &folder)
    {
#ifdef O_TMPFILE
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
        (void)folder;
#endif
    }
    ~UnnamedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;
    std::string procPath() const { return formatted("/proc/self/fd/%d", fd); }
};

} // namespace

ConvertResult convertInto(const std::string &odtPath, ZipWriter &writer, BookOptions *options)
{
    ConvertResult result;
    OdtReader reader;
    const bool sourceOpen = reader.open(odtPath);

    writer.writeEntry("mimetype", "application/epub+zip", true);

    if (!sourceOpen) {
        struct stat st {};
        if (::stat(odtPath.c_str(), &st) != 0)
            result.status = ConvertStatus::SourceNotFound;
        else if (S_ISDIR(st.st_mode) || ::access(odtPath.c_str(), R_OK) != 0)
            result.status = ConvertStatus::SourceUnreadable;
        else
            result.status = ConvertStatus::NotZip;
        return result;
    }
    if (isEncryptedDocument(reader)) {
        result.status = ConvertStatus::Encrypted;
        return result;
    }

    Member styles = reader.read("styles.xml");
    if (styles.status == MemberStatus::Missing) {
        result.status = ConvertStatus::NoStyles;
        return result;
    }
    if (styles.status != MemberStatus::Ok) {
        result.status = memberFailure(styles);
        return result;
    }
    // With workers, content.xml is inflated on a thread of its own while the style
    // parser and the walk already read it.
    const bool concurrent = writer.workers() > 0;
    GrowingText growing;
    Member content;
    JoiningThread inflating;
    if (concurrent && reader.canStream() && reader.contains("content.xml")) {
        inflating.thread = std::thread([&] { content = reader.stream("content.xml", growing); });
    } else {
        content = reader.read("content.xml");
        if (content.status == MemberStatus::Ok && concurrent) {
            growing.append(content.data.data(), content.data.size());
            growing.finish();
            content.data = std::string();
        }
    }
    auto contentFailed = [&] {
        result.status = content.status == MemberStatus::Missing ? ConvertStatus::NoContent
                                                                : memberFailure(content);
        return result;
    };
    if (!inflating.thread.joinable() && content.status != MemberStatus::Ok)
        return contentFailed();
    // While content.xml is being inflated.
    const DocumentMetadata document = readDocumentMetadata(reader, styles.data);
    options->takeFromDocument(document);

    auto freshContext = [&] {
        auto c = std::make_unique<ConversionContext>();
        c->epubWriter = &writer;
        c->options = options;
        c->odtReader = &reader;
        parseStyles(*c, styles.data, 0);
        return c;
    };
    std::unique_ptr<ConversionContext> converted = freshContext();
    // A thread of its own deflates the notes, beside the workers; one worker means
    // one deflating thread, so then the notes wait for it like every other entry.
    auto notes = writer.workers() > 1 ? std::make_unique<NotesStream>() : nullptr;
    bool done = false;
    if (concurrent) {
        done = convertConcurrently(*converted, growing, notes.get());
        inflating.join();
        // A member that failed part-way gives no book, whatever the walk made of it.
        if (content.status != MemberStatus::Ok)
            return contentFailed();
        if (!done) {
            // What the walk started from changed later on: do it again, one pass after
            // the other, into an empty archive.
            content.data = growing.flatten();
            notes.reset();
            writer.restart();
            writer.writeEntry("mimetype", "application/epub+zip", true);
            converted = freshContext();
        }
    }
    growing.release();
    if (!done) {
        parseStyles(*converted, content.data, 1);
        resolveStyleInheritance(converted->styles);
        convertContent(*converted, content.data);
    }
    ConversionContext &context = *converted;
    styles = Member();
    content = Member();
    result.truncated = context.contentTruncated;
    result.detail = context.contentError;

    const bool kindle = options->kindleFlavour != 0;
    if (!context.captureBuffer.empty()) {
        if (notes) {
            notes->catchUp(context.captureBuffer, 0);
            notes->deflater.feed(notesFileTail());
            writer.writeEntry("OEBPS/text/notes.xhtml", notes->deflater);
        } else {
            writer.writeEntry("OEBPS/text/notes.xhtml", notesFile(context));
        }
    }
    notes.reset();
    writer.writeEntry("META-INF/container.xml", containerFile());

    if (options->hasCover()) {
        std::string cover;
        // An unreadable cover is stored empty: the package documents name it all the same.
        // Only a regular file is read: a pipe named as the cover would hang the conversion.
        readRegularFile(options->coverPath, cover);
        writer.writeEntry(formatted("OEBPS/images/cover.%s", options->coverType.c_str()), cover);
    }

    for (int i = 0; i < context.pictureCount(); ++i) {
        const std::string &href = context.pictureHrefs[static_cast<size_t>(i)];
        Member picture = reader.read(href);
        // A missing picture keeps its number: the manifest still lists it.
        if (picture.status != MemberStatus::Ok)
            continue;
        const std::string name = pictureEntryName(i, href, kindle);
        if (!kindle || !isSvgDrawing(picture.storedName, picture.data)) {
            writer.writeEntry(name, picture.data);
            continue;
        }
        // Drawings are rasterised on the compression workers, each on its own renderer.
        writer.writeMadeEntry(name, std::move(picture.data),
                              [stored = std::move(picture.storedName)](std::string &data) {
                                  rasteriseSvg(stored, data);
                              });
    }

    writeTextImages(context, *options, writer);

    std::vector<std::string> fontNames;
    if (options->embedFonts)
        fontNames = embedDocumentFonts(context, *options, writer);
    const int fontCount = static_cast<int>(fontNames.size());

    if (hasContentsPage(context))
        writer.writeEntry("OEBPS/text/toc.xhtml", contentsPage(context, *options));
    writer.writeEntry("OEBPS/content.opf",
                      packageFile(context, *options, fontCount, document.created.value_or(bookDate())));
    writer.writeEntry("OEBPS/text/style.css",
                      writeStyleSheet(context, *options, fontNames, fontCount));
    if (hasCoverPage(*options))
        writer.writeEntry("OEBPS/text/coverpage.xhtml", coverPage(*options));
    writer.writeEntry("OEBPS/toc.ncx", navigationFile(context, *options));
    return result;
}

ConvertResult convertBook(const std::string &odtPath, const std::string &epubPath,
                          BookOptions *options)
{
    ConvertResult result;
    BookOptions defaults;
    if (!options) {
        defaults = BookOptions::withDefaults();
        options = &defaults;
    }

    const QFileInfo in(QString::fromLocal8Bit(odtPath.c_str()));
    const QFileInfo out(QString::fromLocal8Bit(epubPath.c_str()));
    if (!in.exists()) {
        result.status = ConvertStatus::SourceNotFound;
        return result;
    }
    if (out.exists() && in.canonicalFilePath() == out.canonicalFilePath()) {
        result.status = ConvertStatus::OutputIsInput;
        return result;
    }
    if (out.isDir() || epubPath.empty()) {
        result.status = ConvertStatus::OutputNotWritable;
        return result;
    }

    // Written beside the book and renamed over it only when complete. Where the system
    // allows, the file has no name until then, so a killed conversion leaves nothing behind.
    static std::atomic<unsigned> counter{0};
    const std::string temp = epubPath + formatted(".part-%d-%u", static_cast<int>(::getpid()),
                                                  counter.fetch_add(1));
    const std::string folder = QFile::encodeName(out.absolutePath()).toStdString();
    UnnamedFile unnamed(folder);
    ZipWriter writer;
    const bool created = unnamed.fd >= 0 ? writer.create(unnamed.procPath()) : writer.create(temp);
    if (!created) {
        result.status = ConvertStatus::OutputNotWritable;
        return result;
    }
    result = convertInto(odtPath, writer, options);
    if (!result.ok()) {
        writer.discard();
        return result;
    }
    bool written = writer.finish();
    if (written && unnamed.fd >= 0)
        written = ::fsync(unnamed.fd) == 0
            && ::linkat(AT_FDCWD, unnamed.procPath().c_str(), AT_FDCWD, temp.c_str(),
                        AT_SYMLINK_FOLLOW) == 0;
    if (written)
        written = std::rename(temp.c_str(), epubPath.c_str()) == 0;
    if (!written) {
        std::remove(temp.c_str());
        result.status = ConvertStatus::OutputNotWritable;
    }
    return result;
}

} // namespace morvela
