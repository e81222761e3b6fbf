// An XML document read with libxml2, blank text nodes dropped and character-data sections
// merged as text; no network access, no external entities, no entity expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

class XmlNode {
  public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode* node) : node_(node) {}

    bool valid() const { return node_ != nullptr; }
    bool isElement() const;
    // Element name (empty for other nodes).
    std::string_view name() const;
    bool nameIs(std::string_view n) const { return isElement() && name() == n; }

    // Child nodes of every kind in document order, and the next sibling.
    XmlNode firstChild() const;
    XmlNode next() const;
    // First child element of that name.
    XmlNode child(std::string_view name) const;
    // Number of child nodes of every kind.
    int childCount() const;

    // Whether the attribute is present, and its value (the text of its value nodes; a value
    // without entities is handed out without a copy).
    bool hasAttribute(const char* name) const;
    // Writes the value into out (at most outSize - 1 bytes and a terminator); false when the
    // attribute is absent.
    bool attribute(const char* name, char* out, size_t outSize) const;

    _xmlNode* raw() const { return node_; }

  private:
    _xmlNode* node_ = nullptr;
};

class XmlDocument {
  public:
    // Parses bytes; null when they are no well-formed document. libxml2's messages go to the
    // reader's own handler, never to the error output: they are counted and logged at debug
    // level ("netsdk.xml"), at most one line a second.
    static std::unique_ptr<XmlDocument> Parse(const char* data, size_t size);
    // Messages of libxml2 met by all parses so far.
    static uint64_t errorCount();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    XmlNode root() const;

  private:
    explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
    _xmlDoc* doc_;
};
