/*
 * Splits a picture's href at its extension and derives the entry name and media subtype used for
 * it in the book. Entry names take their extension from splitPictureName, so its renaming applies
 * to them too.
 */
#include "epub/pictures.h"

#include "epub/format.h"

namespace morvela {

PictureName splitPictureName(const std::string &href, bool kindleFlavour)
{
    PictureName p;
    size_t dot = std::string::npos;
    // Searches backwards and stops before index 0: ".png" has no extension, while "a.b.png" gives
    // "a.b" and "png".
    for (size_t i = href.size(); i-- > 1;) {
        if (href[i] == '.') {
            dot = i;
            break;
        }
    }
    // A full stop in a folder name is not an extension: "a.b/../../x" would otherwise put
    // "/../../x" into the name of the book's entry.
    if (dot != std::string::npos && href.find_first_of("/\\", dot) != std::string::npos)
        dot = std::string::npos;
    if (dot == std::string::npos) {
        p.base = href;
    } else {
        p.base = href.substr(0, dot);
        p.ext = href.substr(dot + 1);
    }
    // ext keeps the source spelling and only outExt is renamed: "x.svg" for Kindle has ext "svg"
    // but outExt "jpg".
    p.outExt = p.ext;
    if (kindleFlavour && p.outExt == "svg")
        p.outExt = "jpg";
    if (p.outExt == "jpeg")
        p.outExt = "jpg";
    return p;
}

std::string pictureEntryName(int number, const std::string &href, bool kindleFlavour)
{
    return formatted("OEBPS/images/image%d.%s", number,
                     splitPictureName(href, kindleFlavour).outExt.c_str());
}

const char *mediaSubtype(const std::string &ext)
{
    if (ext.empty())
        return "";
    switch (ext[0]) {
    case 'j': return "jpeg";
    case 'p': return "png";
    case 'g': return "gif";
    case 's': return "svg+xml";
    default: return "";
    }
}

} // namespace morvela
