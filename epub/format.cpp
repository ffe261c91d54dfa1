/*
 * Appends printf-style text and XML-escaped text to strings. Both variadic functions pass their
 * arguments to one helper, which formats into a stack buffer and runs a second pass only for long
 * results.
 */
#include "epub/format.h"

#include <cstdarg>
#include <cstdio>

namespace morvela {

static void vappendf(std::string &out, const char *fmt, va_list args)
{
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminating NUL: 511 characters still fit the buffer, 512 take the second
    // pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
    } else {
        const size_t old = out.size();
        // The extra byte is room for vsnprintf's NUL; the second resize drops it again.
        out.resize(old + static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[old], static_cast<size_t>(n) + 1, fmt, again);
        out.resize(old + static_cast<size_t>(n));
    }
    va_end(again);
}

void appendf(std::string &out, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vappendf(out, fmt, args);
    va_end(args);
}

std::string formatted(const char *fmt, ...)
{
    std::string out;
    va_list args;
    va_start(args, fmt);
    vappendf(out, fmt, args);
    va_end(args);
    return out;
}

void appendXmlEscaped(std::string &out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    // Plain runs are copied whole; character data is mostly plain.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char *entity;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        default: continue;
        }
        out.append(text.data() + start, i - start);
        out += entity;
        // The next plain run begins after the replaced character; the append behind the loop
        // copies the last one.
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string xmlEscape(std::string_view text)
{
    std::string out;
    appendXmlEscaped(out, text);
    return out;
}

} // namespace morvela
