#pragma once
// What the document says about itself: meta.xml, and the language of its default
// paragraph style. Nothing here is ever an error: what cannot be read is not there.
#include "book/package.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvela {
class ZipSource;

struct DocumentMetadata {
    // UTF-8 as the document holds it (not escaped), trimmed, without the characters
    // XML forbids; empty = the document has none.
    std::string title;
    std::string author; // the initial creator, else the last one who saved it
    std::string description;
    std::vector<std::string> subjects; // the subject, then the keywords; no repeats
    std::string language; // as stated, e.g. "en-GB"; empty = none
    std::optional<BookDate> created;
    // What was left out or cut on the way, one line each (for ConvertResult::warnings).
    std::vector<std::string> warnings;
};

// meta.xml's text; a malformed one gives nothing at all, and one that declares entities,
// nests too deeply or is too large gives nothing but its warning. Every field is bounded.
DocumentMetadata parseMetaXml(std::string_view xml);
// The language of styles.xml's default paragraph style: fo:language, with fo:country
// after a hyphen when it is given; empty when there is none.
std::string defaultStyleLanguage(std::string_view stylesXml);
// Everything above from an open document: meta.xml's language, else the default style's.
DocumentMetadata readDocumentMetadata(ZipSource &reader, std::string_view stylesXml);
// meta.xml of the file at path (the window's Open: no styles.xml, so no language from it).
DocumentMetadata readDocumentMetadata(const std::string &odtPath);

// A well-formed BCP 47 language tag (RFC 5646 syntax, letter case free).
bool isLanguageTag(std::string_view tag);
// The primary language subtag of a stated language, lower case ("en" for "en-GB");
// none when the tag does not start with a language of two or three letters, or
// states no language ("zxx", "und").
std::optional<std::string> primaryLanguage(std::string_view tag);

} // namespace morvela
