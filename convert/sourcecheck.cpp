#include "convert/sourcecheck.h"

#include "odf/flatdocument.h"
#include "odf/tokenreader.h"
#include "zip/zipio.h"
#include "base/format.h"

#include <expat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <system_error>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace morvela {

namespace {

constexpr char kEpubMediaType[] = "application/epub+zip";
constexpr char kManifestNamespace[] = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// The manifest's elements in its namespace, whatever prefix it gives it, handed to visit
// (local name, attributes as expat gives them) in document order until it says it has
// found what it looks for. A manifest that declares entities is not read at all: no
// manifest an office suite writes has any, and each use would be expanded again.
class ManifestReading {
public:
    using Visit = std::function<bool(std::string_view local, const XML_Char **attributes)>;

    ManifestReading(const std::string &manifest, Visit visit) : visit_(std::move(visit))
    {
        // A space cannot stand in a local name, so the last one splits the name from its namespace.
        const std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
            XML_ParserCreateNS(nullptr, ' '), XML_ParserFree);
        if (!parser)
            throw std::bad_alloc();
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetEntityDeclHandler(parser_, onEntity);
        XML_SetStartElementHandler(parser_, onStart);
        if (XML_Parse(parser_, manifest.data(), static_cast<int>(manifest.size()), XML_TRUE) != XML_STATUS_OK
            && XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY)
            throw std::bad_alloc();
    }

    // The value of the attribute of that local name in the manifest's namespace.
    static std::optional<std::string_view> attribute(const XML_Char **attributes, std::string_view local)
    {
        for (const XML_Char **a = attributes; *a; a += 2) {
            if (inManifest(*a) == local)
                return std::string_view(a[1]);
        }
        return std::nullopt;
    }

private:
    // The local name of a name in the manifest's namespace; empty for any other name.
    static std::string_view inManifest(std::string_view name)
    {
        const size_t space = name.rfind(' ');
        return space != std::string_view::npos && name.substr(0, space) == kManifestNamespace ? name.substr(space + 1)
                                                                                              : std::string_view();
    }

    static void XMLCALL onEntity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                 const XML_Char *, const XML_Char *, const XML_Char *)
    {
        XML_StopParser(static_cast<ManifestReading *>(data)->parser_, XML_FALSE);
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        auto *self = static_cast<ManifestReading *>(data);
        const std::string_view local = inManifest(name);
        if (!local.empty() && self->visit_(local, attributes))
            XML_StopParser(self->parser_, XML_FALSE);
    }

    Visit visit_;
    XML_Parser parser_ = nullptr;
};

// The manifest says a member is encrypted.
bool declaresEncryption(const std::string &manifest)
{
    bool found = false;
    ManifestReading(manifest, [&](std::string_view local, const XML_Char **) {
        found = local == "encryption-data";
        return found;
    });
    return found;
}

bool isEncryptedDocument(ZipSource &reader)
{
    if (reader.anyEncrypted())
        return true;
    const Member manifest = reader.read("META-INF/manifest.xml");
    return manifest.status == MemberStatus::Ok && declaresEncryption(manifest.data);
}

// The media type the package gives itself: its mimetype entry, or else the manifest's
// entry for the root ("/"). Empty when it names none.
std::string documentMediaType(ZipSource &reader)
{
    const Member mimetype = reader.read("mimetype");
    if (mimetype.status == MemberStatus::Ok && !mimetype.data.empty())
        return mimetype.data;
    const Member manifest = reader.read("META-INF/manifest.xml");
    if (manifest.status != MemberStatus::Ok)
        return {};
    std::string mediaType;
    ManifestReading(manifest.data, [&](std::string_view local, const XML_Char **attributes) {
        if (local != "file-entry" || ManifestReading::attribute(attributes, "full-path") != "/")
            return false;
        mediaType = ManifestReading::attribute(attributes, "media-type").value_or(std::string_view());
        return true;
    });
    return mediaType;
}

// The kind of an OpenDocument package that is not text ("an OpenDocument spreadsheet"),
// empty for text (documents, templates, master documents) and for types it does not know.
std::string otherOpenDocumentKind(const std::string &mediaType)
{
    static const char prefix[] = "application/vnd.oasis.opendocument.";
    if (mediaType.rfind(prefix, 0) != 0)
        return {};
    std::string kind = mediaType.substr(sizeof prefix - 1);
    const size_t template_ = kind.find("-template");
    if (template_ != std::string::npos)
        kind.erase(template_);
    static const std::pair<const char *, const char *> kinds[] = {
        {"spreadsheet", "an OpenDocument spreadsheet"}, {"presentation", "an OpenDocument presentation"},
        {"graphics", "an OpenDocument drawing"},        {"chart", "an OpenDocument chart"},
        {"formula", "an OpenDocument formula"},         {"image", "an OpenDocument image"},
        {"base", "an OpenDocument database"},
    };
    for (const auto &k : kinds)
        if (kind == k.first)
            return std::string("it is ") + k.second;
    return {};
}

// Office Open XML keeps its parts list at the root and the text of a Word document in word/.
bool isWordDocument(ZipSource &reader)
{
    return reader.contains("[Content_Types].xml") && reader.contains("word/document.xml");
}

} // namespace

ConvertStatus memberFailure(const Member &m)
{
    return m.status == MemberStatus::Encrypted ? ConvertStatus::Encrypted : ConvertStatus::SourceUnreadable;
}

bool encryptedAfterAll(ZipSource &reader, TokenReader &&content)
{
    while (!content.atEnd()) {
        content.readNext();
        if (content.isStartElement())
            return false;
    }
    if (!content.hasError() || content.declaresEntities())
        return false;
    const Member manifest = reader.read("META-INF/manifest.xml");
    return manifest.status != MemberStatus::Ok || manifest.data.find("encryption-data") != std::string::npos;
}

bool isEpubBook(ZipSource &reader) { return documentMediaType(reader) == kEpubMediaType; }

ConvertStatus openSource(const std::string &odtPath, ZipSource &reader, std::string &detail)
{
    bool sourceOpen = reader.open(odtPath);
    // Not an archive: perhaps the flat form, the whole document in one XML file.
    if (!sourceOpen) {
        FlatDocument flat = readFlatDocument(odtPath);
        if (flat.status == FlatStatus::TooLarge || flat.status == FlatStatus::DocumentType) {
            detail = flat.status == FlatStatus::TooLarge
                ? formatted("a flat document larger than %d MiB", static_cast<int>(kFlatLimit >> 20))
                : "a flat document that declares a document type (XML entities)";
            return ConvertStatus::SourceUnreadable;
        }
        if (flat.status == FlatStatus::Flat) {
            reader.openMembers(std::move(flat.members));
            sourceOpen = true;
        }
    }
    if (!sourceOpen) {
        struct stat st { };
        if (::stat(odtPath.c_str(), &st) != 0)
            return ConvertStatus::SourceNotFound;
        if (S_ISDIR(st.st_mode))
            return ConvertStatus::SourceIsFolder;
        if (::access(odtPath.c_str(), R_OK) != 0) {
            detail = std::generic_category().message(errno);
            return ConvertStatus::SourceUnreadable;
        }
        return S_ISREG(st.st_mode) ? ConvertStatus::NotZip : ConvertStatus::SourceNotAFile;
    }
    if (isWordDocument(reader))
        return ConvertStatus::WordDocument;
    const std::string mediaType = documentMediaType(reader);
    if (mediaType == kEpubMediaType)
        return ConvertStatus::EpubBook;
    detail = otherOpenDocumentKind(mediaType);
    if (!detail.empty())
        return ConvertStatus::NotTextDocument;
    return isEncryptedDocument(reader) ? ConvertStatus::Encrypted : ConvertStatus::Ok;
}

} // namespace morvela
