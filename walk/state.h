#pragma once
// The body walk's own state for one conversion, with what it reads (the document's styles)
// and what it hands on (the book parts). The request and the output form are handed to the
// walk itself.
#include "book/bookparts.h"
#include "odf/document.h"
#include "walk/sink.h"

#include <cstdint>
#include <string>

namespace morvela {

class TextImagesAhead;
class ZipSource;
class ZipWriter;

// Where the walk is in the text: what character data is, and what it returns to.
enum class TextState {
    Outside, // between paragraphs: character data is whitespace of the markup
    Heading,
    Paragraph,
    NestedParagraph, // a paragraph inside a paragraph (text box, caption, shape, note)
};

struct WalkState {
    WalkState(DocumentStyles &document, BookParts &parts) : document(document), parts(parts) { }

    ZipWriter *epubWriter = nullptr;
    ZipSource *odtReader = nullptr;
    // Where the heading and drop-cap texts go to be drawn during the walk (none: after it).
    TextImagesAhead *drawAhead = nullptr;
    // The walk marks the styles it uses and numbers the pictures it meets.
    DocumentStyles &document;
    BookParts &parts;

    TextState textState = TextState::Outside;
    int currentHeading = 0;
    int chapterNumber = 0;

    bool paragraphHasText = false;
    int paragraphStyle = -1;
    int dropCapRemaining = 0;
    bool dropCapPending = false; // a heading entry began: its first paragraph may start with a drop cap
    std::string dropCapBuffer;

    // Set while a note is converted: output goes to the notes (parts.notes).
    bool captureOn = false;
    // While captureOn: the note is an endnote, whose item goes to parts.endnotes.
    bool captureEndnote = false;
    int noteNumber = 1;

    // The converter's one write path (see walk/sink.h).
    OutputSink sink;
};

// One conversion's records held together: the document's styles, the heading list, the
// book parts, and the walk's state over them. A copy takes the first three, with a walk
// state of its own at its start.
struct ConversionRecord {
    DocumentStyles document;
    CompleteHeadings headings;
    BookParts parts;
    WalkState walk {document, parts};

    ConversionRecord() = default;
    ConversionRecord(const ConversionRecord &o) : document(o.document), headings(o.headings), parts(o.parts) { }
    ConversionRecord &operator=(const ConversionRecord &) = delete;

    // What the book writers read.
    BookContent content() const { return {document, headings, parts}; }
};

} // namespace morvela
