// Media sinks of an RTSP pull: the video sink rebuilds Annex-B access units from the NAL units
// of the H.264/H.265 RTP sources and marks key frames; the audio sink passes frames on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/rtsp/framed_source.h"
#include "media/stream_sink_target.h"
#include "media/video_codec.h"

// Presentation time in milliseconds, with fraction.
inline double PresentationMs(long seconds, long microseconds) {
    return double(seconds) * 1000.0 + double(microseconds) / 1000.0;
}

class CVideoStreamSink : public MediaSink {
  public:
    static CVideoStreamSink* createNew(UsageEnvironment& env, int codecFlag, StreamSinkTarget* owner,
                                       unsigned receiveBufferSize);
    // The codec flag of createNew (1 H.264, any other value H.265) of a codec, and back.
    static int CodecFlag(VideoCodec codec) { return codec == VideoCodec::H264 ? 1 : 0; }
    static VideoCodec CodecOfFlag(int codecFlag) {
        return codecFlag == 1 ? VideoCodec::H264 : VideoCodec::H265;
    }

    static constexpr unsigned kInitialUnitCapacity = 2097152;
    static constexpr unsigned kUnitGrowStep = 10240;
    // An open unit never grows past this; the unit is dropped instead.
    static constexpr unsigned kMaxUnitSize = 16 * 1024 * 1024;

    // One NAL unit (or one whole Annex-B frame) as the source delivered it.
    void HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds);
    // Appends to the open unit; false when the bytes were dropped.
    bool AppendData(const uint8_t* data, unsigned length);
    // Parameter sets that the SDP carries (NAL units without start code): put in front of every
    // key picture whose unit lacks a set of that kind. Other NAL types are left out.
    void SetParameterSets(const std::vector<std::vector<uint8_t>>& nals);

    unsigned UnitCapacity() const { return m_unitCapacity; }
    int UnitLength() const { return m_unitLength; }

  protected:
    CVideoStreamSink(UsageEnvironment& env, int codecFlag, StreamSinkTarget* owner,
                     unsigned receiveBufferSize);
    ~CVideoStreamSink() override;
    bool continuePlaying() override;
    virtual void afterGettingFrame(unsigned frameSize, long seconds, long microseconds);

  private:
    static void afterGettingFrameStatic(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                        timeval presentationTime, unsigned durationInMicroseconds);
    void DeliverUnit(int key, double timestampMs);
    bool StartCodeAndNal(const uint8_t* data, unsigned length);
    int NalType(const uint8_t* nal) const;
    void KeySlice(const uint8_t* data, unsigned length, double timestampMs);

    std::unique_ptr<uint8_t[]> m_receiveBuffer;
    unsigned m_receiveBufferSize;
    StreamSinkTarget* m_owner;
    VideoCodec m_codec;  // from the codec flag, at construction
    std::unique_ptr<uint8_t[]> m_unit;
    unsigned m_unitCapacity = 0;
    int m_unitLength = 0;
    uint64_t m_unitTypes = 0;  // a bit per NAL type in the open unit
    std::vector<std::vector<uint8_t>> m_sdpSets;
    // A key unit went out and no other picture's slice since: later slices of its picture follow.
    bool m_keyPictureOpen = false;
};

class CAudioStreamSink : public MediaSink {
  public:
    static CAudioStreamSink* createNew(UsageEnvironment& env, StreamSinkTarget* owner,
                                       unsigned receiveBufferSize);

    void HandleFrame(const uint8_t* data, unsigned length, long seconds, long microseconds);

  protected:
    CAudioStreamSink(UsageEnvironment& env, StreamSinkTarget* owner, unsigned receiveBufferSize);
    ~CAudioStreamSink() override = default;
    bool continuePlaying() override;
    virtual void afterGettingFrame(unsigned frameSize, long seconds, long microseconds);

  private:
    static void afterGettingFrameStatic(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                        timeval presentationTime, unsigned durationInMicroseconds);

    std::unique_ptr<uint8_t[]> m_receiveBuffer;
    unsigned m_receiveBufferSize;
    StreamSinkTarget* m_owner;
};
