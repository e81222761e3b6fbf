#include "core/text.h"

#include <cstring>

namespace netsdk {

bool CopyText(char* dst, size_t dstSize, std::string_view src) {
    if (dst == nullptr || dstSize == 0) return false;
    size_t n = src.size() < dstSize - 1 ? src.size() : dstSize - 1;
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n == src.size();
}

bool CopyText(char* dst, size_t dstSize, const char* src) {
    return CopyText(dst, dstSize, src ? std::string_view(src) : std::string_view());
}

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

}  // namespace netsdk
