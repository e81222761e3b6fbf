// RTSP client (RFC 2326): DESCRIBE, SETUP, PLAY and TEARDOWN over one TCP connection, responses
// matched to their requests by CSeq, RTP/RTCP interleaved on the connection, and the URLs of
// Content-Base and "a=control". Authentication is in rtsp_auth.h, the URL helpers in rtsp_url.h.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "media/rtsp/media_session.h"
#include "media/rtsp/rtsp_auth.h"
#include "media/rtsp/rtsp_url.h"
#include "media/rtsp/usage_environment.h"

class RTSPClient : public Medium, public SubsessionClient {
  public:
    // resultCode: 0 success, an RTSP status code, or a negative errno for a connection failure.
    // resultString is allocated with new[]; the handler frees it with delete[] (may be null).
    using responseHandler = void(RTSPClient* client, int resultCode, char* resultString);

    static RTSPClient* createNew(UsageEnvironment& env, const char* rtspURL, int verbosityLevel = 0,
                                 const char* applicationName = nullptr,
                                 unsigned short tunnelOverHTTPPortNum = 0, int socketNumToServer = -1);

    // Each returns the request's CSeq (0 when it could not be queued). The authenticator is copied
    // and kept for all later commands.
    unsigned sendDescribeCommand(responseHandler* handler, Authenticator* authenticator = nullptr);
    unsigned sendSetupCommand(MediaSubsession& subsession, responseHandler* handler,
                              bool streamOutgoing = false, bool streamUsingTCP = false,
                              bool forceMulticastOnUnspecified = false,
                              Authenticator* authenticator = nullptr);
    unsigned sendPlayCommand(MediaSession& session, responseHandler* handler, double start = 0.0f,
                             double end = -1.0f, float scale = 1.0f, Authenticator* authenticator = nullptr);
    unsigned sendTeardownCommand(MediaSession& session, responseHandler* handler,
                                 Authenticator* authenticator = nullptr);

    const char* url() const { return url_.c_str(); }
    // While a response handler runs: the CSeq that its send call returned.
    unsigned responseCSeq() const { return responseCSeq_; }
    const char* sessionId() const { return sessionId_.c_str(); }
    const std::string& baseURL() const { return baseUrl_; }

    // Interleaved RTP/RTCP of subsessions set up over this connection.
    bool sendInterleaved(unsigned char channel, const uint8_t* data, size_t size) override;
    void forgetSubsession(MediaSubsession* subsession) override;

    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr size_t kMaxPendingOutput = 4 * 1024 * 1024;

  protected:
    RTSPClient(UsageEnvironment& env, const char* rtspURL, int verbosityLevel, const char* applicationName,
               unsigned short tunnelOverHTTPPortNum, int socketNumToServer);
    ~RTSPClient() override;

  private:
    struct Request {
        unsigned cseq = 0;      // CSeq on the wire (changes when re-sent with credentials)
        unsigned origCseq = 0;  // what the send call returned
        std::string method, url, extraHeaders;
        responseHandler* handler = nullptr;
        MediaSubsession* subsession = nullptr;
        MediaSession* session = nullptr;
        bool usingTCP = false;
        bool multicast = false;
        bool authRetried = false;
    };
    struct Response {
        int status = 0;
        std::string reason;
        std::map<std::string, std::string> headers;  // lower-case names, last value
        std::vector<std::string> challenges;         // every WWW-Authenticate
        std::string body;
    };

    unsigned queueRequest(Request r, Authenticator* authenticator);
    void sendRequest(Request& r);
    bool ensureConnected();
    void flushOutput();
    void handleConnectionFailure(int err);
    void handleReadable();
    bool processInput();  // false when the connection was closed meanwhile
    void handleResponse(Response& resp);
    void finishRequest(Request& r, int code, const std::string& text);
    bool applySetupResponse(Request& r, const Response& resp);
    std::string sessionUrl(const MediaSession& session) const;

    static void socketHandler(void* self, int mask);

    std::string url_;
    RtspUrl parsed_;
    std::string userAgent_;
    int verbosity_;
    netsdk::UniqueFd sock_;
    bool connecting_ = false, connected_ = false;
    in_addr serverAddr_{};
    std::string out_, in_;
    unsigned nextCseq_ = 1;
    unsigned responseCSeq_ = 0;
    std::map<unsigned, Request> pending_;  // sent, awaiting an answer (by wire CSeq)
    std::vector<Request> waitingConnect_;  // queued until the connection stands
    Authenticator auth_;
    std::string sessionId_;
    std::string baseUrl_;
    unsigned char nextChannel_ = 0;
    std::map<unsigned char, MediaSubsession*> channels_;
    std::set<MediaSubsession*> setUp_;
    bool* destroyedFlag_ = nullptr;  // set by the destructor when it runs inside a callback
};
