// Common machinery of the configuration section readers and writers.
//
// Reading: a section text is parsed with IXML; the first element of the section's
// name anywhere in the document (any depth, document order) is handed to the
// section's element filler. Fillers walk attributes and child elements with
// ForEachAttribute / ForEachChild and convert values with the Attribute helpers.
//
// Writing: a writer prints into a SectionText (a growing std::string, so a text is
// never cut) and hands out a malloc'd copy with BuildText; the caller releases it with
// NetSdk_FreeXmlText. A writer that fails (out of memory, or a record it cannot
// print) gives no text (nullptr).
#pragma once

#include <ixml.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <netsdk/config_types.h>

namespace netsdk::config {

// ---------------------------------------------------------------------------
// Value conversions

// Decimal integer: leading blanks skipped, optional sign, digits up to the first
// non-digit; no digits (or a null value) gives 0. Values beyond the int32 range
// saturate at INT32_MIN / INT32_MAX (no undefined overflow).
int32_t ToInt32(const char* value);
// Unsigned decimal (multicast addresses): as ToInt32, a leading minus negates modulo
// 2^32 as strtoul does; values beyond 32 bits saturate at UINT32_MAX.
uint32_t ToUint32(const char* value);
// Low 16 bits of ToInt32.
inline int16_t ToInt16(const char* value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ToInt32(value)) & 0xFFFFu));
}
inline uint16_t ToUint16(const char* value) {
    return static_cast<uint16_t>(static_cast<uint32_t>(ToInt32(value)) & 0xFFFFu);
}
// "hh:mm:ss": up to two digits per number, blanks before a number allowed; a part
// that does not parse gives 0. No range check.
DEV_TIME_HMS ToTime(const char* value);

// Clears the field, then copies at most size-1 bytes of value and terminates.
void CopyText(char* dst, size_t size, const char* value);
template <size_t N>
inline void CopyText(char (&dst)[N], const char* value) {
    CopyText(dst, N, value);
}

// Length of a fixed text field, never reading past the field.
template <size_t N>
inline std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// A count from a record clamped to 0..capacity (writers never index past an array).
inline int ClampCount(int32_t count, size_t capacity) {
    if (count < 0) return 0;
    if (static_cast<size_t>(count) > capacity) return static_cast<int>(capacity);
    return count;
}

// ---------------------------------------------------------------------------
// Reading elements

// One attribute of an element while walking its attribute list. The Read overloads
// store the value when the name matches exactly and tell whether it did, so a filler
// can chain them: a.Read("DHCP", r.dhcpEnable) || a.Read("ALLNET", r.onvifAllnetEnable).
struct Attribute {
    const char* name;   // never null
    const char* value;  // never null ("" for an attribute without a value)

    bool Is(const char* n) const { return std::strcmp(name, n) == 0; }
    bool Read(const char* n, int32_t& field) const;
    bool Read(const char* n, int16_t& field) const;
    bool Read(const char* n, uint16_t& field) const;
    bool Read(const char* n, uint32_t& field) const;
    bool Read(const char* n, DEV_TIME_HMS& field) const;
    template <size_t N>
    bool Read(const char* n, char (&field)[N]) const {
        if (!Is(n)) return false;
        CopyText(field, value);
        return true;
    }
};

// Name of an element ("" when null).
const char* ElementName(IXML_Element* element);

// Value of the named attribute, or nullptr when the element has none of that name.
// With repeated names the last occurrence is returned.
const char* FindAttribute(IXML_Element* element, const char* name);

// Calls f(const Attribute&) for every attribute in document order.
template <class F>
void ForEachAttribute(IXML_Element* element, F&& f) {
    if (element == nullptr) return;
    for (IXML_Node* a = element->n.firstAttr; a != nullptr; a = a->nextSibling) {
        if (a->nodeName == nullptr) continue;
        const Attribute attr{a->nodeName, a->nodeValue != nullptr ? a->nodeValue : ""};
        f(attr);
    }
}

// Calls f(IXML_Element* child, const char* name) for every child element in order.
template <class F>
void ForEachChild(IXML_Element* element, F&& f) {
    if (element == nullptr) return;
    for (IXML_Node* c = element->n.firstChild; c != nullptr; c = c->nextSibling) {
        if (c->nodeType != eELEMENT_NODE || c->nodeName == nullptr) continue;
        f(reinterpret_cast<IXML_Element*>(c), static_cast<const char*>(c->nodeName));
    }
}

// Parses text and finds the first element called name anywhere in it. Returns the
// element and keeps the document alive in *this; element() is null when the text does
// not parse or holds no such element.
class ParsedSection {
  public:
    ParsedSection(const char* text, const char* name);
    ~ParsedSection();
    ParsedSection(const ParsedSection&) = delete;
    ParsedSection& operator=(const ParsedSection&) = delete;
    IXML_Element* element() const { return element_; }

  private:
    IXML_Document* doc_ = nullptr;
    IXML_Element* element_ = nullptr;
};

// The section reader's shape: parse, find the first element called name, call
// fill(IXML_Element*), free everything. 0 when the element was found, else -1 (and
// fill is not called, so the record is untouched).
template <class F>
int ReadSection(const char* text, const char* name, F&& fill) {
    ParsedSection parsed(text, name);
    if (parsed.element() == nullptr) return -1;
    fill(parsed.element());
    return 0;
}

// A section reader over an element filler fill(IXML_Element*, R&): -1 for a null
// record, else as ReadSection.
template <class R, class F>
int ReadSectionInto(R* record, const char* text, const char* name, F&& fill) {
    if (record == nullptr) return -1;
    return ReadSection(text, name, [&](IXML_Element* e) { fill(e, *record); });
}

// ---------------------------------------------------------------------------
// Writing

// Appends value with the five XML entities (&quot; &amp; &apos; &lt; &gt;).
void AppendEscaped(std::string& out, std::string_view value);

// Builder of a section text. Attributes are printed as name="value" followed by the
// separator: "\r\n" for the usual one-attribute-per-line shape, " " for the one-line
// shape (LANConfig, StreamAccess, Mask and ROI areas...).
class SectionText {
  public:
    static constexpr std::string_view kLine = "\r\n";
    static constexpr std::string_view kBlank = " ";

    SectionText() { out_.reserve(512); }

    void SetSeparator(std::string_view sep) { sep_ = sep; }
    std::string_view separator() const { return sep_; }

    SectionText& Raw(std::string_view s) {
        out_.append(s);
        return *this;
    }
    SectionText& Int(const char* name, long long value);            // "%d"
    SectionText& Uint(const char* name, unsigned long long value);  // "%u"
    SectionText& Text(const char* name, std::string_view value);    // entity-escaped
    template <size_t N>
    SectionText& Text(const char* name, const char (&field)[N]) {
        return Text(name, FieldText(field));
    }
    SectionText& TextUnescaped(const char* name, std::string_view value);
    template <size_t N>
    SectionText& TextUnescaped(const char* name, const char (&field)[N]) {
        return TextUnescaped(name, FieldText(field));
    }
    // A time printed with a printf format taking three ints, e.g. "%02d:%02d:%02d".
    SectionText& Time(const char* name, const DEV_TIME_HMS& t, const char* format = "%02d:%02d:%02d");

    // Appends the text of a part writer (without its terminator) and frees it; a null
    // part is left out.
    SectionText& Part(char* owned_text);

    const std::string& str() const { return out_; }
    // A malloc'd, zero-terminated copy for the caller (nullptr when memory runs out).
    char* Release() const;

  private:
    void OpenAttr(const char* name);
    void CloseAttr();

    std::string out_;
    std::string_view sep_ = kLine;
};

// Runs print(SectionText&) and returns the malloc'd text, or nullptr when printing
// throws (out of memory) or print returns false (a record it cannot print). print may
// return void.
template <class F>
char* BuildText(F&& print) noexcept {
    try {
        SectionText t;
        if constexpr (std::is_same_v<decltype(print(t)), bool>) {
            if (!print(t)) return nullptr;
        } else {
            print(t);
        }
        return t.Release();
    } catch (...) {
        return nullptr;
    }
}

// A section writer over a printer print(SectionText&, const R&): no record, no text.
template <class R, class P>
char* BuildRecordText(const R* record, P&& print) noexcept {
    if (record == nullptr) return nullptr;
    return BuildText([&](SectionText& t) { return print(t, *record); });
}

}  // namespace netsdk::config
