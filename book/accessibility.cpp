#include "book/accessibility.h"

#include "base/format.h"
#include "book/bookoptions.h"
#include "book/bookparts.h"

#include <algorithm>

namespace morvela {

namespace {

void meta(std::string &out, const char *property, std::string_view value)
{
    out += "    <meta property=\"";
    out += property;
    out += "\">";
    out += xmlEscape(value);
    out += "</meta>\n";
}

// "1 picture", "3 pictures".
std::string pictures(int n) { return formatted("%d picture%s", n, n == 1 ? "" : "s"); }

} // namespace

std::string accessibilityMetadata(const BookContent &book, const BookOptions &options)
{
    const BookParts &parts = book.parts;
    const bool drawnText = drawsHeadings(options, parts)
        || (drawsDropCaps(options, parts)
            && std::any_of(parts.dropCapTexts.begin(), parts.dropCapTexts.end(),
                           [](const std::string &t) { return !t.empty(); }));
    // The drawn headings and drop caps carry the text they show, and the cover page is
    // named by the book's title: only the document's own pictures can lack an alternative.
    const bool visual = parts.pictureCount > 0 || options.hasCover() || drawnText;
    const bool everyPictureNamed = parts.picturesWithoutAlt == 0;
    const bool headings = std::any_of(book.headings.entries().begin(), book.headings.entries().end(),
                                      [](const HeadingEntry &e) { return e.level >= 1; });
    const bool math = !parts.mathChapters.empty() || parts.notesHaveMath;

    std::string out;
    meta(out, "schema:accessMode", "textual");
    if (visual)
        meta(out, "schema:accessMode", "visual");
    // Each set of modes that carries the whole book: all of them always does; text alone
    // does when every picture has its text.
    if (visual)
        meta(out, "schema:accessModeSufficient", "textual,visual");
    if (everyPictureNamed)
        meta(out, "schema:accessModeSufficient", "textual");
    if (headings)
        meta(out, "schema:accessibilityFeature", "structuralNavigation");
    meta(out, "schema:accessibilityFeature", "tableOfContents");
    meta(out, "schema:accessibilityFeature", "readingOrder");
    if (parts.pictureCount > 0 && everyPictureNamed)
        meta(out, "schema:accessibilityFeature", "alternativeText");
    if (math)
        meta(out, "schema:accessibilityFeature", "MathML");
    // Text and still pictures only: nothing moves, flashes or sounds.
    meta(out, "schema:accessibilityHazard", "none");

    std::string summary = headings ? "This book has a table of contents, structured headings and a reading order."
                                   : "This book has a table of contents and a reading order; its text has no headings.";
    if (parts.pictureCount > 0 && everyPictureNamed)
        summary += parts.pictureCount == 1 ? " Its picture has a text alternative." : " Its pictures have text alternatives.";
    else if (parts.pictureCount > 0)
        summary += formatted(" %d of its %s %s no text alternative.", parts.picturesWithoutAlt,
                             pictures(parts.pictureCount).c_str(), parts.picturesWithoutAlt == 1 ? "has" : "have");
    if (math)
        summary += " Its formulas are MathML.";
    meta(out, "schema:accessibilitySummary", summary);

    // Claimed only when nothing the walk saw fails it. The colours need no check of their
    // own: an EPUB 3 book's text colours are adjusted until they pass against their
    // backgrounds. Alt text is the author's words; a picture without any fails.
    if (everyPictureNamed)
        meta(out, "dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.1 Level AA");
    return out;
}

} // namespace morvela
