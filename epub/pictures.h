#pragma once
// The picture name rule shared by the driver, the chapter files, the style sheet and the manifest.
#include <string>

namespace morvela {

struct PictureName {
    std::string base; // name before its last full stop (the first character never counts)
    std::string ext;  // text after it, empty when there is none
    std::string outExt; // extension under which the picture is stored in the book
};

PictureName splitPictureName(const std::string &href, bool kindleFlavour);
// "OEBPS/images/image%d.%s"
std::string pictureEntryName(int number, const std::string &href, bool kindleFlavour);
// Media subtype by the first letter: j jpeg, p png, g gif, s svg+xml, otherwise empty.
const char *mediaSubtype(const std::string &ext);

} // namespace morvela
