#include "app/platform/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace

bool XmlNode::isElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }

std::string_view XmlNode::name() const {
    if (!isElement() || !node_->name) return {};
    return reinterpret_cast<const char*>(node_->name);
}

XmlNode XmlNode::firstChild() const { return XmlNode(node_ ? node_->children : nullptr); }

XmlNode XmlNode::next() const { return XmlNode(node_ ? node_->next : nullptr); }

XmlNode XmlNode::child(std::string_view n) const {
    for (XmlNode c = firstChild(); c.valid(); c = c.next())
        if (c.nameIs(n)) return c;
    return XmlNode();
}

int XmlNode::childCount() const {
    int n = 0;
    for (XmlNode c = firstChild(); c.valid(); c = c.next()) ++n;
    return n;
}

bool XmlNode::hasAttribute(const char* attr) const {
    return isElement() && xmlHasProp(node_, X(attr)) != nullptr;
}

bool XmlNode::attribute(const char* attr, char* out, size_t outSize) const {
    if (outSize == 0) return false;
    out[0] = '\0';
    if (!isElement()) return false;
    xmlAttr* a = xmlHasProp(node_, X(attr));
    if (!a || a->type != XML_ATTRIBUTE_NODE) return false;
    // The common case, one text node: copied without an allocation.
    size_t used = 0;
    for (xmlNode* t = a->children; t; t = t->next) {
        if (t->type != XML_TEXT_NODE || !t->content) continue;
        const char* s = reinterpret_cast<const char*>(t->content);
        size_t len = std::strlen(s);
        size_t room = outSize - 1 - used;
        if (len > room) len = room;
        std::memcpy(out + used, s, len);
        used += len;
    }
    out[used] = '\0';
    return true;
}

std::unique_ptr<XmlDocument> XmlDocument::Parse(const char* data, size_t size) {
    if (!data || size == 0 || size > 0x7fffffff) return nullptr;
    xmlDoc* doc = xmlReadMemory(
        data, static_cast<int>(size), nullptr, nullptr,
        XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return nullptr;
    return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
}

XmlDocument::~XmlDocument() { xmlFreeDoc(doc_); }

XmlNode XmlDocument::root() const { return XmlNode(xmlDocGetRootElement(doc_)); }
