#include "media/g711.h"

namespace {

constexpr int kUlawBias = 0x21;   // bias in the 14-bit domain (0x84 >> 2)
constexpr int kUlawClip = 8159;   // largest 14-bit magnitude before the bias
constexpr int kAlawClip = 32635;  // largest 16-bit magnitude the A-law encoder takes

// Segment of a biased mu-law magnitude: the position of its top bit above bit 5.
int UlawSegment(int biased) {
    // biased is below 0x2000, so biased >> 6 has at most 7 bits: the segment is their count.
    const int v = biased >> 6;
    return v == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(v));
}

}  // namespace

unsigned char G711UlawEncodeSample(int16_t sample) {
    // Work on the magnitude divided by 4 (14-bit resolution), as G.711 does. The sign comes off
    // first, so that a negative sample is coded like its positive twin.
    int value = sample;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    value >>= 2;
    if (value > kUlawClip) value = kUlawClip;
    value += kUlawBias;
    // The clipped maximum lands just past the last segment: it takes the top code.
    int code = 0x7F;
    if (value <= 0x1FFF) {
        const int seg = UlawSegment(value);
        code = (seg << 4) | ((value >> (seg + 1)) & 0x0F);
    }
    return static_cast<unsigned char>(code ^ mask);
}

unsigned char G711AlawEncodeSample(int16_t sample) {
    int magnitude = sample;
    int sign = 0;
    if (magnitude < 0) {
        magnitude = -magnitude;
        sign = 0x80;
    }
    if (magnitude > kAlawClip) magnitude = kAlawClip;
    int code;
    if (magnitude >= 256) {
        int exponent = 7;
        for (int bit = 0x4000; (magnitude & bit) == 0 && exponent > 1; bit >>= 1) --exponent;
        code = (exponent << 4) | ((magnitude >> (exponent + 3)) & 0x0F);
    } else {
        code = magnitude >> 4;
    }
    return static_cast<unsigned char>((code | sign) ^ 0xD5);
}

void G711UlawEncodeBuffer(unsigned char* out, const int16_t* samples, int byteCount) {
    if (out == nullptr || samples == nullptr || byteCount < 2) return;
    const int n = byteCount / 2;
    for (int i = 0; i < n; ++i) out[i] = G711UlawEncodeSample(samples[i]);
}

int GetTalkPayloadType() { return 97; }

void FillSilence(unsigned char* buffer, int byteCount) {
    if (buffer == nullptr || byteCount < 2) return;
    const int pairs = byteCount / 2;
    for (int i = 0; i < pairs; ++i) {
        buffer[2 * i] = 0x61;
        buffer[2 * i + 1] = 0x00;
    }
}

int16_t alaw2linear(unsigned char code) {
    const int v = code ^ 0x55;
    int t = (v & 0x0F) << 4;
    const int seg = (v & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (seg - 1);
    }
    return static_cast<int16_t>((v & 0x80) != 0 ? t : -t);
}

int16_t ulaw2linear(unsigned char code) {
    const int v = static_cast<unsigned char>(~code);
    const int t = (((v & 0x0F) << 3) + kUlawBias * 4) << ((v & 0x70) >> 4);
    return static_cast<int16_t>((v & 0x80) != 0 ? kUlawBias * 4 - t : t - kUlawBias * 4);
}

unsigned char alaw2ulaw(unsigned char code) { return G711UlawEncodeSample(alaw2linear(code)); }

unsigned char ulaw2alaw(unsigned char code) { return G711AlawEncodeSample(ulaw2linear(code)); }
