#pragma once
// The fixed-structure documents of the book, each returned as the entry's text.
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
struct DocumentFont;

struct BookDate {
    int year, month, day;
};
// Local date of the run, or the UTC date of the moment SOURCE_DATE_EPOCH names when it is set.
BookDate bookDate();

// Whether the book has a contents page and a cover page: whatever writes or lists them asks here.
bool hasContentsPage(const BookContent &book);
bool hasCoverPage(const BookOptions &options);

// dc:identifier and the navigation file's uid: the ISBN as given; in a strict book without
// one, a name-based (version 5) UUID of the title and author, "urn:uuid:…", so the same
// book always gets the same identifier. Escaped for XML.
std::string bookIdentifier(const BookOptions &options);

// The book's language as dc:language names it, escaped: the tag given, else "en".
std::string bookLanguage(const BookOptions &options);
// The head of a chapter or of the notes file, with its title (escaped). A strict book's
// names the book's language too, so that a screen reader speaks it in that language.
std::string textFileHead(const BookOptions *options, std::string_view title);

std::string notesFile(const BookContent &book, const BookOptions *options = nullptr);
// The notes file is its head, the captured notes and its tail.
std::string notesFileHead(const BookOptions *options = nullptr);
std::string notesFileTail();
std::string containerFile();
std::string contentsPage(const BookContent &book, const BookOptions &options);
// Fonts are numbered by their place in the list; only those stored are listed.
std::string packageFile(const BookContent &book, const BookOptions &options,
                        const std::vector<DocumentFont> &fonts, const BookDate &date);
std::string coverPage(const BookOptions &options);
std::string navigationFile(const BookContent &book, const BookOptions &options);
} // namespace morvela
