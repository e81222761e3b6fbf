#include "media/rtsp/media_session.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include "core/codec.h"
#include "media/rtsp/text_util.h"
#include "media/video_codec.h"

namespace {

using rtsp_text::lower;
using rtsp_text::trim;

// "IN IP4 address[/ttl[/n]]" -> address
std::string connectionAddress(const std::string& v) {
    std::istringstream is(v);
    // The first two words are read past without a check, and a value with fewer than three words
    // gives an empty address.
    std::string net, type, addr;
    is >> net >> type >> addr;
    const size_t slash = addr.find('/');
    if (slash != std::string::npos) addr.resize(slash);
    return addr;
}

// "a=framerate" ("25", "29.97") as whole frames per second within the range of the stream
// record's int32 field: larger values give its largest, and a negative value, one that is no
// number or not finite gives 0.
unsigned frameRate(const std::string& v) {
    char* end = nullptr;
    const double fps = strtod(v.c_str(), &end);
    if (end == v.c_str() || !std::isfinite(fps) || fps < 0) return 0;
    // Converting a double that does not fit the integer type is undefined, so large values are
    // capped before the cast; below the cap the fraction is cut, 29.97 giving 29.
    if (fps >= double(INT32_MAX)) return unsigned(INT32_MAX);
    return unsigned(fps);
}

// One value of "a=x-dimensions:width,height": a picture size is 1 to 65535; 0 for anything else
// (0, larger, negative, no number).
unsigned short dimension(const char* text) {
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    return end != text && v >= 1 && v <= 65535 ? (unsigned short)v : 0;
}

bool isMulticast(in_addr a) { return (ntohl(a.s_addr) >> 28) == 0xe; }

struct StaticPayload {
    unsigned char pt;
    const char* name;
    unsigned clock;
    unsigned channels;
};
// Static payload types of RFC 3551 that need no "a=rtpmap".
constexpr StaticPayload kStaticPayloads[] = {
    {0, "PCMU", 8000, 1},  {3, "GSM", 8000, 1},    {8, "PCMA", 8000, 1},   {9, "G722", 8000, 1},
    {14, "MPA", 90000, 1}, {26, "JPEG", 90000, 1}, {33, "MP2T", 90000, 1},
};

// Opens a non-blocking UDP socket bound to the port on all interfaces; port 0 lets the system
// choose. A failed socket or bind gives an empty descriptor, which callers must test for.
netsdk::UniqueFd udpSocket(unsigned short port, bool reuse) {
    netsdk::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    // Address reuse is asked for multicast, where several receivers on one host may bind the same
    // group port.
    if (reuse) {
        int one = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // A large receive buffer holds bursts of packets until the scheduler gets to them. The result
    // is not checked, since reception also works with a smaller one.
    int rcv = 2 * 1024 * 1024;
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(port);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) fd.reset();
    return fd;
}

// Returns 0 on failure, which openUdp treats as a port it cannot use.
unsigned short localPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

// Leaves the choice of interface to the system. The membership lasts as long as the socket, so
// closing the descriptor also leaves the group.
bool joinGroup(int fd, in_addr group) {
    ip_mreq mreq{};
    mreq.imr_multiaddr = group;
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0;
}

}  // namespace

// Two hex digits make one byte, so an odd length is refused: "1210" gives the bytes 0x12 0x10 and
// size 2. configSize stays 0 on each path that returns null.
unsigned char* parseGeneralConfigStr(const char* configStr, unsigned& configSize) {
    configSize = 0;
    if (configStr == nullptr) return nullptr;
    const size_t len = strlen(configStr);
    if (len == 0 || len % 2 != 0) return nullptr;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    auto* out = new (std::nothrow) unsigned char[len / 2];
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < len / 2; ++i) {
        const int hi = hex(configStr[2 * i]), lo = hex(configStr[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            delete[] out;
            return nullptr;
        }
        out[i] = (unsigned char)(hi << 4 | lo);
    }
    configSize = unsigned(len / 2);
    return out;
}

std::vector<std::vector<uint8_t>> parseSPropParameterSets(const char* text) {
    std::vector<std::vector<uint8_t>> out;
    if (text == nullptr) return out;
    std::istringstream is(text);
    std::string entry;
    while (std::getline(is, entry, ',')) {
        entry = trim(entry);
        if (entry.empty()) continue;
        // Four base64 characters make three bytes, and the extra 4 cover a last group that is not
        // complete: an entry of 8 characters gets 10 bytes.
        std::vector<char> bytes(entry.size() / 4 * 3 + 4);
        const int n = Base64Decode(entry.data(), bytes.data(), int(entry.size()), int(bytes.size()));
        if (n > 0) out.emplace_back(bytes.begin(), bytes.begin() + n);
    }
    return out;
}

// ---------------------------------------------------------------- MediaSession

MediaSession* MediaSession::createNew(UsageEnvironment& env, const char* sdpDescription) {
    auto* s = new (std::nothrow) MediaSession(env);
    if (s == nullptr) return nullptr;
    // strnlen stops one byte past the cap, so an oversized text is not scanned to its end; 65536
    // bytes pass and 65537 are refused.
    if (sdpDescription == nullptr || strnlen(sdpDescription, kMaxSdpBytes + 1) > kMaxSdpBytes ||
        !s->parse(sdpDescription)) {
        delete s;
        return nullptr;
    }
    return s;
}

// Clearing here runs the subsession destructors while the session still has all its members, as
// they reach the environment through parent_.
MediaSession::~MediaSession() { subsessions_.clear(); }

bool MediaSession::parse(const char* sdp) {
    std::istringstream is(sdp);
    std::string line;
    MediaSubsession* cur = nullptr;
    bool sawVersion = false;
    size_t mediaLines = 0;
    while (std::getline(is, line)) {
        line = trim(line);
        if (line.size() < 2 || line[1] != '=') continue;
        const char kind = line[0];
        const std::string v = line.substr(2);
        if (kind == 'v') sawVersion = true;
        if (kind == 'm') {
            // Past the cap the rest of the description (media lines and their attributes) is left.
            if (++mediaLines > kMaxMediaLines) break;
            std::istringstream ms(v);
            std::string media, port, proto, fmt;
            ms >> media >> port >> proto >> fmt;
            if (media.empty() || fmt.empty()) {
                cur = nullptr;
                continue;
            }
            auto sub = std::unique_ptr<MediaSubsession>(new (std::nothrow) MediaSubsession(*this));
            if (!sub) return false;
            sub->mediumName_ = media;
            sub->sdpPort_ = (unsigned short)strtoul(port.c_str(), nullptr, 10);
            sub->protocolName_ = proto.rfind("RTP", 0) == 0 ? "RTP" : proto;
            sub->payloadFormat_ = (unsigned char)strtoul(fmt.c_str(), nullptr, 10);
            for (const StaticPayload& sp : kStaticPayloads) {
                if (sp.pt == sub->payloadFormat_) {
                    sub->codecName_ = sp.name;
                    sub->clock_ = sp.clock;
                    sub->channels_ = sp.channels;
                }
            }
            cur = sub.get();
            subsessions_.push_back(std::move(sub));
            continue;
        }
        if (kind == 's' && cur == nullptr) name_ = v;
        if (kind == 'c') {
            if (cur != nullptr)
                cur->connection_ = connectionAddress(v);
            else
                connection_ = connectionAddress(v);
        }
        if (kind != 'a') continue;
        const size_t colon = v.find(':');
        const std::string attr = lower(v.substr(0, colon));
        const std::string val = colon == std::string::npos ? "" : trim(v.substr(colon + 1));
        if (attr == "control") {
            if (cur != nullptr)
                cur->controlPath_ = val;
            else
                controlPath_ = val;
        }
        if (cur == nullptr) continue;
        if (attr == "rtpmap" || attr == "fmtp") {
            char* end = nullptr;
            const unsigned long pt = strtoul(val.c_str(), &end, 10);
            if (end == val.c_str() || pt != cur->payloadFormat_) continue;
            const std::string rest = trim(std::string(end));
            if (attr == "rtpmap") {
                // encoding/clock[/channels]
                const size_t s1 = rest.find('/');
                cur->codecName_ = rest.substr(0, s1);
                if (s1 != std::string::npos) {
                    cur->clock_ = unsigned(strtoul(rest.c_str() + s1 + 1, nullptr, 10));
                    const size_t s2 = rest.find('/', s1 + 1);
                    cur->channels_ =
                        s2 == std::string::npos ? 1 : unsigned(strtoul(rest.c_str() + s2 + 1, nullptr, 10));
                }
            } else {
                std::istringstream ps(rest);
                std::string kv;
                while (std::getline(ps, kv, ';')) {
                    kv = trim(kv);
                    const size_t eq = kv.find('=');
                    if (eq == std::string::npos) continue;
                    cur->fmtp_[lower(trim(kv.substr(0, eq)))] = trim(kv.substr(eq + 1));
                }
            }
        } else if (attr == "framerate" || attr == "x-framerate") {
            cur->fps_ = frameRate(val);
        } else if (attr == "x-dimensions") {
            // Either value out of range and the whole attribute is ignored: width and height
            // stay as they were.
            const size_t comma = val.find(',');
            if (comma != std::string::npos) {
                const unsigned short width = dimension(val.c_str());
                const unsigned short height = dimension(val.c_str() + comma + 1);
                if (width != 0 && height != 0) {
                    cur->width_ = width;
                    cur->height_ = height;
                }
            }
        }
    }
    return sawVersion || !subsessions_.empty();
}

// ---------------------------------------------------------------- MediaSubsession

MediaSubsession::~MediaSubsession() { deInitiate(); }

// The pointer refers to text held in fmtp_, so it must not be used after the subsession is gone.
// An absent name and an empty value look the same.
const char* MediaSubsession::attrVal_str(const char* name) const {
    auto it = fmtp_.find(lower(name));
    return it == fmtp_.end() ? "" : it->second.c_str();
}

const char* MediaSubsession::connectionEndpointName() const {
    return connection_.empty() ? parent_.connectionEndpointName() : connection_.c_str();
}

in_addr MediaSubsession::connectionEndpointAddress() const {
    in_addr a{};
    if (multicast_) return group_;
    inet_pton(AF_INET, connectionEndpointName(), &a);
    return a;
}

// Replaces both sockets and registers them with the scheduler. The old pair is closed first, so a
// failure leaves the subsession without sockets.
bool MediaSubsession::openUdp(in_addr group, bool multicast, unsigned short port) {
    TaskScheduler& sched = parent_.envir().taskScheduler();
    // The scheduler must stop watching a descriptor before it is closed; the system may give the
    // same number to the next socket opened.
    if (rtpSock_) sched.disableBackgroundHandling(rtpSock_.get());
    if (rtcpSock_) sched.disableBackgroundHandling(rtcpSock_.get());
    rtpSock_.reset();
    rtcpSock_.reset();
    if (multicast) {
        rtpSock_ = udpSocket(port, true);
        rtcpSock_ = udpSocket(uint16_t(port + 1), true);
        if (!rtpSock_ || !rtcpSock_ || !joinGroup(rtpSock_.get(), group) ||
            !joinGroup(rtcpSock_.get(), group)) {
            rtpSock_.reset();
            rtcpSock_.reset();
            return false;
        }
        clientPort_ = port;
    } else {
        // An even RTP port with RTCP on the next one.
        for (int attempt = 0; attempt < 32 && !rtcpSock_; ++attempt) {
            // The system picks a free port and the pair is kept if that port is even and the next
            // one is free too. A port of 40001 is rejected, 40000 is taken when 40001 can be
            // bound; the rejected socket closes at the end of the pass.
            netsdk::UniqueFd rtp = udpSocket(0, false);
            if (!rtp) return false;
            const unsigned short p = localPort(rtp.get());
            if (p == 0 || (p & 1) != 0 || p == 65535) continue;
            netsdk::UniqueFd rtcp = udpSocket(uint16_t(p + 1), false);
            if (!rtcp) continue;
            rtpSock_ = std::move(rtp);
            rtcpSock_ = std::move(rtcp);
            clientPort_ = p;
        }
        if (!rtcpSock_) return false;
    }
    // Recorded after the sockets are open, so that rebindMulticast can compare a later request
    // with what is in use.
    multicast_ = multicast;
    group_ = group;
    sched.setBackgroundHandling(rtpSock_.get(), TaskScheduler::SOCKET_READABLE, rtpReadable, this);
    sched.setBackgroundHandling(rtcpSock_.get(), TaskScheduler::SOCKET_READABLE, rtcpReadable, this);
    return true;
}

// A second call does nothing once a source exists. On failure the reason is left in the
// environment's result message.
bool MediaSubsession::initiate(int) {
    if (rtpSource_ != nullptr) return true;
    UsageEnvironment& env = parent_.envir();
    in_addr addr{};
    // An empty or non-numeric address fails inet_pton and so counts as unicast, for which openUdp
    // ignores sdpPort_.
    const bool mc = inet_pton(AF_INET, connectionEndpointName(), &addr) == 1 && isMulticast(addr);
    if (!openUdp(addr, mc, sdpPort_)) {
        env.setResultMsg("cannot open the RTP and RTCP sockets");
        return false;
    }
    const unsigned clock = clock_ ? clock_ : 90000;
    const VideoCodec video = VideoCodecFromName(codecName());
    if (video == VideoCodec::H264) {
        rtpSource_ = H264VideoRTPSource::createNew(env, payloadFormat_, clock);
    } else if (video == VideoCodec::H265) {
        rtpSource_ = H265VideoRTPSource::createNew(env, payloadFormat_, clock);
    } else if (strcasecmp(codecName(), "MPEG4-GENERIC") == 0) {
        // A missing parameter reads as an empty string and atoi makes it 0; a size length of 0
        // makes the source treat the whole payload as one access unit.
        rtpSource_ = MPEG4GenericRTPSource::createNew(
            env, payloadFormat_, clock, unsigned(atoi(attrVal_str("sizelength"))),
            unsigned(atoi(attrVal_str("indexlength"))), unsigned(atoi(attrVal_str("indexdeltalength"))));
    } else {
        rtpSource_ = SimpleRTPSource::createNew(env, payloadFormat_, clock);
    }
    if (rtpSource_ != nullptr) rtcp_ = RTCPInstance::createNew(env, rtpSource_, "netsdk");
    if (rtpSource_ == nullptr || rtcp_ == nullptr) {
        deInitiate();
        env.setResultMsg("out of memory");
        return false;
    }
    // The lambda captures this, so rtcp_ must not outlive the subsession; deInitiate closes it.
    rtcp_->setSender([this](const uint8_t* d, size_t n) { sendRtcp(d, n); });
    // No UDP payload reaches 65536 bytes, so recvfrom does not cut a datagram. Both readable
    // handlers use this one buffer.
    rxBuf_.resize(65536);
    return true;
}

// Undoes initiate and is also run by the destructor, so it has to cope with a subsession that was
// set up partly or not at all.
void MediaSubsession::deInitiate() {
    TaskScheduler& sched = parent_.envir().taskScheduler();
    if (rtpSock_) sched.disableBackgroundHandling(rtpSock_.get());
    if (rtcpSock_) sched.disableBackgroundHandling(rtcpSock_.get());
    rtpSock_.reset();
    rtcpSock_.reset();
    if (client_ != nullptr) client_->forgetSubsession(this);
    client_ = nullptr;
    interleaved_ = false;
    // RTCP is closed before the source because it keeps a plain pointer to it.
    Medium::close(rtcp_);
    rtcp_ = nullptr;
    Medium::close(rtpSource_);
    rtpSource_ = nullptr;
}

void MediaSubsession::setDestinations(in_addr destAddress) {
    rtcpDest_ = destAddress;
    // A zero address means no destination was given, and sendRtcp then uses the multicast group.
    haveRtcpDest_ = destAddress.s_addr != 0;
}

// Gives up the UDP sockets, as media now comes over the client's connection. The source and RTCP
// instance stay, and sendRtcp switches to the client through interleaved_.
bool MediaSubsession::useInterleaved(SubsessionClient* client) {
    TaskScheduler& sched = parent_.envir().taskScheduler();
    if (rtpSock_) sched.disableBackgroundHandling(rtpSock_.get());
    if (rtcpSock_) sched.disableBackgroundHandling(rtcpSock_.get());
    rtpSock_.reset();
    rtcpSock_.reset();
    client_ = client;
    interleaved_ = true;
    return true;
}

// Keeps the open sockets when group and port are unchanged, which avoids leaving and rejoining the
// group.
bool MediaSubsession::rebindMulticast(in_addr group, unsigned short port) {
    if (multicast_ && group_.s_addr == group.s_addr && clientPort_ == port) return true;
    return openUdp(group, true, port);
}

// RTCP uses the port after the RTP port: with a server port of 6970, reports go to 6971. Without a
// known server address and port a unicast report is dropped.
void MediaSubsession::sendRtcp(const uint8_t* data, size_t size) {
    if (interleaved_) {
        if (client_ != nullptr) client_->sendInterleaved(rtcpChannelId, data, size);
        return;
    }
    if (!rtcpSock_) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (multicast_) {
        to.sin_addr = haveRtcpDest_ ? rtcpDest_ : group_;
        to.sin_port = htons(uint16_t(clientPort_ + 1));
    } else {
        if (serverAddr_.s_addr == 0 || serverPortNum == 0) return;
        to.sin_addr = serverAddr_;
        to.sin_port = htons(uint16_t(serverPortNum + 1));
    }
    sendto(rtcpSock_.get(), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void MediaSubsession::rtpReadable(void* self, int) {
    auto* s = static_cast<MediaSubsession*>(self);
    // The limit keeps one busy stream from holding up the scheduler's other work. Socket and
    // source are tested on each pass because handlePacket can run a reader's callback, which may
    // call deInitiate.
    for (int i = 0; i < 64 && s->rtpSock_ && s->rtpSource_ != nullptr; ++i) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(s->rtpSock_.get(), s->rxBuf_.data(), s->rxBuf_.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fl);
        // The socket does not block, so an empty queue shows up as -1 and ends the loop.
        if (n <= 0) break;
        // Unicast media is taken only from the RTSP server's address.
        if (!s->multicast_ && s->serverAddr_.s_addr != 0 && from.sin_addr.s_addr != s->serverAddr_.s_addr)
            continue;
        s->rtpSource_->handlePacket(s->rxBuf_.data(), size_t(n));
    }
}

void MediaSubsession::rtcpReadable(void* self, int) {
    auto* s = static_cast<MediaSubsession*>(self);
    // Works like rtpReadable with a smaller limit, as RTCP is sparse; a BYE handler runs later as
    // its own task, not inside this loop.
    for (int i = 0; i < 16 && s->rtcpSock_ && s->rtcp_ != nullptr; ++i) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(s->rtcpSock_.get(), s->rxBuf_.data(), s->rxBuf_.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) break;
        if (!s->multicast_ && s->serverAddr_.s_addr != 0 && from.sin_addr.s_addr != s->serverAddr_.s_addr)
            continue;
        s->rtcp_->handlePacket(s->rxBuf_.data(), size_t(n));
    }
}
