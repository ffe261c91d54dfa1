#pragma once
// Font embedding and the installed-fonts layer it asks for font files.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace morvela {
struct BookOptions;
struct BookContent;
class ZipWriter;

struct InstalledFonts {
    // (display name, file) pairs in listing order, e.g. ("DejaVu Sans Bold (TrueType)", "/usr/.../DejaVuSans-Bold.ttf")
    std::vector<std::pair<std::string, std::string>> entries;
    std::string fontsFolder;
};

// The machine's installed fonts (fontconfig on Linux).
InstalledFonts systemInstalledFonts();
// Tests hand the converter a list of their own; an empty function restores the system list.
void setInstalledFontsProvider(std::function<InstalledFonts()> provider);
InstalledFonts installedFonts();

// One font of the font list; its place in the list is its number ("OEBPS/fonts/font%d.ttf").
struct DocumentFont {
    std::string family;
    bool stored = false; // false: no installed file was found, nothing names it in the book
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
