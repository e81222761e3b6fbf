// Talk stage: CTalkAudioStage, the base of the talk stages CAudioThread and CAudioThreadEx.
// Talk audio stages: take the application's audio frames, queue them in a ring of 30,
// convert them on their own thread to what the device accepted and append them as
// TALK_SEND_NODEs to a send list that a sender drains. The stages themselves:
//   CAudioThread    the stage of one device session (link/audio_thread_session.h)
//   CAudioThreadEx  the stage of the multicast talk sender (media/talk_multicast.h)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/thread_class.h"
#include "media/audio_frame_handler.h"
#include "media/block_splitter.h"
#include "media/ring_buffer.h"
#include "media/talk_packet.h"

// Name of the stage's lock that guards the send list it fills.
inline constexpr const char* kSendAudioListLock = "m_SendAudioBuffList";

// What the two stages share; the owner-specific parts are the virtual hooks below.
class CTalkAudioStage : public CThreadClass, public CAudioFrameHandler {
  public:
    static constexpr int kRingSlots = 30;
    static constexpr int kBlockLength = 4096;  // re-chunking of frames on the way in
    static constexpr int kWorkBufferSize = 102400;
    static constexpr int kPieceBytes = 2048;  // 16-bit PCM per encoded piece
    static constexpr int kCheckPeriodMs = 500;
    static constexpr int kBacklogLimit = 25;  // more than this many frames ...
    static constexpr int kBacklogKeep = 20;   // ... are cut down to this many

    CTalkAudioStage();
    ~CTalkAudioStage() override;

    virtual int Idle() { return 0; }
    int HandleAudioFrame(int type, void* data, int len) override;
    int StopAudio() override;
    int CloseAudio() override { return 0; }
    int Run() override;

    // Fixer callback: pushes one block into the stage's ring (a null stage does nothing).
    static void OnAudioBlock(void* stage, const unsigned char* data, int len, uint64_t timestamp);

    CRingBuffer* Ring() { return m_ring.get(); }

  protected:
    // Type of the frames the application gives, and the codec the device (or caller) chose.
    virtual int FrameType() const = 0;
    virtual int Codec() const = 0;
    // The list the nodes go to (guarded by this stage's lock kSendAudioListLock).
    virtual TalkSendList* SendList() = 0;
    // Whether converted audio may be appended now (a session waits for the device's accept).
    virtual bool MayAppendConverted() const { return true; }
    // Whether a codec (not 0, 1 or 2) takes frames unchanged.
    virtual bool PassesThrough(int codec) const = 0;
    // Called once per run before the frame loop.
    virtual void OnRunStart() {}

    void Append(const unsigned char* data, int len);

  private:
    void ConvertAndAppend(const unsigned char* frame, int len);

    std::unique_ptr<CFixDatalen> m_fixer;
    std::unique_ptr<CRingBuffer> m_ring;
    std::atomic<int32_t> m_sequence{0};
    std::atomic<int32_t> m_frameNo{0};
};
