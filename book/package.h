#pragma once
// The fixed-structure documents of the book, each returned as the entry's text. The files
// they list, and where each stands, come from the book's file list (book/bookfiles.h).
#include <string>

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

// dc:identifier and the navigation file's uid: the ISBN as given; without one, a name-based
// (version 5) UUID of the title and author, "urn:uuid:…", so the same book always gets the
// same identifier. Escaped for XML.
std::string bookIdentifier(const BookOptions &options);

// The book's language as dc:language names it, escaped: the tag given, else "en".
std::string bookLanguage(const BookOptions &options);
// The head of a chapter or of the notes file, with its title (escaped) and, unless empty,
// the language it is in (escaped), so that a screen reader speaks it in that language.
std::string textFileHead(std::string_view language, std::string_view title);

// The language the notes file names: the book's where the form says so, else none.
std::string notesLanguage(const BookOptions &options, const OutputForm &form);
std::string notesFile(const BookContent &book, std::string_view language = {});
// The notes file is its head, the captured notes, the endnotes' section and its tail.
std::string notesFileHead(std::string_view language = {});
// The one section listing the endnotes, where they are typed; empty without any.
std::string endnotesSection(const BookParts &parts);
std::string notesFileTail();
std::string containerFile();
std::string contentsPage(const BookContent &book, const BookFiles &files, const BookOptions &options,
                         const OutputForm &form);
// The metadata from the request, the manifest, the spine and the guide from the file list.
std::string packageFile(const BookFiles &files, const BookOptions &options, const BookDate &date);
std::string coverPage(const BookOptions &options, const OutputForm &form);
std::string navigationFile(const BookContent &book, const BookFiles &files, const BookOptions &options,
                           const OutputForm &form);
} // namespace morvela
