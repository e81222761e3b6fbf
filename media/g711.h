// G.711 encoders and helpers used by the talk audio stages, and the expansion routines of the
// live view's audio decoder.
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

// G.711 expansion: one A-law or mu-law code to its 16-bit linear sample (the standard's segment
// tables; A-law 0xD5 gives 8, mu-law 0xFF gives 0).
int16_t alaw2linear(unsigned char code);
int16_t ulaw2linear(unsigned char code);

// The encoders under the expansion routines' names, and the conversions between the two laws
// (through the linear sample).
inline unsigned char linear2alaw(int16_t sample) { return G711AlawEncodeSample(sample); }
inline unsigned char linear2ulaw(int16_t sample) { return G711UlawEncodeSample(sample); }
unsigned char alaw2ulaw(unsigned char code);
unsigned char ulaw2alaw(unsigned char code);
