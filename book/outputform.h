#pragma once
// The form of the book being written, decided once from the request. The writers (the
// walk, the style sheet, the package documents) ask it by name what to write; nothing
// else reads the request's strict or Kindle switch, so a new form is new answers here.
#include "book/bookoptions.h"
#include "book/pictures.h"

#include <string>

namespace morvela {

class OutputForm {
public:
    explicit OutputForm(const BookOptions &request)
        : strict_(request.strict || request.epub3), epub3_(request.epub3), kindle_(request.kindleFlavour)
    {
    }

    // EPUB 3 (package 3.0, XHTML5 documents, a navigation document beside the NCX); otherwise
    // EPUB 2. Every EPUB 3 book keeps the meaning the strict form keeps.
    bool isEpub3() const { return epub3_; }

    // The walk's questions.

    // Every chapter file names the book's language and is titled by its heading, where the
    // classic head is one fixed text.
    bool titlesEveryFile() const { return strict_; }

    // A bookmark's anchor is an element with an id (every bookmark kept, the names Word
    // and LibreOffice generate too) rather than an a with a name.
    bool bookmarksAsIds() const { return strict_; }
    // Cross-reference fields link to their targets, which get anchors of their own.
    bool linksCrossReferences() const { return strict_; }
    // A link to a file beside the document leads nowhere in the book: its text stays unlinked.
    bool dropsRelativeLinks() const { return strict_; }
    // A tab is an em space rather than a padded span.
    bool tabAsEmSpace() const { return kindle_; }
    // Characters XML itself has no name for: the entities XHTML 1.1's DTD declares, or, in
    // XHTML5 (no DTD), numeric references.
    const char *noBreakSpace() const { return epub3_ ? "&#160;" : "&nbsp;"; }
    const char *emSpace() const { return epub3_ ? "&#8195;" : "&emsp;"; }
    const char *leftArrow() const { return epub3_ ? "&#8592;" : "&larr;"; }
    // Headings are h1 to h6 by their outline level, each entry with its id; otherwise the
    // first heading style is h1 and every other h2.
    bool headingsByOutlineLevel() const { return strict_; }
    // Headings show the outline number the document shows, in place of the number
    // LibreOffice keeps with them.
    bool numbersHeadings() const { return strict_; }
    // Heading elements go one level deeper than the nearest shallower heading before them
    // (no h3 straight under an h1): a screen reader's outline has no holes.
    bool headingLevelsWithoutGaps() const { return epub3_; }
    // A heading without text writes no h element, which a screen reader would announce as
    // an empty heading; a span keeps its id and whatever anchors it holds.
    bool dropsEmptyHeadings() const { return epub3_; }
    // A span or paragraph whose style is in another language than the book says so (lang
    // and xml:lang), so a screen reader speaks it in that language.
    bool marksLanguageChanges() const { return epub3_; }
    // A text box holding one picture and its caption is a figure with a figcaption, where
    // a block may stand: the caption is then read as the picture's.
    bool writesFigures() const { return epub3_; }
    // A list item's paragraph is a span (not a p); inNotes: it is written to the notes
    // file, where a note's body may need blocks.
    bool listParagraphAsSpan(bool inNotes) const { return kindle_ && !(strict_ && inNotes); }
    // A numbered list level is an ol counted as the document counts it, list headers are
    // unmarked items; otherwise every list is a ul of its items and headers stand in it.
    bool numbersLists() const { return strict_; }
    // A block (div, h1) is written only where XHTML lets it stand; elsewhere the frame,
    // the heading or the section stays inline or is left out.
    bool blocksOnlyWhereAllowed() const { return strict_; }
    // The rest of a paragraph after a block frame is reopened only once text follows.
    bool reopensParagraphForTextOnly() const { return strict_; }
    // A section with a background is a div of its class.
    bool drawsSectionBackgrounds() const { return strict_; }
    // A table with a style that says something (a page break) names it as its class.
    bool namesTableStyles() const { return strict_; }
    // The cells of header rows are th.
    bool marksHeaderCells() const { return strict_; }
    // Header rows are a thead before a tbody of the other rows, their cells th with
    // scope="col", and columns a colgroup: HTML5 wants the groups, and a screen reader
    // reads a cell with its column's header.
    bool groupsTableRows() const { return epub3_; }
    // A table whose columns all have widths writes them as col elements.
    bool writesColumnWidths() const { return strict_; }
    // A text box's rules above and below are a border of a span or div, not hr elements.
    bool rulesTextBoxesWithBorders() const { return strict_; }
    // A note's mark is its own citation ("*", "i"); otherwise notes are counted.
    bool marksNotesByCitation() const { return strict_; }
    // A footnote is a typed aside and an endnote an item of the one endnotes list, the
    // marks typed note references, linked both ways: reading systems show them as pop-ups.
    // Otherwise a note is a div after the page break of the one before.
    bool notesAsAsides() const { return epub3_; }
    // An index entry ends at its tab: the page number after it means nothing in a book
    // that reflows.
    bool endsIndexEntriesAtTab() const { return strict_; }
    // A body without text still has one chapter, holding one empty paragraph: a spine with
    // nothing in it is not a book to a checker. The walk writes it, the package lists it.
    bool writesEmptyChapter() const { return strict_; }
    // A frame with svg:width sizes its picture to that width.
    bool sizesPicturesByFrame() const { return strict_; }
    // A picture's img says its size in pixels (pictures, drawn drop caps and headings).
    bool imagesCarrySize() const { return kindle_; }
    // How a picture's vertical place is said: not at all, by the align attribute Kindle
    // readers take, or by a class of the style sheet (XHTML 1.1 has no align).
    enum class PictureAlignment { None, Attribute, Class };
    PictureAlignment pictureAlignment() const
    {
        if (!kindle_)
            return PictureAlignment::None;
        return strict_ ? PictureAlignment::Class : PictureAlignment::Attribute;
    }
    // A formula object is written as MathML, which EPUB 3 readers show; otherwise as text
    // with sup and sub.
    bool writesMathMl() const { return epub3_; }
    // A header cell must say something to a screen reader: one of formulas alone is named
    // by their alternative text, and one with nothing to say is a data cell.
    bool keepsHeaderCellsNamed() const { return epub3_; }
    // A picture's alt text is its frame's title, else its description; otherwise empty.
    bool writesPictureAltText() const { return strict_; }
    // A picture with no text alternative is warned of, and the book's metadata says how many.
    bool warnsOfPicturesWithoutAlt() const { return epub3_; }
    // A link with no text of its own (a picture without alt text, nothing at all) is named
    // by an aria-label: its title, else its address.
    bool namesLinksWithoutText() const { return epub3_; }
    // Heading and drop-cap pictures keep the spaces between their words (a tab or line
    // feed in a heading, a text:s among a drop cap's letters), and their alt is the text they
    // draw: a screen reader must not read "ChapterOne".
    bool drawsTextWithItsSpaces() const { return epub3_; }
    // A drop cap kept as text names its own character style as a second class.
    bool namesDropCapStyle() const { return strict_; }
    // The scale drop caps and heading pictures are drawn at: points per line of the drop
    // cap, and the heading's font size (in percent of 12 pt) per point drawn.
    long long dropCapPointsPerLine() const { return kindle_ ? 32 : 20; }
    long long headingPercentPerPoint() const { return kindle_ ? 66 : 100; }

    // The style sheet's and the pictures' questions.

    // Style rules name their style's font, with its generic family, whether or not the
    // font is stored.
    bool namesFontFamilies() const { return strict_; }
    // Style rules carry the formatting the style table keeps apart (highlight, small
    // capitals, letter spacing, backgrounds of sections, page breaks of tables).
    bool writesExtendedCss() const { return strict_; }
    // A text colour that stands out too little from its background (WCAG's 4.5:1, 3:1 for
    // large text) is darkened or lightened until it does: an accessible book must be legible.
    bool keepsTextContrast() const { return epub3_; }
    // The rule a drop cap kept as text gets: one per paragraph style, or one for every drop cap.
    enum class DropCapRule { PerStyle, Shared };
    DropCapRule textDropCapRule() const { return kindle_ ? DropCapRule::Shared : DropCapRule::PerStyle; }
    // The style sheet hides what is only for older Kindle readers (".onlymobi") from KF8 ones.
    bool hidesMobiOnlyText() const { return kindle_; }
    // A drop cap pushes the heading after it below itself.
    bool headingsClearDropCaps() const { return strict_; }
    // A drawing (SVG) is stored as a JPEG, for readers that show no SVG.
    bool drawingsAsJpeg() const { return kindle_; }
    // A picture whose name has no extension is stored under that of its type, since a
    // reader takes "image2." for a broken picture.
    bool picturesNamedByType() const { return strict_; }
    PictureName pictureName(const std::string &href) const { return splitPictureName(href, drawingsAsJpeg()); }
    // The extension the picture is stored under (subtype: what was stored, "png", "jpeg", ...).
    std::string storedPictureExtension(const std::string &href, const std::string &subtype) const
    {
        return storedExtension(href, drawingsAsJpeg(), picturesNamedByType(), subtype);
    }

    // The package's questions.

    // The contents, cover and notes pages name the book's language, where classic books
    // said English on the first two and nothing on the notes.
    bool namesBookLanguage() const { return strict_; }

    // Whether the book states the defaults ("Title", "Author", "Publisher") where neither the
    // caller nor the document gives a value. The forms EPUBCheck judges write none.
    bool writesPlaceholders() const { return !strict_; }
    // Whether a cover is also shown on a page of its own. Kindle shows the cover the package
    // names, so a cover page there would show it twice.
    bool writesCoverPage() const { return !kindle_; }
    // Whether the navigation and the contents page nest headings by level; otherwise every
    // point stands at the top and the level shows as an indent.
    bool nestsHeadings() const { return strict_; }
    // The indent of one level below the first in a flat navigation map's labels: em spaces
    // for Kindle, as numeric references since the NCX DTD declares no &emsp; and a reader
    // that does not load the DTD would lose the characters.
    const char *navigationIndent() const { return kindle_ ? "&#8195;&#8195;" : "   "; }
    // Whether a navigation map with no titled heading still points somewhere: its first page.
    bool navigatesWithoutHeadings() const { return strict_; }

    // The text files are XHTML5 (its doctype, lang beside xml:lang, epub:type and roles);
    // otherwise XHTML 1.1 and the classic pages.
    bool writesXhtml5() const { return epub3_; }
    // Each chapter's body is a section a screen reader announces as a chapter.
    bool wrapsChaptersInSections() const { return epub3_; }
    // EPUB 3 reading systems navigate by an XHTML navigation document with landmarks; the
    // NCX stays beside it for EPUB 2 ones.
    bool writesNavigationDocument() const { return epub3_; }
    // The NCX names its DTD; EPUB 3 lets no document of the book name an external one.
    bool ncxNamesItsDtd() const { return !epub3_; }
    // Manifest items say what they hold (cover-image, nav, mathml): EPUB 2 has no such attribute.
    bool marksItemProperties() const { return epub3_; }
    // The book's identifier is a URN (urn:isbn:, urn:uuid:) in the package and the NCX alike,
    // where EPUB 2 books keep the ISBN as typed with an opf:scheme.
    bool identifiesByUrn() const { return epub3_; }
    // The media type of a stored font: EPUB 3's core types, or the one EPUB 2 readers know.
    // cff: the font has PostScript outlines (an OpenType "OTTO" file).
    const char *fontMediaType(bool cff) const
    {
        if (!epub3_)
            return "font/truetype";
        return cff ? "font/otf" : "font/ttf";
    }

private:
    bool strict_;
    bool epub3_;
    bool kindle_;
};

} // namespace morvela
