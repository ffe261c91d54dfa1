#pragma once
// The book's files: one list that the driver names its entries from and that the manifest,
// the spine, the guide and the navigation read, so a file is added in one place. Which files
// there are and what each is (its properties, its place in reading order) documentFiles and
// pictureFile decide by asking the output form, so a form with other files (a navigation
// document, items with properties) is other answers there.
#include <string>
#include <utility>
#include <vector>

namespace morvela {

// The archive's name for a file: the package folder and its href.
std::string entryNameOf(const std::string &href);

struct BookContent;
struct BookOptions;
struct DocumentFont;
class OutputForm;

// The kinds of file, in the order the manifest lists them.
enum class FileRole {
    Navigation,
    NavigationDocument,
    CoverImage,
    HeadingImage,
    ContentsImage,
    DropCapImage,
    StyleSheet,
    ContentsPage,
    CoverPage,
    Chapter,
    Notes,
    Picture,
    Font,
};

// The guide's references, in the order the guide lists them.
enum class GuideType { None, Cover, Contents, Text };

struct BookFile {
    BookFile(FileRole role, int number, std::string id, std::string href, std::string mediaType)
        : role(role), number(number), id(std::move(id)), href(std::move(href)), mediaType(std::move(mediaType))
    {
    }
    // The same file, read in order at that place, or named by the guide.
    BookFile readAt(int place) &&
    {
        spinePlace = place;
        return std::move(*this);
    }
    BookFile guided(GuideType type) &&
    {
        guide = type;
        return std::move(*this);
    }
    // The same file with the manifest properties given (none: unchanged).
    BookFile marked(std::string itemProperties) &&
    {
        properties = std::move(itemProperties);
        return std::move(*this);
    }

    FileRole role;
    int number; // the chapter, picture, font or heading entry it belongs to; -1 none
    std::string id;
    std::string href; // from the package file's folder
    std::string mediaType;
    std::string properties; // the manifest item's properties; none in EPUB 2
    // Where it stands in reading order (smaller first); -1: not in the spine.
    int spinePlace = -1;
    GuideType guide = GuideType::None;

    std::string entryName() const { return entryNameOf(href); }
};

class BookFiles {
public:
    // Kept at its role's place, after the files of that role added before it. Within a
    // role, numbers are added in rising order (find relies on it). The file returned is
    // valid until the next add.
    const BookFile &add(BookFile file);
    // The file of that role (and number); null when the book has none.
    const BookFile *find(FileRole role, int number = -1) const;
    bool has(FileRole role) const { return find(role) != nullptr; }
    const std::vector<BookFile> &all() const { return files_; }
    // The files read in order, in that order.
    std::vector<const BookFile *> spine() const;
    // The file each guide reference names, in the guide's order.
    std::vector<const BookFile *> guide() const;

private:
    std::vector<BookFile> files_;
};

std::string chapterHref(int chapter);
// Where the other files the writers store lie; every writer and the list name them so.
std::string headingImageHref(int heading);
std::string dropCapImageHref(int heading);
std::string contentsImageHref();
std::string fontHref(size_t number);


// Whether the book has a contents page: more than one heading entry to list.
bool hasContentsPage(const BookContent &book);
// Where the contents page stands among the heading entries; the walk keeps it within
// 0..headingCount, a value outside is taken as the nearer end.
int contentsPosition(const BookContent &book);

// The files known once the body is walked: everything but the pictures and the fonts,
// which the driver adds as it stores them.
BookFiles documentFiles(const BookContent &book, const BookOptions &options, const OutputForm &form);
// Picture number as stored: subtype is the media subtype of the bytes ("png", "svg+xml").
BookFile pictureFile(int number, const std::string &href, const std::string &subtype, const OutputForm &form);
// Font number as stored; cff: it has PostScript outlines (see DocumentFont).
BookFile fontFile(int number, const OutputForm &form, bool cff);

// The whole list when nothing is stored by hand: the pictures as the book parts record them
// (by their extension when unrecorded), and the fonts found.
BookFiles bookFiles(const BookContent &book, const BookOptions &options, const OutputForm &form,
                    const std::vector<DocumentFont> &fonts);

} // namespace morvela
