// Media sinks of an RTSP pull: the video sink rebuilds Annex-B access units from the NAL units
// of the H.264/H.265 RTP sources and marks key frames; the audio sink passes frames on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/rtsp/framed_source.h"
#include "media/stream_sink_target.h"

// NAL unit type of a header byte.
int H264NalType(uint8_t header);
int H265NalType(uint8_t header);
// Whether a start code among the first length - 6 positions is followed by a NAL unit of the
// type (codec 264 or 265); length must exceed 6.
bool FindNalUnit(int codec, int type, const uint8_t* data, int length);
// The same for any type from first to last.
bool FindNalUnitInRange(int codec, int first, int last, const uint8_t* data, int length);
// H.265 random-access (IRAP) picture: BLA, IDR or CRA slices, types 16 to 21.
inline bool IsH265Irap(int type) { return type >= 16 && type <= 21; }
bool IsH264KeyFrame(const uint8_t* data, int length);
bool IsH265KeyFrame(const uint8_t* data, int length);

// Presentation time in milliseconds, with fraction.
inline double PresentationMs(long seconds, long microseconds) {
    return double(seconds) * 1000.0 + double(microseconds) / 1000.0;
}

class CVideoStreamSink : public MediaSink {
  public:
    static CVideoStreamSink* createNew(UsageEnvironment& env, int codecFlag, StreamSinkTarget* owner,
                                       unsigned receiveBufferSize);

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

    unsigned UnitCapacity() const { return unitCapacity_; }
    int UnitLength() const { return unitLength_; }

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

    std::unique_ptr<uint8_t[]> receiveBuffer_;
    unsigned receiveBufferSize_;
    StreamSinkTarget* owner_;
    int codecFlag_;
    std::unique_ptr<uint8_t[]> unit_;
    unsigned unitCapacity_ = 0;
    int unitLength_ = 0;
    uint64_t unitTypes_ = 0;  // a bit per NAL type in the open unit
    std::vector<std::vector<uint8_t>> sdpSets_;
    // A key unit went out and no other picture's slice since: later slices of its picture follow.
    bool keyPictureOpen_ = false;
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

    std::unique_ptr<uint8_t[]> receiveBuffer_;
    unsigned receiveBufferSize_;
    StreamSinkTarget* owner_;
};
