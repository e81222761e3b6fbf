// Small text helpers shared by every module: one bounded copy into fixed char arrays and
// one XML escaper for attribute values and text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace netsdk {

// Copies src into dst (dstSize bytes), at most dstSize - 1 characters, and always writes the
// terminating zero (when dstSize > 0). A null src copies as the empty text. Returns true when
// the whole of src fit, false when it was cut (or dstSize is 0).
bool CopyText(char* dst, size_t dstSize, const char* src);
bool CopyText(char* dst, size_t dstSize, std::string_view src);

template <size_t N>
inline bool CopyText(char (&dst)[N], const char* src) {
    return CopyText(dst, N, src);
}
template <size_t N>
inline bool CopyText(char (&dst)[N], std::string_view src) {
    return CopyText(dst, N, src);
}
template <size_t N>
inline bool CopyText(char (&dst)[N], const std::string& src) {
    return CopyText(dst, N, std::string_view(src));
}

// A malloc'd, zero-terminated copy of text for a C caller, who releases it with free(); null
// when memory runs out.
char* MallocText(std::string_view text);

// Appends text to out with '&', '<', '>' and '"' replaced by their entities; every other byte
// (including bytes of 0x80 and above) is copied unchanged.
void AppendXmlEscaped(std::string& out, std::string_view text);
// The escaped form of text as a new string.
std::string XmlEscape(std::string_view text);

// Length of the well-formed UTF-8 sequence at p (at most n bytes available): 1 to 4, or 0 when
// the bytes there are no UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8SequenceLength(const unsigned char* p, size_t n);
// true when every byte of text belongs to a well-formed UTF-8 sequence.
bool IsValidUtf8(std::string_view text);

}  // namespace netsdk
