/*
 * Fills a conversion request with metadata from two sources, the caller's setters and the document
 * being converted. Title, author, language, description and subjects each carry a flag that a
 * setter raises on usable text, and takeFromDocument fills just those whose flag is still down.
 * convertInto calls it once the metadata is read, so the setters must have run by then.
 */
#include "epub/bookoptions.h"

#include "epub/format.h"
#include "epub/metadata.h"

#include <cstring>

namespace morvela {

static std::string escapedOrDefault(const char *text, const char *fallback)
{
    if (!text || !*text)
        return fallback;
    return xmlEscape(text);
}

BookOptions BookOptions::withDefaults()
{
    // Null picks each fallback and leaves the title and author flags down, so a document can still
    // replace them.
    BookOptions o;
    o.setTitle(nullptr);
    o.setAuthor(nullptr);
    o.setIsbn(nullptr);
    o.setPublisher(nullptr);
    return o;
}

void BookOptions::setTitle(const char *text)
{
    title = escapedOrDefault(text, "Title");
    titleGiven = text && *text;
}

void BookOptions::setAuthor(const char *text)
{
    author = escapedOrDefault(text, "Author");
    authorGiven = text && *text;
}

bool BookOptions::setLanguage(const char *tag)
{
    // A refused tag leaves the earlier language and its flag as they were.
    if (!tag || !isLanguageTag(tag))
        return false;
    language = tag;
    languageGiven = true;
    return true;
}

void BookOptions::setDescription(const char *text)
{
    description = (text && *text) ? xmlEscape(text) : std::string();
    // Null or empty text lowers the flag again, handing the description back to the document.
    descriptionGiven = !description.empty();
}

void BookOptions::addSubject(const char *text)
{
    if (!text || !*text)
        return;
    if (!subjectsGiven)
        subjects.clear(); // a document's subjects give way to the caller's
    subjects.push_back(xmlEscape(text));
    subjectsGiven = true;
}

// Raises no flag, so a second document replaces what the first one supplied.
void BookOptions::takeFromDocument(const DocumentMetadata &document)
{
    if (!titleGiven)
        title = escapedOrDefault(document.title.c_str(), "Title");
    if (!authorGiven)
        author = escapedOrDefault(document.author.c_str(), "Author");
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
void BookOptions::setPublisher(const char *text) { publisher = escapedOrDefault(text, "Publisher"); }

void BookOptions::setIsbn(const char *text)
{
    isbn = (text && *text) ? std::string(text) : std::string("0");
}

void BookOptions::setCover(const char *path)
{
    // Cleared first so that no earlier cover's type outlives a change of path.
    coverType.clear();
    if (!path) {
        coverPath.clear();
        return;
    }
    coverPath = path;
    const size_t n = coverPath.size();
    if (n <= 4)
        return;
    // Compares case exactly: "a.png" gives "png", while "a.PNG" keeps its path with an empty type.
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
