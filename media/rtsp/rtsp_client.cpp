/*
 * Runs an RTSP client over one TCP connection, driven by the task scheduler. The send...Command
 * methods build a Request and pass it to queueRequest, which sends it or holds it until the
 * connection is up; sent requests wait in pending_ under their CSeq. Incoming bytes collect in
 * in_, where processInput separates interleaved media frames from responses and gives each
 * response to handleResponse, which ends in the caller's handler. Handlers may delete the client,
 * so code that calls them watches a flag on its own stack through destroyedFlag_. A lost
 * connection fails every outstanding request and closes the streams that were set up.
 */
#include "media/rtsp/rtsp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/rtsp/text_util.h"

namespace {

using rtsp_text::lower;
using rtsp_text::trim;

// The copy includes the terminating zero and is made with new[], so its receiver has to release it
// with delete[]. Returns null when memory runs out.
char* newString(const std::string& s) {
    auto* p = new (std::nothrow) char[s.size() + 1];
    if (p != nullptr) memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Transport header fields of a SETUP answer.
struct TransportInfo {
    // The channel numbers count only when haveInterleaved is set; a port of 0 means the answer
    // named none.
    bool haveInterleaved = false;
    unsigned char rtpChannel = 0, rtcpChannel = 1;
    unsigned short serverPort = 0;
    unsigned short mcastPort = 0;
    std::string destination, source;
};

// Splits the value at semicolons and ignores fields it does not know.
// "RTP/AVP/TCP;unicast;interleaved=2-3" skips the first two fields and yields channels 2 and 3.
TransportInfo parseTransport(const std::string& t) {
    TransportInfo info;
    size_t i = 0;
    while (i <= t.size()) {
        size_t semi = t.find(';', i);
        if (semi == std::string::npos) semi = t.size();
        const std::string f = trim(t.substr(i, semi - i));
        unsigned a = 0, b = 0;
        // The two-number form has to be tried first, because the single-number pattern below would
        // match "2-3" as well and lose the second number.
        if (sscanf(f.c_str(), "interleaved=%u-%u", &a, &b) == 2 && a < 256 && b < 256) {
            info.haveInterleaved = true;
            info.rtpChannel = (unsigned char)a;
            info.rtcpChannel = (unsigned char)b;
        } else if (sscanf(f.c_str(), "interleaved=%u", &a) == 1 && a < 255) {
            // RTCP takes the following channel, which is why the limit is 255 here and not 256:
            // "interleaved=6" gives 6 and 7.
            info.haveInterleaved = true;
            info.rtpChannel = (unsigned char)a;
            info.rtcpChannel = (unsigned char)(a + 1);
        } else if (sscanf(f.c_str(), "server_port=%u", &a) == 1 && a < 65536) {
            info.serverPort = (unsigned short)a;
        } else if (f.rfind("port=", 0) == 0 && sscanf(f.c_str(), "port=%u", &a) == 1 && a < 65536) {
            info.mcastPort = (unsigned short)a;
        } else if (f.rfind("destination=", 0) == 0) {
            info.destination = f.substr(12);
        } else if (f.rfind("source=", 0) == 0) {
            info.source = f.substr(7);
        }
        if (semi == t.size()) break;
        i = semi + 1;
    }
    return info;
}

}  // namespace

// ---------------------------------------------------------------- RTSPClient

RTSPClient* RTSPClient::createNew(UsageEnvironment& env, const char* rtspURL, int verbosityLevel,
                                  const char* applicationName, unsigned short tunnelOverHTTPPortNum,
                                  int socketNumToServer) {
    // Checked before construction because the constructor cannot report a bad URL.
    RtspUrl u;
    if (!parseRTSPURL(rtspURL, u)) {
        env.setResultMsg("not an rtsp:// URL");
        return nullptr;
    }
    return new (std::nothrow)
        RTSPClient(env, rtspURL, verbosityLevel, applicationName, tunnelOverHTTPPortNum, socketNumToServer);
}

RTSPClient::RTSPClient(UsageEnvironment& env, const char* rtspURL, int verbosityLevel,
                       const char* applicationName, unsigned short, int socketNumToServer)
    : Medium(env), url_(rtspURL), verbosity_(verbosityLevel) {
    // The result is ignored since createNew has already parsed the same URL successfully.
    parseRTSPURL(rtspURL, parsed_);
    // Control paths are resolved against this until a DESCRIBE answer names another base.
    baseUrl_ = parsed_.withoutCredentials;
    userAgent_ = applicationName != nullptr && *applicationName ? applicationName : "netsdk";
    if (!parsed_.username.empty())
        auth_.setUsernameAndPassword(parsed_.username.c_str(), parsed_.password.c_str());
    // A socket passed in counts as connected, so requests go out at once. The peer address is read
    // from it because ensureConnected, which otherwise sets serverAddr_, does not run.
    if (socketNumToServer >= 0) {
        sock_.reset(socketNumToServer);
        connected_ = true;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (getpeername(sock_.get(), reinterpret_cast<sockaddr*>(&sa), &len) == 0) serverAddr_ = sa.sin_addr;
        envir().taskScheduler().setBackgroundHandling(sock_.get(), TaskScheduler::SOCKET_READABLE,
                                                      socketHandler, this);
    }
}

RTSPClient::~RTSPClient() {
    // Tells a processInput or handleConnectionFailure further up the stack that its object is
    // gone.
    if (destroyedFlag_ != nullptr) *destroyedFlag_ = true;
    for (MediaSubsession* s : setUp_) s->dropClient();
    // The scheduler holds a raw pointer to this client, so the registration has to go before the
    // object does.
    if (sock_) envir().taskScheduler().disableBackgroundHandling(sock_.get());
}

// Removes each channel that leads to the subsession, so later frames on it are skipped, and takes
// it out of the set that handleConnectionFailure and the destructor walk.
void RTSPClient::forgetSubsession(MediaSubsession* subsession) {
    setUp_.erase(subsession);
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second == subsession)
            it = channels_.erase(it);
        else
            ++it;
    }
}

unsigned RTSPClient::sendDescribeCommand(responseHandler* handler, Authenticator* authenticator) {
    Request r;
    r.method = "DESCRIBE";
    r.url = parsed_.withoutCredentials;
    r.extraHeaders = "Accept: application/sdp\r\n";
    r.handler = handler;
    return queueRequest(std::move(r), authenticator);
}

unsigned RTSPClient::sendSetupCommand(MediaSubsession& subsession, responseHandler* handler, bool,
                                      bool streamUsingTCP, bool forceMulticastOnUnspecified,
                                      Authenticator* authenticator) {
    Request r;
    r.method = "SETUP";
    r.url = resolveControlUrl(baseUrl_, subsession.controlPath());
    r.handler = handler;
    r.subsession = &subsession;
    r.usingTCP = streamUsingTCP;
    char transport[200];
    in_addr addr = subsession.connectionEndpointAddress();
    const bool mcAddr = (ntohl(addr.s_addr) >> 28) == 0xe;
    const bool unspecified = addr.s_addr == 0;
    if (streamUsingTCP) {
        snprintf(transport, sizeof transport, "Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u\r\n",
                 unsigned(nextChannel_), unsigned(nextChannel_ + 1));
        // These are the proposed channels; applySetupResponse replaces them if the server answers
        // with others. With nextChannel_ at 2 the header offers 2-3 and the next subsession starts
        // at 4.
        subsession.rtpChannelId = nextChannel_;
        subsession.rtcpChannelId = (unsigned char)(nextChannel_ + 1);
        nextChannel_ = (unsigned char)(nextChannel_ + 2);
    } else if (mcAddr || (forceMulticastOnUnspecified && unspecified)) {
        // Makes applySetupResponse look for a group address in the answer instead of a unicast
        // source.
        r.multicast = true;
        if (mcAddr && subsession.clientPortNum() == 0) {  // the SDP names the group, not the port
            char a[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &addr, a, sizeof a);
            snprintf(transport, sizeof transport, "Transport: RTP/AVP;multicast;destination=%s\r\n", a);
        } else if (mcAddr) {
            char a[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &addr, a, sizeof a);
            snprintf(transport, sizeof transport,
                     "Transport: RTP/AVP;multicast;destination=%s;port=%u-%u\r\n", a,
                     unsigned(subsession.clientPortNum()), unsigned(subsession.clientPortNum() + 1));
        } else {
            // Neither group nor port is known here, so the choice is left to the server and read
            // from its answer.
            snprintf(transport, sizeof transport, "Transport: RTP/AVP;multicast\r\n");
        }
    } else {
        // RTCP is expected one port above RTP: port 5000 is announced as 5000-5001.
        snprintf(transport, sizeof transport, "Transport: RTP/AVP;unicast;client_port=%u-%u\r\n",
                 unsigned(subsession.clientPortNum()), unsigned(subsession.clientPortNum() + 1));
    }
    r.extraHeaders = transport;
    return queueRequest(std::move(r), authenticator);
}

// The URL that addresses the whole session rather than one stream; PLAY and TEARDOWN use it.
std::string RTSPClient::sessionUrl(const MediaSession& session) const {
    return resolveControlUrl(baseUrl_, session.controlPath());
}

unsigned RTSPClient::sendPlayCommand(MediaSession& session, responseHandler* handler, double start,
                                     double end, float scale, Authenticator* authenticator) {
    Request r;
    r.method = "PLAY";
    r.url = sessionUrl(session);
    r.session = &session;
    r.handler = handler;
    char range[100];
    // A negative start means the beginning and a negative end leaves the range open: -1 and -1
    // give "npt=0.000-", 2.5 and 10 give "npt=2.500-10.000".
    if (start < 0) start = 0;
    if (end < 0)
        snprintf(range, sizeof range, "Range: npt=%.3f-\r\n", start);
    else
        snprintf(range, sizeof range, "Range: npt=%.3f-%.3f\r\n", start, end);
    r.extraHeaders = range;
    // Normal speed is the default, so the header is left out for 1.0.
    if (scale != 1.0f) {
        char sc[64];
        snprintf(sc, sizeof sc, "Scale: %f\r\n", double(scale));
        r.extraHeaders += sc;
    }
    return queueRequest(std::move(r), authenticator);
}

// This just asks the server; setUp_ and channels_ are changed neither here nor by the answer.
unsigned RTSPClient::sendTeardownCommand(MediaSession& session, responseHandler* handler,
                                         Authenticator* authenticator) {
    Request r;
    r.method = "TEARDOWN";
    r.url = sessionUrl(session);
    r.session = &session;
    r.handler = handler;
    return queueRequest(std::move(r), authenticator);
}

// Returns the CSeq by which the caller can recognise the answer, or 0 when the connection attempt
// failed at once; in that case the request's handler has already run.
unsigned RTSPClient::queueRequest(Request r, Authenticator* authenticator) {
    if (authenticator != nullptr && authenticator->hasCredentials()) {
        // The client keeps its own copy; a new user name or password drops the old challenge.
        if (auth_.username() != std::string(authenticator->username()) ||
            auth_.password() != std::string(authenticator->password()))
            auth_ = *authenticator;
    }
    r.cseq = r.origCseq = nextCseq_++;
    // Kept in a local because r is moved away below and flushOutput may end in a handler that
    // deletes the client.
    const unsigned cseq = r.origCseq;
    if (connected_) {
        sendRequest(r);
        // Entered before the flush, so that a write error fails this request together with the
        // others.
        pending_.emplace(r.cseq, std::move(r));
        flushOutput();
        return cseq;
    }
    waitingConnect_.push_back(std::move(r));
    if (!connecting_ && !ensureConnected()) return 0;
    return cseq;
}

// Appends the message text to out_; the writing is left to flushOutput, so several requests can
// leave in one go.
void RTSPClient::sendRequest(Request& r) {
    std::string msg = r.method + " " + r.url + " RTSP/1.0\r\n";
    char line[64];
    snprintf(line, sizeof line, "CSeq: %u\r\n", r.cseq);
    msg += line;
    // Computed for each message, since a Digest response depends on the method and the URL. It is
    // empty until a challenge has been taken.
    const std::string authz = auth_.authorizationFor(r.method.c_str(), r.url.c_str());
    if (!authz.empty()) msg += "Authorization: " + authz + "\r\n";
    msg += "User-Agent: " + userAgent_ + "\r\n";
    // DESCRIBE stands outside a session, so it goes without the identifier even when one is known.
    if (!sessionId_.empty() && r.method != "DESCRIBE") msg += "Session: " + sessionId_ + "\r\n";
    msg += r.extraHeaders;
    msg += "\r\n";
    if (verbosity_ > 0) fprintf(stderr, "RTSP: %s %s CSeq %u\n", r.method.c_str(), r.url.c_str(), r.cseq);
    if (out_.size() + msg.size() <= kMaxPendingOutput) out_ += msg;
}

bool RTSPClient::ensureConnected() {
    addrinfo hints{};
    // IPv4 only, which is what allows the result to be copied into a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    char port[8];
    snprintf(port, sizeof port, "%u", unsigned(parsed_.port));
    // The lookup blocks the calling thread, and with it the event loop, until the resolver
    // answers.
    if (getaddrinfo(parsed_.host.c_str(), port, &hints, &res) != 0 || res == nullptr) {
        envir().setResultMsg("cannot resolve the server's address");
        handleConnectionFailure(EHOSTUNREACH);
        return false;
    }
    sockaddr_in sa{};
    memcpy(&sa, res->ai_addr, sizeof sa);
    freeaddrinfo(res);
    serverAddr_ = sa.sin_addr;
    netsdk::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        handleConnectionFailure(errno);
        return false;
    }
    int one = 1;
    // Sends small requests at once instead of letting TCP hold them back to merge them with later
    // data.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // EINPROGRESS is the normal result on a non-blocking socket; socketHandler learns the outcome
    // when the socket becomes writable.
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        handleConnectionFailure(errno);
        return false;
    }
    sock_ = std::move(fd);
    connecting_ = true;
    envir().taskScheduler().setBackgroundHandling(
        sock_.get(), TaskScheduler::SOCKET_READABLE | TaskScheduler::SOCKET_WRITABLE, socketHandler, this);
    return true;
}

void RTSPClient::flushOutput() {
    while (!out_.empty() && sock_) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // signal that would end the process.
        const ssize_t n = send(sock_.get(), out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        handleConnectionFailure(n < 0 ? errno : EPIPE);
        // Members must not be touched after the failure call, as a handler may have deleted the
        // client.
        return;
    }
    if (sock_ && connected_) {
        int cond = TaskScheduler::SOCKET_READABLE;
        // Writability is watched only while output is left over; an idle socket is nearly
        // constantly writable and would keep waking the loop.
        if (!out_.empty()) cond |= TaskScheduler::SOCKET_WRITABLE;
        envir().taskScheduler().setBackgroundHandling(sock_.get(), cond, socketHandler, this);
    }
}

// Queues one media packet between the RTSP messages. It is refused whole if it exceeds the 16-bit
// length or the output limit; true means queued, not yet sent.
bool RTSPClient::sendInterleaved(unsigned char channel, const uint8_t* data, size_t size) {
    if (!connected_ || size > 65535) return false;
    if (out_.size() + size + 4 > kMaxPendingOutput) return false;
    // The length is big-endian: 300 bytes are written as 0x01 0x2C.
    const char hdr[4] = {'$', char(channel), char(size >> 8), char(size & 0xff)};
    out_.append(hdr, 4);
    out_.append(reinterpret_cast<const char*>(data), size);
    flushOutput();
    return true;
}

void RTSPClient::handleConnectionFailure(int err) {
    if (sock_) envir().taskScheduler().disableBackgroundHandling(sock_.get());
    sock_.reset();
    connecting_ = connected_ = false;
    out_.clear();
    in_.clear();
    // Every outstanding request fails; every stream carried by or set up over the connection ends.
    std::vector<Request> failed;
    for (auto& [c, r] : pending_) failed.push_back(std::move(r));
    pending_.clear();
    for (Request& r : waitingConnect_) failed.push_back(std::move(r));
    waitingConnect_.clear();
    // Requests and streams are walked as copies, because the callbacks below may change the member
    // containers.
    const std::vector<MediaSubsession*> streams(setUp_.begin(), setUp_.end());
    bool destroyed = false;
    destroyedFlag_ = &destroyed;
    const std::string text = std::string("connection failed: ") + strerror(err);
    for (Request& r : failed) {
        // Errors reach the handler as negative errno values, which sets them apart from positive
        // RTSP status codes.
        finishRequest(r, -err, text);
        if (destroyed) return;
    }
    for (MediaSubsession* s : streams) {
        // An earlier callback may have removed this subsession, and then the copied pointer must
        // not be used.
        if (setUp_.count(s) == 0) continue;
        if (s->rtpSource() != nullptr) s->rtpSource()->handleClosure();
        if (destroyed) return;
    }
    destroyedFlag_ = nullptr;
}

void RTSPClient::socketHandler(void* self, int mask) {
    auto* c = static_cast<RTSPClient*>(self);
    if (c->connecting_) {
        int err = 0;
        socklen_t len = sizeof err;
        // Fetches the result of the non-blocking connect; 0 means no error so far, and only
        // writability below confirms the connection.
        getsockopt(c->sock_.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            c->handleConnectionFailure(err);
            return;
        }
        if ((mask & TaskScheduler::SOCKET_WRITABLE) == 0) return;
        c->connecting_ = false;
        c->connected_ = true;
        // Requests queued while connecting go out in their original order with the CSeq they were
        // given then.
        std::vector<Request> queued = std::move(c->waitingConnect_);
        c->waitingConnect_.clear();
        for (Request& r : queued) {
            c->sendRequest(r);
            c->pending_.emplace(r.cseq, std::move(r));
        }
        // Besides writing, this renews the socket registration for the connected state.
        c->flushOutput();
        return;
    }
    if (mask & TaskScheduler::SOCKET_WRITABLE) c->flushOutput();
    if (c->sock_ && (mask & TaskScheduler::SOCKET_READABLE)) c->handleReadable();
}

void RTSPClient::handleReadable() {
    char buf[65536];
    // At most 16 reads of 64 KiB per call, so that a busy stream cannot keep the event loop from
    // its other work.
    for (int i = 0; i < 16 && sock_; ++i) {
        const ssize_t n = recv(sock_.get(), buf, sizeof buf, 0);
        if (n > 0) {
            in_.append(buf, size_t(n));
            // False means the client is deleted or the connection is gone, so members are off
            // limits.
            if (!processInput()) return;
            // A short read shows that the socket was drained for now.
            if (size_t(n) < sizeof buf) return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // A read of 0 bytes is an orderly close by the server and is reported as a reset.
        handleConnectionFailure(n == 0 ? ECONNRESET : errno);
        return;
    }
}

// Consumes every complete frame or message in in_ and leaves an incomplete one for the next read.
// Returns false when the client was deleted or has no socket any more.
bool RTSPClient::processInput() {
    bool destroyed = false;
    destroyedFlag_ = &destroyed;
    size_t pos = 0;
    while (pos < in_.size() && sock_) {
        if (in_[pos] == '$') {  // interleaved RTP/RTCP
            if (in_.size() - pos < 4) break;
            const unsigned char ch = (unsigned char)in_[pos + 1];
            // Big-endian length without the 4-byte header: 0x05 0xDC is 1500, so the frame takes
            // 1504 bytes.
            const size_t len = size_t((unsigned char)in_[pos + 2]) << 8 | (unsigned char)in_[pos + 3];
            if (in_.size() - pos < 4 + len) break;
            const auto* data = reinterpret_cast<const uint8_t*>(in_.data() + pos + 4);
            // Moved on before the lookup, so a frame on an unknown channel is skipped by the
            // continue.
            pos += 4 + len;
            auto it = channels_.find(ch);
            if (it == channels_.end()) continue;
            MediaSubsession* s = it->second;
            if (ch == s->rtpChannelId && s->rtpSource() != nullptr)
                s->rtpSource()->handlePacket(data, len);
            else if (ch == s->rtcpChannelId && s->rtcpInstance() != nullptr)
                s->rtcpInstance()->handlePacket(data, len);
            if (destroyed) return false;
            continue;
        }
        const size_t end = in_.find("\r\n\r\n", pos);
        if (end == std::string::npos) {
            // Without this limit a peer that sends no blank line would make in_ grow without end.
            if (in_.size() - pos > kMaxHeaderBytes) {
                // The flag is a local of this call and must not stay registered after the return.
                destroyedFlag_ = nullptr;
                handleConnectionFailure(EPROTO);
                return false;
            }
            break;
        }
        // Header lines; the first is the status line (or a request of the server).
        Response resp;
        const std::string head = in_.substr(pos, end - pos);
        size_t ls = 0;
        bool first = true, isResponse = false;
        while (ls <= head.size()) {
            size_t le = head.find("\r\n", ls);
            if (le == std::string::npos) le = head.size();
            const std::string line = head.substr(ls, le - ls);
            if (first) {
                first = false;
                unsigned code = 0;
                char reason[256] = {};
                if (strncmp(line.c_str(), "RTSP/", 5) == 0) {
                    isResponse = true;
                    // %*s skips the version and is not counted, so "RTSP/1.0 401 Unauthorized"
                    // gives 401 and "Unauthorized". Without a number the status becomes 0, which
                    // handleResponse reports as a protocol error.
                    if (sscanf(line.c_str(), "RTSP/%*s %u %255[^\r\n]", &code, reason) < 1) code = 0;
                    resp.status = int(code);
                    resp.reason = reason;
                }
            } else {
                const size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    const std::string name = lower(trim(line.substr(0, colon)));
                    const std::string value = trim(line.substr(colon + 1));
                    // Collected separately because the map keeps just the last value of a repeated
                    // header, while a server may offer Digest and Basic in two lines.
                    if (name == "www-authenticate") resp.challenges.push_back(value);
                    resp.headers[name] = value;
                }
            }
            if (le == head.size()) break;
            ls = le + 2;
        }
        size_t bodyLen = 0;
        auto cl = resp.headers.find("content-length");
        if (cl != resp.headers.end()) bodyLen = size_t(strtoul(cl->second.c_str(), nullptr, 10));
        if (bodyLen > kMaxBodyBytes) {
            destroyedFlag_ = nullptr;
            handleConnectionFailure(EPROTO);
            return false;
        }
        // The body is incomplete. pos still points at the status line, so the headers are parsed
        // again when more data is in.
        if (in_.size() - (end + 4) < bodyLen) break;
        resp.body = in_.substr(end + 4, bodyLen);
        pos = end + 4 + bodyLen;
        if (!isResponse) continue;  // requests of the server are not served
        handleResponse(resp);
        if (destroyed) return false;
    }
    destroyedFlag_ = nullptr;
    // Without a socket in_ has been cleared and pos no longer fits it; otherwise the unfinished
    // rest stays at the front.
    if (sock_) in_.erase(0, pos);
    return sock_.valid();
}

void RTSPClient::handleResponse(Response& resp) {
    unsigned cseq = 0;
    auto h = resp.headers.find("cseq");
    if (h != resp.headers.end()) cseq = unsigned(strtoul(h->second.c_str(), nullptr, 10));
    auto it = pending_.find(cseq);
    if (it == pending_.end()) return;  // an answer to nothing we wait for (or a late one): dropped
    // Taken out of pending_ before any handler runs, since a handler may queue new requests.
    Request r = std::move(it->second);
    pending_.erase(it);

    // authRetried limits this to one retry per request, so a wrong password ends in the handler
    // with 401 instead of a loop.
    if (resp.status == 401 && !r.authRetried && auth_.hasCredentials() &&
        auth_.takeChallenge(resp.challenges)) {
        // Answer the challenge once with the same request under a new CSeq.
        r.authRetried = true;
        // Only cseq changes; origCseq keeps the number queueRequest returned, which finishRequest
        // reports.
        r.cseq = nextCseq_++;
        sendRequest(r);
        pending_.emplace(r.cseq, std::move(r));
        flushOutput();
        return;
    }
    if (resp.status != 200) {
        // Any status but 200 is a failure, redirects included; an unreadable status of 0 becomes
        // -EPROTO so that it cannot pass for success.
        finishRequest(r, resp.status ? resp.status : -EPROTO,
                      std::to_string(resp.status) + " " + resp.reason);
        return;
    }
    if (r.method == "DESCRIBE") {
        // Content-Base wins over Content-Location. A value that parses as an RTSP URL is stored
        // without its credentials, any other as it came.
        auto cb = resp.headers.find("content-base");
        if (cb == resp.headers.end()) cb = resp.headers.find("content-location");
        if (cb != resp.headers.end() && !cb->second.empty()) {
            RtspUrl u;
            baseUrl_ = parseRTSPURL(cb->second.c_str(), u) ? u.withoutCredentials : cb->second;
        }
        finishRequest(r, 0, resp.body);
        return;
    }
    // The answer is applied before the handler is called, so the handler finds the subsession
    // ready for use.
    if (r.method == "SETUP" && !applySetupResponse(r, resp)) {
        finishRequest(r, -EPROTO, "unusable Transport in the SETUP answer");
        return;
    }
    finishRequest(r, 0, resp.body);
}

bool RTSPClient::applySetupResponse(Request& r, const Response& resp) {
    MediaSubsession* s = r.subsession;
    if (s == nullptr) return true;
    auto sh = resp.headers.find("session");
    if (sh != resp.headers.end()) {
        // Parameters after the identifier are cut off: "1234;timeout=60" gives "1234". Without a
        // semicolon the whole value is used.
        std::string id = sh->second.substr(0, sh->second.find(';'));
        sessionId_ = trim(id);
        s->sessionId = sessionId_;
    }
    TransportInfo t;
    auto th = resp.headers.find("transport");
    if (th != resp.headers.end()) t = parseTransport(th->second);
    // The address of the RTSP server is the default; a unicast answer with a valid source field
    // replaces it below.
    s->setServerAddress(serverAddr_);
    if (r.usingTCP) {
        if (t.haveInterleaved) {
            s->rtpChannelId = t.rtpChannel;
            s->rtcpChannelId = t.rtcpChannel;
        }
        // processInput finds the subsession through these entries and then tells RTP from RTCP by
        // comparing the channel numbers.
        channels_[s->rtpChannelId] = s;
        channels_[s->rtcpChannelId] = s;
        s->useInterleaved(this);
    } else if (r.multicast) {
        in_addr group{};
        // The group is used only if it parses and really is a multicast address; otherwise the
        // subsession keeps the address it has.
        if (!t.destination.empty() && inet_pton(AF_INET, t.destination.c_str(), &group) == 1 &&
            (ntohl(group.s_addr) >> 28) == 0xe) {
            // Without a port in the answer the subsession's own port is kept.
            const unsigned short port = t.mcastPort ? t.mcastPort : s->clientPortNum();
            if (!s->rebindMulticast(group, port)) return false;
        }
        s->serverPortNum = t.serverPort;
    } else {
        s->serverPortNum = t.serverPort;
        if (!t.source.empty()) {
            in_addr src{};
            if (inet_pton(AF_INET, t.source.c_str(), &src) == 1) s->setServerAddress(src);
        }
    }
    // Reached only when nothing can fail any more, so a rejected SETUP leaves the subsession
    // unattached and out of setUp_.
    s->attachClient(this);
    setUp_.insert(s);
    return true;
}

void RTSPClient::finishRequest(Request& r, int code, const std::string& text) {
    if (r.handler == nullptr) return;
    // Set before the call so that the handler can tell which request this result belongs to, even
    // after a retry under another CSeq.
    responseCSeq_ = r.origCseq;
    // Empty text is passed as null. The copy is not released here; it belongs to the handler.
    char* str = text.empty() ? nullptr : newString(text);
    // Has to stay the last step, as the handler may delete the client.
    r.handler(this, code, str);
}
