/*
 * Answers each font question with an empty result, ignoring its arguments: no provider is kept,
 * nothing is embedded.
 */
#include "epub/fonts.h"
#include "content/context.h"
namespace morvela {
InstalledFonts systemInstalledFonts() { return {}; }
void setInstalledFontsProvider(std::function<InstalledFonts()>) {}
InstalledFonts installedFonts() { return {}; }
std::vector<std::string> embedDocumentFonts(ConversionContext &, const BookOptions &, ZipWriter &) { return {}; }
}
