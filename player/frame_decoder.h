#pragma once
// What a device's stream-data callback needs of the decoders of a live-view cell. The device
// model holds decoders through these interfaces; the FFmpeg/ALSA decoders implement them. All
// calls may come from an RTSP pull thread; implementations queue or decode without calling into
// the GUI thread.
#include <cstdint>

class IVideoFrameDecoder {
  public:
    virtual ~IVideoFrameDecoder() = default;
    // Codec name of a stream parameter record ("H264", "H.265", "hevc", ...): 0, or -1 when
    // the name is not accepted.
    virtual int SetupDecoder(const char* codecName) = 0;
    // One access unit in Annex-B form: 0 queued, -1 dropped.
    virtual int DecodeFrame(const uint8_t* data, long size, int isKey) = 0;
    virtual int CloseDecoder() = 0;
};

class IAudioFrameDecoder {
  public:
    virtual ~IAudioFrameDecoder() = default;
    // One audio frame: 0 decoded and queued (or dropped by the decoder), -1 refused.
    virtual int DecodeFrame(const uint8_t* data, long size) = 0;
    virtual int CloseDecoder() = 0;
};
