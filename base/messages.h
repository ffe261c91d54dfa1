#pragma once
namespace morvela {
// Qt's image and SVG modules warn about every odd picture a document holds; the user
// gets one line per file from us instead. MORVELA_DEBUG=1 shows Qt's messages again.
void installQuietMessageHandler();
} // namespace morvela
