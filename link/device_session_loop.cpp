// The link loop of a device session: connect with a growing delay, log in, keep
// the link alive, send what the queues hold, receive and dispatch, reconnect.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>

#include "core/codec.h"
#include "core/envelope.h"
#include "core/frame.h"
#include "core/login_token.h"
#include "core/text.h"
#include "core/thread_class.h"
#include "core/unique_fd.h"
#include "core/xml_reply.h"
#include "link/device_session.h"
#include "link/link_thread.h"

namespace {

constexpr int kLoginBufferSize = 1024;
constexpr int kSocketBufferSize = 102400;

// The error to report for a message that did not go out: the frame send's own (errno), or
// EMSGSIZE when the message could not be built into its buffer.
int SendError(int builtLength) { return builtLength < 0 ? EMSGSIZE : errno; }

// Sends a message built into its buffer (length < 0: it did not fit) as one frame; false when
// it did not go out whole (errno or SendError tells why).
bool SendBuilt(CPTZControlClass& session, int socket, const char* message, int length) {
    return length >= 0 && session.SendFrame(socket, message, length, kLinkIoTimeoutMs) == length;
}

// Empties the user group of the last login (a new run or attempt has not logged in).
void ClearUserGroup(CPTZControlClass& session) {
    std::lock_guard<std::mutex> lock(session.m_accountMutex);
    session.m_userGroup.clear();
}

// Milliseconds from now until due (0 when due has passed), for a poll timeout.
int MsUntil(uint64_t due) {
    const uint64_t now = MonotonicMs();
    if (due <= now) return 0;
    const uint64_t left = due - now;
    return left > uint64_t(INT32_MAX) ? INT32_MAX : int(left);
}

// Sets the options of a new link socket and binds it to any local address: null, or the
// event text of the step that failed (errno tells why).
const char* SetLinkSocketOptions(int fd) {
    const int bufferSize = kSocketBufferSize, one = 1;
    const linger noLinger{1, 0};
    struct Option {
        int name;
        const void* value;
        socklen_t size;
        const char* text;
    };
    const Option options[] = {
        {SO_RCVBUF, &bufferSize, sizeof bufferSize, NETSDK_TEXT_RCVBUF_FAILED},
        {SO_SNDBUF, &bufferSize, sizeof bufferSize, NETSDK_TEXT_SNDBUF_FAILED},
        {SO_REUSEADDR, &one, sizeof one, NETSDK_TEXT_REUSEADDR_FAILED},
        {SO_LINGER, &noLinger, sizeof noLinger, NETSDK_TEXT_LINGER_FAILED},
#ifdef SO_NOSIGPIPE
        {SO_NOSIGPIPE, &one, sizeof one, NETSDK_TEXT_NOSIGPIPE_FAILED},
#endif
    };
    for (const Option& o : options)
        if (setsockopt(fd, SOL_SOCKET, o.name, o.value, o.size) != 0) return o.text;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return NETSDK_TEXT_BIND_FAILED;
    return nullptr;
}

// The device address: a dotted address or a host name, resolved to IPv4; false when it cannot be.
bool ResolveDevice(const LinkAccount& account, sockaddr_in& remote) {
    remote = sockaddr_in{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(account.port));
    bool resolved = inet_pton(AF_INET, account.ip.c_str(), &remote.sin_addr) == 1;
    if (!resolved && !account.ip.empty()) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(account.ip.c_str(), nullptr, &hints, &found) == 0 && found) {
            remote.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            resolved = true;
        }
        if (found) freeaddrinfo(found);
    }
    return resolved;
}

// Waits for a non-blocking connect in progress on fd: one wait for the whole connect time,
// woken early by a stop of the link thread. 0 connected, else the cause (EINTR: stopped,
// ETIMEDOUT: no answer in time).
int WaitForConnect(int fd, CThreadClass* thread, const LinkTimings& timing) {
    const int wakeFd = thread->WakeFd();
    const uint64_t connectDue =
        MonotonicMs() + uint64_t(timing.connectPolls > 0 ? timing.connectPolls : 0) *
                            uint64_t(timing.connectPollMs > 0 ? timing.connectPollMs : 0);
    for (;;) {
        if (!thread->IsRunning()) return EINTR;
        const int left = MsUntil(connectDue);
        if (left == 0) return ETIMEDOUT;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        int n = poll(p, wakeFd >= 0 ? 2 : 1, wakeFd >= 0 ? left : std::min(left, timing.connectPollMs));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (wakeFd >= 0 && (p[1].revents & POLLIN)) thread->DrainWake();
        if (p[0].revents == 0) continue;
        // A refused connect also reports writable: the outcome is in SO_ERROR.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        if (soError != 0 || (p[0].revents & (POLLERR | POLLNVAL | POLLHUP)))
            return soError ? soError : ECONNREFUSED;
        return 0;
    }
}

// Waits on the link thread's wake descriptor (a queued request, a stop) for at most ms.
void PauseLink(CThreadClass* thread, int wakeFd, int ms) {
    if (wakeFd < 0) {
        thread->SleepWhileRunning(ms, 10);
        return;
    }
    pollfd p{wakeFd, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) thread->DrainWake();
}

// The login token's hex text for the token form; empty when no token can be made.
std::string TokenHex(const LinkAccount& account, const std::string& random) {
    uint8_t* token = nullptr;
    int n = MakeLoginToken(account.user, account.password, random, &token);
    std::string hex;
    if (n > 0 && token) {
        char text[kLoginBufferSize];
        if (BytesToHex(token, static_cast<unsigned>(n), text, sizeof text) == 0) hex = text;
    }
    std::free(token);
    return hex;
}

}  // namespace

namespace {

// A draw in [0, limit) from a generator of this process, seeded from the kernel's random source
// at the first draw and again in a forked child, so that processes (and the devices they hold)
// do not reconnect in step. The global rand() is left alone.
int ProcessJitter(int limit) {
    static std::mutex mutex;
    static std::mt19937 generator;
    static pid_t seededFor = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const pid_t pid = getpid();
    if (seededFor != pid) {
        uint32_t seed[4] = {};
        if (getrandom(seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
            seed[0] = static_cast<uint32_t>(pid);
            seed[1] = static_cast<uint32_t>(MonotonicMs());
            seed[2] = static_cast<uint32_t>(time(nullptr));
        }
        std::seed_seq sequence(std::begin(seed), std::end(seed));
        generator.seed(sequence);
        seededFor = pid;
    }
    return std::uniform_int_distribution<int>(0, limit - 1)(generator);
}

}  // namespace

int NextLinkDelay(int delayMs, const LinkTimings& timings) {
    long long next = static_cast<long long>(delayMs) + delayMs / 2;
    if (timings.jitterMs > 0) next += ProcessJitter(timings.jitterMs);
    if (next > timings.delayLimitMs) next = timings.delayCappedMs;
    return static_cast<int>(next);
}

int CPTZControlClass::WaitSocket(int forWrite, int socket, uint64_t startMs, int limitMs) {
    return ::WaitSocket(forWrite, socket, startMs, limitMs, m_linkThread);
}

int CPTZControlClass::SendFrame(int socket, const void* data, int length, int timeoutMs) {
    return ::SendFrame(socket, data, length, timeoutMs, m_linkThread);
}

int CPTZControlClass::RecvFrame(int socket, char** out, int timeoutMs) {
    return ::RecvFrame(socket, out, timeoutMs, m_linkThread);
}

int CPTZControlClass::RaiseFormatted(unsigned long code, const char* fmt, ...) {
    if (!m_eventSink) return -1;
    char text[kLinkEventTextSize];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return RaiseMessage(code, text);
}

int CPTZControlClass::BuildLoginMessage(char* buffer, int size, const LinkAccount& account, bool resend) {
    return BuildLoginText(buffer, size, account, resend, resend ? std::string() : GetSessionId());
}

bool CPTZControlClass::LoginRequestFits(const char* user, const char* password) const {
    LinkAccount account;
    account.user = user ? user : "";
    account.password = password ? password : "";
    char message[kLoginBufferSize];
    // The first request of a later attempt carries the session id of the previous login.
    const std::string session(kLoginSessionIdRoom, 'S');
    return BuildLoginText(message, sizeof message, account, false, session) >= 0 &&
           BuildLoginText(message, sizeof message, account, true, std::string()) >= 0;
}

int CPTZControlClass::BuildLoginText(char* buffer, int size, const LinkAccount& account, bool resend,
                                     const std::string& session) const {
    const std::string user = netsdk::XmlEscape(account.user);
    std::string body;
    if (m_authMode == 1) {
        std::string random = m_presetRandom;
        if (random.empty()) MakeRandomData(random, 8);
        const std::string token = TokenHex(account, random);
        if (!token.empty())
            body = "<USER_AUTH_PARAM Username=\"" + user + "\" Password=\"" + token + "\" Ramdondata=\"" +
                   netsdk::XmlEscape(random) + "\" />";
    }
    if (body.empty()) {
        const std::string password = netsdk::XmlEscape(account.password);
        body = resend ? "<USER_AUTH_PARAM\nUsername=\"" + user + "\"\nPassword=\"" + password +
                            "\"\nAuthMethod=\"1\"/>"
                      : "<USER_AUTH_PARAM Username=\"" + user + "\" Password=\"" + password +
                            "\" AuthMethod=\"1\" />";
    }
    return BuildMessageXml(buffer, size, "USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0", body.c_str(),
                           session.c_str());
}

int CPTZControlClass::Connect(const LinkAccount& account, const std::string& address, int& error,
                              bool& waitFailed) {
    waitFailed = false;
    error = 0;
    netsdk::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!fd) {
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_CREATE_SOCKET_FAILED, address.c_str(), errno);
        return -1;
    }
    if (const char* failed = SetLinkSocketOptions(fd.get())) {
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, failed, address.c_str(), errno);
        return -1;
    }
    sockaddr_in remote{};
    const bool resolved = ResolveDevice(account, remote);
    const int flags = fcntl(fd.get(), F_GETFL, 0);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_IOCTL_FAILED, account.ip.c_str(), account.port,
                       errno);
        return -1;
    }
    waitFailed = true;  // from here on every failure is a failed connect
    if (!resolved) {
        error = EHOSTUNREACH;  // an unresolvable name is never sent anywhere
        return -1;
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return -1;
        }
        error = WaitForConnect(fd.get(), m_linkThread, m_timings);
        if (error != 0) return -1;  // also stopped during the wait: the holder closes the socket once
    }
    waitFailed = false;
    if (fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_IOCTL_FAILED, account.ip.c_str(), account.port,
                       errno);
        return -1;
    }
    // A device that loses power closes nothing: without a bound the socket would retransmit for
    // about 15 minutes before it fails. Data the device has not acknowledged, or has not taken
    // (its receive window full), for longer than the bound ends the connection (the next send or
    // receive fails with ETIMEDOUT, the session ends with a socket error). A device that only
    // answers late keeps its link: its network stack acknowledges what it receives at once.
    if (m_timings.unackedLimitMs > 0) {
        const unsigned int limit = static_cast<unsigned int>(m_timings.unackedLimitMs);
        if (setsockopt(fd.get(), IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit) != 0) {
            RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_USER_TIMEOUT_FAILED, address.c_str(),
                           errno);
            return -1;
        }
    }
    return fd.release();
}

int CPTZControlClass::LinkLoop() {
    CThreadClass* self = m_linkThread;
    m_frontReplay = -1;
    m_loggedIn = 0;
    ClearUserGroup(*this);
    if (!m_scratch) m_scratch.reset(new char[kLinkScratchSize]);
    const LinkTimings timing = m_timings;
    int delay = timing.baseDelayMs;
    std::string address = AddressText();

    while (self->IsRunning()) {
        // Attempt set-up, with one consistent copy of the account.
        m_loggedIn = 0;
        m_socket = 0;
        ClearUserGroup(*this);
        int wait = NextLinkDelay(delay, timing);
        if (m_rebootPending || m_resetPending) wait = timing.pendingDelayMs;
        const LinkAccount account = GetAccount();
        address = account.ip + ":" + std::to_string(account.port);
        if (IsTalkThreadRunning()) StopTalkThread(-1);
        m_linkState = 0;

        int error = 0;
        bool waitFailed = false;
        netsdk::UniqueFd fd(Connect(account, address, error, waitFailed));
        if (!fd) {
            if (waitFailed)
                RaiseFormatted(NETSDK_EVENT_CONNECT_FAILED, NETSDK_TEXT_CONNECT_FAILED, account.ip.c_str(),
                               account.port, error, wait);
            if (!m_autoReconnect) break;
            SleepLink(self, wait);
            delay = waitFailed ? NextLinkDelay(wait, timing) : wait;
            continue;
        }
        RaiseFormatted(NETSDK_EVENT_CONNECTED, NETSDK_TEXT_CONNECTED, address.c_str());
        m_linkState = 1;
        LinkCycle cycle;
        cycle.lastActivity = MonotonicMs();
        if (!SendLoginRequest(fd.get(), account, address)) {
            fd.reset();
            m_linkState = 0;
            if (!m_autoReconnect) break;
            SleepLink(self, wait);
            delay = wait;
            continue;
        }
        m_socket = fd.get();
        cycle.lastHeartbeat = MonotonicMs();
        cycle.talkSeen = m_talkActive != 0;
        m_authResendCount = 0;
        RunLinkedSession(fd.get(), account, address, timing, cycle, wait);

        // The session has ended: reconnect after the wait, or stop.
        fd.reset();
        m_socket = 0;
        m_linkState = 0;
        if (!self->IsRunning()) break;
        if (m_autoReconnect) {
            RaiseFormatted(NETSDK_EVENT_RECONNECTING, NETSDK_TEXT_RECONNECTING, address.c_str());
            SleepLink(self, wait);
            delay = wait;
        } else {
            self->Stop(0);
        }
    }
    EndLinkLoop(address);
    return 0;
}

bool CPTZControlClass::SendLoginRequest(int socket, const LinkAccount& account, const std::string& address) {
    char message[kLoginBufferSize];
    const int length = BuildLoginMessage(message, sizeof message, account, false);
    if (SendBuilt(*this, socket, message, length)) return true;
    RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_AUTH_SEND_FAILED, address.c_str(),
                   SendError(length));
    return false;
}

void CPTZControlClass::RunLinkedSession(int socket, const LinkAccount& account, const std::string& address,
                                        const LinkTimings& timing, LinkCycle& cycle, int& waitMs) {
    while (m_linkThread->IsRunning()) {
        cycle.sending = false;
        cycle.sentQueued = false;
        if (m_linkState < 2) {
            if (!ResendLoginIfDue(socket, account, address, timing, cycle)) return;
        } else {
            KeepTalkAlive(cycle);
            SendQueuedRequest(socket, cycle);
            if (!SendKeepAlives(socket, address, timing, cycle)) return;
        }
        SendTalkAudioAndTransfer(socket, cycle);
        const int input = WaitForInput(socket, address, timing, cycle);
        if (input < 0) return;
        if (input > 0 && !ReadAndDispatch(socket, address, cycle, waitMs)) return;
    }
}

bool CPTZControlClass::ResendLoginIfDue(int socket, const LinkAccount& account, const std::string& address,
                                        const LinkTimings& timing, LinkCycle& cycle) {
    if (m_authResendCount >= timing.authResendLimit) {
        RaiseFormatted(NETSDK_EVENT_LOGIN_FAILED, NETSDK_TEXT_AUTH_NO_ANSWER, address.c_str());
        return false;
    }
    if (MonotonicMs() - cycle.lastActivity <= static_cast<uint64_t>(timing.authResendMs)) return true;
    char message[kLoginBufferSize];
    const int length = BuildLoginMessage(message, sizeof message, account, true);
    if (!SendBuilt(*this, socket, message, length)) {
        RaiseFormatted(NETSDK_EVENT_LOGIN_FAILED, NETSDK_TEXT_AUTH_RESEND_FAILED, address.c_str(),
                       SendError(length));
        return false;
    }
    ++m_authResendCount;
    cycle.lastActivity = MonotonicMs();
    return true;
}

void CPTZControlClass::KeepTalkAlive(LinkCycle& cycle) {
    // A talk begun by StartTalk in this session asked the device with StartTalk's own request, so
    // its re-requests count from the first cycle that sees it (a talk active across a login asks
    // at once: the login set talkRetry to 0).
    const bool talkNow = m_talkActive != 0;
    if (talkNow && !cycle.talkSeen) cycle.talkRetry = MonotonicMs();
    cycle.talkSeen = talkNow;
    if (talkNow && TalkKeepAlive(cycle.talkRetry)) cycle.sending = true;
}

void CPTZControlClass::SendQueuedRequest(int socket, LinkCycle& cycle) {
    if (SendQueuedCommand(socket) != 1) return;
    cycle.lastActivity = MonotonicMs();
    cycle.sending = true;
    cycle.sentQueued = true;
}

bool CPTZControlClass::SendKeepAlives(int socket, const std::string& address, const LinkTimings& timing,
                                      LinkCycle& cycle) {
    char message[kLoginBufferSize];
    // The first keep-alive control goes out in the first logged-in cycle, however young the
    // process's clock still is.
    uint64_t now = MonotonicMs();
    if (m_eventSink && m_eventSink->keepAliveEnabled &&
        (cycle.lastKeepAlive == 0 || now - cycle.lastKeepAlive > m_eventSink->keepAlivePeriodSec * 1000)) {
        const int length = BuildMessageXml(message, sizeof message, "SYSTEM_CONTROL_MESSAGE", "1048", "0", "",
                                           GetSessionId().c_str());
        if (!SendBuilt(*this, socket, message, length)) {
            RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_KEEPALIVE_SEND_FAILED, address.c_str(),
                           SendError(length));
            return false;
        }
        cycle.lastKeepAlive = MonotonicMs();
        cycle.sending = true;
    }
    // The heartbeat only in a cycle that sent nothing else.
    now = MonotonicMs();
    if (!cycle.sending && now - cycle.lastHeartbeat > static_cast<uint64_t>(timing.heartbeatMs)) {
        const int length = BuildMessageXml(message, sizeof message, "AUXPTZ_HEARTBEAT_MESSAGE",
                                           "CMD_HEARTBEAT", "0", "", GetSessionId().c_str());
        if (!SendBuilt(*this, socket, message, length)) {
            RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_HEARTBEAT_SEND_FAILED, address.c_str(),
                           SendError(length));
            return false;
        }
        cycle.lastHeartbeat = MonotonicMs();
    }
    return true;
}

void CPTZControlClass::SendTalkAudioAndTransfer(int socket, LinkCycle& cycle) {
    if (SendTalkAudioOverLink(socket)) {
        m_lastTalkSendMs = static_cast<int64_t>(MonotonicMs());
        cycle.lastActivity = MonotonicMs();
        cycle.sending = true;
    }
    if (UploadStep(socket, m_scratch.get(), kLinkScratchSize, cycle.sending))
        cycle.lastActivity = MonotonicMs();
}

uint64_t CPTZControlClass::NextCycleDue(const LinkCycle& cycle, const LinkTimings& timing) const {
    if (m_linkState < 2) {
        // The login resend, or after the last resend the end of the cycle that gives the session up.
        if (m_authResendCount >= timing.authResendLimit)
            return cycle.lastActivity + uint64_t(timing.cycleWaitMs + timing.idleSleepMs);
        return cycle.lastActivity + uint64_t(timing.authResendMs) + 1;
    }
    uint64_t due = cycle.lastHeartbeat + uint64_t(timing.heartbeatMs) + 1;
    if (m_eventSink && m_eventSink->keepAliveEnabled) {
        const uint64_t next =
            cycle.lastKeepAlive == 0
                ? 0
                : cycle.lastKeepAlive + uint64_t(m_eventSink->keepAlivePeriodSec) * 1000 + 1;
        if (next < due) due = next;
    }
    return due;
}

int CPTZControlClass::WaitForInput(int socket, const std::string& address, const LinkTimings& timing,
                                   LinkCycle& cycle) {
    // The wait also ends when a request is queued or the thread is stopped (the wake
    // descriptor). An idle link waits until its next own deadline; a link with a talk or a
    // transfer keeps the cycle of a 200 ms wait and a 100 ms pause, which paces their steps;
    // after a queued request the next cycle follows at once. A cycle that sent something is
    // followed by its own deadlines no sooner than a whole old cycle later (so a heartbeat never
    // follows a request at once).
    CThreadClass* self = m_linkThread;
    const int wakeFd = self->WakeFd();
    const bool paced = wakeFd < 0 || m_talkActive || !IsTransferIdle();
    if (cycle.sending) cycle.lastSendingCycle = MonotonicMs();
    int waitMs;
    if (cycle.sentQueued && HasQueuedCommand())
        waitMs = 0;
    else if (paced)
        waitMs = timing.cycleWaitMs;
    else
        waitMs =
            MsUntil(std::max(NextCycleDue(cycle, timing),
                             cycle.lastSendingCycle + uint64_t(timing.cycleWaitMs + timing.idleSleepMs)));
    pollfd p[2] = {{socket, POLLIN | POLLPRI, 0}, {wakeFd, POLLIN, 0}};
    const int n = poll(p, wakeFd >= 0 ? 2 : 1, waitMs);
    if (n < 0 && errno != EINTR) {
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_SELECT_FAILED, address.c_str(), errno);
        return -1;
    }
    const bool woken = n > 0 && wakeFd >= 0 && (p[1].revents & POLLIN);
    if (woken) self->DrainWake();
    const short revents = n > 0 ? p[0].revents : 0;
    if (revents == 0) {
        if (paced && !woken && waitMs > 0) PauseLink(self, wakeFd, timing.idleSleepMs);
        return 0;
    }
    if ((revents & POLLPRI) || ((revents & (POLLERR | POLLNVAL)) && !(revents & POLLIN))) {
        int soError = 0;
        socklen_t soLength = sizeof soError;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0) soError = errno;
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_AUTH_SEND_FAILED, address.c_str(), soError);
        return -1;
    }
    return 1;
}

bool CPTZControlClass::ReadAndDispatch(int socket, const std::string& address, LinkCycle& cycle,
                                       int& waitMs) {
    char* frame = nullptr;
    const int got = RecvFrame(socket, &frame, kLinkIoTimeoutMs);
    const int recvError = errno;  // the receive's own cause (0: the device closed)
    std::unique_ptr<char[]> holder(frame);
    if (got == NETSDK_ERR_SELECT) {
        RaiseFormatted(NETSDK_EVENT_SOCKET_ERROR, NETSDK_TEXT_RECV_FAILED, address.c_str(), recvError);
        return false;
    }
    if (got <= 0 || !frame) return true;  // time-out or a refused length: drop it
    frame[got] = '\0';
    char type[NETSDK_HEADER_FIELD_SIZE], code[NETSDK_HEADER_FIELD_SIZE], flag[NETSDK_HEADER_FIELD_SIZE];
    if (ParseMessageHeader(frame, static_cast<size_t>(got) + NETSDK_FRAME_SPARE, type, code, flag) != 0)
        return true;
    cycle.lastActivity = MonotonicMs();
    if (std::strcmp(type, "USER_AUTH_MESSAGE") == 0) {
        if (std::strcmp(code, "CMD_USER_AUTH") != 0) return true;
        return OnLoginReply(frame, flag, address, waitMs, cycle.talkRetry);
    }
    DispatchMessage(frame, got, type, code, flag);
    return true;
}

void CPTZControlClass::EndLinkLoop(const std::string& address) {
    StopFileThread(0);
    if (m_talkActive) {
        StopTalkThread(0);
        m_talkActive = 0;
    }
    StopFileThread(-1);
    StopTalkThread(-1);
    m_linkThread->Stop(0);
    m_linkState = 0;
    RaiseFormatted(NETSDK_EVENT_LINK_EXIT, NETSDK_TEXT_LINK_EXIT, address.c_str());
}
