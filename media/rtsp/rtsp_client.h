// RTSP client (RFC 2326): DESCRIBE, SETUP, PLAY and TEARDOWN over one TCP connection, responses
// matched to their requests by CSeq, Basic and Digest authentication, RTP/RTCP interleaved on the
// connection, and the URL resolution of Content-Base and "a=control".
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "media/rtsp/media_session.h"
#include "media/rtsp/usage_environment.h"

// User name and password, and the challenge of the server they answer.
class Authenticator {
  public:
    Authenticator() = default;
    Authenticator(const char* username, const char* password, bool passwordIsMD5 = false) {
        setUsernameAndPassword(username, password, passwordIsMD5);
    }
    void setUsernameAndPassword(const char* username, const char* password, bool passwordIsMD5 = false);
    void setRealmAndNonce(const char* realm, const char* nonce);
    void reset();

    const char* username() const { return username_.c_str(); }
    const char* password() const { return password_.c_str(); }
    const char* realm() const { return realm_.c_str(); }
    const char* nonce() const { return nonce_.c_str(); }
    bool hasCredentials() const { return !username_.empty(); }
    bool isDigest() const { return scheme_ == Scheme::Digest; }

    // Takes the "WWW-Authenticate" values of a 401 answer; Digest is preferred over Basic.
    // False when none of them can be answered.
    bool takeChallenge(const std::vector<std::string>& challenges);
    // The "Authorization" value for a request, empty when there is nothing to send yet
    // (credentials are only sent once the server has asked for them).
    std::string authorizationFor(const char* method, const char* uri);

  private:
    enum class Scheme { None, Basic, Digest };
    std::string username_, password_;
    bool passwordIsMD5_ = false;
    Scheme scheme_ = Scheme::None;
    std::string realm_, nonce_, opaque_, algorithm_;
    bool qopAuth_ = false;
    unsigned nonceCount_ = 0;
};

// The parts of an "rtsp://" URL. User name and password given in the URL are taken apart so
// that they are never sent or printed as part of it.
struct RtspUrl {
    std::string host;
    unsigned short port = 554;
    std::string username, password;
    std::string withoutCredentials;  // the URL as sent in requests
};
bool parseRTSPURL(const char* url, RtspUrl& out);
// The URL for a control attribute: absolute controls stand, "*" or empty is the base itself,
// otherwise the control is joined to the base with one "/".
std::string resolveControlUrl(const std::string& base, const std::string& control);
// The URL with any user name and password removed, for logs and texts.
std::string urlForDisplay(const char* url);

class RTSPClient : public Medium {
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
    bool sendInterleaved(unsigned char channel, const uint8_t* data, size_t size);
    void forgetSubsession(MediaSubsession* subsession);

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
