/*
 * Settles a request's metadata by who supplied it: the caller first, then the document, then a
 * placeholder. Setters record in flags what the caller gave; takeFromDocument reads those flags to
 * fill only the rest, and settlePlaceholders then replaces the placeholders still standing. Caller
 * values must therefore be set before those two run, in that order.
 */
#include "book/bookoptions.h"

#include "base/format.h"
#include "book/metadata.h"

#include <cstring>

namespace morvela {

// What the caller typed, less what XML cannot hold (a text of nothing else counts as
// empty); null gives an empty text.
static std::string cleaned(const char *text) { return text ? dropXmlForbidden(text) : std::string(); }

// Takes unescaped text, since a second pass would escape the ampersands of the first. The fallback
// is copied as it is, so it must already be valid XML text.
static std::string escapedOrDefault(const std::string &text, const char *fallback)
{
    return text.empty() ? std::string(fallback) : xmlEscape(text);
}

BookOptions BookOptions::withDefaults()
{
    BookOptions o;
    o.setTitle(nullptr);
    o.setAuthor(nullptr);
    o.setIsbn(nullptr);
    o.setPublisher(nullptr);
    return o;
}

void BookOptions::setTitle(const char *text)
{
    const std::string given = cleaned(text);
    title = escapedOrDefault(given, "Title");
    // Tested on the cleaned input because title already holds the placeholder when nothing was
    // given. Null or empty text thus hands the title back to the document.
    titleGiven = titleKnown = !given.empty();
}

void BookOptions::setAuthor(const char *text)
{
    const std::string given = cleaned(text);
    author = escapedOrDefault(given, "Author");
    authorGiven = authorKnown = !given.empty();
}

bool BookOptions::setLanguage(const char *tag)
{
    if (!tag || !isLanguageTag(tag))
        return false;
    language = tag;
    languageGiven = true;
    return true;
}

void BookOptions::setDescription(const char *text)
{
    description = xmlEscape(cleaned(text));
    descriptionGiven = !description.empty();
}

void BookOptions::addSubject(const char *text)
{
    const std::string given = cleaned(text);
    if (given.empty())
        return;
    // Only the caller's first accepted subject clears the list; later ones append, and duplicates
    // stay.
    if (!subjectsGiven)
        subjects.clear(); // a document's subjects give way to the caller's
    subjects.push_back(xmlEscape(given));
    subjectsGiven = true;
}

void BookOptions::takeFromDocument(const DocumentMetadata &document)
{
    if (!titleGiven) {
        title = escapedOrDefault(document.title, "Title");
        titleKnown = !document.title.empty();
    }
    if (!authorGiven) {
        author = escapedOrDefault(document.author, "Author");
        authorKnown = !document.author.empty();
    }
    // A document without a usable language resets the field to empty, so the previous document's
    // tag cannot linger.
    if (!languageGiven)
        language = primaryLanguage(document.language).value_or(std::string());
    if (!descriptionGiven)
        description = xmlEscape(document.description);
    if (!subjectsGiven) {
        subjects.clear();
        for (const std::string &s : document.subjects)
            subjects.push_back(xmlEscape(s));
    }
}

void BookOptions::setPublisher(const char *text)
{
    const std::string given = cleaned(text);
    publisher = escapedOrDefault(given, "Publisher");
    publisherGiven = !given.empty();
}

std::vector<std::string> BookOptions::settlePlaceholders(const std::string &documentName)
{
    std::vector<std::string> said;
    if (!titleKnown) {
        // The message quotes this unescaped name, while title gets the escaped one.
        const std::string name = cleaned(documentName.c_str());
        title = xmlEscape(name);
        said.push_back("the document has no title; the book takes its file name, \"" + name + "\"");
    }
    if (!authorKnown) {
        author.clear();
        said.push_back("the document names no author; the book names none");
    }
    // No document supplies a publisher, so the caller's flag alone decides.
    if (!publisherGiven)
        publisher.clear();
    return said;
}

void BookOptions::setIsbn(const char *text)
{
    isbn = cleaned(text);
    if (isbn.empty())
        isbn = "0";
}

void BookOptions::setCover(const char *path)
{
    // Cleared first, so an unrecognised extension cannot keep the previous cover's type.
    coverType.clear();
    if (!path) {
        coverPath.clear();
        return;
    }
    coverPath = path;
    const size_t n = coverPath.size();
    if (n <= 4)
        return;
    // For "cover.jpeg", n is 10 and len 5, so the five characters from offset 5 are compared.
    auto endsWith = [&](const char *ext) {
        const size_t len = std::strlen(ext);
        return n >= len && coverPath.compare(n - len, len, ext) == 0;
    };
    if (endsWith(".gif"))
        coverType = "gif";
    else if (endsWith(".jpg"))
        coverType = "jpg";
    else if (endsWith(".png"))
        coverType = "png";
    else if (endsWith(".jpeg"))
        coverType = "jpg";
    else if (endsWith(".svg"))
        coverType = "svg";
}

} // namespace morvela
