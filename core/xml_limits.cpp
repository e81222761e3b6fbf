#include "core/xml_limits.h"

#include <tinyxml.h>

#include <cstring>
#include <string_view>

namespace netsdk {
namespace {

// Just past the first `end` at or after p, or null when it never comes.
const char* SkipPast(const char* p, const char* end) {
    const char* q = std::strstr(p, end);
    return q != nullptr ? q + std::strlen(end) : nullptr;
}

// The '>' that ends the tag starting at p (outside quoted values), or null.
const char* TagEnd(const char* p) {
    char quote = 0;
    for (; *p != '\0'; ++p) {
        if (quote != 0) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            return p;
        }
    }
    return nullptr;
}

}  // namespace

bool WithinXmlLimits(const char* p, const XmlLimits& limits) {
    if (p == nullptr) return false;
    int depth = 0;
    int elements = 0;
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = SkipPast(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = SkipPast(p + 9, "]]>");
        } else if (p[1] == '?' || p[1] == '!') {
            // TinyXML ends a declaration or processing instruction at its first '>', other parsers
            // at "?>" or after quoted parts: only forms that end at the same place for every
            // parser are taken, so that no markup can hide inside one from the count.
            const char* end = std::strchr(p + 2, '>');
            if (end == nullptr) return false;
            const std::string_view inside(p + 2, size_t(end - (p + 2)));
            if (inside.find_first_of("<\"'[") != std::string_view::npos && p[1] == '!') return false;
            if (p[1] == '?' && (end[-1] != '?' || inside.find('<') != std::string_view::npos)) return false;
            p = end + 1;
        } else if (p[1] == '/') {
            if (depth > 0) --depth;
            p = SkipPast(p + 2, ">");
        } else {
            const char* end = TagEnd(p + 1);
            if (end == nullptr) return false;
            if (++elements > limits.maxElements) return false;
            if (end[-1] != '/' && ++depth > limits.maxDepth) return false;
            p = end + 1;
        }
        if (p == nullptr) return false;  // a construct that never closes
    }
    return true;
}

bool ParsePeerXml(TiXmlDocument& doc, const char* text) {
    if (!WithinXmlLimits(text, kEnvelopeXmlLimits)) return false;
    doc.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
    return !doc.Error();
}

}  // namespace netsdk
