// RTP reception: packet reordering, presentation times, receive statistics, the payload
// formats (H.264 RFC 6184, H.265 RFC 7798, AAC RFC 3640, one frame per packet for G.711),
// and RTCP (sender reports for synchronisation, receiver reports, BYE).
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/rtsp/framed_source.h"

// Holds packets that arrive out of order until the gap closes or the oldest waiting packet is
// older than the threshold; then the missing packets are given up.
class ReorderBuffer {
  public:
    struct Packet {
        uint16_t seq = 0;
        int64_t arrivalUs = 0;
        std::vector<uint8_t> data;
    };
    static constexpr size_t kMaxWaiting = 1024;

    void setThresholdUs(int64_t us) { thresholdUs_ = us; }
    int64_t thresholdUs() const { return thresholdUs_; }
    // Stores a packet; duplicates and packets older than the next expected one are dropped.
    void insert(uint16_t seq, int64_t arrivalUs, const uint8_t* data, size_t size);
    // Takes the next packet that may be handed on at time nowUs.
    bool pop(int64_t nowUs, Packet& out);
    // The earliest time at which a waiting packet will be released, or -1 when none waits.
    int64_t nextReleaseUs() const;
    bool empty() const { return waiting_.empty(); }
    void reset();

  private:
    bool haveNext_ = false;
    uint32_t next_ = 0;  // extended sequence number expected next
    int64_t thresholdUs_ = 100000;
    std::map<uint32_t, Packet> waiting_;
};

class RTCPInstance;

class RTPSource : public FramedSource {
  public:
    ~RTPSource() override;

    void setPacketReorderingThresholdTime(unsigned microseconds) { reorder_.setThresholdUs(microseconds); }

    // One RTP packet as received (from a UDP socket or the RTSP TCP connection).
    void handlePacket(const uint8_t* packet, size_t size);

    unsigned char rtpPayloadFormat() const { return payloadType_; }
    unsigned timestampFrequency() const { return clock_; }
    uint32_t lastReceivedSSRC() const { return ssrc_; }
    bool haveSSRC() const { return haveSsrc_; }
    bool hasBeenSynchronizedUsingRTCP() const { return rtcpSynced_; }

    // Receive statistics for receiver reports.
    struct Stats {
        uint32_t extHighestSeq = 0;
        uint32_t expected = 0;
        uint32_t received = 0;
        double jitter = 0;  // in timestamp units
    };
    const Stats& stats();
    // Sender report of the stream: NTP time (seconds since 1900, as a double) at RTP time rtpTs.
    void noteSenderReport(uint32_t ntpMsw, uint32_t ntpLsw, uint32_t rtpTs);
    // Presentation time of an RTP timestamp (wall clock before the first sender report).
    timeval presentationTimeOf(uint32_t rtpTs);

  protected:
    RTPSource(UsageEnvironment& env, unsigned char payloadType, unsigned clock);
    // One payload in sequence order; seq lets formats that fragment notice losses.
    virtual void processPayload(const uint8_t* payload, size_t size, bool marker, uint32_t rtpTs,
                                uint16_t seq) = 0;

  private:
    static void releaseTask(void* self);
    void releaseReady();
    void handleInOrder(const uint8_t* packet, size_t size);

    unsigned char payloadType_;
    unsigned clock_;
    ReorderBuffer reorder_;
    TaskToken releaseToken_ = nullptr;

    bool haveSsrc_ = false;
    uint32_t ssrc_ = 0;
    // statistics
    bool haveSeq_ = false;
    uint16_t baseSeq_ = 0, maxSeq_ = 0;
    uint32_t cycles_ = 0;
    uint32_t received_ = 0;
    double jitter_ = 0;
    bool haveTransit_ = false;
    int64_t lastTransit_ = 0;
    Stats stats_;
    // timing
    bool haveBase_ = false;
    uint32_t baseTs_ = 0;
    double baseTime_ = 0;  // seconds (wall clock) of baseTs_
    bool rtcpSynced_ = false;
    uint32_t srTs_ = 0;
    double srTime_ = 0;  // seconds (wall clock, Unix epoch) of srTs_
};

// Common part of the H.264 and H.265 formats: aggregation packets (16-bit size before each NAL
// unit) and fragmentation units reassembled in sequence; a lost fragment drops the NAL unit.
class NalUnitRTPSource : public RTPSource {
  public:
    static constexpr size_t kMaxNalSize = 8 * 1024 * 1024;

  protected:
    using RTPSource::RTPSource;
    void deliverAggregated(const uint8_t* p, size_t n, size_t offset, timeval pt);
    // One fragment: header holds the rebuilt NAL header (first fragment only).
    void addFragment(bool start, bool end, uint16_t seq, const uint8_t* header, size_t headerSize,
                     const uint8_t* data, size_t size, timeval pt);
    void dropFragments() { fuActive_ = false; }

  private:
    std::vector<uint8_t> fu_;
    bool fuActive_ = false;
    uint16_t fuSeq_ = 0;
};

// RFC 6184: single NAL unit packets, STAP-A and FU-A; delivers NAL units without start code.
class H264VideoRTPSource : public NalUnitRTPSource {
  public:
    static H264VideoRTPSource* createNew(UsageEnvironment& env, unsigned char payloadType,
                                         unsigned clock = 90000);

  protected:
    using NalUnitRTPSource::NalUnitRTPSource;
    void processPayload(const uint8_t* p, size_t n, bool marker, uint32_t ts, uint16_t seq) override;
};

// RFC 7798: single NAL unit packets, aggregation packets and fragmentation units.
class H265VideoRTPSource : public NalUnitRTPSource {
  public:
    static H265VideoRTPSource* createNew(UsageEnvironment& env, unsigned char payloadType,
                                         unsigned clock = 90000);

  protected:
    using NalUnitRTPSource::NalUnitRTPSource;
    void processPayload(const uint8_t* p, size_t n, bool marker, uint32_t ts, uint16_t seq) override;
};

// RFC 3640 (mpeg4-generic): AU headers of sizeLength + indexLength bits; one frame per AU.
class MPEG4GenericRTPSource : public RTPSource {
  public:
    static MPEG4GenericRTPSource* createNew(UsageEnvironment& env, unsigned char payloadType, unsigned clock,
                                            unsigned sizeLength, unsigned indexLength,
                                            unsigned indexDeltaLength);

  protected:
    MPEG4GenericRTPSource(UsageEnvironment& env, unsigned char pt, unsigned clock, unsigned sizeLength,
                          unsigned indexLength, unsigned indexDeltaLength)
        : RTPSource(env, pt, clock),
          sizeLength_(sizeLength),
          indexLength_(indexLength),
          indexDeltaLength_(indexDeltaLength) {}
    void processPayload(const uint8_t* p, size_t n, bool marker, uint32_t ts, uint16_t seq) override;

  private:
    unsigned sizeLength_, indexLength_, indexDeltaLength_;
};

// Every payload is one frame (G.711 and other plain formats).
class SimpleRTPSource : public RTPSource {
  public:
    static SimpleRTPSource* createNew(UsageEnvironment& env, unsigned char payloadType, unsigned clock);

  protected:
    using RTPSource::RTPSource;
    void processPayload(const uint8_t* p, size_t n, bool marker, uint32_t ts, uint16_t seq) override;
};

// RTCP of one RTP source: takes sender reports and BYE, sends receiver reports with SDES.
class RTCPInstance : public Medium {
  public:
    using SendFunc = std::function<void(const uint8_t* data, size_t size)>;

    static RTCPInstance* createNew(UsageEnvironment& env, RTPSource* source, const std::string& cname);
    ~RTCPInstance() override;

    // Where receiver reports go; without a sender nothing is sent.
    void setSender(SendFunc send) { send_ = std::move(send); }
    // BYE from the stream's sender calls handler(clientData) (from a task, never inside parsing).
    // With handleActiveParticipantsOnly, a BYE is taken only from the source's own SSRC.
    void setByeHandler(TaskFunc* handler, void* clientData, bool handleActiveParticipantsOnly = true);

    // One compound RTCP packet as received.
    void handlePacket(const uint8_t* data, size_t size);
    // Builds the receiver report (with SDES CNAME) that sendReport sends.
    std::vector<uint8_t> buildReport();
    void sendReport();

    static constexpr int64_t kReportIntervalUs = 5000000;

  private:
    RTCPInstance(UsageEnvironment& env, RTPSource* source, const std::string& cname);
    static void reportTask(void* self);
    static void byeTask(void* self);

    RTPSource* source_;
    std::string cname_;
    uint32_t ssrc_;
    SendFunc send_;
    TaskFunc* byeHandler_ = nullptr;
    void* byeClientData_ = nullptr;
    bool byeActiveOnly_ = true;
    TaskToken reportToken_ = nullptr;
    TaskToken byeToken_ = nullptr;
    uint32_t lastSr_ = 0;          // middle 32 bits of the last SR's NTP time
    int64_t lastSrArrivalUs_ = 0;  // when it came
    uint32_t prevExpected_ = 0, prevReceived_ = 0;
};
