#include "book/pictures.h"

#include "base/format.h"
#include "book/imagedata.h"
#include "odf/tokenreader.h"
#include "zip/zipio.h"

namespace morvela {

namespace {

struct XmlProlog {
    bool svgRoot = false;
    bool declaresEntities = false;
};

// Reads XML only up to its root element: enough to tell a drawing and to see a DOCTYPE
// that declares entities. Data that is not XML stops the reader at once.
XmlProlog readProlog(const std::string &data)
{
    XmlProlog prolog;
    TokenReader reader(data, false);
    for (;;) {
        const XmlToken token = reader.readNext();
        if (token == XmlToken::StartElement || token == XmlToken::Invalid || token == XmlToken::EndDocument) {
            prolog.svgRoot = token == XmlToken::StartElement && localName(reader.qualifiedName()) == "svg";
            prolog.declaresEntities = reader.declaresEntities();
            return prolog;
        }
    }
}

} // namespace

std::string memberName(std::string href)
{
    size_t from = 0;
    while (href.compare(from, 2, "./") == 0)
        from += 2;
    href.erase(0, from);
    return href;
}

PictureName splitPictureName(const std::string &href, bool drawingsAsJpeg)
{
    PictureName p;
    size_t dot = std::string::npos;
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
        // Spaces, "#", "?", line ends or non-ASCII letters in an entry name would each need
        // escaping (and agreement on it) in every reference; letters and digits need none.
        for (size_t i = dot + 1; i < href.size(); ++i) {
            const char ch = href[i];
            if (ch >= 'A' && ch <= 'Z')
                p.ext += static_cast<char>(ch - 'A' + 'a');
            else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
                p.ext += ch;
        }
    }
    p.outExt = p.ext;
    if (drawingsAsJpeg && p.outExt == "svg")
        p.outExt = "jpg";
    if (p.outExt == "jpeg")
        p.outExt = "jpg";
    return p;
}

std::string pictureEntryName(int number, const std::string &href, bool drawingsAsJpeg)
{
    return formatted("OEBPS/images/image%d.%s", number, splitPictureName(href, drawingsAsJpeg).outExt.c_str());
}

std::string storedExtension(const std::string &href, bool drawingsAsJpeg, bool namedByType, const std::string &subtype)
{
    std::string ext = splitPictureName(href, drawingsAsJpeg).outExt;
    if (!namedByType || !ext.empty())
        return ext;
    if (subtype == "jpeg")
        return "jpg";
    if (subtype == "svg+xml")
        return "svg";
    return subtype;
}

const char *mediaSubtype(const std::string &ext)
{
    if (ext.empty())
        return "";
    switch (ext[0]) {
    case 'j':
        return "jpeg";
    case 'p':
        return "png";
    case 'g':
        return "gif";
    case 's':
        return "svg+xml";
    default:
        return "";
    }
}

const char *mediaSubtypeOfBytes(const std::string &data)
{
    if (const char *raster = rasterSubtype(data))
        return raster;
    return readProlog(data).svgRoot ? "svg+xml" : nullptr;
}

PictureProblem pictureProblem(const Member &member)
{
    if (member.status == MemberStatus::Missing)
        return PictureProblem::Missing;
    if (member.status != MemberStatus::Ok)
        return PictureProblem::Unreadable;
    // Copied as it is, such a drawing hands every reader's parser an entity bomb.
    if (!rasterSubtype(member.data) && readProlog(member.data).declaresEntities)
        return PictureProblem::DeclaresEntities;
    return PictureProblem::None;
}

} // namespace morvela
