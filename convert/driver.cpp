#include "convert/driver.h"

#include "convert/atomicwrite.h"
#include "convert/pipeline.h"
#include "convert/sourcecheck.h"
#include "base/files.h"
#include "base/format.h"
#include "base/growingtext.h"
#include "book/bookfiles.h"
#include "book/bookoptions.h"
#include "book/fonts.h"
#include "book/imagedata.h"
#include "book/metadata.h"
#include "book/outputform.h"
#include "book/package.h"
#include "book/pictures.h"
#include "book/stylesheet.h"
#include "book/textimage.h"
#include "book/warnings.h"
#include "odf/stylesandchapters.h"
#include "odf/tokenreader.h"
#include "walk/state.h"
#include "zip/zipio.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <sys/stat.h>

namespace morvela {

const char *describe(ConvertStatus status)
{
    switch (status) {
    case ConvertStatus::Ok:
        return "converted";
    case ConvertStatus::SourceNotFound:
        return "file not found";
    case ConvertStatus::SourceUnreadable:
        return "cannot be read";
    case ConvertStatus::SourceNotAFile:
        return "not a regular file (a pipe, device or socket)";
    case ConvertStatus::SourceIsFolder:
        return "is a folder";
    case ConvertStatus::NotTextDocument:
        return "not a text document";
    case ConvertStatus::WordDocument:
        return "a Word document (.docx), not OpenDocument Text: save it from LibreOffice as .odt";
    case ConvertStatus::NotZip:
        return "not a zip archive (not an OpenDocument Text file)";
    case ConvertStatus::EpubBook:
        return "an EPUB book, not an OpenDocument Text document";
    case ConvertStatus::Encrypted:
        return "the document is password-protected (encrypted)";
    case ConvertStatus::NoStyles:
        return "no styles.xml in the document";
    case ConvertStatus::NoContent:
        return "no content.xml in the document";
    case ConvertStatus::OutputIsInput:
        return "the output would overwrite the input";
    case ConvertStatus::OutputNotWritable:
        return "output cannot be written";
    case ConvertStatus::OutputNotAFile:
        return "the output path is not a regular file (a folder, device, pipe or socket); it was left as it is "
               "(to write into a folder, use --output-dir)";
    case ConvertStatus::OutputReadOnly:
        return "the existing book is read-only; it was not replaced";
    case ConvertStatus::OutputOnReadOnlyFileSystem:
        return "the existing book is on a read-only file system; it was not replaced";
    case ConvertStatus::OutOfResources:
        return "not enough memory (or threads) to convert it";
    case ConvertStatus::NotConverted:
        return "not converted";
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
    if (result.status == ConvertStatus::OutputNotWritable || result.status == ConvertStatus::SourceUnreadable)
        return line + ": " + result.detail;
    return line;
}

namespace {

// The notes go to their deflating thread in slices of at least this: what the thread still
// has to deflate when the walk ends is what the book then waits for.
constexpr size_t kNotesSlice = 64 * 1024;

// The notes file deflated while the walk still adds to it.
struct NotesStream {
    std::string head;
    EntryDeflater deflater;
    size_t fed = 0;

    explicit NotesStream(std::string head) : head(std::move(head)) { }

    void catchUp(const std::string &captured, size_t atLeast)
    {
        if (captured.size() - fed < atLeast || captured.size() == fed)
            return;
        if (fed == 0)
            deflater.feed(head);
        deflater.feed(captured.data() + fed, captured.size() - fed);
        fed = captured.size();
    }

    // The rest of the notes, the endnotes kept apart from them and the file's tail.
    void finish(const BookParts &parts)
    {
        catchUp(parts.notes, 0);
        if (fed == 0)
            deflater.feed(head);
        deflater.feed(endnotesSection(parts));
        deflater.feed(notesFileTail());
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

// Reads the cover and settles its type: the one the extension gave, else the one its first
// bytes show. Nothing is stored for a cover that is unreadable, empty or of no type a book takes.
std::optional<CoverProblem> readCover(BookOptions &book, std::string &cover)
{
    // The cover is held whole, so it obeys the bound of a member of the document.
    if (!readRegularFile(book.coverPath, cover, ZipSource::kMemberLimit))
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

namespace {

// One book in the making, step by step: check the source, read and walk it, store the media,
// write the package documents. A step that fails says why in the result and returns false;
// the archive then holds what the steps before it wrote.
class BookMaking {
public:
    BookMaking(const std::string &odtPath, ZipWriter &writer, BookOptions &options, bool pipeline)
        : odtPath_(odtPath), writer_(writer), options_(options), form_(options), pipeline_(pipeline)
    {
    }

    ~BookMaking()
    {
        // However the making ended, the inflating thread waits for no reader any more.
        growing_.release();
    }
    BookMaking(const BookMaking &) = delete;
    BookMaking &operator=(const BookMaking &) = delete;

    ConvertResult make()
    {
        writer_.writeEntry("mimetype", "application/epub+zip", true);
        if (!checkSource() || !readStyles() || !startContent())
            return std::move(result_);
        readMetadata();
        if (!walkBody())
            return std::move(result_);
        storeMedia();
        writePackage();
        result_.status = ConvertStatus::Ok;
        return std::move(result_);
    }

private:
    bool fail(ConvertStatus status)
    {
        result_.status = status;
        return false;
    }

    bool checkSource()
    {
        const ConvertStatus status = openSource(odtPath_, reader_, result_.detail);
        return status == ConvertStatus::Ok || fail(status);
    }

    bool readStyles()
    {
        styles_ = reader_.read("styles.xml");
        if (styles_.status == MemberStatus::Ok)
            return true;
        return fail(styles_.status == MemberStatus::Missing ? ConvertStatus::NoStyles : memberFailure(styles_));
    }

    bool contentFailed()
    {
        return fail(content_.status == MemberStatus::Missing ? ConvertStatus::NoContent : memberFailure(content_));
    }

    // Read again from the archive (the walk's reading from the start, the serial pass), the
    // member must give the bytes its first reading gave, or it counts as damaged.
    bool contentIntact()
    {
        if (growing_.readAgainFailed())
            content_.status = MemberStatus::Damaged;
        return content_.status == MemberStatus::Ok;
    }

    // With workers, content.xml is inflated on a thread of its own while the style
    // parser and the walk already read it.
    bool startContent()
    {
        concurrent_ = pipeline_ && writer_.workers() > 0;
        if (concurrent_ && reader_.canStream() && reader_.contains("content.xml")) {
            // Only the bytes the XML reading has yet to pass are held; the walk's reading
            // from the start, the serial pass and the look for encryption inflate it again.
            growing_.freeBehindFirstReader([this] { return reader_.readInPieces("content.xml"); });
            inflating_.thread = std::thread([this] {
                try {
                    content_ = reader_.stream("content.xml", growing_);
                } catch (const std::exception &) {
                    // Out of memory: the readers see the end, and the conversion fails below.
                    content_.status = MemberStatus::Damaged;
                    inflatingFailed_ = true;
                    growing_.finish();
                }
            });
            return true;
        }
        content_ = reader_.read("content.xml");
        if (content_.status == MemberStatus::Ok && concurrent_) {
            growing_.append(content_.data.data(), content_.data.size());
            growing_.finish();
            content_.data = std::string();
        }
        return content_.status == MemberStatus::Ok || contentFailed();
    }

    // While content.xml is being inflated.
    void readMetadata()
    {
        metadata_ = readDocumentMetadata(reader_, styles_.data);
        options_.takeFromDocument(metadata_);
        if (isbnLeftOut(options_, form_))
            result_.warnings.push_back(isbnWarning(options_.isbn));
        if (form_.writesPlaceholders())
            return;
        for (std::string &said : options_.settlePlaceholders(documentName(odtPath_)))
            result_.warnings.push_back(std::move(said));
    }

    // The walk's state over a copy of what the style parser made of styles.xml.
    std::unique_ptr<ConversionRecord> freshRecord()
    {
        auto r = std::make_unique<ConversionRecord>();
        drawAhead_.reset();
        if (options_.headingImages || options_.dropCapImages)
            drawAhead_ = std::make_unique<TextImagesAhead>();
        r->walk.drawAhead = drawAhead_.get();
        r->document = fromStyles_;
        r->walk.epubWriter = &writer_;
        r->walk.odtReader = &reader_;
        return r;
    }

    // content.xml through the style parser's content pass and the walk: at once while it is
    // inflated, else (or when the threaded result must be thrown away) one after the other.
    bool walkBody()
    {
        {
            CompleteHeadings none; // styles.xml has no body
            readStylesAndChapters(fromStyles_, none, styles_.data, StyleMember::Styles);
        }
        converted_ = freshRecord();
        // A thread of its own deflates the notes, beside the workers; one worker means
        // one deflating thread, so then the notes wait for it like every other entry.
        notes_ = writer_.workers() > 1 ? std::make_unique<NotesStream>(notesFileHead(options_, form_)) : nullptr;
        bool done = false;
        if (concurrent_) {
            std::function<void()> onBatch;
            if (notes_)
                onBatch = [this, &parts = converted_->parts] { notes_->catchUp(parts.notes, kNotesSlice); };
            done =
                walkConcurrently(converted_->walk, options_, form_, converted_->headings, growing_, std::move(onBatch));
            inflating_.join();
            if (inflatingFailed_)
                throw std::bad_alloc();
            // A member that failed part-way gives no book, whatever the walk made of it.
            if (!contentIntact())
                return contentFailed();
            if (!done) {
                // What the walk started from changed later on: do it again, one pass after
                // the other, into an empty archive.
                content_.data = growing_.flatten();
                if (!contentIntact())
                    return contentFailed();
                notes_.reset();
                writer_.restart();
                writer_.writeEntry("mimetype", "application/epub+zip", true);
                converted_ = freshRecord();
            }
        }
        // Read again only as far as its root element, and only when the walk found it broken.
        bool encrypted = done && converted_->parts.contentTruncated && growing_.size() > 0
            && encryptedAfterAll(reader_, TokenReader(growing_, false));
        if (!contentIntact())
            return contentFailed();
        growing_.release();
        if (!done) {
            walkSerially(converted_->walk, options_, form_, converted_->headings, content_.data);
            encrypted = converted_->parts.contentTruncated && !content_.data.empty()
                && encryptedAfterAll(reader_, TokenReader(content_.data, false));
        }
        styles_ = Member();
        content_ = Member();
        if (encrypted)
            return fail(ConvertStatus::Encrypted);
        result_.truncated = converted_->parts.contentTruncated;
        result_.detail = converted_->parts.contentError;
        // What meta.xml lost comes first, before what became of the title and author.
        result_.warnings.insert(result_.warnings.begin(), metadata_.warnings.begin(), metadata_.warnings.end());
        return true;
    }

    // What the package documents describe: the request, less a cover that cannot be stored.
    void settleCover()
    {
        book_ = options_;
        if (!options_.hasCover())
            return;
        // Only a regular file is read: a pipe named as the cover would hang the conversion.
        if (const std::optional<CoverProblem> problem = readCover(book_, cover_)) {
            result_.warnings.push_back(coverWarning(options_.coverPath, *problem));
            book_.coverPath.clear();
            book_.coverType.clear();
            cover_.clear();
        }
    }

    void storeNotes(const BookContent &content)
    {
        if (const BookFile *file = files_.find(FileRole::Notes)) {
            if (notes_) {
                notes_->finish(content.parts);
                writer_.writeEntry(file->entryName(), notes_->deflater);
            } else {
                writer_.writeStreamedEntry(file->entryName(), notesFile(content, options_, form_));
            }
        }
        notes_.reset();
    }

    void storePictures()
    {
        const DocumentStyles &document = converted_->document;
        BookParts &parts = converted_->parts;
        const bool toJpeg = form_.drawingsAsJpeg();
        parts.storedPictures.assign(static_cast<size_t>(document.pictureCount()), std::nullopt);
        for (int i = 0; i < document.pictureCount(); ++i) {
            const std::string &href = document.pictureHrefs[static_cast<size_t>(i)];
            Member picture = reader_.read(href);
            // A picture the book goes without keeps its number and is named nowhere; the walk
            // asked the same question for its img element.
            if (const PictureProblem problem = pictureProblem(picture); problem != PictureProblem::None) {
                if (warnedPictures_.insert(href).second)
                    result_.warnings.push_back(pictureWarning(href, problem));
                continue;
            }
            ++result_.counts.pictures;
            const PictureName name = splitPictureName(href, toJpeg);
            // Where drawings are stored as JPEG, the rasteriser is handed the extension the
            // entry is named by, so a ".SVG" is a drawing too.
            const bool drawing = toJpeg && isSvgDrawing(name.ext, picture.data);
            const char *media = drawing ? "jpeg" : mediaSubtypeOfBytes(picture.data);
            const std::string &subtype =
                *(parts.storedPictures[static_cast<size_t>(i)] = media ? media : mediaSubtype(name.outExt));
            const std::string entry = files_.add(pictureFile(i, href, subtype, form_)).entryName();
            if (!drawing) {
                writer_.writeEntry(entry, picture.data);
                continue;
            }
            // Drawings are rasterised on the compression workers, each on its own renderer.
            writer_.writeMadeEntry(entry, std::move(picture.data),
                                   [ext = name.ext](std::string &data) { rasteriseSvg(ext, data); });
        }
        for (const std::string &href : parts.unshowablePictures) {
            if (warnedPictures_.insert(href).second)
                result_.warnings.push_back(pictureWarning(href, PictureProblem::Unshowable));
        }
        if (form_.warnsOfPicturesWithoutAlt()) {
            for (const int number : parts.picturesWithoutAltNumbers)
                result_.warnings.push_back(altTextWarning(number));
            const size_t named = parts.picturesWithoutAltNumbers.size();
            if (static_cast<size_t>(parts.picturesWithoutAlt) > named)
                result_.warnings.push_back(moreAltTextWarning(parts.picturesWithoutAlt - static_cast<int>(named)));
        }
    }

    void storeFonts(std::optional<FontEmbedding> &fontsToStore)
    {
        if (fontsToStore)
            fonts_ = fontsToStore->store(writer_);
        for (size_t j = 0; j < fonts_.size(); ++j) {
            if (fonts_[j].stored) {
                ++result_.counts.fonts;
                files_.add(fontFile(static_cast<int>(j), form_, fonts_[j].cff));
            } else {
                result_.warnings.push_back(fontWarning(fonts_[j].family));
            }
        }
    }

    // The notes, the cover, the pictures, the drawn images and the fonts, named by the file list.
    void storeMedia()
    {
        const BookContent content = converted_->content();
        // Before the notes, the pictures and the drawn images, so that the fonts deflate beside them.
        std::optional<FontEmbedding> fontsToStore;
        if (options_.embedFonts)
            fontsToStore.emplace(content, options_, writer_.workers());
        settleCover();
        files_ = documentFiles(content, book_, form_);
        storeNotes(content);
        writer_.writeEntry("META-INF/container.xml", containerFile());
        if (const BookFile *cover = files_.find(FileRole::CoverImage))
            writer_.writeEntry(cover->entryName(), cover_);
        cover_ = std::string();
        storePictures();
        writeTextImages(content, options_, writer_, result_.warnings, drawAhead_.get());
        drawAhead_.reset();
        storeFonts(fontsToStore);
        result_.counts.chapters = converted_->headings.chapterCount();
        result_.counts.notes = converted_->parts.noteCount;
    }

    void writePackage()
    {
        const BookContent content = converted_->content();
        if (const BookFile *toc = files_.find(FileRole::ContentsPage))
            writer_.writeEntry(toc->entryName(), contentsPage(content, files_, book_, form_));
        const BookDate date = metadata_.created.value_or(bookDate());
        writer_.writeEntry("OEBPS/content.opf",
                           form_.isEpub3() ? epub3PackageFile(content, files_, book_, form_, date, bookModified())
                                           : packageFile(files_, book_, date));
        writer_.writeEntry(files_.find(FileRole::StyleSheet)->entryName(),
                           writeStyleSheet(content, book_, form_, fonts_));
        if (std::string warning = recolouredStylesWarning(content, form_); !warning.empty())
            result_.warnings.push_back(std::move(warning));
        if (const BookFile *cover = files_.find(FileRole::CoverPage))
            writer_.writeEntry(cover->entryName(), coverPage(book_, form_));
        writer_.writeEntry(files_.find(FileRole::Navigation)->entryName(),
                           navigationFile(content, files_, book_, form_));
        if (const BookFile *nav = files_.find(FileRole::NavigationDocument))
            writer_.writeEntry(nav->entryName(), navigationDocument(content, files_, book_));
    }

    const std::string &odtPath_;
    ZipWriter &writer_;
    BookOptions &options_;
    const OutputForm form_;
    const bool pipeline_;
    ConvertResult result_;

    ZipSource reader_;
    Member styles_;
    bool concurrent_ = false;
    GrowingText growing_;
    Member content_;
    std::atomic<bool> inflatingFailed_ {false};
    JoiningThread inflating_; // joined before what it writes into goes

    DocumentMetadata metadata_;
    DocumentStyles fromStyles_;
    std::unique_ptr<ConversionRecord> converted_;
    std::unique_ptr<NotesStream> notes_;
    // Drawn during the walk; a walk started again starts a fresh one.
    std::unique_ptr<TextImagesAhead> drawAhead_;

    BookOptions book_;
    std::string cover_;
    BookFiles files_;
    std::set<std::string> warnedPictures_;
    std::vector<DocumentFont> fonts_;
};

} // namespace

ConvertResult convertInto(const std::string &odtPath, ZipWriter &writer, BookOptions *options, bool pipeline)
{
    return BookMaking(odtPath, writer, *options, pipeline).make();
}

ConvertResult convertBook(const std::string &odtPath, const std::string &epubPath, BookOptions *options,
                          const EngineSettings &settings)
{
    ConvertResult result;
    BookOptions defaults;
    if (!options) {
        defaults = BookOptions::withDefaults();
        options = &defaults;
    }

    // Paths stay bytes: a name in another encoding than the locale's is still found.
    struct stat in { };
    if (::stat(odtPath.c_str(), &in) != 0) {
        // A path that leads nowhere says why: a loop of links, a file where a folder should be.
        result.status = errno == ENOENT ? ConvertStatus::SourceNotFound : ConvertStatus::SourceUnreadable;
        if (errno != ENOENT)
            result.detail = std::generic_category().message(errno);
        return result;
    }
    struct stat out { };
    if (::stat(epubPath.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        // A book given as the document is the likelier mistake than the same name twice.
        ZipSource reader;
        result.status =
            reader.open(odtPath) && isEpubBook(reader) ? ConvertStatus::EpubBook : ConvertStatus::OutputIsInput;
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
