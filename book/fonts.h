#pragma once
// Font embedding and the installed fonts it asks for font files.
#include <functional>
#include <string>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
class ZipWriter;

// The file of an installed font of the family named (its upright face where it has one);
// empty when no installed font has that family.
using FontFinder = std::function<std::string(const std::string &family)>;

// Asks fontconfig, with the configuration it loads by default or, for tests that hand the
// converter fonts of their own, with the one a configuration file describes (a finder that
// finds nothing when that file cannot be loaded).
FontFinder fontconfigFinder(const std::string &configFile = {});
// Tests hand the converter a finder of their own; an empty function restores fontconfig's.
void setFontFinder(FontFinder finder);
FontFinder fontFinder();

// One font of the font list; its place in the list is its number ("OEBPS/fonts/font%d.ttf").
struct DocumentFont {
    std::string family;
    bool stored = false; // false: no installed file was found, nothing names it in the book
    bool cff = false; // PostScript outlines (an OpenType "OTTO" file), not TrueType ones
};

// The fonts of a book's used styles, read when made; with several compression workers each
// is deflated from then on, on a thread of its own, and written in its place by store().
// Made once the walk has ended: a font file is the largest entry of most books, and its
// deflating would otherwise be the last thing the book waits for.
class FontEmbedding {
public:
    FontEmbedding(const BookContent &book, const BookOptions &options, int workers);
    ~FontEmbedding();
    FontEmbedding(const FontEmbedding &) = delete;
    FontEmbedding &operator=(const FontEmbedding &) = delete;
    // Writes the stored fonts as "OEBPS/fonts/font%d.ttf" and returns the font list.
    std::vector<DocumentFont> store(ZipWriter &writer);

private:
    struct Font;
    std::vector<Font> fonts;
};

} // namespace morvela
