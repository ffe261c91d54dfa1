#include "book/fonts.h"

#include "book/bookparts.h"
#include "book/bookoptions.h"
#include "base/files.h"
#include "base/format.h"
#include "zip/zipio.h"
#include "odf/styletable.h"

#include <QStandardPaths>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

namespace morvela {

namespace {

std::mutex providerMutex;
std::function<InstalledFonts()> &provider()
{
    static std::function<InstalledFonts()> p;
    return p;
}

std::string lowerExtension(const std::string &file)
{
    const size_t dot = file.rfind('.');
    const size_t slash = file.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = file.substr(dot + 1);
    for (char &ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

// The type word Windows puts in parentheses; files of other kinds (bitmap and
// Type 1 fonts) are left out, since a book can only carry outline fonts.
const char *fontType(const std::string &file)
{
    const std::string ext = lowerExtension(file);
    if (ext == "ttf" || ext == "ttc")
        return "TrueType";
    if (ext == "otf" || ext == "otc")
        return "OpenType";
    return nullptr;
}

// Windows names the upright face by its family alone.
bool isRegularStyle(const std::string &style)
{
    return style.empty() || style == "Regular" || style == "Book" || style == "Normal"
        || style == "Roman";
}

std::string patternString(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char *>(value);
}

// fontconfig's objects, each destroyed by its own function.
template <typename T, void (*destroy)(T *)>
struct FcDeleter {
    void operator()(T *object) const { destroy(object); }
};
using FcPatternHandle = std::unique_ptr<FcPattern, FcDeleter<FcPattern, FcPatternDestroy>>;
using FcObjectSetHandle = std::unique_ptr<FcObjectSet, FcDeleter<FcObjectSet, FcObjectSetDestroy>>;
using FcFontSetHandle = std::unique_ptr<FcFontSet, FcDeleter<FcFontSet, FcFontSetDestroy>>;

bool isAbsoluteFontPath(const std::string &value)
{
    if (!value.empty() && value[0] == '/')
        return true;
    // A drive letter, as the Windows list writes full paths.
    return value.size() >= 2 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':';
}

} // namespace

InstalledFonts systemInstalledFonts()
{
    InstalledFonts fonts;
    fonts.fontsFolder = QStandardPaths::writableLocation(QStandardPaths::FontsLocation).toStdString();

    if (!FcInit())
        return fonts;
    const FcPatternHandle pattern(FcPatternCreate());
    const FcObjectSetHandle objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr));
    const FcFontSetHandle set((pattern && objects) ? FcFontList(nullptr, pattern.get(), objects.get()) : nullptr);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern *font = set->fonts[i];
            const std::string file = patternString(font, FC_FILE);
            const std::string family = patternString(font, FC_FAMILY);
            const char *type = fontType(file);
            if (file.empty() || family.empty() || !type)
                continue;
            const std::string style = patternString(font, FC_STYLE);
            std::string name = family;
            if (!isRegularStyle(style))
                name += " " + style;
            appendf(name, " (%s)", type);
            fonts.entries.emplace_back(std::move(name), file);
        }
    }

    // fontconfig lists in no useful order; sorted by name, a family's upright face
    // ("X (TrueType)") comes before its other faces ("X Bold (TrueType)"), so the
    // first match of a family name is its regular face. Names are unique like
    // registry value names: the first file of a name is kept.
    std::stable_sort(fonts.entries.begin(), fonts.entries.end());
    fonts.entries.erase(std::unique(fonts.entries.begin(), fonts.entries.end(),
                                    [](const auto &a, const auto &b) { return a.first == b.first; }),
                        fonts.entries.end());
    return fonts;
}

void setInstalledFontsProvider(std::function<InstalledFonts()> p)
{
    std::lock_guard<std::mutex> lock(providerMutex);
    provider() = std::move(p);
}

InstalledFonts installedFonts()
{
    std::function<InstalledFonts()> p;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        p = provider();
    }
    return p ? p() : systemInstalledFonts();
}

namespace {

// The families the used styles name, in the font list's order (its place is a font's number);
// the style skipped is the heading style when headings are drawn as images.
std::vector<std::string> usedFontFamilies(const StyleTable &styles, int skippedStyle)
{
    std::vector<std::string> families;
    for (int i = 0; i < styles.size(); ++i) {
        const StyleRecord &style = styles[i];
        if (i == skippedStyle || !style.used || !style.fontName || style.fontName->empty())
            continue;
        if (std::find(families.begin(), families.end(), *style.fontName) == families.end())
            families.push_back(*style.fontName);
    }
    return families;
}

// The installed file of a family read whole, or nothing when none is installed or it cannot
// be read.
std::optional<std::string> readFontFile(const std::string &family, const InstalledFonts &installed)
{
    const auto match = std::find_if(installed.entries.begin(), installed.entries.end(),
                                    [&](const auto &entry) { return entry.first.find(family) != std::string::npos; });
    if (match == installed.entries.end())
        return std::nullopt;
    const std::string &value = match->second;
    const std::string path =
        isAbsoluteFontPath(value) ? value : formatted("%s/%s", installed.fontsFolder.c_str(), value.c_str());
    std::string data;
    if (!readRegularFile(path, data))
        return std::nullopt;
    return data;
}

std::string fontEntryName(size_t number) { return formatted("OEBPS/fonts/font%zu.ttf", number); }

} // namespace

struct FontEmbedding::Font {
    std::string family;
    std::optional<std::string> file; // none: not installed, or unreadable
    std::unique_ptr<EntryDeflater> deflated;
};

FontEmbedding::FontEmbedding(const BookContent &book, const BookOptions &options, int workers)
{
    const InstalledFonts installed = installedFonts();
    // Headings drawn as images do not need their font.
    const int skipped = options.headingImages ? book.parts.headingStyleIndex : -1;
    for (std::string &family : usedFontFamilies(book.document.styles, skipped)) {
        std::optional<std::string> file = readFontFile(family, installed);
        Font font{std::move(family), std::move(file), nullptr};
        // One worker is one deflating thread: the fonts then wait for it like every entry.
        if (font.file && workers > 1) {
            font.deflated = std::make_unique<EntryDeflater>(EntryDeflater::Mode::Whole);
            font.deflated->feed(*font.file);
            font.deflated->close();
            font.file->clear();
        }
        fonts.push_back(std::move(font));
    }
}

FontEmbedding::~FontEmbedding() = default;

std::vector<DocumentFont> FontEmbedding::store(ZipWriter &writer)
{
    std::vector<DocumentFont> list;
    for (Font &font : fonts) {
        // The number is taken whether or not a file is found.
        const std::string entry = fontEntryName(list.size());
        if (font.deflated)
            writer.writeEntry(entry, *font.deflated);
        else if (font.file)
            writer.writeEntry(entry, *font.file);
        list.push_back({font.family, font.file.has_value()});
        font = Font();
    }
    return list;
}

} // namespace morvela
