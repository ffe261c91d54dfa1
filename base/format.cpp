#include "base/format.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace morvela {

static void vappendf(std::string &out, const char *fmt, va_list args)
{
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
    } else {
        const size_t old = out.size();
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

namespace {

// True when one of the eight bytes of w is b (the classic zero-byte test on w ^ b...b).
inline uint64_t hasByte(uint64_t w, unsigned char b)
{
    const uint64_t x = w ^ (0x0101010101010101ull * b);
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

inline bool plainWord(const char *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return !(hasByte(w, '&') | hasByte(w, '<') | hasByte(w, '>') | hasByte(w, '"'));
}

} // namespace

void appendXmlEscaped(std::string &out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    // Plain runs are copied whole; character data is mostly plain, so it is scanned
    // eight bytes at a time.
    const char *const data = text.data();
    const size_t n = text.size();
    size_t start = 0;
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && plainWord(data + i)) {
            i += 8;
            continue;
        }
        const char *entity;
        switch (data[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            ++i;
            continue;
        }
        out.append(data + start, i - start);
        out += entity;
        start = ++i;
    }
    out.append(data + start, n - start);
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (overlong forms, surrogates and code
// points above U+10FFFF are not), or 0.
size_t utf8Length(std::string_view s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    size_t n;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (size_t k = 2; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

} // namespace

std::string dropXmlForbidden(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = utf8Length(utf8, i);
        if (n == 0) {
            ++i; // not UTF-8: the byte goes, the next one starts afresh
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const bool control = b < 0x20 && b != '\t' && b != '\n' && b != '\r';
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        const bool nonCharacter = n == 3 && b == 0xEF && static_cast<unsigned char>(utf8[i + 1]) == 0xBF
            && static_cast<unsigned char>(utf8[i + 2]) >= 0xBE;
        if (!control && !nonCharacter)
            out.append(utf8.data() + i, n);
        i += n;
    }
    return out;
}

std::string oneLine(std::string_view text)
{
    std::string out;
    bool space = false;
    for (const char ch : text) {
        if (isXmlSpace(ch)) {
            space = !out.empty();
        } else {
            if (space)
                out += ' ';
            space = false;
            out += ch;
        }
    }
    return out;
}

std::string xmlEscape(std::string_view text)
{
    std::string out;
    appendXmlEscaped(out, text);
    return out;
}

} // namespace morvela
