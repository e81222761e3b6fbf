// Multicast talk sender: CAudioMulticastThread, with its stage CAudioThreadEx.
// Multicast talk: one audio stream to many devices at once. Every packet, a TALK_AUDIO_HEADER
// and the audio, goes from one UDP socket per local IPv4 interface to the talk group on port
// 12306. The frames come through a CAudioThreadEx stage that this thread creates.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/local_interfaces.h"
#include "core/thread_class.h"
#include "media/audio_frame_handler.h"
#include "media/ring_buffer.h"
#include "media/talk_packet.h"
#include "media/talk_stage.h"

// Group every multicast talk socket joins.
inline constexpr const char* kTalkMembershipGroup = "239.1.1.130";

// One local IPv4 interface: name, address, netmask, broadcast address.
using LocalInterface = netsdk::LocalInterface;
// Interfaces keyed by dotted address text.
using LocalInterfaceMap = std::map<std::string, LocalInterface>;

// Replaces out with the local IPv4 interfaces of netsdk::ListLocalInterfaces (loopback and
// the names beginning with "lo", "stf", "gif", "dummy" or "vmnet" skipped).
void GetLocalInterfaces(LocalInterfaceMap& out);

// A UDP socket that joins kTalkMembershipGroup on the interface and sends its multicast
// through it; -1 on failure.
int OpenMulticastSocket(const in_addr& interfaceAddress);

// Waits (poll, any descriptor number) until the socket is ready for writing (forWrite) or
// reading, or until timeoutMs counted from startMs have passed (-1 = no limit; a limit already
// passed still looks once): 1 ready, 0 time-out, negative on error (NETSDK_ERR_SELECT when the
// socket reports an error).
int WaitSocketReady(bool forWrite, int socket, uint64_t startMs, int timeoutMs);
// One poll each, timeoutMs long: 1 ready, 0 time-out, a negative error code otherwise.
int WaitReadable(int socket, int timeoutMs);
int WaitWritable(int socket, int timeoutMs);

// Talk group text "239.123.x.y" from two random numbers 0..255. Draws from a generator of its
// own, so the process-wide rand() sequence is neither used nor reseeded.
std::string MakeTalkMulticastGroup();

class CAudioMulticastThread;

// The talk stage of the multicast talk sender: frame type, codec and send list are the sender's.
class CAudioThreadEx : public CTalkAudioStage {
  public:
    explicit CAudioThreadEx(CAudioMulticastThread* owner);
    ~CAudioThreadEx() override;

    CAudioMulticastThread* m_owner;

  protected:
    int FrameType() const override;
    int Codec() const override;
    TalkSendList* SendList() override;
    bool PassesThrough(int codec) const override { return codec >= 3; }
};

class CAudioMulticastThread : public CThreadClass, public CAudioFrameHandler {
  public:
    static constexpr int kPacketBufferSize = 512000;
    using InterfaceLister = std::function<void(LocalInterfaceMap&)>;

    explicit CAudioMulticastThread(void* owner);
    ~CAudioMulticastThread() override;

    // Copies the target group (at most 255 characters), stores the parameters, starts the
    // thread and the stage (the stage is made on first use). 0.
    int StartMulticast(const char* target, int defaultAudioType, int sampleRate, int bits, int channels);

    int HandleAudioFrame(int type, void* data, int len) override;
    int StopAudio() override;
    int CloseAudio() override { return 0; }
    int Run() override;

    // Sends one packet to the target group, port 12306; bytes sent, 0 or negative.
    int SendTalkPacket(int socket, const unsigned char* packet, int length, int timeoutMs);

    // Replaces the interface listing of the next run (tests pass the interfaces they made).
    void SetInterfaceLister(InterfaceLister lister);

    int GetAudioType() const { return m_audioType.load(); }
    int GetDefaultAudioType() const { return m_defaultAudioType.load(); }
    std::string GetTarget() const;
    CAudioThreadEx* Stage() { return m_stage.load(); }

    // Filled by the stage, drained by this thread; lock kSendAudioListLock of the stage.
    TalkSendList m_sendList;

  private:
    // One send pass over the list; returns the number of packets sent.
    int SendPass(const std::vector<int>& sockets);

    std::unique_ptr<CRingBuffer> m_ring;
    void* m_owner;
    std::atomic<CAudioThreadEx*> m_stage{nullptr};  // owned; made once, by StartMulticast
    mutable std::mutex m_targetMutex;               // guards m_target, m_targetAddr and the stage's creation
    char m_target[256] = {};
    sockaddr_in m_targetAddr{};
    std::atomic<int> m_audioType{0};
    std::atomic<int> m_defaultAudioType{0};
    std::atomic<int> m_sampleRate{8000};
    std::atomic<int> m_bits{16};
    std::atomic<int> m_channels{1};
    std::unique_ptr<unsigned char[]> m_packet;
    std::mutex m_listerMutex;
    InterfaceLister m_lister;
};
