// Hexadecimal and base64 (RFC 4648 alphabet, '=' padding). Every routine that fills a buffer
// takes its size and refuses input that would overrun it.
#pragma once

#include <cstdint>

// '0'-'9', 'a'-'f', 'A'-'F' give their value; every other character gives 0.
int HexDigitValue(int character);
// Each pair of characters of text (length characters) gives one byte, high half first; no
// terminator. Returns the bytes written, or -1 when length / 2 exceeds outSize.
int HexToBytes(const char* text, unsigned length, uint8_t* out, unsigned outSize);
int HexToBytesCopy(const char* text, unsigned length, uint8_t* out, unsigned outSize);
// Lower-case "%02x" per byte, as many bytes as fit, always terminated. 0, or -1 for outSize 0.
int BytesToHex(const uint8_t* data, unsigned length, char* out, unsigned outSize);
// a rounded up to the next multiple of b (b 0 gives a).
unsigned RoundUpMultiple(unsigned a, unsigned b);

// 4 * ceil(length / 3) characters and a terminator into out; the encoded length, or -1 when
// out (outSize bytes) is too small.
int Base64Encode(const uint8_t* data, char* out, int length, int outSize);
// Decodes text (length bytes): bytes with the high bit set and other foreign characters are
// skipped, decoding stops at the first '='. Writes a zero byte behind the output when the whole
// input was consumed. The decoded length, or -1 when out (outSize bytes) is too small.
int Base64Decode(const char* text, char* out, int length, int outSize);
// n / 4 * 3 + (n % 4) * 6 / 8.
int Base64DecodedLength(int n);
// 4 * ceil(n / 3) when encode, else n / 4 * 3.
int Base64Length(int n, int encode);
