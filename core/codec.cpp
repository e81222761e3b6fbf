/*
 * Converts bytes to and from hex and Base64 text in buffers the caller supplies, and computes the
 * lengths involved. Room is checked before anything is written: BytesToHex shortens its output to
 * fit, while the other converters return -1. The decoders are lenient, since a bad hex digit
 * counts as 0 and Base64Decode skips characters outside the alphabet. Base64Decode makes two
 * passes over the text, one to count and one to write.
 */
#include "core/codec.h"

#include <cstddef>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

int HexDigitValue(int character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    // Looks the same as a real '0', so callers cannot detect bad input from the result.
    return 0;
}

int HexToBytes(const char* text, unsigned length, uint8_t* out, unsigned outSize) {
    // An odd last digit is dropped: length 5 gives 2 bytes.
    const unsigned n = length / 2;
    if (n > outSize) return -1;
    for (unsigned i = 0; i < n; ++i) {
        out[i] = uint8_t(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
    }
    return int(n);
}

int HexToBytesCopy(const char* text, unsigned length, uint8_t* out, unsigned outSize) {
    return HexToBytes(text, length, out, outSize);
}

int BytesToHex(const uint8_t* data, unsigned length, char* out, unsigned outSize) {
    if (outSize == 0) return -1;
    static const char digits[] = "0123456789abcdef";
    // Whole bytes that fit beside the terminator: outSize 6 allows 2 bytes, or 4 digits. Longer
    // data is cut and the result is still 0.
    unsigned n = (outSize - 1) / 2;
    if (length < n) n = length;
    for (unsigned i = 0; i < n; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    out[2 * n] = '\0';
    return 0;
}

unsigned RoundUpMultiple(unsigned a, unsigned b) {
    if (b == 0) return a;
    // Integer division drops the remainder: 10 and 4 give 13 / 4 * 4 = 12.
    return (a + b - 1) / b * b;
}

int Base64Length(int n, int encode) {
    if (n < 0) return 0;
    // Neither length includes a terminator. Encoding 4 bytes gives 8; decoding 8 characters gives
    // 6, with any '=' padding counted as data.
    return encode ? (n + 2) / 3 * 4 : n / 4 * 3;
}

// Leftover characters carry 6 bits each: 7 characters give 3 + 18 / 8 = 5 bytes.
int Base64DecodedLength(int n) { return n / 4 * 3 + (n % 4) * 6 / 8; }

int Base64Encode(const uint8_t* data, char* out, int length, int outSize) {
    if (length < 0 || out == nullptr || outSize <= 0) return -1;
    const long need = long(length + 2) / 3 * 4 + 1;
    if (need > outSize) return -1;
    int o = 0;
    int i = 0;
    for (; i + 2 < length; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    // One leftover byte becomes two characters and "==": 0x41 gives "QQ==".
    if (length - i == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (length - i == 2) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    out[o] = '\0';
    return o;
}

int Base64Decode(const char* text, char* out, int length, int outSize) {
    if (length < 0 || text == nullptr || out == nullptr) return -1;
    // Count the characters that will be decoded, so that the output is checked before writing:
    // the decoder touches at most c * 6 / 8 + 1 bytes (partial byte or terminator included).
    long c = 0;
    // Must skip and stop by the same rules as the decoding loop below, or the size check would not
    // match what is written.
    for (int i = 0; i < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch & 0x80) continue;
        if (ch == '=') break;
        if (Base64Value(ch) >= 0) ++c;
    }
    if (c * 6 / 8 + 1 > long(outSize)) return -1;

    auto* o = reinterpret_cast<unsigned char*>(out);
    size_t pos = 0;
    long used = 0;
    bool stopped = false;
    for (int i = 0; i < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch & 0x80) continue;
        if (ch == '=') {
            stopped = true;
            break;
        }
        int v = Base64Value(ch);
        if (v < 0) continue;
        // The place within a group of four decides how the 6 bits are split: the high part
        // completes the current byte and the rest starts the next. "QUI=" has values 16, 20 and 8,
        // which build 0x41, then 0x42.
        switch (used % 4) {
            case 0:
                o[pos] = uint8_t(v << 2);
                break;
            case 1:
                o[pos++] |= uint8_t(v >> 4);
                o[pos] = uint8_t((v & 0x0F) << 4);
                break;
            case 2:
                o[pos++] |= uint8_t(v >> 2);
                o[pos] = uint8_t((v & 0x03) << 6);
                break;
            default:
                o[pos++] |= uint8_t(v);
                break;
        }
        ++used;
    }
    // After a '=' no terminator is added here, so callers should go by the returned length.
    if (!stopped) o[pos] = 0;
    return int(Base64DecodedLength(int(used)));
}
