/*
 * Tracks prefix bindings through nested elements and checks the names of each start tag against
 * them. startTag records how many bindings exist, adds the tag's own through declare, then
 * resolves the prefixes with lookup; endTag drops back to the recorded count. Calls must therefore
 * pair up as the elements nest. Namespace names are compared as small numbers, and a generation
 * counter invalidates the lookup cache whenever bindings change.
 */
#include "odf/namespacescope.h"

#include "base/format.h"

#include <algorithm>
#include <cstring>

namespace morvela {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// A qualified name's prefix ("" for none) and local part; false for a name that is no
// qualified name (a second colon, or one at either end).
bool split(std::string_view name, std::string_view &prefix, std::string_view &local)
{
    const auto *colon = static_cast<const char *>(std::memchr(name.data(), ':', name.size()));
    if (!colon) {
        prefix = {};
        local = name;
        return true;
    }
    const size_t at = static_cast<size_t>(colon - name.data());
    prefix = name.substr(0, at);
    local = name.substr(at + 1);
    return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos;
}

} // namespace

// The length test keeps out names that merely begin alike: "xmlns" and "xmlns:a" pass, "xmlnsa"
// does not.
bool NamespaceScope::isDeclaration(std::string_view name)
{
    return startsWith(name, "xmlns") && (name.size() == 5 || name[5] == ':');
}

XML_Error NamespaceScope::startTag(const XML_Char *name, const XML_Char **attributes)
{
    // Pushed before any check can return. With 3 bindings in scope and a tag that declares 2 more,
    // 3 is stored here and endTag cuts the 5 back to 3.
    opened.push_back(bindings.size());
    declares = false;
    plain.clear();
    // Declarations are all taken first, because a tag may use a prefix in its own name or in an
    // attribute written before the declaration.
    for (const XML_Char **a = attributes; *a; a += 2) {
        const std::string_view attribute(a[0]);
        if (!isDeclaration(attribute)) {
            plain.push_back(a);
            continue;
        }
        declares = true;
        const std::string_view prefix = attribute.size() == 5 ? std::string_view() : attribute.substr(6);
        // "xmlns:" with nothing after it and "xmlns:a:b" are both refused here.
        if (attribute.size() > 5 && (prefix.empty() || prefix.find(':') != std::string_view::npos))
            return XML_ERROR_INVALID_TOKEN;
        if (const XML_Error e = declare(prefix, a[1]); e != XML_ERROR_NONE)
            return e;
    }
    std::string_view prefix, local;
    if (!split(name, prefix, local))
        return XML_ERROR_INVALID_TOKEN;
    if (!prefix.empty() && lookup(prefix) == kUnbound)
        return XML_ERROR_UNBOUND_PREFIX;
    named.clear();
    for (const XML_Char **a : plain) {
        const std::string_view attribute(a[0]);
        if (!split(attribute, prefix, local))
            return XML_ERROR_INVALID_TOKEN;
        if (prefix.empty())
            continue; // in no namespace: its name as written is its name
        const int uri = lookup(prefix);
        if (uri == kUnbound)
            return XML_ERROR_UNBOUND_PREFIX;
        named.emplace_back(uri, local);
    }
    // The same name written twice is expat's to find; two prefixes of one namespace are ours.
    if (named.size() > 1) {
        // Equal pairs become neighbours once sorted. If a and b are bound to the same namespace
        // number 0, a:href and b:href both give (0, "href") and the tag is refused.
        std::sort(named.begin(), named.end());
        if (std::adjacent_find(named.begin(), named.end()) != named.end())
            return XML_ERROR_DUPLICATE_ATTRIBUTE;
    }
    return XML_ERROR_NONE;
}

void NamespaceScope::endTag()
{
    if (opened.empty())
        return;
    const size_t keep = opened.back();
    opened.pop_back();
    // A tag that declared nothing leaves the generation as it is, so cached lookups stay valid.
    if (bindings.size() == keep)
        return;
    // Undone from the newest back, so each prefix returns to the binding it had before the tag, or
    // leaves the map if it had none.
    while (bindings.size() > keep) {
        Binding &b = bindings.back();
        if (b.outer == kUnbound)
            innermost.erase(b.prefix);
        else
            innermost[b.prefix] = b.outer;
        bindings.pop_back();
    }
    ++generation;
}

XML_Error NamespaceScope::declare(std::string_view prefix, std::string_view uri)
{
    if (prefix == "xmlns")
        return XML_ERROR_RESERVED_PREFIX_XMLNS;
    if (prefix == "xml")
        return uri == kXmlNamespace ? XML_ERROR_NONE : XML_ERROR_RESERVED_PREFIX_XML;
    // Tested before the empty prefix is let through, so these names are refused for the default
    // namespace as well.
    if (uri == kXmlNamespace || uri == kXmlnsNamespace)
        return XML_ERROR_RESERVED_NAMESPACE_URI;
    if (prefix.empty())
        return XML_ERROR_NONE; // the default namespace names no attribute, and any element
    if (uri.empty())
        return XML_ERROR_UNDECLARING_PREFIX;
    // A new name gets the next number from 0 up, while a known one keeps its own, so two prefixes
    // of one namespace compare equal. Numbers never go below 0 and cannot meet kUnbound or kXml.
    const int number = uris.emplace(std::string(uri), static_cast<int>(uris.size())).first->second;
    Binding b;
    b.prefix = std::string(prefix);
    b.uri = number;
    const auto [at, fresh] = innermost.emplace(b.prefix, static_cast<int>(bindings.size()));
    // The prefix is already bound further out: the new binding remembers that index and hides it
    // until endTag.
    if (!fresh) {
        b.outer = at->second;
        at->second = static_cast<int>(bindings.size());
    }
    bindings.push_back(std::move(b));
    ++generation;
    return XML_ERROR_NONE;
}

// The prefix must not be empty, since its first and last characters are read; startTag sees to
// that.
int NamespaceScope::lookup(std::string_view prefix)
{
    if (prefix == "xml")
        return kXml;
    // Length and end characters alone choose the slot: "text" gives (524 + 3596 + 116) % 64 = 12,
    // and so does "test". The stored prefix tells them apart, and the later one replaces the
    // earlier.
    const size_t slot = (prefix.size() * 131 + static_cast<unsigned char>(prefix.front()) * 31
                         + static_cast<unsigned char>(prefix.back()))
            % kCacheSize;
    Cached &c = cache[slot];
    if (c.generation == generation && c.prefix == prefix)
        return c.uri;
    c.prefix.assign(prefix.data(), prefix.size());
    const auto found = innermost.find(c.prefix);
    c.uri = found == innermost.end() ? kUnbound : bindings[static_cast<size_t>(found->second)].uri;
    // An unbound result is cached too; the next declaration that adds a binding makes it stale.
    // Slots start at generation 0 and the counter at 1, so an unused slot never matches.
    c.generation = generation;
    return c.uri;
}

} // namespace morvela
