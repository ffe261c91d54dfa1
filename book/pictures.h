#pragma once
// What the book makes of a picture of the document: the name rule shared by the driver, the
// chapter files, the style sheet and the manifest, whether the picture is kept at all, and
// the media type of what is stored.
#include <string>

namespace morvela {

struct Member;

struct PictureName {
    std::string base; // name before its last full stop (the first character never counts)
    // Text after it with only its ASCII letters and digits, lower-cased (empty when there is
    // none): whatever the document's name holds, entry names and references stay plain.
    std::string ext;
    std::string outExt; // extension under which the picture is stored in the book
};

// The member a picture or object reference names: "./Pictures/x.png" is "Pictures/x.png".
std::string memberName(std::string href);
// drawingsAsJpeg: an SVG is stored as a JPEG, under "jpg".
PictureName splitPictureName(const std::string &href, bool drawingsAsJpeg);
// "OEBPS/images/image%d.%s"
std::string pictureEntryName(int number, const std::string &href, bool drawingsAsJpeg);
// The extension the picture is stored under: its own, or with namedByType, for a name
// without one, that of the type stored (subtype: "png", "jpeg", ...), since a reader takes
// "image2." for a broken picture.
std::string storedExtension(const std::string &href, bool drawingsAsJpeg, bool namedByType, const std::string &subtype);
// Media subtype by the first letter: j jpeg, p png, g gif, s svg+xml, otherwise empty.
const char *mediaSubtype(const std::string &ext);
// Media subtype that the bytes show (jpeg, png, gif, svg+xml); null when they show none.
const char *mediaSubtypeOfBytes(const std::string &data);

// Why a picture is left out of the book. The walk (for the img element) and the driver
// (for the entry, the manifest and the warning) ask alike, so they agree.
// Unshowable: neither GIF, JPEG, PNG nor SVG (an object's metafile); the walk decides it.
enum class PictureProblem { None, Missing, Unreadable, DeclaresEntities, Unshowable };
PictureProblem pictureProblem(const Member &member);

} // namespace morvela
