#pragma once
// The conversion request the window (or the command line) hands to convertBook.
#include <string>
#include <vector>

namespace morvela {
struct DocumentMetadata;

struct BookOptions {
    // Metadata is stored XML-escaped, ready to be copied into the package documents, and
    // without the characters XML cannot hold.
    std::string title;
    std::string author;
    std::string isbn; // stored as typed (less what XML cannot hold); escaped where written
    std::string publisher;
    // Language tag for dc:language as given; empty = the document's language, else "en".
    std::string language;
    std::string description; // escaped; empty = none
    std::vector<std::string> subjects; // escaped, one dc:subject each
    std::string coverPath; // empty = no cover
    std::string coverType; // "gif", "jpg", "png", "svg" or empty

    bool embedFonts = false;
    bool headingImages = false;
    bool dropCapImages = false;
    bool kindleFlavour = false;
    // A book EPUBCheck accepts with no finding (ids for bookmarks, no links out of the
    // book, blocks only where XHTML 1.1 allows them); off keeps the classic output.
    bool strict = false;
    // An EPUB 3 book for readers, stores and the accessibility law: the meaning strict keeps,
    // XHTML5 with sections and roles, a navigation document, MathML and accessibility
    // metadata. It implies strict.
    bool epub3 = false;

    // A request with the default title, author, ISBN and publisher and every switch off.
    static BookOptions withDefaults();

    void setTitle(const char *text);
    void setAuthor(const char *text);
    void setIsbn(const char *text);
    void setPublisher(const char *text);
    // A tag that is not well-formed BCP 47 is refused (false) and leaves the field as it was.
    bool setLanguage(const char *tag);
    void setDescription(const char *text);
    // Each call adds one subject; an empty text adds none.
    void addSubject(const char *text);
    // Title, author, language, description and subjects that the caller left unset come
    // from the document; where the document has none either, the defaults stay.
    // The same record may serve several conversions: a value taken from one document
    // is replaced by the next document's.
    void takeFromDocument(const DocumentMetadata &document);
    // A null path clears the cover; any other path is kept and typed by its extension.
    void setCover(const char *path);

    // After takeFromDocument, in a form without placeholders (OutputForm::writesPlaceholders
    // says which): the title falls back to
    // documentName (the document's file name without its extension) and the author and
    // publisher nobody gave are left out. Returns what the user should hear of.
    std::vector<std::string> settlePlaceholders(const std::string &documentName);

    bool hasCover() const { return !coverPath.empty(); }

private:
    // What the caller set itself, which no document replaces.
    bool titleGiven = false;
    bool authorGiven = false;
    bool publisherGiven = false;
    // Given, or found in the document.
    bool titleKnown = false;
    bool authorKnown = false;
    bool languageGiven = false;
    bool descriptionGiven = false;
    bool subjectsGiven = false;
};

} // namespace morvela
