// Talk audio of a device session: the talk start and stop requests, the device's answers,
// the keep-alive of the link loop, and the two senders of the queued talk audio (datagrams in
// UDP mode, MEDIA_DATA_MESSAGE frames over the link in link mode).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/envelope.h"
#include "core/text.h"
#include "core/thread_class.h"
#include "core/unique_fd.h"
#include "core/xml_reply.h"
#include "link/audio_thread_session.h"
#include "link/device_session.h"
#include "link/link_thread.h"
#include "link/udp_audio_send_thread.h"
#include "media/talk_packet.h"

namespace {

constexpr const char* kTalkMsgType = "REVERSE_AUDIO_MESSAGE";
constexpr const char* kTalkStartCode = "CMD_RA_START";
constexpr const char* kTalkStopCode = "CMD_RA_STOP";
constexpr const char* kActionLock = "m_ipcActionList";
constexpr int kTalkRequestBufferSize = 10240;  // StartTalk / StopTalk
constexpr int kTalkRetryBufferSize = 1024;     // the keep-alive's re-request
constexpr int kTalkEventTextSize = 5120;
constexpr int kMulticastSendPort = 12306;

// Talk frame on the link: this text, a zero word, the 20-byte media header, the talk header
// (only for frame types above 3) and the audio. DataLen counts everything after the zero word.
constexpr const char* kTalkFrameText =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n\t\t\t\t      <XML_ZELKOR>\n<MESSAGE_HEADER\n"
    "Msg_type=\"MEDIA_DATA_MESSAGE\"\nMsg_code=\"3\"\nMsg_flag=\"0\"\n\t\t\t\t\t  />\n<MESSAGE_BODY>\n<POS\n"
    "StartPos=\"0\"\nDataLen=\"%d\"\n/>\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
constexpr int kMediaHeaderSize = 20;
constexpr int kZeroWordSize = 4;
constexpr int kMaxTalkAudioLen = 0xFFFF;  // the media header's audio length is 16 bits
// A datagram carries at most this much (IPv4 UDP payload limit).
constexpr int kMaxDatagram = 65507;

constexpr const char* kRaStopBody = "<RA_STOP_PARAM\nSessionid=\"%s\"\n/>";

// RA_START_PARAM bodies by mode: PCM form (channels, sample rate, [group,] port, session id)
// and G711 form ([group,] port, session id).
constexpr const char* kRaStartPcm[3] = {
    "<RA_START_PARAM\nAudioForamt=\"PCM\"\nChannels=\"%d\"\nSampleRate=\"%d\"\nBitrate=\"16000\"\n"
    "RTPSendPort=\"%d\"\nSessionid=\"%s\"\n/>",
    "<RA_START_PARAM\nAudioForamt=\"PCM\"\nChannels=\"%d\"\nSampleRate=\"%d\"\nBitrate=\"16000\"\n"
    "RTPSendPort=\"%d\"  ConnectType=\"1\"\nSessionid=\"%s\"\n/>",
    "<RA_START_PARAM\nAudioForamt=\"PCM\"\nChannels=\"%d\"\nSampleRate=\"%d\"\nBitrate=\"16000\"\n"
    " MULTICASTIP=\"%s\"\nRTPSendPort=\"%d\"  ConnectType=\"1\"\nSessionid=\"%s\"\n/>",
};
constexpr const char* kRaStartG711[3] = {
    "<RA_START_PARAM\nAudioForamt=\"G711\"\nChannels=\"1\"\nSampleRate=\"8000\"\nBitrate=\"64000\"\n"
    "RTPSendPort=\"%d\"\nSessionid=\"%s\"\n/>",
    "<RA_START_PARAM\nAudioForamt=\"G711\"\nChannels=\"1\"\nSampleRate=\"8000\"\nBitrate=\"64000\"\n"
    "RTPSendPort=\"%d\"  ConnectType=\"1\"\nSessionid=\"%s\"\n/>",
    "<RA_START_PARAM\nAudioForamt=\"G711\"\nChannels=\"1\"\nSampleRate=\"8000\"\nBitrate=\"64000\"\n"
    " MULTICASTIP=\"%s\"\nRTPSendPort=\"%d\"  ConnectType=\"1\"\nSessionid=\"%s\"\n/>",
};

// The body of a talk start request. The group and the session id are escaped for the
// attribute they go into (plain addresses and ids come out unchanged).
std::string TalkStartBody(int mode, int codec, int channels, int sampleRate, const char* group,
                          const std::string& sessionId) {
    const std::string session = netsdk::XmlEscape(sessionId);
    const std::string groupText = netsdk::XmlEscape(group != nullptr ? group : "");
    char body[kTalkRequestBufferSize];
    const bool pcm = codec > 2;
    if (mode == 2) {
        if (pcm)
            std::snprintf(body, sizeof body, kRaStartPcm[2], channels, sampleRate, groupText.c_str(),
                          kMulticastSendPort, session.c_str());
        else
            std::snprintf(body, sizeof body, kRaStartG711[2], groupText.c_str(), kMulticastSendPort,
                          session.c_str());
    } else {
        const int row = mode == 0 ? 0 : 1;
        if (pcm)
            std::snprintf(body, sizeof body, kRaStartPcm[row], channels, sampleRate, 0, session.c_str());
        else
            std::snprintf(body, sizeof body, kRaStartG711[row], 0, session.c_str());
    }
    return body;
}

std::string TalkStopBody(const std::string& sessionId) {
    char body[kTalkRequestBufferSize];
    std::snprintf(body, sizeof body, kRaStopBody, netsdk::XmlEscape(sessionId).c_str());
    return body;
}

void PutLe16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void PutLe32(unsigned char* p, uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

// The owned thread pointers are written by the link thread (created once) and read by the
// application's and the sender's threads.
template <typename Thread>
Thread* LoadOwned(Thread*& field) {
    return std::atomic_ref<Thread*>(field).load();
}

// Starts the owned thread of field, made with owner on first use.
template <typename Thread, typename Owner>
void StartOwned(Thread*& field, Owner* owner) {
    Thread* thread = LoadOwned(field);
    if (thread == nullptr) {
        thread = new Thread(owner);
        std::atomic_ref<Thread*>(field).store(thread);
    }
    thread->Start();
}

// Takes the front node of the stage's list under its lock, or null when there is none or
// the link thread no longer runs.
TALK_SEND_NODE* TakeTalkNode(CAudioThread* stage, TalkSendList* list, bool linkRuns) {
    stage->Lock(kSendAudioListLock);
    TALK_SEND_NODE* node = list != nullptr && linkRuns ? PopTalkNode(*list) : nullptr;
    stage->Unlock(kSendAudioListLock);
    return node;
}

// Trims a backlog of the stage's list: above 20 waiting nodes only the newest 6 stay.
void TrimBacklog(CAudioThread* stage, TalkSendList* list) {
    if (list == nullptr) return;
    stage->Lock(kSendAudioListLock);
    TrimTalkList(*list);
    stage->Unlock(kSendAudioListLock);
}

}  // namespace

// ---- Requests -------------------------------------------------------------------------------

int CPTZControlClass::StartTalk(int mode, const char* multicastIp, int codec, unsigned sampleRate,
                                unsigned channels) {
    if (m_talkActive) return NETSDK_ERR_TALK_RUNNING;
    if (int state = CheckLinkState()) return state;
    // Only these modes have a request form and a sender.
    if (mode < 0 || mode > 2) return NETSDK_ERR_INVALID_PARAM;
    m_talkCodec = codec;
    m_lastTalkSendMs = 0;
    const std::string session = GetSessionId();
    const std::string body = TalkStartBody(mode, codec, static_cast<int>(channels),
                                           static_cast<int>(sampleRate), multicastIp, session);
    std::vector<char> message(kTalkRequestBufferSize);
    const int length = BuildMessageXml(message.data(), kTalkRequestBufferSize, kTalkMsgType, kTalkStartCode,
                                       "0", body.c_str(), session.c_str());
    if (length < 0) return NETSDK_ERR_INVALID_PARAM;
    // The link is woken only once the talk is marked active: a cycle that sent the request
    // before seeing the talk active would ask for it a second time at once.
    EnqueueAction(std::string(message.data(), static_cast<size_t>(length)), false);
    m_talkMode = mode;
    m_talkActive = 1;
    WakeLink();
    return 0;
}

int CPTZControlClass::StopTalk() {
    {
        std::lock_guard<std::mutex> lock(m_talkStateMutex);
        if (!m_talkActive) return NETSDK_ERR_TALK_NOT_STARTED;
        m_talkActive = 0;
    }
    // From here on no accepted start begins a talk thread: what runs is stopped below.
    const std::string session = GetSessionId();
    std::vector<char> message(kTalkRequestBufferSize);
    const int length = BuildMessageXml(message.data(), kTalkRequestBufferSize, kTalkMsgType, kTalkStopCode,
                                       "0", TalkStopBody(session).c_str(), session.c_str());
    if (length > 0) EnqueueAction(std::string(message.data(), static_cast<size_t>(length)));
    if (CAudioThread* stage = LoadOwned(m_talkThread)) {
        stage->Stop(0);
        stage->Stop(-1);
    }
    if (CUdpAudioSendThread* sender = LoadOwned(m_udpTalkSender)) sender->Stop(-1);
    m_talkRecvPort = 0;
    m_audioFrameType = 3;
    m_talkCodec = 3;
    m_talkChannels = 0;
    m_talkSampleRate = 0;
    m_talkMode = -1;
    return 0;
}

int CPTZControlClass::CloseAudio() { return StopTalk(); }

// ---- Replies ----------------------------------------------------------------------------------

void CPTZControlClass::OnTalkReply(const char* text, const char* code, const char* flag) {
    if (text == nullptr || code == nullptr || flag == nullptr) return;
    const std::string address = AddressText();
    char eventText[kTalkEventTextSize];
    const int flagValue = std::atoi(flag);

    if (std::strcmp(code, kTalkStartCode) == 0) {
        if (!m_talkActive) return;  // an answer to a talk that was stopped meanwhile
        if (flagValue == 0) {
            int port = m_talkRecvPort, codec = m_talkCodec, rate = 0, bits = 0, channels = 0, connection = 0;
            bool usable =
                ParseTalkStartResponse(text, &port, &codec, &rate, &bits, &channels, &connection) == 0;
            // UDP talk goes to the port the device names: 0 or a number outside the port range
            // would send to a port nobody listens on (or is no port at all).
            if (usable && m_talkMode == 0 && (port <= 0 || port > 65535)) usable = false;
            if (!usable) {
                std::snprintf(eventText, sizeof eventText, NETSDK_TEXT_TALK_PARAM_ERROR, address.c_str());
                RaiseMessage(NETSDK_EVENT_TALK_START_FAILED, eventText);
                return;
            }
            m_talkRecvPort = port;
            m_talkCodec = codec;
            m_talkSampleRate = rate;
            m_talkBits = bits;
            m_talkChannels = channels;
            m_talkSamePort = connection;
            m_talkSamePort = 1;
            RaiseMessage(NETSDK_EVENT_TALK_STARTED, text);
            {
                // A StopTalk meanwhile (also one from a handler of the event above) wins.
                std::lock_guard<std::mutex> lock(m_talkStateMutex);
                if (!m_talkActive) return;
                if (m_talkMode != 2) StartOwned(m_talkThread, this);
                if (m_talkMode == 0) StartOwned(m_udpTalkSender, this);
            }
            m_lastTalkSendMs = static_cast<int64_t>(MonotonicMs());
            return;
        }
        const char* refusal = nullptr;
        unsigned long refusalEvent = 0;
        if (flagValue == -1) {
            refusal = NETSDK_TEXT_TALK_BUSY;
            refusalEvent = NETSDK_EVENT_TALK_BUSY;
        } else if (flagValue == -2) {
            refusal = NETSDK_TEXT_TALK_PARAM_REJECTED;
            refusalEvent = NETSDK_EVENT_TALK_PARAM_REJECTED;
        } else if (flagValue == -3) {
            refusal = NETSDK_TEXT_TALK_AUDIO_DISABLED;
            refusalEvent = NETSDK_EVENT_TALK_AUDIO_DISABLED;
        }
        if (refusal == nullptr) {
            // No text of its own for other refusals: the device's answer goes with the event.
            RaiseMessage(NETSDK_EVENT_TALK_START_FAILED, text);
            return;
        }
        std::snprintf(eventText, sizeof eventText, refusal, address.c_str());
        RaiseMessage(refusalEvent, eventText);
        if (flagValue == -1) {
            // The device is busy with another talk: release whatever it holds for us.
            const std::string session = GetSessionId();
            std::string stop;
            BuildMessageString(stop, kTalkMsgType, kTalkStopCode, "0", TalkStopBody(session).c_str(),
                               session.c_str());
            EnqueueAction(std::move(stop));
        }
        RaiseMessage(NETSDK_EVENT_TALK_START_FAILED, eventText);
        return;
    }

    if (std::strcmp(code, kTalkStopCode) == 0) {
        // Cleared before the event goes out, so that a handler of the event already sees the
        // talk as stopped.
        m_talkSamePort = 0;
        if (flagValue != 0) {
            std::snprintf(eventText, sizeof eventText, NETSDK_TEXT_TALK_STOP_FAILED, address.c_str(), flag);
            RaiseMessage(NETSDK_EVENT_TALK_STOP_FAILED, eventText);
        } else {
            std::snprintf(eventText, sizeof eventText, NETSDK_TEXT_TALK_STOPPED, address.c_str());
            RaiseMessage(NETSDK_EVENT_TALK_STOPPED, eventText);
            if (CAudioThread* stage = LoadOwned(m_talkThread)) {
                stage->Stop(0);
                stage->Stop(-1);
            }
        }
    }
}

// ---- Keep-alive (link loop, logged in, talk active) -------------------------------------------

bool CPTZControlClass::TalkKeepAlive(uint64_t& talkRetryMs) {
    if (!m_talkActive || m_talkMode == 2) return false;
    const uint64_t now = MonotonicMs();
    CAudioThread* stage = LoadOwned(m_talkThread);
    if (stage != nullptr && stage->IsRunning()) {
        // Accepted but silent for too long: let the stage go; the re-request below revives it.
        const int64_t last = m_lastTalkSendMs;
        if (static_cast<int64_t>(now) - last > m_timings.talkIdleStopMs) stage->Stop(0);
        return false;
    }
    // 0 (set at every login) asks at once.
    if (talkRetryMs != 0 && now - talkRetryMs <= static_cast<uint64_t>(m_timings.talkRetryMs)) return false;
    // The retry time moves on also when a request still waits in the queue, so that the
    // request of StartTalk is not followed by a second one right away.
    talkRetryMs = now;
    const int mode = m_talkMode;
    const int codec = m_talkCodec;
    const std::string session = GetSessionId();
    const std::string body =
        TalkStartBody(mode == 0 ? 0 : 1, codec, m_talkChannels, m_talkSampleRate, "", session);
    char message[kTalkRetryBufferSize];
    const int length = BuildMessageXml(message, sizeof message, kTalkMsgType, kTalkStartCode, "0",
                                       body.c_str(), session.c_str());
    if (length <= 0) return false;
    bool queued = false;
    LockOnLink(kActionLock);
    if (m_ipcActionList.empty()) {
        m_ipcActionList.emplace_back(message, static_cast<size_t>(length));
        queued = true;
    }
    UnlockOnLink(kActionLock);
    return queued;
}

// ---- Talk thread helpers ----------------------------------------------------------------------

bool CPTZControlClass::IsTalkThreadRunning() {
    CAudioThread* stage = LoadOwned(m_talkThread);
    return stage != nullptr && stage->IsRunning();
}

void CPTZControlClass::StopTalkThread(int timeoutMs) {
    // The UDP sender only drains what the talk thread makes: it goes with it.
    if (CAudioThread* stage = LoadOwned(m_talkThread)) stage->Stop(timeoutMs);
    if (CUdpAudioSendThread* sender = LoadOwned(m_udpTalkSender)) sender->Stop(timeoutMs);
}

int CPTZControlClass::ForwardAudioFrame(int type, void* data, int len) {
    CAudioThread* stage = LoadOwned(m_talkThread);
    if (stage == nullptr || !stage->IsRunning()) return -1;
    return stage->HandleAudioFrame(type, data, len);
}

void CPTZControlClass::ReleaseTalk() {
    CUdpAudioSendThread* sender = std::atomic_ref<CUdpAudioSendThread*>(m_udpTalkSender).exchange(nullptr);
    CAudioThread* stage = LoadOwned(m_talkThread);
    if (stage != nullptr) stage->Stop(0);
    if (sender != nullptr) {
        sender->Stop(0);
        sender->Stop(-1);
        delete sender;  // it reads the talk thread's list: gone before the talk thread
    }
    if (stage != nullptr) stage->Stop(-1);
    if (m_SendAudioBuffList != nullptr) {
        if (stage != nullptr) stage->Lock(kSendAudioListLock);
        ClearTalkList(*m_SendAudioBuffList);
        if (stage != nullptr) stage->Unlock(kSendAudioListLock);
    }
    std::atomic_ref<CAudioThread*>(m_talkThread).store(nullptr);
    delete stage;
}

// ---- Senders ----------------------------------------------------------------------------------

int CPTZControlClass::SendTalkDatagram(int socket, const void* data, int len, int timeoutMs) {
    if (len <= 0 || data == nullptr) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_talkRecvPort.load()));
    if (::inet_pton(AF_INET, GetIp().c_str(), &to.sin_addr) != 1) return -1;
    return SendTalkBytes(socket, data, len, to, timeoutMs, m_linkThread);
}

int CPTZControlClass::TalkSendLoop() {
    if (m_talkMode != 0) return -1;
    CUdpAudioSendThread* self = LoadOwned(m_udpTalkSender);
    if (self == nullptr) return -1;
    netsdk::UniqueFd sock;
    while (self->IsRunning() && !sock) {
        sock.reset(::socket(AF_INET, SOCK_DGRAM, 0));
        if (!sock) self->SleepWhileRunning(10, 10);
    }
    // The sender's own packet buffer: header and the largest payload one datagram can carry.
    std::vector<unsigned char> packet(kMaxDatagram);
    while (self->IsRunning()) {
        CAudioThread* stage = LoadOwned(m_talkThread);
        int sent = 0;
        if (stage != nullptr) {
            for (int i = 0; i < kTalkPacketsPerPass; ++i) {
                TALK_SEND_NODE* node = TakeTalkNode(stage, m_SendAudioBuffList, IsLinkRunning() != 0);
                if (node == nullptr) break;
                const int len = node->length;
                if (len < 0 || len > kMaxDatagram - kTalkAudioHeaderSize) {
                    FreeTalkNode(node);  // cannot go out as one datagram
                    continue;
                }
                const int frameType = m_audioFrameType;
                WriteTalkAudioHeader(packet.data(), frameType > 3 ? frameType : m_talkCodec.load(),
                                     m_talkSampleRate, m_talkChannels);
                std::memcpy(packet.data() + kTalkAudioHeaderSize, node->data, static_cast<size_t>(len));
                FreeTalkNode(node);
                if (SendTalkDatagram(sock.get(), packet.data(), len + kTalkAudioHeaderSize,
                                     kTalkSendTimeoutMs) > 0)
                    ++sent;
            }
            TrimBacklog(stage, m_SendAudioBuffList);
        }
        if (sent > 0)
            m_lastTalkSendMs = static_cast<int64_t>(MonotonicMs());
        else
            self->SleepWhileRunning(10, 10);  // nothing waiting: no busy polling
    }
    return 0;
}

int CPTZControlClass::SendTalkAudioOverLink(int socket) {
    if (m_talkMode != 1) return 0;
    CAudioThread* stage = LoadOwned(m_talkThread);
    if (stage == nullptr || m_scratch == nullptr) return 0;
    auto* frame = reinterpret_cast<unsigned char*>(m_scratch.get());
    int sent = 0;
    for (int i = 0; i < kTalkPacketsPerPass; ++i) {
        TALK_SEND_NODE* node = TakeTalkNode(stage, m_SendAudioBuffList, IsLinkRunning() != 0);
        if (node == nullptr) break;
        const int len = node->length;
        const int frameType = m_audioFrameType;
        const bool withHeader = frameType > 3;
        const int dataLen = len + kMediaHeaderSize + (withHeader ? kTalkAudioHeaderSize : 0);
        const int textLen =
            std::snprintf(reinterpret_cast<char*>(frame), kLinkScratchSize, kTalkFrameText, dataLen);
        const int total = textLen + kZeroWordSize + dataLen;
        if (len < 0 || len > kMaxTalkAudioLen || textLen <= 0 || total > kLinkScratchSize) {
            FreeTalkNode(node);  // its length does not fit the frame's fields or the buffer
            continue;
        }
        unsigned char* p = frame + textLen;
        PutLe32(p, 0);
        p += kZeroWordSize;
        const auto ts = static_cast<uint32_t>(node->timestamp & 0xFFFFFFFFu);
        PutLe32(p, ts);
        PutLe32(p + 4, ts);
        PutLe16(p + 8, node->sequence);
        PutLe16(p + 10, static_cast<uint32_t>(len));
        p[12] = 0x11;  // kind 17: a whole frame in one packet
        p[13] = 1;     // key frame
        p[14] = 1;     // media type audio
        p[15] = 1;
        PutLe32(p + 16, static_cast<uint32_t>(node->frameNo));
        p += kMediaHeaderSize;
        if (withHeader) p += WriteTalkAudioHeader(p, frameType, m_talkSampleRate, m_talkChannels);
        if (len > 0) std::memcpy(p, node->data, static_cast<size_t>(len));
        FreeTalkNode(node);
        if (SendFrame(socket, frame, total, kLinkIoTimeoutMs) <= 0) break;  // the loop sees the broken link
        ++sent;
    }
    TrimBacklog(stage, m_SendAudioBuffList);
    return sent > 0 ? 1 : 0;
}
