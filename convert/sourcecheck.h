#pragma once
// Whether the file given as the document is one the book can be made from: an OpenDocument
// Text package (or its flat form), not a Word document, an EPUB or another OpenDocument kind,
// and not password-protected.
#include "convert/driver.h"

#include <string>

namespace morvela {

class ZipSource;
class TokenReader;
struct Member;

// Opens odtPath into reader, as an archive or else as a flat document, and checks what it
// is. Ok when the book can be made from it; detail then stays empty.
ConvertStatus openSource(const std::string &odtPath, ZipSource &reader, std::string &detail);

// Whether the package names itself an EPUB book.
bool isEpubBook(ZipSource &reader);

// A member that is there but cannot be read (damaged, too large, encrypted).
ConvertStatus memberFailure(const Member &m);

// A content.xml that breaks before its root element is what a password-protected
// document's bytes look like when the archive does not say so in the manifest's words:
// it has none, or one that still speaks of encryption. Text that breaks later is damaged.
bool encryptedAfterAll(ZipSource &reader, TokenReader &&content);

} // namespace morvela
