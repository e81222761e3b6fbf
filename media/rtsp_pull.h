// One live RTSP stream pulled on a thread of its own: DESCRIBE, SETUP and PLAY, one video and one
// audio sink, the stream parameter record once per connection, and reconnection whenever the
// connection fails, the server ends the stream or the RTSP manager's watchdog asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <netsdk/stream_records.h>

#include "core/thread_class.h"
#include "media/rtsp/media_session.h"
#include "media/rtsp/rtsp_client.h"
#include "media/rtsp/usage_environment.h"
#include "media/stream_sink_target.h"

class CRtspPullClass;
class CVideoStreamSink;
class CAudioStreamSink;

// The RTSP client of a pull: knows the pull its response handlers report to.
class RTSPClientEx : public RTSPClient {
  public:
    static RTSPClientEx* createNew(UsageEnvironment& env, const char* rtspURL, int verbosityLevel,
                                   const char* applicationName, unsigned short tunnelOverHTTPPortNum);
    void SetOwner(CRtspPullClass* owner) { m_owner = owner; }
    CRtspPullClass* GetOwner() const { return m_owner; }

  protected:
    using RTSPClient::RTSPClient;
    ~RTSPClientEx() override { m_owner = nullptr; }

  private:
    CRtspPullClass* m_owner = nullptr;
};

// Holder of an iteration over a session (not used by the pull).
class StreamClientState {
  public:
    StreamClientState() = default;
    virtual ~StreamClientState();
    StreamClientState(const StreamClientState&) = delete;
    StreamClientState& operator=(const StreamClientState&) = delete;

    MediaSubsessionIterator* iter = nullptr;
    MediaSession* session = nullptr;
    MediaSubsession* subsession = nullptr;
    TaskToken streamTimerTask = nullptr;
    double duration = 0.0;
};

class CRtspPullClass : public CThreadClass, public StreamSinkTarget {
  public:
    // The pull's notices to whoever opened it (its manager): the pull, a NETSDK_EVENT_ code and
    // an argument. Called on the pull's thread.
    using Notify = std::function<void(CRtspPullClass* pull, long code, long argument)>;

    CRtspPullClass(Notify notify, const std::string& url, const std::string& username,
                   const std::string& password, int mode);
    ~CRtspPullClass() override;

    int StartStream(StreamDataCallback callback, void* user);
    // Stops the run in two halves, so that many pulls can be asked before any is awaited.
    // AskStop asks the run to stop and silences the pull: no callback of it (stream data, the
    // parameter record, a notice) starts from then on; one already running is not interrupted.
    // AwaitStop waits until the run has ended; on the pull's own thread (from one of its
    // callbacks) it returns at once, since the run cannot end under its own callback.
    void AskStop();
    void AwaitStop();
    // Both halves.
    int StopStream();
    std::string GetUrl() const { return m_url; }
    long DeliverFrame(uint8_t* data, int length, int keyFlag, int type, double timestampMs) override;
    int SetValueA(unsigned long) { return 0; }
    int SetValueB(unsigned long) { return 0; }

    int Run() override;
    int Teardown();
    bool WaitResponse(int timeoutMs);

    static void OnDescribeResponse(RTSPClient* client, int resultCode, char* resultString);
    static void OnCommandResponse(RTSPClient* client, int resultCode, char* resultString);
    static void OnWaitTimeout(void* pull);
    static void OnSubsessionAfterPlaying(void* subsession);
    static void OnSubsessionBye(void* subsession);

    // Read and written by the watchdog and the sinks (single stores).
    uint64_t GetLastActivity() const { return m_lastActivity.load(); }
    void SetLastActivity(uint64_t ms) override { m_lastActivity.store(ms); }
    char GetStopFlag() const { return m_stopFlag.load(); }
    // A set flag wakes the pull's event loop (the watchdog sets it from its own thread).
    void SetStopFlag(char v) {
        m_stopFlag.store(v);
        if (v != 0) Wake();
    }

    // Receive buffer of the video sink for a picture width.
    static unsigned VideoBufferSize(int width);
    // The parameter records of one subsession, as the pull fills them.
    static void FillVideoParam(const char* codec, int width, int height, int fps, const char* config,
                               VIDEO_STREAM_PARAM& out);
    static void FillAudioParam(const char* codec, unsigned rtpClock, const char* config,
                               AUDIO_STREAM_PARAM& out);

    static constexpr int kResponseWaitMs = 500;
    static constexpr int kRetryPauseMs = 300;
    // Longest single wait of the event loop when no wake descriptor could be made.
    static constexpr unsigned kStepWithoutWakeUs = 10000;
    static constexpr unsigned kAudioBufferSize = 65536;
    static constexpr const char* kApplicationName = "Qe RTSP Client";
    static constexpr const char* kProtocolName = "BrenmoorHD";

  private:
    // What a step of a connection attempt leads to.
    enum class Step { Next, NextAttempt, EndRun };
    // What the pull makes of a subsession.
    enum class Use { None, Video, Audio };

    void ResetForRun();
    Step ConnectAndStream();
    // The steps of one attempt, in order.
    Step SetUpClient();
    Step Describe();
    Step CreateSession();
    Step SetUpSubsessions();
    Step Play();
    Step Stream();
    Step PauseForNextAttempt();
    // The notice of a failed DESCRIBE, then the pause before the next attempt.
    Step DescribeFailed();

    Use SubsessionUse(const MediaSubsession& sub) const;
    // Whether any subsession of the session would get a sink.
    bool HasSubsessionInUse() const;
    bool InitiateSubsession(MediaSubsession& sub);
    void SetUpVideo(MediaSubsession& sub);
    void SetUpAudio(MediaSubsession& sub);

    void Refresh() { SetLastActivity(MonotonicMs()); }
    void Pause() { SleepWhileRunning(kRetryPauseMs, 10); }
    void PrepareWait();
    unsigned SendAndPrepare(unsigned cseq);
    bool SetupSubsession(MediaSubsession& sub, MediaSink* sink);
    void StartSinks();
    void DeliverRecord();
    static bool ContinueWhileRunning(void* self);
    static void OnWake(void* self, int mask);
    bool OwnResponse(RTSPClient* client) const;

    Notify m_notify;
    StreamDataCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::string m_username, m_password, m_url;
    uint32_t m_mode;
    TaskScheduler* m_scheduler = nullptr;
    UsageEnvironment* m_env = nullptr;
    RTSPClientEx* m_client = nullptr;
    MediaSession* m_session = nullptr;
    CVideoStreamSink* m_videoSink = nullptr;
    CAudioStreamSink* m_audioSink = nullptr;
    std::string m_sdp;
    std::atomic<char> m_waitFlag{0};
    std::atomic<char> m_stopFlag{0};
    // Set by AskStop on any thread, read before each callback. A callback whose check came just
    // before the ask still starts: a stop that waits (StopRealPlay) waits for it too; Cleanup's
    // bounded wait covers it unless the pull thread is held off for longer than the bound.
    std::atomic<bool> m_silenced{false};
    uint32_t m_resultCode = 0;
    char m_failureFlag = 1;
    unsigned m_awaitedCseq = 0;  // CSeq whose answer ends the current wait; 0 takes any
    VIDEO_STREAM_PARAM m_videoWork{};
    AUDIO_STREAM_PARAM m_audioWork{};
    STREAM_AV_PARAM m_params{};
    bool m_recordPending = false;  // the connection's record is due before its next delivery
    std::atomic<uint64_t> m_lastActivity{0};
};
