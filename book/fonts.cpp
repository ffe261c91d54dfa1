#include "book/fonts.h"

#include "book/bookfiles.h"
#include "book/bookparts.h"
#include "book/bookoptions.h"
#include "base/files.h"
#include "base/format.h"
#include "zip/zipio.h"
#include "odf/styletable.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace morvela {

namespace {

std::mutex finderMutex;
FontFinder &finder()
{
    static FontFinder f;
    return f;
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

// A book can only carry outline fonts: files of other kinds (bitmap and Type 1 fonts) are
// left out.
bool isOutlineFontFile(const std::string &file)
{
    const std::string ext = lowerExtension(file);
    return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "otc";
}

// fontconfig's objects, each destroyed by its own function.
template <typename T, void (*destroy)(T *)>
struct FcDeleter {
    void operator()(T *object) const { destroy(object); }
};
using FcPatternHandle = std::unique_ptr<FcPattern, FcDeleter<FcPattern, FcPatternDestroy>>;
using FcObjectSetHandle = std::unique_ptr<FcObjectSet, FcDeleter<FcObjectSet, FcObjectSetDestroy>>;
using FcFontSetHandle = std::unique_ptr<FcFontSet, FcDeleter<FcFontSet, FcFontSetDestroy>>;
using FcStringHandle = std::unique_ptr<FcChar8, FcDeleter<FcChar8, FcStrFree>>;

// A family name as fontconfig compares them: in any case, without blanks.
std::string folded(const FcChar8 *name)
{
    const FcStringHandle lower(FcStrDowncase(name));
    std::string out;
    for (const FcChar8 *ch = lower.get(); ch && *ch; ++ch) {
        if (*ch != ' ')
            out += static_cast<char>(*ch);
    }
    return out;
}
std::string folded(const std::string &name) { return folded(reinterpret_cast<const FcChar8 *>(name.c_str())); }

using FamilySet = std::unordered_set<std::string>;

FamilySet knownFamilies(FcConfig *config)
{
    FamilySet families;
    const FcPatternHandle pattern(FcPatternCreate());
    const FcObjectSetHandle objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    const FcFontSetHandle set((pattern && objects) ? FcFontList(config, pattern.get(), objects.get()) : nullptr);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *value = nullptr;
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &value) == FcResultMatch; ++k)
            families.insert(folded(value));
    }
    return families;
}

bool hasFamily(FcPattern *font, const std::string &wanted)
{
    FcChar8 *value = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (folded(value) == wanted)
            return true;
    }
    return false;
}

// fontconfig always answers with its best font, of whatever family: "e" or "Liberation"
// would get the default sans face or another member of a family group. Only a font of the
// very family asked for is that family's file.
std::string matchedFile(FcConfig *config, const std::string &family)
{
    const FcPatternHandle pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()))
        || !FcConfigSubstitute(config, pattern.get(), FcMatchPattern))
        return {};
    FcDefaultSubstitute(pattern.get()); // the upright face of normal weight and width
    FcResult result = FcResultNoMatch;
    const FcPatternHandle font(FcFontMatch(config, pattern.get(), &result));
    FcChar8 *file = nullptr;
    if (!font || !hasFamily(font.get(), folded(family))
        || FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return {};
    const std::string path = reinterpret_cast<const char *>(file);
    return isOutlineFontFile(path) ? path : std::string();
}

} // namespace

FontFinder fontconfigFinder(const std::string &configFile)
{
    const FontFinder none = [](const std::string &) { return std::string(); };
    std::shared_ptr<FcConfig> config; // none: fontconfig's current one
    if (configFile.empty()) {
        if (!FcInit())
            return none;
    } else {
        config.reset(FcConfigCreate(), FcDeleter<FcConfig, FcConfigDestroy>());
        if (!config
            || !FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8 *>(configFile.c_str()), FcTrue)
            || !FcConfigBuildFonts(config.get()))
            return none;
    }
    // Most names a document gives are of no installed family, and each match is a pass over
    // every installed font: thousands of names would take minutes on a well-stocked machine.
    auto families = std::make_shared<const FamilySet>(knownFamilies(config.get()));
    return [config, families](const std::string &family) {
        return families->count(folded(family)) ? matchedFile(config.get(), family) : std::string();
    };
}

void setFontFinder(FontFinder f)
{
    std::lock_guard<std::mutex> lock(finderMutex);
    finder() = std::move(f);
}

FontFinder fontFinder()
{
    {
        std::lock_guard<std::mutex> lock(finderMutex);
        if (finder())
            return finder();
    }
    return fontconfigFinder();
}

namespace {

// The families the used styles name, in the font list's order (its place is a font's number);
// the style skipped is the heading style when headings are drawn as images.
std::vector<std::string> usedFontFamilies(const StyleTable &styles, int skippedStyle)
{
    std::vector<std::string> families;
    std::unordered_set<std::string> seen;
    for (int i = 0; i < styles.size(); ++i) {
        const StyleRecord &style = styles[i];
        if (i == skippedStyle || !style.used || !style.fontName || style.fontName->empty())
            continue;
        if (seen.insert(*style.fontName).second)
            families.push_back(*style.fontName);
    }
    return families;
}

// The installed file of a family read whole, or nothing when none is installed or it cannot
// be read.
std::optional<std::string> readFontFile(const std::string &family, const FontFinder &find)
{
    const std::string path = find(family);
    std::string data;
    if (path.empty() || !readRegularFile(path, data))
        return std::nullopt;
    return data;
}

std::string fontEntryName(size_t number) { return entryNameOf(fontHref(number)); }

} // namespace

struct FontEmbedding::Font {
    std::string family;
    std::optional<std::string> file; // none: not installed, or unreadable
    std::unique_ptr<EntryDeflater> deflated;
    bool cff = false;
};

FontEmbedding::FontEmbedding(const BookContent &book, const BookOptions &options, int workers)
{
    const FontFinder find = fontFinder();
    // Headings drawn as images do not need their font.
    const int skipped = options.headingImages ? book.parts.headingStyleIndex : -1;
    for (std::string &family : usedFontFamilies(book.document.styles, skipped)) {
        std::optional<std::string> file = readFontFile(family, find);
        const bool cff = file && file->compare(0, 4, "OTTO") == 0;
        Font font {std::move(family), std::move(file), nullptr, cff};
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
        list.push_back({font.family, font.file.has_value(), font.cff});
        font = Font();
    }
    return list;
}

} // namespace morvela
