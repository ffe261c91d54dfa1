#pragma once
// The fixed-structure documents of the book, each returned as the entry's text. The files
// they list, and where each stands, come from the book's file list (book/bookfiles.h).
#include <string>
#include <string_view>

namespace morvela {
struct BookOptions;
struct BookContent;
struct BookParts;
class BookFiles;
class OutputForm;

struct BookDate {
    int year, month, day;
};
// Local date of the run, or the UTC date of the moment SOURCE_DATE_EPOCH names when it is set.
BookDate bookDate();
struct BookMoment {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The UTC moment of the run, or the one SOURCE_DATE_EPOCH names when it is set: when the
// book was last modified, as EPUB 3 packages say.
BookMoment bookModified();

// dc:identifier and the navigation file's uid: the ISBN as given; without one, a name-based
// (version 5) UUID of the title and author, "urn:uuid:…", so the same book always gets the
// same identifier. Escaped for XML.
std::string bookIdentifier(const BookOptions &options);
// The identifier the package and the NCX name the book by, under the form: bookIdentifier,
// or a URN: "urn:isbn:" and the ISBN's digits where they make an ISBN, else the name-based
// UUID.
std::string packageIdentifier(const BookOptions &options, const OutputForm &form);
// Whether an ISBN is given that the form cannot name the book by: its digits make no ISBN.
bool isbnLeftOut(const BookOptions &options, const OutputForm &form);

// The book's language as dc:language names it, escaped: the tag given, else "en".
std::string bookLanguage(const BookOptions &options);
// The head of a chapter or of the notes file, with its title (escaped) and, unless empty,
// the language it is in (escaped), so that a screen reader speaks it in that language.
std::string textFileHead(std::string_view language, std::string_view title);
// The head of an XHTML5 text file, up to and including <body>: the doctype, the language
// (none when empty), the title (escaped), the style sheet when named, and headExtra.
std::string xhtml5Head(std::string_view language, std::string_view title, const char *styleSheet,
                       std::string_view headExtra = {});
// What a chapter file's text stands between; empty: the classic fixed head and tail.
struct ChapterFrame {
    std::string head, tail;
};
// The frame of the chapter that the heading (escaped; empty or spaces: none) opens, under the
// form: titled by the heading, else by the book's title; a section around the chapter named
// by the heading of entry headingEntry (its id), else by the book's title.
ChapterFrame chapterFrame(const BookOptions &options, const OutputForm &form, std::string_view heading,
                          int headingEntry);

// The notes file is its head, the captured notes, the endnotes' section and its tail.
std::string notesFile(const BookContent &book, const BookOptions &options, const OutputForm &form);
// The notes file's head as the form writes it: it names the book's language where the form
// says so.
std::string notesFileHead(const BookOptions &options, const OutputForm &form);
// The one section listing the endnotes, where they are typed; empty without any.
std::string endnotesSection(const BookParts &parts);
std::string notesFileTail();
std::string containerFile();
std::string contentsPage(const BookContent &book, const BookFiles &files, const BookOptions &options,
                         const OutputForm &form);
// The metadata from the request, the manifest, the spine and the guide from the file list.
std::string packageFile(const BookFiles &files, const BookOptions &options, const BookDate &date);
// The EPUB 3 package: its metadata (with the modification moment and the accessibility
// metadata), the manifest with item properties, the spine and the guide.
std::string epub3PackageFile(const BookContent &book, const BookFiles &files, const BookOptions &options,
                             const OutputForm &form, const BookDate &date, const BookMoment &modified);
std::string coverPage(const BookOptions &options, const OutputForm &form);
std::string navigationFile(const BookContent &book, const BookFiles &files, const BookOptions &options,
                           const OutputForm &form);
// The EPUB 3 navigation document: the nested table of contents and the landmarks.
std::string navigationDocument(const BookContent &book, const BookFiles &files, const BookOptions &options);
} // namespace morvela
