// A media session and its subsessions, built from an SDP description (RFC 4566), with the
// RTP/RTCP reception each subsession sets up for itself.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "media/rtsp/framed_source.h"
#include "media/rtsp/rtp_source.h"

class MediaSession;
class MediaSubsession;

// What a subsession needs of the RTSP connection it was set up over: its RTCP goes over it when
// RTP is interleaved, and the connection forgets the subsession when the subsession goes. The RTSP
// client is the one that implements it.
class SubsessionClient {
  public:
    virtual bool sendInterleaved(unsigned char channel, const uint8_t* data, size_t size) = 0;
    virtual void forgetSubsession(MediaSubsession* subsession) = 0;

  protected:
    ~SubsessionClient() = default;
};

// Decodes the hex text of an SDP "config" parameter; null (size 0) when empty or not hex.
// The caller frees the result with delete[].
unsigned char* parseGeneralConfigStr(const char* configStr, unsigned& configSize);

// The NAL units of an SDP parameter-set value ("sprop-parameter-sets", "sprop-vps", "sprop-sps",
// "sprop-pps"): base64 entries separated by commas (RFC 6184, RFC 7798). Entries that decode to
// nothing are left out.
std::vector<std::vector<uint8_t>> parseSPropParameterSets(const char* sPropParameterSetsStr);

class MediaSubsession {
  public:
    ~MediaSubsession();
    MediaSubsession(const MediaSubsession&) = delete;
    MediaSubsession& operator=(const MediaSubsession&) = delete;

    MediaSession& parentSession() const { return parent_; }

    const char* mediumName() const { return mediumName_.c_str(); }
    const char* codecName() const { return codecName_.c_str(); }
    const char* protocolName() const { return protocolName_.c_str(); }
    const char* controlPath() const { return controlPath_.c_str(); }
    unsigned char rtpPayloadFormat() const { return payloadFormat_; }
    unsigned rtpTimestampFrequency() const { return clock_; }
    unsigned numChannels() const { return channels_; }
    unsigned short videoWidth() const { return width_; }
    unsigned short videoHeight() const { return height_; }
    unsigned videoFPS() const { return fps_; }
    // The value of an "a=fmtp" parameter (names compare without case), empty when absent.
    const char* attrVal_str(const char* name) const;
    const char* fmtp_config() const { return attrVal_str("config"); }
    const char* fmtp_spropparametersets() const { return attrVal_str("sprop-parameter-sets"); }
    const char* fmtp_spropvps() const { return attrVal_str("sprop-vps"); }
    const char* fmtp_spropsps() const { return attrVal_str("sprop-sps"); }
    const char* fmtp_sproppps() const { return attrVal_str("sprop-pps"); }
    // The "c=" address of the medium, or else of the session ("" when none).
    const char* connectionEndpointName() const;
    in_addr connectionEndpointAddress() const;

    unsigned short clientPortNum() const { return clientPort_; }
    unsigned short serverPortNum = 0;  // from the SETUP reply
    std::string sessionId;             // from the SETUP reply
    unsigned char rtpChannelId = 0, rtcpChannelId = 1;

    // Makes the RTP source and RTCP instance; useSpecialRTPoffset -1 lets the system choose
    // the client ports (a multicast "c=" address binds the SDP port and joins the group).
    bool initiate(int useSpecialRTPoffset = -1);
    void deInitiate();
    RTPSource* rtpSource() const { return rtpSource_; }
    FramedSource* readSource() const { return rtpSource_; }
    RTCPInstance* rtcpInstance() const { return rtcp_; }
    // RTCP goes to this address (the multicast group, or the server).
    void setDestinations(in_addr destAddress);

    // The reader attached by the application and its own pointer.
    MediaSink* sink = nullptr;
    void* miscPtr = nullptr;

    // Used by the RTSP client while setting up and playing.
    void setServerAddress(in_addr server) { serverAddr_ = server; }
    void attachClient(SubsessionClient* client) { client_ = client; }  // set up through this client
    bool useInterleaved(SubsessionClient* client);                     // RTP over the RTSP connection
    void dropClient() {
        client_ = nullptr;
        interleaved_ = false;
    }
    bool rebindMulticast(in_addr group, unsigned short port);  // follows a SETUP reply

  private:
    friend class MediaSession;
    explicit MediaSubsession(MediaSession& parent) : parent_(parent) {}
    bool openUdp(in_addr group, bool multicast, unsigned short port);
    static void rtpReadable(void* self, int mask);
    static void rtcpReadable(void* self, int mask);
    void sendRtcp(const uint8_t* data, size_t size);

    MediaSession& parent_;
    std::string mediumName_, codecName_, protocolName_ = "RTP", controlPath_, connection_;
    unsigned char payloadFormat_ = 0;
    unsigned clock_ = 0, channels_ = 1;
    unsigned short width_ = 0, height_ = 0;
    unsigned fps_ = 0;
    unsigned short sdpPort_ = 0, clientPort_ = 0;
    std::map<std::string, std::string> fmtp_;

    netsdk::UniqueFd rtpSock_, rtcpSock_;
    bool multicast_ = false;
    in_addr group_{};
    in_addr serverAddr_{};
    in_addr rtcpDest_{};
    bool haveRtcpDest_ = false;
    SubsessionClient* client_ = nullptr;  // the client it was set up with (it forgets us when we go)
    bool interleaved_ = false;
    RTPSource* rtpSource_ = nullptr;
    RTCPInstance* rtcp_ = nullptr;
    std::vector<uint8_t> rxBuf_;
};

class MediaSession : public Medium {
  public:
    // The work one description can cause is bounded: a description longer than kMaxSdpBytes is
    // refused, and media lines after the first kMaxMediaLines are not read. A device's SDP is a
    // few hundred bytes to a few kilobytes with one to four media lines; both caps lie far above.
    static constexpr size_t kMaxSdpBytes = 64 * 1024;
    static constexpr size_t kMaxMediaLines = 64;

    // Null when the description has no media line that could be parsed, or is too long.
    static MediaSession* createNew(UsageEnvironment& env, const char* sdpDescription);
    ~MediaSession() override;

    const char* controlPath() const { return controlPath_.c_str(); }
    const char* connectionEndpointName() const { return connection_.c_str(); }
    const char* sessionName() const { return name_.c_str(); }
    bool hasSubsessions() const { return !subsessions_.empty(); }
    const std::vector<std::unique_ptr<MediaSubsession>>& subsessions() const { return subsessions_; }

  private:
    explicit MediaSession(UsageEnvironment& env) : Medium(env) {}
    bool parse(const char* sdp);

    std::string controlPath_, connection_, name_;
    std::vector<std::unique_ptr<MediaSubsession>> subsessions_;
};

class MediaSubsessionIterator {
  public:
    explicit MediaSubsessionIterator(const MediaSession& session) : session_(session) {}
    MediaSubsession* next() {
        const auto& v = session_.subsessions();
        return pos_ < v.size() ? v[pos_++].get() : nullptr;
    }
    void reset() { pos_ = 0; }

  private:
    const MediaSession& session_;
    size_t pos_ = 0;
};
