#include "config/section_io.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <netsdk/netsdk_config_api.h>

#include "config/gb2312.h"
#include "config/libxml2_read.h"
#include "core/text.h"
#include "core/xml_limits.h"

namespace netsdk::config {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads [blanks][sign]digits into a magnitude that saturates at `limit`.
// Returns false when no digit follows.
bool ReadDecimal(const char*& p, bool& negative, unsigned long long& magnitude, unsigned long long limit) {
    while (IsBlank(*p)) ++p;
    negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= limit) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        if (magnitude > limit) magnitude = limit + 1;  // saturated, keep consuming digits
    }
    return true;
}

// IXML keeps about 120 bytes of every parse it gives up (text after the root element, for one)
// and reads past an unterminated CDATA section, so it only ever parses text that libxml2 has
// found well-formed. The text is read as UTF-8 whatever its declaration says: that is what
// IXML reads too. Blanks before the declaration are allowed, as IXML allows them.
bool WellFormed(const char* text) {
    // The link's envelope starts with a line feed before its declaration, which IXML takes.
    text += std::strspn(text, " \t\r\n");
    return ReadUtf8Document(text, 0) != nullptr;
}

}  // namespace

int32_t ToInt32(const char* value) {
    if (value == nullptr) return 0;
    const char* p = value;
    bool negative = false;
    unsigned long long mag = 0;
    if (!ReadDecimal(p, negative, mag, 1ull << 32)) return 0;
    if (negative) {
        if (mag >= 1ull << 31) return INT32_MIN;
        return -static_cast<int32_t>(mag);
    }
    if (mag > static_cast<unsigned long long>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(mag);
}

uint32_t ToUint32(const char* value) {
    if (value == nullptr) return 0;
    const char* p = value;
    bool negative = false;
    unsigned long long mag = 0;
    if (!ReadDecimal(p, negative, mag, 1ull << 32)) return 0;
    if (mag > UINT32_MAX) return UINT32_MAX;
    uint32_t v = static_cast<uint32_t>(mag);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

DEV_TIME_HMS ToTime(const char* value) {
    DEV_TIME_HMS t{0, 0, 0};
    if (value == nullptr) return t;
    int32_t* parts[3] = {&t.hour, &t.minute, &t.second};
    const char* p = value;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != ':') break;  // the rest does not parse: stays 0
            ++p;
        }
        while (*p == ' ' || *p == '\t') ++p;
        int v = 0;
        int digits = 0;
        while (digits < 2 && *p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0) break;
        *parts[i] = v;
    }
    return t;
}

void CopyText(char* dst, size_t size, const char* value) {
    if (dst == nullptr || size == 0) return;
    std::memset(dst, 0, size);
    netsdk::CopyText(dst, size, value);
}

bool Attribute::Read(const char* n, int32_t& field) const {
    if (!Is(n)) return false;
    field = ToInt32(value);
    return true;
}

bool Attribute::Read(const char* n, int16_t& field) const {
    if (!Is(n)) return false;
    field = ToInt16(value);
    return true;
}

bool Attribute::Read(const char* n, uint16_t& field) const {
    if (!Is(n)) return false;
    field = ToUint16(value);
    return true;
}

bool Attribute::Read(const char* n, uint32_t& field) const {
    if (!Is(n)) return false;
    field = ToUint32(value);
    return true;
}

bool Attribute::Read(const char* n, DEV_TIME_HMS& field) const {
    if (!Is(n)) return false;
    field = ToTime(value);
    return true;
}

const char* ElementName(IXML_Element* element) {
    if (element == nullptr || element->n.nodeName == nullptr) return "";
    return element->n.nodeName;
}

const char* FindAttribute(IXML_Element* element, const char* name) {
    const char* found = nullptr;
    ForEachAttribute(element, [&](const Attribute& a) {
        if (a.Is(name)) found = a.value;
    });
    return found;
}

ParsedSection::ParsedSection(const char* text, const char* name) {
    if (text == nullptr || *text == '\0' || name == nullptr) return;
    // Records hold UTF-8: a reply with raw GB2312 bytes is read in its UTF-8 form.
    std::string utf8;
    text = ReplyTextAsUtf8(text, utf8);
    // IXML grows quadratically with depth and sibling count: bounded texts only.
    if (!WithinXmlLimits(text, kSectionXmlLimits) || !WellFormed(text)) return;
    doc_ = ixmlParseBuffer(text);
    if (doc_ == nullptr) return;
    IXML_NodeList* list = ixmlDocument_getElementsByTagName(doc_, name);
    if (list == nullptr) return;
    IXML_Node* first = ixmlNodeList_item(list, 0);
    if (first != nullptr && first->nodeType == eELEMENT_NODE)
        element_ = reinterpret_cast<IXML_Element*>(first);
    ixmlNodeList_free(list);
}

ParsedSection::~ParsedSection() {
    if (doc_ != nullptr) ixmlDocument_free(doc_);
}

void AppendEscaped(std::string& out, std::string_view value) {
    // The shared escaper covers & < > "; section values also escape the apostrophe.
    for (;;) {
        const size_t apos = value.find('\'');
        netsdk::AppendXmlEscaped(out, value.substr(0, apos));
        if (apos == std::string_view::npos) break;
        out.append("&apos;");
        value.remove_prefix(apos + 1);
    }
}

void SectionText::OpenAttr(const char* name) {
    out_.append(name);
    out_.append("=\"");
}

void SectionText::CloseAttr() {
    out_.push_back('"');
    out_.append(sep_);
}

SectionText& SectionText::Int(const char* name, long long value) {
    char num[24];
    std::snprintf(num, sizeof num, "%lld", value);
    OpenAttr(name);
    out_.append(num);
    CloseAttr();
    return *this;
}

SectionText& SectionText::Uint(const char* name, unsigned long long value) {
    char num[24];
    std::snprintf(num, sizeof num, "%llu", value);
    OpenAttr(name);
    out_.append(num);
    CloseAttr();
    return *this;
}

SectionText& SectionText::Text(const char* name, std::string_view value) {
    OpenAttr(name);
    AppendEscaped(out_, value);
    CloseAttr();
    return *this;
}

SectionText& SectionText::TextUnescaped(const char* name, std::string_view value) {
    OpenAttr(name);
    out_.append(value);
    CloseAttr();
    return *this;
}

SectionText& SectionText::Time(const char* name, const DEV_TIME_HMS& t, const char* format) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(t.hour), static_cast<int>(t.minute),
                  static_cast<int>(t.second));
    OpenAttr(name);
    out_.append(buf);
    CloseAttr();
    return *this;
}

SectionText& SectionText::Part(char* owned_text) {
    if (owned_text == nullptr) return *this;
    struct Free {
        char* p;
        ~Free() { std::free(p); }
    } guard{owned_text};
    out_.append(owned_text);
    return *this;
}

char* SectionText::Release() const { return netsdk::MallocText(out_); }

}  // namespace netsdk::config

extern "C" int32_t NetSdk_FreeXmlText(char* text) {
    if (text == nullptr) return -1;
    std::free(text);
    return 0;
}
