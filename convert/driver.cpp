#include "convert/driver.h"

#include "convert/pipeline.h"
#include "walk/state.h"
#include "base/growingtext.h"
#include "book/bookoptions.h"
#include "base/files.h"
#include "book/fonts.h"
#include "base/format.h"
#include "book/imagedata.h"
#include "book/metadata.h"
#include "book/package.h"
#include "book/pictures.h"
#include "book/textimage.h"
#include "book/warnings.h"
#include "zip/zipio.h"
#include "odf/flatdocument.h"
#include "odf/stylesandchapters.h"
#include "odf/tokenreader.h"
#include "book/stylesheet.h"

#include <QXmlStreamReader>

#include <atomic>
#include <system_error>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <new>
#include <system_error>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

const char *describe(ConvertStatus status)
{
    switch (status) {
    case ConvertStatus::Ok: return "converted";
    case ConvertStatus::SourceNotFound: return "file not found";
    case ConvertStatus::SourceUnreadable: return "cannot be read";
    case ConvertStatus::SourceNotAFile: return "not a regular file (a pipe, device or socket)";
    case ConvertStatus::SourceIsFolder: return "is a folder";
    case ConvertStatus::NotTextDocument: return "not a text document";
    case ConvertStatus::WordDocument:
        return "a Word document (.docx), not OpenDocument Text: save it from LibreOffice as .odt";
    case ConvertStatus::NotZip: return "not a zip archive (not an OpenDocument Text file)";
    case ConvertStatus::EpubBook: return "an EPUB book, not an OpenDocument Text document";
    case ConvertStatus::Encrypted: return "the document is password-protected (encrypted)";
    case ConvertStatus::NoStyles: return "no styles.xml in the document";
    case ConvertStatus::NoContent: return "no content.xml in the document";
    case ConvertStatus::OutputIsInput: return "the output would overwrite the input";
    case ConvertStatus::OutputNotWritable: return "output cannot be written";
    case ConvertStatus::OutputNotAFile:
        return "the output path is not a regular file (a folder, device, pipe or socket); it was left as it is "
               "(to write into a folder, use --output-dir)";
    case ConvertStatus::OutputReadOnly: return "the existing book is read-only; it was not replaced";
    case ConvertStatus::OutputOnReadOnlyFileSystem:
        return "the existing book is on a read-only file system; it was not replaced";
    case ConvertStatus::OutOfResources: return "not enough memory (or threads) to convert it";
    case ConvertStatus::NotConverted: return "not converted";
    }
    return "unknown error";
}

std::string describe(const ConvertResult &result)
{
    std::string line = describe(result.status);
    if (result.ok() || result.detail.empty())
        return line;
    if (result.status == ConvertStatus::NotTextDocument)
        return line + " (" + result.detail + ")";
    if (result.status == ConvertStatus::OutputNotWritable
        || result.status == ConvertStatus::SourceUnreadable)
        return line + ": " + result.detail;
    return line;
}

namespace {

constexpr char kEpubMediaType[] = "application/epub+zip";

// A member that is there but cannot be read (damaged, too large, encrypted).
ConvertStatus memberFailure(const Member &m)
{
    return m.status == MemberStatus::Encrypted ? ConvertStatus::Encrypted
                                               : ConvertStatus::SourceUnreadable;
}

// The manifest says a member is encrypted, whatever prefix it gives its namespace.
bool declaresEncryption(const std::string &manifest)
{
    QXmlStreamReader xml(QByteArray::fromRawData(manifest.data(), static_cast<int>(manifest.size())));
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Read on, Qt would expand them at every use; no manifest LibreOffice writes has any.
        if (token == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty())
            return false;
        if (token == QXmlStreamReader::StartElement && xml.name() == u"encryption-data"
            && xml.namespaceUri() == u"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0")
            return true;
    }
    return false;
}

bool isEncryptedDocument(OdtReader &reader)
{
    if (reader.anyEncrypted())
        return true;
    const Member manifest = reader.read("META-INF/manifest.xml");
    return manifest.status == MemberStatus::Ok && declaresEncryption(manifest.data);
}

// A content.xml that breaks before its root element is what a password-protected
// document's bytes look like when the archive does not say so in the manifest's words:
// it has none, or one that still speaks of encryption. Text that breaks later is damaged.
bool encryptedAfterAll(OdtReader &reader, TokenReader &&content)
{
    while (!content.atEnd()) {
        if (content.readNext() == XmlToken::StartElement)
            return false;
    }
    if (!content.hasError() || content.declaresEntities())
        return false;
    const Member manifest = reader.read("META-INF/manifest.xml");
    return manifest.status != MemberStatus::Ok
        || manifest.data.find("encryption-data") != std::string::npos;
}

// The media type the package gives itself: its mimetype entry, or else the manifest's
// entry for the root ("/"). Empty when it names none.
std::string documentMediaType(OdtReader &reader)
{
    const Member mimetype = reader.read("mimetype");
    if (mimetype.status == MemberStatus::Ok && !mimetype.data.empty())
        return mimetype.data;
    const Member manifest = reader.read("META-INF/manifest.xml");
    if (manifest.status != MemberStatus::Ok)
        return {};
    static const QString ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
    QXmlStreamReader xml(QByteArray::fromRawData(manifest.data.data(),
                                                 static_cast<int>(manifest.data.size())));
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // As for the encryption check: entities would be expanded at every use.
        if (token == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty())
            return {};
        if (token != QXmlStreamReader::StartElement || xml.name() != u"file-entry" || xml.namespaceUri() != ns)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(ns, QStringLiteral("full-path")) == QLatin1String("/"))
            return attributes.value(ns, QStringLiteral("media-type")).toString().toStdString();
    }
    return {};
}

// The kind of an OpenDocument package that is not text ("an OpenDocument spreadsheet"),
// empty for text (documents, templates, master documents) and for types it does not know.
std::string otherOpenDocumentKind(const std::string &mediaType)
{
    static const char prefix[] = "application/vnd.oasis.opendocument.";
    if (mediaType.rfind(prefix, 0) != 0)
        return {};
    std::string kind = mediaType.substr(sizeof prefix - 1);
    const size_t template_ = kind.find("-template");
    if (template_ != std::string::npos)
        kind.erase(template_);
    static const std::pair<const char *, const char *> kinds[] = {
        {"spreadsheet", "an OpenDocument spreadsheet"},
        {"presentation", "an OpenDocument presentation"},
        {"graphics", "an OpenDocument drawing"},
        {"chart", "an OpenDocument chart"},
        {"formula", "an OpenDocument formula"},
        {"image", "an OpenDocument image"},
        {"base", "an OpenDocument database"},
    };
    for (const auto &k : kinds)
        if (kind == k.first)
            return std::string("it is ") + k.second;
    return {};
}

// Office Open XML keeps its parts list at the root and the text of a Word document in word/.
bool isWordDocument(OdtReader &reader)
{
    return reader.contains("[Content_Types].xml") && reader.contains("word/document.xml");
}

// The notes go to their deflating thread in slices of at least this: what the thread still
// has to deflate when the walk ends is what the book then waits for.
constexpr size_t kNotesSlice = 64 * 1024;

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

// The folder a path names a file in ("/" for "/x", "." for "x").
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The document's file name without its extension (a full stop that begins the name marks a
// hidden file, not an extension).
std::string documentName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// A part file's name: the book's name, ".part-", the writer's process id, "-", a number.
std::string partPrefix(const std::string &book) { return book + ".part-"; }

// The process id in a part file's name after its prefix, or -1 when the rest is not
// "PID-N".
long partOwner(std::string_view rest)
{
    const size_t dash = rest.find('-');
    const auto digits = [](std::string_view d) {
        return !d.empty() && d.size() < 10 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return -1;
    return std::stol(std::string(rest.substr(0, dash)));
}

// Part files of the same book left by runs that were killed. One is stale when the process
// its name gives is gone and nobody holds its lock (the lock covers a writer on another
// machine or in another process namespace, whose number means nothing here).
void removeStaleParts(const std::string &book)
{
    const std::string folder = folderOf(book);
    const std::string prefix = partPrefix(book.substr(book.rfind('/') + 1));
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (!startsWith(name, prefix))
            continue;
        if (!processGone(partOwner(name.substr(prefix.size()))))
            continue;
        const std::string path = folder + '/' + std::string(name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (lockedLeftover(fd, path, S_IFREG))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// The file a book is written to before it is renamed over the book's path. Where the
// system allows (Linux's O_TMPFILE) it has no name until it is complete, so a killed
// conversion leaves nothing behind; otherwise it is "BOOK.part-PID-N". Either way it is
// locked while it lives, so that a later run can tell a part file whose writer is gone
// (removeStaleParts).
class PartFile {
public:
    explicit PartFile(const std::string &book) : book_(book)
    {
#ifdef O_TMPFILE
        fd_ = ::open(folderOf(book).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed_ = fd_ >= 0;
        if (unnamed_ && ::access(procPath().c_str(), F_OK) != 0) {
            // Without /proc the unnamed file can be neither written by path nor linked.
            ::close(fd_);
            fd_ = -1;
            unnamed_ = false;
        }
#endif
        // A number another file already has (a part of an earlier process of the same id)
        // is passed over.
        for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
            name_ = nextName();
            fd_ = ::open(name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX | LOCK_NB);
        } else {
            error_ = errno;
            name_.clear();
        }
    }
    ~PartFile()
    {
        if (!name_.empty())
            ::unlink(name_.c_str());
        if (fd_ >= 0)
            ::close(fd_);
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Where the zip writer opens it: through the descriptor, so it is this very file.
    std::string writerPath() const
    {
        return unnamed_ || ::access(procPath().c_str(), F_OK) == 0 ? procPath() : name_;
    }
    // Puts the complete file at the book's path in one step.
    bool commit()
    {
        const bool done = link();
        if (!done)
            error_ = errno;
        return done;
    }
    // The system's reason when the file could not be made or committed.
    int error() const { return error_; }

private:
    bool link()
    {
        if (fd_ < 0 || ::fsync(fd_) != 0)
            return false;
        if (unnamed_) {
            // rename() replaces an existing book in one step, linkat() does not: the file
            // is linked under a part name first.
            for (int tries = 0; name_.empty() && tries < 100; ++tries) {
                const std::string name = nextName();
                if (::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    name_ = name;
                else if (errno != EEXIST)
                    return false;
            }
        }
        if (name_.empty() || std::rename(name_.c_str(), book_.c_str()) != 0)
            return false;
        name_.clear();
        return true;
    }

    std::string procPath() const { return formatted("/proc/self/fd/%d", fd_); }
    std::string nextName() const
    {
        static std::atomic<unsigned> counter{0};
        return partPrefix(book_) + formatted("%d-%u", static_cast<int>(::getpid()), counter.fetch_add(1));
    }

    std::string book_;
    std::string name_; // the part file's name while it has one
    int fd_ = -1;
    bool unnamed_ = false;
    int error_ = 0;
};

// Where an existing book's path leads: the file to replace, or why it must not be.
struct OutputTarget {
    ConvertStatus refusal = ConvertStatus::Ok;
    std::string file;
};

OutputTarget outputTarget(const std::string &epubPath)
{
    struct stat st {};
    if (::lstat(epubPath.c_str(), &st) != 0)
        return {ConvertStatus::Ok, epubPath}; // a new book (or one creating it will refuse)
    std::string file = epubPath;
    if (S_ISLNK(st.st_mode)) {
        // Written through, as the shell's ">" does: the link stays, its file gets the book.
        // A link to nothing is refused: what it names may lie anywhere.
        std::unique_ptr<char, void (*)(void *)> real(::realpath(epubPath.c_str(), nullptr), std::free);
        if (!real || ::stat(real.get(), &st) != 0)
            return {ConvertStatus::OutputNotAFile, {}};
        file = real.get();
    }
    // Renaming over a device, a pipe or a socket would replace it (/dev/null as root).
    if (!S_ISREG(st.st_mode))
        return {ConvertStatus::OutputNotAFile, {}};
    // rename() needs only the folder's permission; root passes access() for any file, so
    // a book that nobody may write is kept all the same. On a read-only file system no
    // permission would help, so that is told apart.
    const bool writable = ::access(file.c_str(), W_OK) == 0;
    if (!writable && errno == EROFS)
        return {ConvertStatus::OutputOnReadOnlyFileSystem, {}};
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !writable)
        return {ConvertStatus::OutputReadOnly, {}};
    return {ConvertStatus::Ok, file};
}

// Reads the cover and settles its type: the one the extension gave, else the one its first
// bytes show. Nothing is stored for a cover that is unreadable, empty or of no type a book takes.
std::optional<CoverProblem> readCover(BookOptions &book, std::string &cover)
{
    // The cover is held whole, so it obeys the bound of a member of the document.
    if (!readRegularFile(book.coverPath, cover, OdtReader::kMemberLimit))
        return CoverProblem::Unreadable;
    if (cover.empty())
        return CoverProblem::Empty;
    if (book.coverType.empty()) {
        const char *media = mediaSubtypeOfBytes(cover);
        if (!media)
            return CoverProblem::UnknownType;
        const std::string subtype = media;
        book.coverType = subtype == "jpeg" ? "jpg" : subtype == "svg+xml" ? "svg" : subtype;
    }
    return std::nullopt;
}

// The book was not written: the path and the system's reason, when there is one.
ConvertResult &outputFailure(ConvertResult &result, const std::string &epubPath, int error)
{
    result.status = ConvertStatus::OutputNotWritable;
    result.detail = epubPath;
    if (error != 0)
        result.detail += ": " + std::generic_category().message(error);
    return result;
}

} // namespace

ConvertStatus checkOutputPath(const std::string &epubPath) { return outputTarget(epubPath).refusal; }

std::optional<int> EngineSettings::parseWorkers(const char *text)
{
    if (!text)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || errno == ERANGE || n > 1 << 20)
        return std::nullopt;
    return static_cast<int>(n);
}

ConvertResult convertInto(const std::string &odtPath, ZipWriter &writer, BookOptions *options,
                          bool pipeline)
{
    ConvertResult result;
    OdtReader reader;
    bool sourceOpen = reader.open(odtPath);

    writer.writeEntry("mimetype", "application/epub+zip", true);

    // Not an archive: perhaps the flat form, the whole document in one XML file.
    if (!sourceOpen) {
        FlatDocument flat = readFlatDocument(odtPath);
        if (flat.status == FlatStatus::TooLarge || flat.status == FlatStatus::DocumentType) {
            result.status = ConvertStatus::SourceUnreadable;
            result.detail = flat.status == FlatStatus::TooLarge
                ? formatted("a flat document larger than %d MiB", static_cast<int>(kFlatLimit >> 20))
                : "a flat document that declares a document type (XML entities)";
            return result;
        }
        if (flat.status == FlatStatus::Flat) {
            reader.openMembers(std::move(flat.members));
            sourceOpen = true;
        }
    }
    if (!sourceOpen) {
        struct stat st {};
        if (::stat(odtPath.c_str(), &st) != 0)
            result.status = ConvertStatus::SourceNotFound;
        else if (S_ISDIR(st.st_mode))
            result.status = ConvertStatus::SourceIsFolder;
        else if (::access(odtPath.c_str(), R_OK) != 0) {
            result.status = ConvertStatus::SourceUnreadable;
            result.detail = std::generic_category().message(errno);
        }
        else if (!S_ISREG(st.st_mode))
            result.status = ConvertStatus::SourceNotAFile;
        else
            result.status = ConvertStatus::NotZip;
        return result;
    }
    if (isWordDocument(reader)) {
        result.status = ConvertStatus::WordDocument;
        return result;
    }
    const std::string mediaType = documentMediaType(reader);
    if (mediaType == kEpubMediaType) {
        result.status = ConvertStatus::EpubBook;
        return result;
    }
    const std::string otherKind = otherOpenDocumentKind(mediaType);
    if (!otherKind.empty()) {
        result.status = ConvertStatus::NotTextDocument;
        result.detail = otherKind;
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
    const bool concurrent = pipeline && writer.workers() > 0;
    GrowingText growing;
    Member content;
    std::atomic<bool> inflatingFailed{false};
    JoiningThread inflating;
    if (concurrent && reader.canStream() && reader.contains("content.xml")) {
        inflating.thread = std::thread([&] {
            try {
                content = reader.stream("content.xml", growing);
            } catch (const std::exception &) {
                // Out of memory: the readers see the end, and the conversion fails below.
                content.status = MemberStatus::Damaged;
                inflatingFailed = true;
                growing.finish();
            }
        });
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
    const DocumentMetadata metadata = readDocumentMetadata(reader, styles.data);
    options->takeFromDocument(metadata);
    for (std::string &said : options->settlePlaceholders(documentName(odtPath)))
        result.warnings.push_back(std::move(said));

    // What the style parser makes of styles.xml, and the walk's state over a copy of it.
    DocumentStyles fromStyles;
    {
        CompleteHeadings none; // styles.xml has no body
        readStylesAndChapters(fromStyles, none, styles.data, StyleMember::Styles);
    }
    auto freshRecord = [&] {
        auto r = std::make_unique<ConversionRecord>();
        r->document = fromStyles;
        r->walk.epubWriter = &writer;
        r->walk.options = options;
        r->walk.odtReader = &reader;
        return r;
    };
    std::unique_ptr<ConversionRecord> converted = freshRecord();
    // A thread of its own deflates the notes, beside the workers; one worker means
    // one deflating thread, so then the notes wait for it like every other entry.
    auto notes = writer.workers() > 1 ? std::make_unique<NotesStream>() : nullptr;
    bool done = false;
    if (concurrent) {
        std::function<void()> onBatch;
        if (notes)
            onBatch = [&notes, &parts = converted->parts] { notes->catchUp(parts.notes, kNotesSlice); };
        done = walkConcurrently(converted->walk, converted->headings, growing, std::move(onBatch));
        inflating.join();
        if (inflatingFailed)
            throw std::bad_alloc();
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
            converted = freshRecord();
        }
    }
    // Read again only as far as its root element, and only when the walk found it broken.
    bool encrypted = done && converted->parts.contentTruncated && growing.size() > 0
        && encryptedAfterAll(reader, TokenReader(growing, false));
    growing.release();
    if (!done) {
        walkSerially(converted->walk, converted->headings, content.data);
        encrypted = converted->parts.contentTruncated && !content.data.empty()
            && encryptedAfterAll(reader, TokenReader(content.data, false));
    }
    DocumentStyles &document = converted->document;
    BookParts &parts = converted->parts;
    const BookContent bookContent = converted->content();
    styles = Member();
    content = Member();
    if (encrypted) {
        result.status = ConvertStatus::Encrypted;
        return result;
    }
    result.truncated = parts.contentTruncated;
    result.detail = parts.contentError;
    // What meta.xml lost comes first, before what became of the title and author.
    result.warnings.insert(result.warnings.begin(), metadata.warnings.begin(), metadata.warnings.end());

    // Before the notes, the pictures and the drawn images, so that the fonts deflate beside them.
    std::optional<FontEmbedding> fontsToStore;
    if (options->embedFonts)
        fontsToStore.emplace(bookContent, *options, writer.workers());

    const bool kindle = options->kindleFlavour != 0;
    if (!parts.notes.empty()) {
        if (notes) {
            notes->catchUp(parts.notes, 0);
            notes->deflater.feed(notesFileTail());
            writer.writeEntry("OEBPS/text/notes.xhtml", notes->deflater);
        } else {
            writer.writeStreamedEntry("OEBPS/text/notes.xhtml", notesFile(bookContent));
        }
    }
    notes.reset();
    writer.writeEntry("META-INF/container.xml", containerFile());

    // What the package documents describe: the request, less a cover that cannot be stored.
    BookOptions book = *options;
    if (options->hasCover()) {
        std::string cover;
        // Only a regular file is read: a pipe named as the cover would hang the conversion.
        const std::optional<CoverProblem> problem = readCover(book, cover);
        if (problem) {
            result.warnings.push_back(coverWarning(options->coverPath, *problem));
            book.coverPath.clear();
            book.coverType.clear();
        } else {
            writer.writeEntry(formatted("OEBPS/images/cover.%s", book.coverType.c_str()), cover);
        }
    }

    std::set<std::string> warnedPictures;
    parts.storedPictures.assign(static_cast<size_t>(document.pictureCount()), std::nullopt);
    for (int i = 0; i < document.pictureCount(); ++i) {
        const std::string &href = document.pictureHrefs[static_cast<size_t>(i)];
        Member picture = reader.read(href);
        // A picture the book goes without keeps its number and is named nowhere; the walk
        // asked the same question for its img element.
        if (const PictureProblem problem = pictureProblem(picture); problem != PictureProblem::None) {
            if (warnedPictures.insert(href).second)
                result.warnings.push_back(pictureWarning(href, problem));
            continue;
        }
        ++result.counts.pictures;
        const PictureName name = splitPictureName(href, kindle);
        // In the Kindle flavour a drawing becomes a JPEG. The rasteriser is handed the
        // extension the entry is named by, so a ".SVG" is a drawing too.
        const bool drawing = kindle && isSvgDrawing(name.ext, picture.data);
        const char *media = drawing ? "jpeg" : mediaSubtypeOfBytes(picture.data);
        parts.storedPictures[static_cast<size_t>(i)] = media ? media : mediaSubtype(name.outExt);
        const std::string entry =
            formatted("OEBPS/images/image%d.%s", i,
                      storedExtension(href, kindle, options->strict, *parts.storedPictures[static_cast<size_t>(i)]).c_str());
        if (!drawing) {
            writer.writeEntry(entry, picture.data);
            continue;
        }
        // Drawings are rasterised on the compression workers, each on its own renderer.
        writer.writeMadeEntry(entry, std::move(picture.data),
                              [ext = name.ext](std::string &data) { rasteriseSvg(ext, data); });
    }

    for (const std::string &href : parts.unshowablePictures) {
        if (warnedPictures.insert(href).second)
            result.warnings.push_back(pictureWarning(href, PictureProblem::Unshowable));
    }

    writeTextImages(bookContent, *options, writer, result.warnings);

    std::vector<DocumentFont> fonts;
    if (fontsToStore)
        fonts = fontsToStore->store(writer);
    for (const DocumentFont &font : fonts) {
        if (font.stored)
            ++result.counts.fonts;
        else
            result.warnings.push_back(fontWarning(font.family));
    }
    result.counts.chapters = converted->headings.chapterCount();
    result.counts.notes = parts.noteCount;

    if (hasContentsPage(bookContent))
        writer.writeEntry("OEBPS/text/toc.xhtml", contentsPage(bookContent, book));
    writer.writeEntry("OEBPS/content.opf", packageFile(bookContent, book, fonts, metadata.created.value_or(bookDate())));
    writer.writeEntry("OEBPS/text/style.css", writeStyleSheet(bookContent, book, fonts));
    if (hasCoverPage(book))
        writer.writeEntry("OEBPS/text/coverpage.xhtml", coverPage(book));
    writer.writeEntry("OEBPS/toc.ncx", navigationFile(bookContent, book));
    result.status = ConvertStatus::Ok;
    return result;
}

ConvertResult convertBook(const std::string &odtPath, const std::string &epubPath,
                          BookOptions *options, const EngineSettings &settings)
{
    ConvertResult result;
    BookOptions defaults;
    if (!options) {
        defaults = BookOptions::withDefaults();
        options = &defaults;
    }

    // Paths stay bytes: a name in another encoding than the locale's is still found.
    struct stat in {};
    if (::stat(odtPath.c_str(), &in) != 0) {
        // A path that leads nowhere says why: a loop of links, a file where a folder should be.
        result.status = errno == ENOENT ? ConvertStatus::SourceNotFound : ConvertStatus::SourceUnreadable;
        if (errno != ENOENT)
            result.detail = std::generic_category().message(errno);
        return result;
    }
    struct stat out {};
    if (::stat(epubPath.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        // A book given as the document is the likelier mistake than the same name twice.
        OdtReader reader;
        result.status = reader.open(odtPath) && documentMediaType(reader) == kEpubMediaType
            ? ConvertStatus::EpubBook
            : ConvertStatus::OutputIsInput;
        return result;
    }
    if (epubPath.empty())
        return outputFailure(result, epubPath, 0);
    const OutputTarget target = outputTarget(epubPath);
    if (target.refusal != ConvertStatus::Ok) {
        result.status = target.refusal;
        return result;
    }

    // Written beside the book and renamed over it only when complete.
    removeStaleParts(target.file);
    PartFile part(target.file);
    ZipWriter writer;
    if (!part.isOpen())
        return outputFailure(result, epubPath, part.error());
    if (!writer.create(part.writerPath(), settings.workers))
        return outputFailure(result, epubPath, writer.error());
    try {
        result = convertInto(odtPath, writer, options, settings.pipeline);
    } catch (const std::bad_alloc &) {
        result = ConvertResult();
        result.status = ConvertStatus::OutOfResources;
    } catch (const std::system_error &) {
        // A thread that could not be started.
        result = ConvertResult();
        result.status = ConvertStatus::OutOfResources;
    }
    if (!result.ok()) {
        writer.discard();
        return result;
    }
    if (!writer.finish()) {
        if (writer.exhausted()) {
            result.status = ConvertStatus::OutOfResources;
            return result;
        }
        return outputFailure(result, epubPath, writer.error());
    }
    if (!part.commit())
        return outputFailure(result, epubPath, part.error());
    return result;
}

} // namespace morvela
