/*
 * Sends talk audio as UDP packets to one multicast target, out of every local IPv4 interface that
 * gives a usable socket. Audio enters through HandleAudioFrame, passes through the stage thread
 * into m_sendList, and is taken from there by the sender thread, whose Run loops over SendPass to
 * add a header and send each packet on all sockets. The two threads share that list under the
 * stage's kSendAudioListLock, while m_targetMutex guards the target address. StartMulticast has to
 * come before the first frame, because it makes and starts the stage that accepts audio.
 */
#include "media/talk_multicast.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "core/frame.h"
#include "core/local_interfaces.h"
#include "core/text.h"
#include "core/unique_fd.h"

void GetLocalInterfaces(LocalInterfaceMap& out) {
    out.clear();
    for (LocalInterface& info : netsdk::ListLocalInterfaces()) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info.address, text, sizeof text);
        // The key is built from the address before the entry is moved, so callers can look an
        // interface up by its dotted text.
        out.emplace(text, std::move(info));
    }
}

// Returns a descriptor that the caller must close, or -1; UniqueFd closes the socket on the
// failing paths.
int OpenMulticastSocket(const in_addr& interfaceAddress) {
    netsdk::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!sock) {
        ::usleep(10 * 1000);
        return -1;
    }
    const int one = 1;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return -1;
    ip_mreq membership{};
    ::inet_pton(AF_INET, kTalkMembershipGroup, &membership.imr_multiaddr);
    membership.imr_interface = interfaceAddress;
    // Joining is best effort: sending works without it.
    (void)::setsockopt(sock.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
    // Fixes the outgoing interface. Without it the routing table would choose, and the sockets of
    // different interfaces could all send through the same one.
    if (::setsockopt(sock.get(), IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress) !=
        0)
        return -1;
    return sock.release();
}

namespace {
// One poll on the socket. Like the select() it stands for, an error or hang-up on the socket
// counts as ready (the next call on it reports the error); a descriptor that is not open is
// an error.
int WaitOnce(bool forWrite, int socket, int timeoutMs) {
    // poll() ignores a negative descriptor and would merely time out, so it is turned into an
    // error here.
    if (socket < 0) return -1;
    pollfd p{};
    p.fd = socket;
    p.events = forWrite ? POLLOUT : POLLIN;
    // A negative timeout would make poll() wait forever; it becomes a look without waiting.
    const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0) return -1;
    if (r == 0) return 0;
    return (p.revents & POLLNVAL) ? -1 : 1;
}
}  // namespace

int WaitSocketReady(bool forWrite, int socket, uint64_t startMs, int timeoutMs) {
    if (socket < 0) return -1;
    const int r = WaitSocket(forWrite ? 1 : 0, socket, startMs, timeoutMs, nullptr);
    // A limit that had passed before the first look still gets one look without waiting.
    return r == 0 ? WaitOnce(forWrite, socket, 0) : r;
}

int WaitReadable(int socket, int timeoutMs) { return WaitOnce(false, socket, timeoutMs); }
int WaitWritable(int socket, int timeoutMs) { return WaitOnce(true, socket, timeoutMs); }

std::string MakeTalkMulticastGroup() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> octet(0, 255);
    char text[32];
    const int a = octet(generator);
    const int b = octet(generator);
    std::snprintf(text, sizeof text, "239.123.%d.%d", a, b);
    return text;
}

// ---- CAudioMulticastThread --------------------------------------------------------------------

CAudioMulticastThread::CAudioMulticastThread(void* owner)
    : m_ring(std::make_unique<CRingBuffer>(CTalkAudioStage::kRingSlots)), m_owner(owner) {
    m_targetAddr.sin_family = AF_INET;
    m_targetAddr.sin_port = htons(TALK_AUDIO_PORT);
    // INADDR_NONE stands for "no target"; SendTalkPacket refuses to send while it is set.
    m_targetAddr.sin_addr.s_addr = INADDR_NONE;
}

CAudioMulticastThread::~CAudioMulticastThread() {
    // The sender goes first: its loop uses both the stage and the list, which are taken down
    // below.
    Stop(-1);
    CAudioThreadEx* stage = m_stage.exchange(nullptr);
    if (stage != nullptr) {
        // The stage appends to m_sendList: end it before the list is freed.
        stage->Stop(-1);
        stage->Lock(kSendAudioListLock);
        ClearTalkList(m_sendList);
        stage->Unlock(kSendAudioListLock);
        delete stage;
    } else {
        // The list lock belongs to the stage, so without a stage there is none to take.
        ClearTalkList(m_sendList);
    }
}

int CAudioMulticastThread::StartMulticast(const char* target, int defaultAudioType, int sampleRate, int bits,
                                          int channels) {
    CAudioThreadEx* stage = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_targetMutex);
        std::memset(m_target, 0, sizeof m_target);
        netsdk::CopyText(m_target, target);
        in_addr group{};
        // A target that does not parse is not reported here: the call still returns 0, and each
        // later send returns -1.
        m_targetAddr.sin_addr.s_addr =
            ::inet_pton(AF_INET, m_target, &group) == 1 ? group.s_addr : INADDR_NONE;
        m_defaultAudioType = defaultAudioType;
        m_sampleRate = sampleRate;
        m_bits = bits;
        m_channels = channels;
        // The stage is made on the first call and kept, so a later call only changes the target
        // and format.
        stage = m_stage.load();
        if (stage == nullptr) {
            stage = new CAudioThreadEx(this);
            m_stage = stage;
        }
    }
    Start();
    stage->Start();
    return 0;
}

std::string CAudioMulticastThread::GetTarget() const {
    std::lock_guard<std::mutex> hold(m_targetMutex);
    return m_target;
}

int CAudioMulticastThread::HandleAudioFrame(int type, void* data, int len) {
    // Stored even when the frame is then refused; SendPass reads it when it writes a header.
    m_audioType = type;
    CAudioThreadEx* stage = m_stage.load();
    if (stage != nullptr && stage->IsRunning()) return stage->HandleAudioFrame(type, data, len);
    return -1;
}

// Ends the sending thread only; the stage stays until the destructor.
int CAudioMulticastThread::StopAudio() { return Stop(0); }

// Run copies the lister once at its start, so a change takes effect with the next start of the
// thread.
void CAudioMulticastThread::SetInterfaceLister(InterfaceLister lister) {
    std::lock_guard<std::mutex> hold(m_listerMutex);
    m_lister = std::move(lister);
}

int CAudioMulticastThread::SendTalkPacket(int socket, const unsigned char* packet, int length,
                                          int timeoutMs) {
    if (length <= 0 || packet == nullptr) return 0;
    sockaddr_in to{};
    {
        std::lock_guard<std::mutex> hold(m_targetMutex);
        // Copied so that the mutex is not held during a send that may wait up to timeoutMs.
        to = m_targetAddr;
    }
    if (to.sin_addr.s_addr == INADDR_NONE) return -1;
    return SendTalkBytes(socket, packet, length, to, timeoutMs, nullptr);
}

// Sends up to kTalkPacketsPerPass queued packets and returns how many were handed to the sockets,
// counting a packet once however many sockets there are and whatever their sends return.
int CAudioMulticastThread::SendPass(const std::vector<int>& sockets) {
    if (m_packet == nullptr) {
        // A failed allocation is not fatal: the pass pauses and the next one tries again.
        m_packet.reset(new (std::nothrow) unsigned char[kPacketBufferSize]);
        if (m_packet == nullptr) {
            SleepWhileRunning(10, 10);
            return 0;
        }
    }
    CAudioThreadEx* stage = m_stage.load();
    if (stage == nullptr) {
        SleepWhileRunning(10, 10);  // StartMulticast makes the stage right after starting us
        return 0;
    }
    int sent = 0;
    for (int i = 0; i < kTalkPacketsPerPass; ++i) {
        stage->Lock(kSendAudioListLock);
        if (m_sendList.empty() || !IsRunning()) {
            // Unlocked before the pause, so the stage can append meanwhile.
            stage->Unlock(kSendAudioListLock);
            SleepWhileRunning(10, 10);
            break;
        }
        TALK_SEND_NODE* node = PopTalkNode(m_sendList);
        int length = 0;
        // A node whose data would not fit behind the header is freed unsent, but still uses up one
        // turn of the pass.
        if (node->length >= 0 && node->length <= kPacketBufferSize - kTalkAudioHeaderSize) {
            // Types up to 3 give way to the default: with default 8, a frame type of 2 is sent as
            // 8, while 5 is sent as 5.
            const int type = m_audioType > 3 ? m_audioType.load() : m_defaultAudioType.load();
            WriteTalkAudioHeader(m_packet.get(), type, m_sampleRate, m_channels);
            std::memcpy(m_packet.get() + kTalkAudioHeaderSize, node->data, static_cast<size_t>(node->length));
            length = node->length + kTalkAudioHeaderSize;
        }
        FreeTalkNode(node);
        // The packet is now a private copy, so slow sends do not hold up the stage.
        stage->Unlock(kSendAudioListLock);
        if (length == 0) continue;
        for (int sock : sockets) SendTalkPacket(sock, m_packet.get(), length, kTalkSendTimeoutMs);
        ++sent;
    }
    stage->Lock(kSendAudioListLock);
    TrimTalkList(m_sendList);
    stage->Unlock(kSendAudioListLock);
    return sent;
}

// Interfaces are listed once per run, so one that appears later is used only after a restart. If
// no socket opens, the thread ends at once.
int CAudioMulticastThread::Run() {
    LocalInterfaceMap interfaces;
    {
        InterfaceLister lister;
        {
            std::lock_guard<std::mutex> hold(m_listerMutex);
            lister = m_lister;
        }
        if (lister)
            lister(interfaces);
        else
            GetLocalInterfaces(interfaces);
    }
    // Closes the sockets when Run returns; the plain list beside it is what SendPass takes.
    std::vector<netsdk::UniqueFd> owned;
    std::vector<int> sockets;
    for (const auto& [text, info] : interfaces) {
        const int fd = OpenMulticastSocket(info.address);
        if (fd < 0) continue;
        owned.emplace_back(fd);
        sockets.push_back(fd);
    }
    while (IsRunning() && !sockets.empty()) SendPass(sockets);
    return 0;
}

// ---- CAudioThreadEx: the stage of the multicast talk sender ------------------------------------

CAudioThreadEx::CAudioThreadEx(CAudioMulticastThread* owner) : m_owner(owner) {}

// Stopped here, while this class's overrides still exist for the running thread.
CAudioThreadEx::~CAudioThreadEx() { Stop(-1); }

int CAudioThreadEx::FrameType() const { return m_owner != nullptr ? m_owner->GetAudioType() : -1; }

int CAudioThreadEx::Codec() const { return m_owner != nullptr ? m_owner->GetDefaultAudioType() : -1; }

// Points into the owner, which therefore has to outlive the stage; its destructor deletes the
// stage before the list goes.
TalkSendList* CAudioThreadEx::SendList() { return m_owner != nullptr ? &m_owner->m_sendList : nullptr; }
