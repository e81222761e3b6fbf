// Test helper: parses a written section text with libxml2 (a parser independent of the
// readers' IXML) and returns the attributes of the first element of a given name, so
// tests can check well-formedness and escaping with code nobody here wrote.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace netsdk::config::test {

struct XmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

inline XmlDocPtr ParseWithLibxml2(const std::string& text) {
    return XmlDocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "section.xml", nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

inline xmlNode* FindElement(xmlNode* node, const char* name) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return n;
        if (xmlNode* c = FindElement(n->children, name)) return c;
    }
    return nullptr;
}

// Attributes (name -> resolved value) of the first element called `name`, or nullopt
// when the text is not well-formed XML or has no such element.
inline std::optional<std::map<std::string, std::string>> Libxml2Attributes(const std::string& text,
                                                                           const char* name) {
    XmlDocPtr doc = ParseWithLibxml2(text);
    if (!doc) return std::nullopt;
    xmlNode* e = FindElement(xmlDocGetRootElement(doc.get()), name);
    if (e == nullptr) return std::nullopt;
    std::map<std::string, std::string> attrs;
    for (xmlAttr* a = e->properties; a != nullptr; a = a->next) {
        xmlChar* v = xmlNodeListGetString(doc.get(), a->children, 1);
        attrs[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
    }
    return attrs;
}

// True when libxml2 accepts the text as a well-formed document.
inline bool WellFormed(const std::string& text) { return ParseWithLibxml2(text) != nullptr; }

// Owns a text returned by a writer.
struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// Takes a writer's text, frees it, and returns it as a string ("(null)" for no text).
inline std::string TakeText(char* owned) {
    TextPtr p(owned);
    return p ? std::string(p.get()) : std::string("(null)");
}

}  // namespace netsdk::config::test
