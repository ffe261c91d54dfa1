#pragma once
// A flat OpenDocument Text file (.fodt): the whole document as one XML file under
// office:document, its pictures inline as base64 office:binary-data. It is split into the
// members its .odt would have, so that everything after reads it as it reads an archive.
#include "zip/zipio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvela {

enum class FlatStatus {
    Flat, // members holds the document
    NotFlat, // not XML under office:document: some other file
    TooLarge, // larger than kFlatLimit
    DocumentType // declares a document type (entities), which no office suite writes
};

struct FlatDocument {
    FlatStatus status = FlatStatus::NotFlat;
    // mimetype (from office:mimetype), meta.xml, styles.xml, content.xml and a
    // Pictures/N.EXT for each picture. A document that breaks off part-way keeps
    // what came before, so a damaged body gives a book cut short as a damaged content.xml
    // does; one that breaks off before its body has no content.xml.
    std::vector<Member> members;
};

// Every member is held in memory, and content.xml is copied once more while it is read,
// so the file is bounded well below the bound of a conversion's memory.
constexpr uint64_t kFlatLimit = 256ull << 20;

// Reads the file at path (a regular file; the caller has looked). The pictures' elements
// get the xlink:href of their member in place of their binary data.
FlatDocument readFlatDocument(const std::string &path);

} // namespace morvela
