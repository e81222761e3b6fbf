// SHA-1 (FIPS 180-1 / RFC 3174).
#pragma once

#include <cstdint>

struct SHA1_CONTEXT {
    uint32_t state[5];
    uint64_t count;  // bits hashed so far
    uint8_t buffer[64];
};

void Sha1Init(SHA1_CONTEXT* context);
void Sha1Update(SHA1_CONTEXT* context, const uint8_t* data, unsigned length);
// Writes the digest and wipes the context.
void Sha1Final(uint8_t digest[20], SHA1_CONTEXT* context);
void Sha1Transform(uint32_t state[5], const uint8_t block[64]);
void Sha1Digest(const uint8_t* data, unsigned length, uint8_t digest[20]);
