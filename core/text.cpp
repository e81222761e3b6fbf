/*
 * Copies, escapes and checks text held as bytes. The CopyText overloads end in the string_view
 * one, XmlEscape is built on AppendXmlEscaped, and IsValidUtf8 steps through its input by the
 * lengths Utf8SequenceLength returns.
 */
#include "core/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace netsdk {

bool CopyText(char* dst, size_t dstSize, std::string_view src) {
    if (dst == nullptr || dstSize == 0) return false;
    // The zero size was refused above, so dstSize - 1 cannot wrap. Copying "abcdef" into 4 bytes
    // gives n = 3, stores "abc" and returns false.
    size_t n = src.size() < dstSize - 1 ? src.size() : dstSize - 1;
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n == src.size();
}

bool CopyText(char* dst, size_t dstSize, const char* src) {
    // A string_view must not be built from a null pointer, so null becomes an empty view.
    return CopyText(dst, dstSize, src ? std::string_view(src) : std::string_view());
}

char* MallocText(std::string_view text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// text must not view out itself, since appending may move its storage. Text that is already
// escaped is escaped again.
void AppendXmlEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlEscaped(out, text);
    return out;
}

size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
    if (n == 0) return 0;
    const unsigned char c = p[0];
    size_t len;
    uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms, so two-byte results
    // need no range check later.
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, cp = c & 0x07;
    else
        return 0;
    // Checked before the loop, so a sequence cut off at the end is refused without reading past n.
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The bytes ED A0 80 decode to 0xD800, a surrogate, and E0 80 80 to 0, an overlong form; both
    // give 0.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = Utf8SequenceLength(p + i, text.size() - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace netsdk
