/*
 * Builds the sentences that tell a user what a book goes without or what was changed in it. The
 * functions keep no state and print nothing: a caller passes a name, a count or a problem code and
 * gets back one line without prefix or line end. Names go through quoted first, so that a line
 * break inside one cannot split the warning.
 */
#include "book/warnings.h"

#include "base/format.h"

#include <algorithm>

namespace morvela {

namespace {

// A name from the document or the command line, quoted. A warning is one line, so line
// ends and other control characters in the name are shown as "?".
std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (const char ch : name) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass the test
        // below 0x20; as unsigned they are kept.
        const auto byte = static_cast<unsigned char>(ch);
        out += byte < 0x20 || byte == 0x7f ? '?' : ch;
    }
    out += '"';
    return out;
}

} // namespace

std::string fontWarning(const std::string &family)
{
    return "font " + quoted(family) + " is not installed; the reader's own font is used";
}

std::string pictureWarning(const std::string &href, PictureProblem problem)
{
    const char *why = "is not in the document";
    if (problem == PictureProblem::Unreadable)
        why = "cannot be read";
    else if (problem == PictureProblem::DeclaresEntities)
        why = "declares XML entities, which readers may expand without bound";
    else if (problem == PictureProblem::Unshowable)
        why = "is in a form no reader can show (not GIF, JPEG, PNG or SVG)";
    return formatted("picture %s %s; the book goes without it", quoted(href).c_str(), why);
}

std::string coverWarning(const std::string &path, CoverProblem problem)
{
    // Unreadable has no branch of its own: this text stands for it, and for a value added to the
    // enum without a branch.
    const char *why = "cannot be read";
    if (problem == CoverProblem::Empty)
        why = "is empty";
    else if (problem == CoverProblem::UnknownType)
        why = "is not a GIF, JPEG, PNG or SVG picture";
    return formatted("cover %s %s; the book has no cover", quoted(path).c_str(), why);
}

std::string isbnWarning(const std::string &isbn)
{
    return "ISBN " + quoted(isbn) + " is not an ISBN-10 or ISBN-13; the book is identified by a UUID of its own";
}

std::string textImageWarning(const std::string &entry)
{
    return formatted("text picture %s is too large to draw; it is left empty", quoted(entry).c_str());
}

std::string altTextWarning(int number)
{
    return formatted("picture %d has no description; a screen reader will skip it", number);
}

std::string moreAltTextWarning(int more)
{
    return formatted("%d more picture%s no description; a screen reader will skip %s", more,
                     more == 1 ? " has" : "s have", more == 1 ? "it" : "them");
}

std::string contrastWarning(const std::vector<std::string> &styles, size_t automatic)
{
    // A document may name thousands of styles: the warning stays one readable line.
    constexpr size_t kNamed = 20;
    std::string where;
    const size_t shown = std::min(styles.size(), kNamed);
    for (size_t i = 0; i < shown; ++i) {
        // The last name is joined by " and " only when nothing follows it. Three names give "A",
        // "B" and "C"; with two automatic styles they give "A", "B", "C" and 2 styles of direct
        // formatting; 25 names give 20 with commas, then "and 5 more".
        if (i > 0)
            where += i + 1 == shown && styles.size() <= kNamed && automatic == 0 ? " and " : ", ";
        where += quoted(styles[i]);
    }
    if (styles.size() > kNamed)
        appendf(where, " and %zu more", styles.size() - kNamed);
    if (automatic > 0)
        appendf(where, "%s%zu %s of direct formatting", where.empty() ? "" : " and ", automatic,
                automatic == 1 ? "style" : "styles");
    // Without names the count brings its own noun, as in "in 2 styles of direct formatting", so
    // none is put before it.
    const char *kind = styles.empty() ? "" : styles.size() == 1 ? "style " : "styles ";
    return formatted("text colours too faint against their background were darkened or lightened in %s%s", kind,
                     where.c_str());
}

} // namespace morvela
