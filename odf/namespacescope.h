#pragma once
// The namespace prefixes in scope while a member is read, checked as expat's namespace mode
// checks them: every prefix bound before use, no attribute named twice through two prefixes
// of one namespace, the reserved prefixes and namespace names left alone, no name with more
// than one colon. Expat reads the names as written and this class keeps the rules: the
// readers match names as written, and building each expanded name cost expat a quarter
// of its time.
#include <expat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvela {

class NamespaceScope {
public:
    // "xmlns" or "xmlns:p" (an attribute that declares a prefix).
    static bool isDeclaration(std::string_view attributeName);
    // A start tag as expat gives it (names, values, null-terminated): its declarations come
    // into scope, then its names are checked. XML_ERROR_NONE, or the error that ends the
    // reading.
    XML_Error startTag(const XML_Char *name, const XML_Char **attributes);
    // The start tag last checked declares a prefix or the default namespace.
    bool tagDeclares() const { return declares; }
    // The end tag of the element last started: its declarations go out of scope.
    void endTag();

private:
    static constexpr int kUnbound = -1;
    static constexpr int kXml = -2; // the prefix "xml", bound in every document

    XML_Error declare(std::string_view prefix, std::string_view uri);
    // The namespace a prefix stands for (its number), kXml or kUnbound.
    int lookup(std::string_view prefix);

    struct Binding {
        std::string prefix;
        int uri = 0;
        int outer = kUnbound; // the binding of the same prefix it hides
    };
    std::vector<Binding> bindings; // in scope, outermost first
    std::vector<size_t> opened; // bindings in scope before each open element
    std::unordered_map<std::string, int> innermost; // a prefix's binding in bindings
    std::unordered_map<std::string, int> uris; // each namespace name's number

    // Most names use a few prefixes declared once on the root: a small cache answers them
    // without hashing, valid while no binding comes or goes.
    struct Cached {
        std::string prefix;
        int uri = kUnbound;
        uint64_t generation = 0;
    };
    static constexpr size_t kCacheSize = 64;
    std::vector<Cached> cache = std::vector<Cached>(kCacheSize);
    uint64_t generation = 1;

    // Of the start tag being checked: its attributes that declare nothing, and those of
    // them with a prefix, by namespace and local name.
    bool declares = false;
    std::vector<const XML_Char **> plain;
    std::vector<std::pair<int, std::string_view>> named;
};

} // namespace morvela
