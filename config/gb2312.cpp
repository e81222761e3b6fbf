#include "config/gb2312.h"

#include <iconv.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/text.h"

namespace {

// First row whose column `col` holds `key`, or -1.
int FindRow(int col, uint32_t key) {
    for (int i = 0; i < GB2312_UTF8_TABLE_ROWS; ++i) {
        if (GB2312_UTF8_TABLE[i][col] == key) return i;
    }
    return -1;
}

bool LookupUtf8(const unsigned char* in, unsigned char* out) {
    const uint32_t key = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    // The simplified column first, over the whole table: a traditional form that is a
    // GB2312 hanzi of its own must map to its own code, not to its simplified partner.
    int row = FindRow(0, key);
    if (row < 0) row = FindRow(1, key);
    if (row < 0) return false;
    out[0] = static_cast<unsigned char>(GB2312_UTF8_TABLE[row][2] >> 8);
    out[1] = static_cast<unsigned char>(GB2312_UTF8_TABLE[row][2]);
    return true;
}

bool LookupGb2312(const unsigned char* in, unsigned char* out, int32_t flag) {
    const int row = FindRow(2, (uint32_t{in[0]} << 8) | in[1]);
    if (row < 0) return false;
    const uint32_t v = GB2312_UTF8_TABLE[row][flag == 0 ? 0 : 1];
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
    return true;
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length that a UTF-8 lead byte announces (1 for a byte that cannot lead).
size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

}  // namespace

void Utf8CharToGb2312(const unsigned char in[3], unsigned char out[2], int32_t* outLen) {
    if (outLen != nullptr) *outLen = 0;
    if (in == nullptr || out == nullptr) return;
    if (LookupUtf8(in, out) && outLen != nullptr) *outLen = 2;
}

void Gb2312CharToUtf8(const unsigned char in[2], unsigned char out[3], int32_t* outLen, int32_t flag) {
    if (outLen != nullptr) *outLen = 0;
    if (in == nullptr || out == nullptr) return;
    if (LookupGb2312(in, out, flag) && outLen != nullptr) *outLen = 3;
}

void Utf8ToGb2312(const char* in, char* out) {
    if (out == nullptr) return;
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in != nullptr ? in : "");
    while (*p != 0) {
        if (*p < 0x81) {
            if (n >= GB2312_TEXT_MAX) break;
            out[n++] = static_cast<char>(*p++);
            continue;
        }
        // Step over the character by its real length, never past the terminator or
        // into a following character whose lead is not a continuation byte.
        const size_t want = Utf8Length(*p);
        size_t len = 1;
        while (len < want && IsContinuation(p[len])) ++len;
        if (want == 3 && len == 3) {
            if (n + 2 > GB2312_TEXT_MAX) break;
            unsigned char code[2];
            if (LookupUtf8(p, code)) {
                out[n++] = static_cast<char>(code[0]);
                out[n++] = static_cast<char>(code[1]);
            }
        }
        p += len;
    }
    out[n] = '\0';
}

void Gb2312ToUtf8(const char* in, char* out, int32_t flag) {
    if (out == nullptr) return;
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in != nullptr ? in : "");
    while (*p != 0) {
        if (*p <= 0x80) {
            if (n >= GB2312_TEXT_MAX) break;
            out[n++] = static_cast<char>(*p++);
            continue;
        }
        if (p[1] == 0) break;  // a code cut short by the end of the text
        if (n + 3 > GB2312_TEXT_MAX) break;
        unsigned char utf8[3];
        if (LookupGb2312(p, utf8, flag)) {
            out[n++] = static_cast<char>(utf8[0]);
            out[n++] = static_cast<char>(utf8[1]);
            out[n++] = static_cast<char>(utf8[2]);
        }
        p += 2;
    }
    out[n] = '\0';
}

const char* ReplyTextAsUtf8(const char* text, std::string& converted) {
    if (text == nullptr) return text;
    const size_t length = std::strlen(text);
    if (netsdk::IsValidUtf8(std::string_view(text, length))) return text;
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    // Every GB18030 character (1, 2 or 4 bytes) takes at most 4 bytes of UTF-8.
    converted.assign(length * 2 + 4, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* out = converted.data();
    size_t outLeft = converted.size();
    const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0) {
        converted.clear();
        return text;
    }
    converted.resize(converted.size() - outLeft);
    return converted.c_str();
}
