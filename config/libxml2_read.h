// Reading a received text with libxml2 without a word from the library. Each parse gets its
// own parser context whose error handler drops what libxml2 reports, so neither the error
// output nor the error handlers an application sets for its own libxml2 use (which libxml2
// would otherwise call for our parses too) hear about a malformed or badly encoded peer text.
// Nothing process-wide or thread-wide is changed.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string_view>

namespace netsdk::config {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses text as UTF-8, whatever encoding its declaration names (no converter runs), with
// libxml2's parse options (XML_PARSE_...; NONET, NOERROR and NOWARNING are always added). No
// document for text that is not well-formed, longer than INT_MAX, or when memory runs out.
XmlDocPtr ReadUtf8Document(std::string_view text, int options);

}  // namespace netsdk::config
