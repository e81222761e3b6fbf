#pragma once
// Audio decode handle of the live view: G.711 mu-law and A-law expanded by the G.711 routines,
// AAC decoded by libavcodec and converted by libswresample to interleaved signed 16-bit samples.
#include <cstdint>

// Codec ids (FFmpeg's codec identifiers).
enum : uint32_t {
    kAudioCodecPcmMulaw = 65542,  // AV_CODEC_ID_PCM_MULAW
    kAudioCodecPcmAlaw = 65543,   // AV_CODEC_ID_PCM_ALAW
    kAudioCodecAac = 86018,       // AV_CODEC_ID_AAC
    kAudioCodecG726 = 69643,      // AV_CODEC_ID_ADPCM_G726, handled like AAC
};

struct AacDecoderState;

struct HANDLE_ {
    uint32_t codecId = 0;
    AacDecoderState* decoder = nullptr;  // AAC only
};

// A handle for the codec id, or null (AAC decoder could not be opened).
HANDLE_* AudioDecodeHandleCreate(uint32_t codecId, int sampleRate, int channels, int bits);
// Decodes count bytes at data + offset into out (capacity outCapacity bytes); *outLength is the
// number of PCM bytes written. 0, or a negative error (FFmpeg's, or -1).
int AudioDecodeHandleDecode(HANDLE_* handle, const uint8_t* data, int offset, int count, int16_t* out,
                            int outCapacity, int* outLength);
void AudioDecodeHandleFree(HANDLE_* handle);

// The AAC decoder: output channels and rate are the set-up values; the input layout, format and
// sample count come from each decoded frame.
AacDecoderState* AacDecoderOpen(uint32_t codecId, int sampleRate, int channels, int bits);
// 0 when the decoder used the bytes, -1 when it used none or the input was empty, else FFmpeg's
// error. *outLength is the PCM bytes of the real sample count (at most outCapacity).
int AacDecoderDecode(AacDecoderState* state, const uint8_t* data, int count, int16_t* out, int outCapacity,
                     int* outLength);
void AacDecoderClose(AacDecoderState* state);
