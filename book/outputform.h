#pragma once
// The form of the book being written, decided once from the request. The writers (the
// walk, the style sheet, the package documents) ask it by name what to write; nothing
// else reads the request's strict or Kindle switch, so a new form is new answers here.
#include "book/bookoptions.h"

namespace morvela {

class OutputForm {
public:
    explicit OutputForm(const BookOptions &request)
        : strict_(request.strict), kindle_(request.kindleFlavour)
    {
    }

    // The walk's questions.

    // The style sheet's and the pictures' questions.

    // The package's questions.

    // Whether the book states the defaults ("Title", "Author", "Publisher") where neither the
    // caller nor the document gives a value. The forms EPUBCheck judges write none.
    bool writesPlaceholders() const { return !strict_; }
    // Whether a cover is also shown on a page of its own. Kindle shows the cover the package
    // names, so a cover page there would show it twice.
    bool writesCoverPage() const { return !kindle_; }
    // Whether a book of an empty body still has one chapter: a spine with nothing in it is
    // not a book to a checker.
    bool writesChapterForEmptyBody() const { return strict_; }
    // Whether the navigation and the contents page nest headings by level; otherwise every
    // point stands at the top and the level shows as an indent.
    bool nestsHeadings() const { return strict_; }
    // The indent of one level below the first in a flat navigation map's labels: em spaces
    // for Kindle, as numeric references since the NCX DTD declares no &emsp; and a reader
    // that does not load the DTD would lose the characters.
    const char *navigationIndent() const { return kindle_ ? "&#8195;&#8195;" : "   "; }
    // Whether a navigation map with no titled heading still points somewhere: its first page.
    bool navigatesWithoutHeadings() const { return strict_; }
    // Whether a drawn heading's image states its width and height (the Kindle form's way).
    bool sizesDrawnHeadings() const { return kindle_; }
    // Whether drawings are stored as JPEG pictures, for readers that show no SVG.
    bool storesDrawingsAsJpeg() const { return kindle_; }
    // Whether a picture whose name has no extension is stored under its type's, since a
    // reader takes "image2." for a broken picture.
    bool namesPicturesByType() const { return strict_; }

private:
    bool strict_;
    bool kindle_;
};

} // namespace morvela
