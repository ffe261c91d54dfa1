/*
 * Builds the list of files that make up a book, each with its id, href, media type, properties,
 * reading place and guide entry. bookFiles starts from documentFiles, which turns headings, notes
 * and options into entries, then adds the pictures and fonts. BookFiles::add keeps the list sorted
 * by role, and find relies on that order, while spine and guide derive their own orders from the
 * places and guide types set on the entries. The href helpers hold the naming scheme that the
 * entries are built with.
 */
#include "book/bookfiles.h"

#include "base/format.h"
#include "book/bookoptions.h"
#include "book/bookparts.h"
#include "book/fonts.h"
#include "book/outputform.h"
#include "book/pictures.h"

#include <algorithm>

namespace morvela {

namespace {

constexpr char kXhtml[] = "application/xhtml+xml";

// Reading order: the cover page first, the contents page before the chapter of the heading
// it stands at (or after the last), the notes last.
int coverPlace() { return 0; }
// Contents places are odd and heading places even, so a contents page fits between two headings
// without renumbering. With three headings the chapters can stand at 2, 4 and 6; a contents page
// at position 1 gets 3, and one at position 3 gets 7, after them all.
int placeBeforeHeading(int j) { return 2 * j + 1; }
int placeOfHeading(int j) { return 2 * j + 2; }

// The guide's text reference names where the text begins: the first chapter. A chapter
// holding MathML says so where the form marks items.
BookFile chapterFile(int chapter, const BookParts &parts, const OutputForm &form)
{
    BookFile file(FileRole::Chapter, chapter, formatted("text%d", chapter), chapterHref(chapter), kXhtml);
    const std::vector<int> &math = parts.mathChapters;
    if (form.marksItemProperties() && std::find(math.begin(), math.end(), chapter) != math.end())
        file.properties = "mathml";
    // Chapter 0 alone carries the Text guide entry, and that includes the chapter made for a book
    // without headings.
    return chapter == 0 ? std::move(file).guided(GuideType::Text) : file;
}

// The properties the item of a file gets where the form marks items, else none.
std::string itemProperties(const OutputForm &form, const char *properties)
{
    return form.marksItemProperties() ? properties : "";
}

} // namespace

// Inserts after the files of the same role, so those stay in the order they were added. Since find
// searches by role and then number, files of one role have to be added with rising numbers.
const BookFile &BookFiles::add(BookFile file)
{
    const auto at = std::upper_bound(files_.begin(), files_.end(), file.role,
                                     [](FileRole role, const BookFile &f) { return role < f.role; });
    return *files_.insert(at, std::move(file));
}

const BookFile *BookFiles::find(FileRole role, int number) const
{
    const auto at = std::lower_bound(
        files_.begin(), files_.end(), std::make_pair(role, number),
        [](const BookFile &f, const std::pair<FileRole, int> &key) { return std::make_pair(f.role, f.number) < key; });
    // The search stops at the first file not below the key, which may be a different one or the
    // end, so role and number are both compared before it counts as found.
    return at != files_.end() && at->role == role && at->number == number ? &*at : nullptr;
}

// Files with a negative place are outside the reading order. The pointers lead into files_ itself,
// not to copies, so take them once the list is complete.
std::vector<const BookFile *> BookFiles::spine() const
{
    std::vector<const BookFile *> order;
    for (const BookFile &f : files_) {
        if (f.spinePlace >= 0)
            order.push_back(&f);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const BookFile *a, const BookFile *b) { return a->spinePlace < b->spinePlace; });
    return order;
}

// Gives at most one reference per type, in the order cover, contents, text, whatever the order of
// the files. A type that no file carries is left out.
std::vector<const BookFile *> BookFiles::guide() const
{
    std::vector<const BookFile *> references;
    for (const GuideType type : {GuideType::Cover, GuideType::Contents, GuideType::Text}) {
        for (const BookFile &f : files_) {
            if (f.guide == type) {
                references.push_back(&f);
                break;
            }
        }
    }
    return references;
}

std::string chapterHref(int chapter) { return formatted("text/text%d.xhtml", chapter); }
std::string headingImageHref(int heading) { return formatted("images/h1ima%d.png", heading); }
std::string dropCapImageHref(int heading) { return formatted("images/dcima%d.png", heading); }
std::string contentsImageHref() { return "images/contents.png"; }
std::string fontHref(size_t number) { return formatted("fonts/font%zu.ttf", number); }
// Hrefs are relative to the OEBPS folder; the entry name adds it, so text/text3.xhtml becomes
// OEBPS/text/text3.xhtml.
std::string entryNameOf(const std::string &href) { return "OEBPS/" + href; }

bool hasContentsPage(const BookContent &book) { return book.headings.count() > 1; }

int contentsPosition(const BookContent &book)
{
    // With three headings a position of 9 becomes 3, after the last one, and -1 becomes 0. The
    // inner max keeps the upper bound from falling below the lower, which std::clamp does not
    // allow.
    return std::clamp(book.parts.tocPosition, 0, std::max(book.headings.count(), 0));
}

BookFiles documentFiles(const BookContent &book, const BookOptions &options, const OutputForm &form)
{
    const CompleteHeadings &h = book.headings;
    BookFiles files;
    files.add(BookFile(FileRole::Navigation, -1, "ncx", "toc.ncx", "application/x-dtbncx+xml"));
    // Reached from the reading system's own menu: the contents page is the one in reading order.
    if (form.writesNavigationDocument())
        files.add(
            BookFile(FileRole::NavigationDocument, -1, "nav", "nav.xhtml", kXhtml).marked(itemProperties(form, "nav")));
    if (options.hasCover())
        files.add(BookFile(FileRole::CoverImage, -1, "coverimage", "images/cover." + options.coverType,
                           std::string("image/") + mediaSubtype(options.coverType))
                      .marked(itemProperties(form, "cover-image")));
    if (drawsHeadings(options, book.parts)) {
        for (int i = 0; i < h.count(); ++i)
            files.add(BookFile(FileRole::HeadingImage, i, formatted("h1ima%d", i), headingImageHref(i), "image/png"));
        files.add(BookFile(FileRole::ContentsImage, -1, "tocima", contentsImageHref(), "image/png"));
    }
    if (drawsDropCaps(options, book.parts)) {
        for (int i = 0; i < h.count(); ++i) {
            // Images are numbered by heading, so a heading without a drop cap leaves a gap in the
            // numbers.
            if (hasDropCap(book.parts, i))
                files.add(
                    BookFile(FileRole::DropCapImage, i, formatted("dcima%d", i), dropCapImageHref(i), "image/png"));
        }
    }
    files.add(BookFile(FileRole::StyleSheet, -1, "stylesheet", "text/style.css", "text/css"));
    if (hasContentsPage(book))
        files.add(BookFile(FileRole::ContentsPage, -1, "toc", "text/toc.xhtml", kXhtml)
                      .readAt(placeBeforeHeading(contentsPosition(book)))
                      .guided(GuideType::Contents));
    if (options.hasCover() && form.writesCoverPage())
        files.add(BookFile(FileRole::CoverPage, -1, "coverpage", "text/coverpage.xhtml", kXhtml)
                      .readAt(coverPlace())
                      .guided(GuideType::Cover));
    for (int j = 0; j < h.count(); ++j) {
        // The place comes from the heading's index, the file's number from its chapter. A heading
        // that opens no chapter adds no file and its place stays unused.
        if (h.opensChapter(j))
            files.add(chapterFile(h.chapter(j), book.parts, form).readAt(placeOfHeading(j)));
    }
    // Without headings the loop above adds nothing, so chapter 0 is added here at place 2.
    if (form.writesEmptyChapter() && h.count() <= 0)
        files.add(chapterFile(0, book.parts, form).readAt(placeOfHeading(h.count())));
    // The place is 2n + 3 for n headings. With three it is 9, past the last chapter's highest
    // place, 6, and a closing contents page at 7.
    if (!book.parts.notes.empty() || !book.parts.endnotes.empty())
        files.add(BookFile(FileRole::Notes, -1, "notes", "text/notes.xhtml", kXhtml)
                      .readAt(placeOfHeading(h.count()) + 1)
                      .marked(book.parts.notesHaveMath ? itemProperties(form, "mathml") : ""));
    return files;
}

// The extension is the form's choice, while the media type follows the subtype directly.
BookFile pictureFile(int number, const std::string &href, const std::string &subtype, const OutputForm &form)
{
    const std::string ext = form.storedPictureExtension(href, subtype);
    return BookFile(FileRole::Picture, number, formatted("image%d", number),
                    formatted("images/image%d.%s", number, ext.c_str()), "image/" + subtype);
}

BookFile fontFile(int number, const OutputForm &form, bool cff)
{
    return BookFile(FileRole::Font, number, formatted("font%d", number), fontHref(static_cast<size_t>(number)),
                    form.fontMediaType(cff));
}

BookFiles bookFiles(const BookContent &book, const BookOptions &options, const OutputForm &form,
                    const std::vector<DocumentFont> &fonts)
{
    BookFiles files = documentFiles(book, options, form);
    for (int i = 0; i < book.document.pictureCount(); ++i) {
        // A picture the book goes without keeps its number but is named nowhere.
        if (!book.parts.pictureStored(i))
            continue;
        const std::string &href = book.document.pictureHrefs[static_cast<size_t>(i)];
        // storedPictures may be shorter than the picture list; a picture past its end takes its
        // subtype from the extension the form would give it.
        const std::string subtype = static_cast<size_t>(i) < book.parts.storedPictures.size()
            ? *book.parts.storedPictures[static_cast<size_t>(i)]
            : mediaSubtype(form.pictureName(href).outExt);
        files.add(pictureFile(i, href, subtype, form));
    }
    if (options.embedFonts) {
        // A font whose file was not found keeps its number but is named nowhere.
        for (size_t j = 0; j < fonts.size(); ++j) {
            if (fonts[j].stored)
                files.add(fontFile(static_cast<int>(j), form, fonts[j].cff));
        }
    }
    return files;
}

} // namespace morvela
