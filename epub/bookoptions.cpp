#include "epub/bookoptions.h"

#include "epub/format.h"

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
    BookOptions o;
    o.setTitle(nullptr);
    o.setAuthor(nullptr);
    o.setIsbn(nullptr);
    o.setPublisher(nullptr);
    return o;
}

void BookOptions::setTitle(const char *text) { title = escapedOrDefault(text, "Title"); }
void BookOptions::setAuthor(const char *text) { author = escapedOrDefault(text, "Author"); }
void BookOptions::setPublisher(const char *text) { publisher = escapedOrDefault(text, "Publisher"); }

void BookOptions::setIsbn(const char *text)
{
    isbn = (text && *text) ? std::string(text) : std::string("0");
}

void BookOptions::setCover(const char *path)
{
    coverType.clear();
    if (!path) {
        coverPath.clear();
        return;
    }
    coverPath = path;
    const size_t n = coverPath.size();
    if (n <= 4)
        return;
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
