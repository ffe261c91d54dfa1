#pragma once
// What the body walk hands the book writers besides the document's styles and headings:
// the writers only read it.
#include "odf/document.h"

#include <QFont>

#include <optional>
#include <string>
#include <vector>

namespace morvela {

struct BookOptions;

struct BookParts {
    // Where the contents page stands among the heading entries, and its title (UTF-8,
    // unescaped; empty: the default).
    int tocPosition = 0;
    std::string tocTitle;

    // One slot per heading entry the walk reached: the drop-cap text, empty when none.
    std::vector<std::string> dropCapTexts;
    // Drop caps were asked as images, but no style names the letters' font: they stay text.
    bool noDropCapStyle = false;

    // The style the heading images are drawn in (-1: none), and the fonts of the images.
    int headingStyleIndex = -1;
    QFont headingFont;
    QFont dropCapFont;

    // The notes file's body (UTF-8 markup) and the number of notes in it.
    std::string notes;
    int noteCount = 0;
    // Where notes are typed: the endnotes' list items, after the footnotes in the notes file.
    std::string endnotes;

    // What the accessibility metadata of an EPUB 3 book says of it: the pictures the text
    // shows, how many of them have no text alternative, and the chapters (by number) whose
    // markup holds MathML (ascending, each once).
    int pictureCount = 0;
    int picturesWithoutAlt = 0;
    std::vector<int> mathChapters;
    // The notes file's markup holds MathML (a formula in a note).
    bool notesHaveMath = false;
    // Set when content.xml ended at an XML error: the book was written from what came before.
    bool contentTruncated = false;
    std::string contentError;

    // Pictures of objects (charts, foreign objects) in a form no reader can show: the walk
    // leaves them out, the driver warns of each.
    std::vector<std::string> unshowablePictures;
    // The pictures counted in pictureCount that have no text alternative, by their place
    // among them (1 the first in the document's order), for the driver's warnings: the first
    // kPicturesWithoutAltNamed of them, so a document of many pictures gives a few lines.
    std::vector<int> picturesWithoutAltNumbers;
    static constexpr size_t kPicturesWithoutAltNamed = 20;

    // Filled by the driver as it stores the pictures, by number: the media subtype of what
    // was stored, or nothing for a picture the book goes without (named nowhere then).
    std::vector<std::optional<std::string>> storedPictures;
    // The media subtype stored for the picture; empty when the driver has not stored it.
    std::string storedSubtype(int number) const
    {
        return number >= 0 && static_cast<size_t>(number) < storedPictures.size()
                && storedPictures[static_cast<size_t>(number)]
            ? *storedPictures[static_cast<size_t>(number)]
            : std::string();
    }
    // False only for a picture the driver found it cannot store (see storedPictures).
    bool pictureStored(int number) const
    {
        return number < 0 || static_cast<size_t>(number) >= storedPictures.size()
            || storedPictures[static_cast<size_t>(number)].has_value();
    }
};

// Everything the package documents, the style sheet and the images are written from.
struct BookContent {
    const DocumentStyles &document;
    const CompleteHeadings &headings;
    const BookParts &parts;
};

// Whether the book's drop caps are images: asked for, and a style gives their font.
bool drawsDropCaps(const BookOptions &options, const BookParts &parts);
// Whether entry j of the heading list has a drop-cap image: slots exist only for the
// entries the walk reached, and only those with a captured text have one.
bool hasDropCap(const BookParts &parts, int j);
// Whether the book's headings are images: asked for, and the walk found the heading style.
bool drawsHeadings(const BookOptions &options, const BookParts &parts);

} // namespace morvela
