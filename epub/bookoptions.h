#pragma once
// The conversion request the window (or the command line) hands to convertBook.
#include <string>

namespace morvela {

struct BookOptions {
    // Metadata is stored XML-escaped, ready to be copied into the package documents.
    std::string title;
    std::string author;
    std::string isbn;      // stored as typed; escaped where it is written into XML
    std::string publisher;
    std::string coverPath; // empty = no cover
    std::string coverType; // "gif", "jpg", "png", "svg" or empty

    int embedFonts = 0;
    int headingImages = 0;
    int dropCapImages = 0;
    int kindleFlavour = 0;

    // A request with the default title, author, ISBN and publisher and every switch off.
    static BookOptions withDefaults();

    void setTitle(const char *text);
    void setAuthor(const char *text);
    void setIsbn(const char *text);
    void setPublisher(const char *text);
    // A null path clears the cover; any other path is kept and typed by its extension.
    void setCover(const char *path);

    bool hasCover() const { return !coverPath.empty(); }
};

} // namespace morvela
