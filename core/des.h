// DES (FIPS 46-3), single blocks and ECB with zero padding.
#pragma once

#include <cstdint>

// 16 round subkeys, each a pair of 32-bit values.
struct NETSDK_DES_SCHEDULE {
    uint32_t subkeys[16][2];
};

void DesSetKey(const uint8_t key[8], NETSDK_DES_SCHEDULE* schedule);
void DesKeySchedule(const uint8_t key[8], NETSDK_DES_SCHEDULE* schedule);
void DesEncryptBlock(const uint8_t in[8], uint8_t out[8], const NETSDK_DES_SCHEDULE* schedule);
void DesDecryptBlock(const uint8_t in[8], uint8_t out[8], const NETSDK_DES_SCHEDULE* schedule);
// The 16 rounds on (left, right) without the initial and final permutations; decrypt != 0 runs
// the subkeys in reverse. The halves come back swapped as the final permutation expects.
void DesRounds(uint32_t* left, uint32_t* right, const NETSDK_DES_SCHEDULE* schedule, int decrypt);

// *outLength = length rounded up to a multiple of 8; *out = malloc'd ciphertext of the input
// padded with zero bytes. 0, or -1 when the memory cannot be had.
int DesEncryptEcb(const uint8_t* in, unsigned long length, const NETSDK_DES_SCHEDULE* schedule, uint8_t** out,
                  unsigned* outLength);
// length must be a multiple of 8 (else -1, nothing allocated);
// *out = malloc'd plain text of length bytes (no terminator added). 0 or -1.
int DesDecryptEcb(const uint8_t* in, unsigned length, const NETSDK_DES_SCHEDULE* schedule, char** out);
