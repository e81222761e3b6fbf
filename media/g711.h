// G.711 encoders and helpers used by the talk audio stages.
#pragma once

#include <cstdint>

// Encodes count / 2 16-bit samples (host order) into as many mu-law bytes.
// Nothing is written for a count below 2.
void G711UlawEncodeBuffer(unsigned char* out, const int16_t* samples, int byteCount);

// One mu-law byte from one 16-bit sample.
unsigned char G711UlawEncodeSample(int16_t sample);

// One A-law byte from one 16-bit sample.
unsigned char G711AlawEncodeSample(int16_t sample);

// RTP payload type the talk path announces for its audio.
int GetTalkPayloadType();

// Fills 2 x max(byteCount / 2, 1) bytes with the silence pattern 0x61 0x00;
// nothing for a count below 2.
void FillSilence(unsigned char* buffer, int byteCount);
