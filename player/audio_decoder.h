#pragma once
// The live view's shared audio decoder: frames of the sound cell's stream are decoded at once
// (on the RTSP pull thread) to 16-bit PCM packets, which wait in a bounded list until the
// three-buffer output asks for them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "player/audio_decode_handle.h"
#include "player/audio_output.h"
#include "player/frame_decoder.h"

class AudioDecoder : public IAudioFrameDecoder {
  public:
    AudioDecoder();
    ~AudioDecoder() override;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Codec name of the stream record ("PCMU", "PCMA", anything else is AAC). 0, or -1 (bad
    // arguments or the decoder/output could not be opened) with a running set-up left untouched
    // for bad arguments. outputDevice "" selects the null output.
    int SetupDecoder(const char* codec, int samplerate, int bitrate, int channels,
                     const char* outputDevice = "default");
    int DecodeFrame(const uint8_t* data, long size) override;
    int CloseDecoder() override;

    // The output's fill step: the oldest PCM (at most capacity bytes of it; the rest of a longer
    // packet stays first in the list) or, with none waiting, a buffer of silence. Returns the
    // bytes to play.
    int OnAudioQueueOutput(uint8_t* buffer, int capacity);

    bool bSetup() const { return bSetup_.load(); }
    std::string audioCodec() const;
    int audioSamplerate() const { return audioSamplerate_.load(); }
    int audioBitrate() const { return audioBitrate_.load(); }
    int audioChannels() const { return audioChannels_.load(); }
    int nSizePerFrame() const { return nSizePerFrame_.load(); }
    bool outputIsNull() const;
    int queuedOutputBuffers() const;
    // PCM waiting in the list: packets and bytes.
    size_t queuedPackets() const;
    size_t queuedBytes() const;
    // Frames decoded into the list since set-up.
    uint64_t decodedFrames() const { return decodedFrames_.load(); }
    // Time the packets handed to the output so far waited in the list (from their frame's
    // arrival until their first byte went into an output buffer).
    struct WaitStats {
        uint64_t packets = 0;
        double sumMs = 0, maxMs = 0;
    };
    WaitStats packetWaits() const;
    // The list keeps at most this much PCM (about half a second); older packets are dropped.
    size_t maxQueuedBytes() const;

  private:
    struct PcmPacket {
        std::vector<uint8_t> data;
        size_t offset = 0;  // bytes already played
        std::chrono::steady_clock::time_point arrival;
    };
    int CloseLocked();

    mutable std::mutex decodeMu_;  // set-up, decode and close of the shared decoder
    mutable std::mutex audioPacketQueueLock_;
    std::deque<PcmPacket> mediaArray_;  // oldest first
    size_t queuedBytes_ = 0;
    size_t maxQueuedBytes_ = 0;
    HANDLE_* hAudioDecode_ = nullptr;
    AudioOutput audioQueue_;
    std::vector<int16_t> pcm_;
    std::string audioCodec_;
    WaitStats waits_;  // audioPacketQueueLock_
    std::atomic<uint64_t> decodedFrames_{0};
    std::atomic<bool> bSetup_{false};
    std::atomic<int> audioSamplerate_{0}, audioBitrate_{0}, audioChannels_{0}, nSizePerFrame_{0};
};
