#pragma once
// Formatting and escaping helpers shared by every writer of the book.
#include <string>
#include <string_view>

namespace morvela {

// Appends printf-style formatted text to out. The format attribute lets the
// compiler check every template against its arguments; the result is never
// truncated, however long the arguments are.
void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Returns the formatted text as a new string (same checks as appendf).
std::string formatted(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// XML character-data escaping in the fixed order & < > " (the apostrophe passes).
// Bytes outside these four pass unchanged, so UTF-8 stays intact.
std::string xmlEscape(std::string_view text);
void appendXmlEscaped(std::string &out, std::string_view text);

// XML's white space: space, tab, line feed, carriage return.
inline bool isXmlSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
// The text without the given characters (XML white space unless named) at either end.
inline std::string_view trimmedView(std::string_view text, std::string_view space = " \t\n\r")
{
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}
// The text as one line: each run of XML white space one space, none at either end.
std::string oneLine(std::string_view text);

// UTF-8 text without what XML 1.0 cannot hold: the control characters other than TAB,
// LF and CR, U+FFFE and U+FFFF, and bytes that are not well-formed UTF-8. Text from
// outside (the user's metadata, the document's) goes through this before it is escaped,
// or no reader would open the file.
std::string dropXmlForbidden(std::string_view utf8);

inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
inline bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace morvela
