/*
 * Computes SHA-1 over data that may arrive in pieces. Sha1Init must come first, then any number of
 * Sha1Update calls, then Sha1Final; Sha1Digest runs the three for data held in one piece. Bytes
 * gather in the context's buffer, and each full 64-byte block goes through Sha1Transform, which
 * folds it into the five state words.
 */
#include "core/sha1.h"

#include <cstring>

namespace {
// n must be 1 to 31, since a shift by 32 is undefined for a 32-bit value.
inline uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void Wipe(void* p, size_t n) {
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}
}  // namespace

void Sha1Transform(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        // Assembled byte by byte as big-endian, so the result does not depend on the machine's
        // byte order.
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // The sum wraps modulo 2^32, as the algorithm requires. It is taken before the variables
        // shift, because it needs the old a and e.
        uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    Wipe(w, sizeof w);
}

void Sha1Init(SHA1_CONTEXT* context) {
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->state[4] = 0xC3D2E1F0u;
    context->count = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void Sha1Update(SHA1_CONTEXT* context, const uint8_t* data, unsigned length) {
    if (length == 0) return;
    // The fill level is derived from the bit count rather than stored: 480 bits mean 60 bytes are
    // waiting.
    unsigned used = unsigned((context->count / 8) % 64);
    context->count += uint64_t(length) * 8;
    unsigned i = 0;
    if (used + length >= 64) {
        // Tops up the waiting block first. With 60 bytes waiting and 10 new ones, 4 complete the
        // block and the last 6 are buffered below.
        i = 64 - used;
        std::memcpy(context->buffer + used, data, i);
        Sha1Transform(context->state, context->buffer);
        for (; i + 63 < length; i += 64) Sha1Transform(context->state, data + i);
        used = 0;
    }
    std::memcpy(context->buffer + used, data + i, length - i);
}

void Sha1Final(uint8_t digest[20], SHA1_CONTEXT* context) {
    uint8_t count[8];
    // The length is saved before padding, because the Sha1Update calls below also raise count.
    for (int i = 0; i < 8; ++i) count[i] = uint8_t(context->count >> (56 - 8 * i));
    const uint8_t pad80 = 0x80, zero = 0;
    Sha1Update(context, &pad80, 1);
    while ((context->count / 8) % 64 != 56) Sha1Update(context, &zero, 1);
    // These 8 bytes fill the last block and trigger its transform. For a 3-byte message, 0x80 and
    // 52 zeros reach 56 first.
    Sha1Update(context, count, 8);
    for (int i = 0; i < 20; ++i) digest[i] = uint8_t(context->state[i / 4] >> (24 - 8 * (i % 4)));
    Wipe(context, sizeof *context);
}

void Sha1Digest(const uint8_t* data, unsigned length, uint8_t digest[20]) {
    SHA1_CONTEXT context;
    Sha1Init(&context);
    Sha1Update(&context, data, length);
    Sha1Final(digest, &context);
}
