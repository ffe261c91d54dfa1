#pragma once
// The one way the readers of XML here set up expat: its parser freed with its owner, and
// nothing outside the document read.
#include <expat.h>

#include <memory>
#include <new>
#include <type_traits>

namespace morvela {

struct FreeExpatParser {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeExpatParser>;

// Takes a parser just created (null when expat had no memory) and gives it userData;
// entities outside the document are never read. The caller sets its own handlers.
inline ExpatParser ownExpatParser(XML_Parser created, void *userData)
{
    ExpatParser parser(created);
    if (!parser)
        throw std::bad_alloc();
    XML_SetUserData(created, userData);
    XML_SetParamEntityParsing(created, XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

} // namespace morvela
