#include "media/rtsp_pull.h"

#include <cstring>
#include <new>
#include <utility>

#include <netsdk/event_codes.h>

#include "core/text.h"
#include "media/stream_sink.h"
#include "media/video_codec.h"

namespace {
constexpr unsigned kNoAnswerAwaited = ~0u;

// MPEG-4 audio sampling frequencies by index (ISO/IEC 14496-3); 13 to 15 have none.
constexpr int kAacSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                     16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// The parameter sets that the SDP gives for a video subsession.
std::vector<std::vector<uint8_t>> SdpParameterSets(const MediaSubsession& sub, VideoCodec codec) {
    if (codec == VideoCodec::H264) return parseSPropParameterSets(sub.fmtp_spropparametersets());
    std::vector<std::vector<uint8_t>> sets;
    for (const char* value : {sub.fmtp_spropvps(), sub.fmtp_spropsps(), sub.fmtp_sproppps()})
        for (auto& nal : parseSPropParameterSets(value)) sets.push_back(std::move(nal));
    return sets;
}
}  // namespace

RTSPClientEx* RTSPClientEx::createNew(UsageEnvironment& env, const char* rtspURL, int verbosityLevel,
                                      const char* applicationName, unsigned short tunnelOverHTTPPortNum) {
    RtspUrl u;
    if (!parseRTSPURL(rtspURL, u)) return nullptr;
    return new (std::nothrow)
        RTSPClientEx(env, rtspURL, verbosityLevel, applicationName, tunnelOverHTTPPortNum, -1);
}

StreamClientState::~StreamClientState() {
    delete iter;
    Medium::close(session);
}

CRtspPullClass::CRtspPullClass(Notify notify, const std::string& url, const std::string& username,
                               const std::string& password, int mode)
    : m_notify(std::move(notify)),
      m_username(username),
      m_password(password),
      m_url(url),
      m_mode(uint32_t(mode)) {}

CRtspPullClass::~CRtspPullClass() { Stop(-1); }

int CRtspPullClass::StartStream(StreamDataCallback callback, void* user) {
    m_callback = callback;
    m_user = user;
    Stop(-1);
    m_silenced.store(false);
    Start();
    return 0;
}

void CRtspPullClass::AskStop() {
    // Silenced first: frames already received in the run's current step are dropped. The run is
    // told to stop before its streaming loop is ended: a loop that ended on the flag alone would
    // take it for a lost stream and connect to the device again.
    m_silenced.store(true);
    Stop(0);
    SetStopFlag(1);
}

void CRtspPullClass::AwaitStop() {
    if (!IsOwnThread()) Stop(-1);
}

int CRtspPullClass::StopStream() {
    AskStop();
    AwaitStop();
    return 0;
}

long CRtspPullClass::DeliverFrame(uint8_t* data, int length, int keyFlag, int type, double timestampMs) {
    if (m_callback == nullptr || m_silenced.load()) return 0;
    // Media can come while the PLAY answer is awaited: the connection's record goes first.
    if (m_recordPending) DeliverRecord();
    FRAME_INFO info{};
    info.bKeyFrame = keyFlag;
    info.timestamp = timestampMs;
    info.user = m_user;
    return m_callback(this, type, data, length, &info);
}

void CRtspPullClass::DeliverRecord() {
    m_recordPending = false;
    if (m_callback == nullptr || m_silenced.load()) return;
    FRAME_INFO info{};
    info.user = m_user;
    m_callback(this, STREAM_DATA_AV_PARAM, &m_params, sizeof m_params, &info);
}

unsigned CRtspPullClass::VideoBufferSize(int width) {
    if (width < 353) return 409600;
    if (width < 720) return 819200;
    if (width < 1080) return 2097152;
    return 4194304;
}

void CRtspPullClass::FillVideoParam(const char* codec, int width, int height, int fps, const char* config,
                                    VIDEO_STREAM_PARAM& out) {
    memset(&out, 0, sizeof out);
    netsdk::CopyText(out.codec, codec);
    out.width = width;
    out.height = height;
    out.framerate = fps;
    unsigned size = 0;
    unsigned char* bytes = parseGeneralConfigStr(config, size);
    // A configuration larger than the record's field is not stored cut: it would be wrong.
    if (bytes != nullptr && size <= sizeof out.vol_data) {
        memcpy(out.vol_data, bytes, size);
        out.vol_length = int32_t(size);
    }
    delete[] bytes;
}

void CRtspPullClass::FillAudioParam(const char* codec, unsigned rtpClock, const char* config,
                                    AUDIO_STREAM_PARAM& out) {
    memset(&out, 0, sizeof out);
    netsdk::CopyText(out.codec, codec);
    out.bitspersample = 16;
    if (codec != nullptr && (strstr(codec, "PCMU") != nullptr || strstr(codec, "PCMA") != nullptr)) {
        out.samplerate = int32_t(rtpClock);
        out.channels = 1;
        out.framerate = 8;
        out.bitrate = 64000;
        return;
    }
    out.channels = 2;
    unsigned size = 0;
    unsigned char* bytes = parseGeneralConfigStr(config, size);
    if (bytes != nullptr && size >= 2) {
        const int index = ((bytes[0] & 7) << 1) | (bytes[1] >> 7);
        out.samplerate = kAacSampleRates[index];
        out.framerate = 8;
        out.bitrate = 2 * out.samplerate;
    } else {
        // No sampling-frequency index to read: the values for a stream without configuration.
        out.samplerate = 16000;
        out.framerate = 16;
        out.bitrate = 16000;
    }
    delete[] bytes;
}

bool CRtspPullClass::ContinueWhileRunning(void* self) {
    return static_cast<CRtspPullClass*>(self)->IsRunning();
}

void CRtspPullClass::OnWake(void* self, int) { static_cast<CRtspPullClass*>(self)->DrainWake(); }

bool CRtspPullClass::OwnResponse(RTSPClient* client) const {
    return m_awaitedCseq == 0 || client->responseCSeq() == m_awaitedCseq;
}

// Resets the wait state before a command goes out (a connection failure answers inside the
// send call), then, unless already answered, awaits the answer to that command's CSeq.
unsigned CRtspPullClass::SendAndPrepare(unsigned cseq) {
    if (m_waitFlag.load() == 0) m_awaitedCseq = cseq;
    return cseq;
}

bool CRtspPullClass::WaitResponse(int timeoutMs) {
    if (m_waitFlag.load() != 0) return m_failureFlag == 0;  // answered while the command was sent
    if (m_awaitedCseq == 0) {                               // the command was not sent at all
        m_awaitedCseq = kNoAnswerAwaited;
        return false;
    }
    TaskToken timeout = nullptr;
    if (timeoutMs > 0)
        timeout = m_scheduler->scheduleDelayedTask(int64_t(timeoutMs) * 1000, OnWaitTimeout, this);
    m_scheduler->doEventLoop(&m_waitFlag, ContinueWhileRunning, this);
    m_scheduler->unscheduleDelayedTask(timeout);
    m_awaitedCseq = kNoAnswerAwaited;
    return m_waitFlag.load() == 1 && m_failureFlag == 0;
}

void CRtspPullClass::PrepareWait() {
    m_waitFlag.store(0);
    m_failureFlag = 1;
    m_resultCode = 0;
    m_awaitedCseq = 0;
}

void CRtspPullClass::OnWaitTimeout(void* pull) {
    static_cast<CRtspPullClass*>(pull)->m_waitFlag.store(char(255));
}

void CRtspPullClass::OnDescribeResponse(RTSPClient* client, int resultCode, char* resultString) {
    CRtspPullClass* pull = static_cast<RTSPClientEx*>(client)->GetOwner();
    if (pull == nullptr || !pull->OwnResponse(client) || pull->m_waitFlag.load() != 0) {
        delete[] resultString;  // an answer to an earlier command: not this wait's
        return;
    }
    pull->m_resultCode = uint32_t(resultCode);
    pull->m_failureFlag = 1;
    if (resultCode == 0) {
        pull->m_sdp.clear();
        if (resultString != nullptr) {
            pull->m_sdp = resultString;
            pull->m_failureFlag = 0;
        }
    }
    delete[] resultString;
    pull->m_waitFlag.store(1);
}

void CRtspPullClass::OnCommandResponse(RTSPClient* client, int resultCode, char* resultString) {
    delete[] resultString;
    CRtspPullClass* pull = static_cast<RTSPClientEx*>(client)->GetOwner();
    if (pull == nullptr || !pull->OwnResponse(client) || pull->m_waitFlag.load() != 0) return;
    pull->m_resultCode = uint32_t(resultCode);
    pull->m_failureFlag = resultCode != 0 ? 1 : 0;
    pull->m_waitFlag.store(1);
}

void CRtspPullClass::OnSubsessionAfterPlaying(void* clientData) {
    auto* sub = static_cast<MediaSubsession*>(clientData);
    auto* client = static_cast<RTSPClientEx*>(sub->miscPtr);
    CRtspPullClass* pull = client != nullptr ? client->GetOwner() : nullptr;
    if (sub->sink != nullptr) {
        if (pull != nullptr && static_cast<MediaSink*>(pull->m_videoSink) == sub->sink)
            pull->m_videoSink = nullptr;
        if (pull != nullptr && static_cast<MediaSink*>(pull->m_audioSink) == sub->sink)
            pull->m_audioSink = nullptr;
        Medium::close(sub->sink);
        sub->sink = nullptr;
    }
    MediaSubsessionIterator iter(sub->parentSession());
    while (MediaSubsession* s = iter.next()) {
        if (s->sink != nullptr) return;
    }
    if (pull != nullptr) pull->SetStopFlag(1);  // every stream has ended: reconnect
}

void CRtspPullClass::OnSubsessionBye(void* clientData) { OnSubsessionAfterPlaying(clientData); }

void CRtspPullClass::StartSinks() {
    MediaSubsessionIterator iter(*m_session);
    while (MediaSubsession* sub = iter.next()) {
        if (sub->sink != nullptr) sub->sink->startPlaying(*sub->readSource(), OnSubsessionAfterPlaying, sub);
    }
}

bool CRtspPullClass::SetupSubsession(MediaSubsession& sub, MediaSink* sink) {
    PrepareWait();
    unsigned cseq;
    if (m_mode == 2)
        cseq = m_client->sendSetupCommand(sub, OnCommandResponse, false, false, true);
    else
        cseq = m_client->sendSetupCommand(sub, OnCommandResponse, false, m_mode == 1, false);
    SendAndPrepare(cseq);
    if (!IsRunning() || !WaitResponse(kResponseWaitMs) || !IsRunning()) {
        Medium::close(sink);
        sub.sink = nullptr;
        return false;
    }
    if (m_mode == 2) sub.setDestinations(sub.connectionEndpointAddress());
    sub.miscPtr = m_client;
    // The sink starts reading once every subsession is set up (StartSinks).
    if (sub.rtcpInstance() != nullptr) sub.rtcpInstance()->setByeHandler(OnSubsessionBye, &sub, true);
    sub.sink = sink;
    return true;
}

int CRtspPullClass::Run() {
    ResetForRun();
    while (IsRunning()) {
        if (ConnectAndStream() == Step::EndRun) break;
    }
    Teardown();
    return 0;
}

void CRtspPullClass::ResetForRun() {
    m_resultCode = 0;
    m_scheduler = nullptr;
    m_env = nullptr;
    m_client = nullptr;
    m_session = nullptr;
    m_videoSink = nullptr;
    m_audioSink = nullptr;
    m_failureFlag = 1;
    memset(&m_params, 0, sizeof m_params);
    m_recordPending = false;
    m_sdp.clear();
}

// One connection attempt: each step hands on to the next, or ends the attempt (the run then
// makes the next one) or the run.
CRtspPullClass::Step CRtspPullClass::ConnectAndStream() {
    using StepFn = Step (CRtspPullClass::*)();
    for (StepFn step :
         {&CRtspPullClass::SetUpClient, &CRtspPullClass::Describe, &CRtspPullClass::CreateSession,
          &CRtspPullClass::SetUpSubsessions, &CRtspPullClass::Play, &CRtspPullClass::Stream}) {
        const Step next = (this->*step)();
        if (next != Step::Next) return next;
    }
    return Step::NextAttempt;
}

// What the previous attempt left is removed; then scheduler, environment and client, each made
// when there is none.
CRtspPullClass::Step CRtspPullClass::SetUpClient() {
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    Teardown();
    if (!IsRunning()) return Step::EndRun;
    Refresh();
    if (m_scheduler == nullptr) {
        // The loop waits until a socket, a task or the wake descriptor (stop flag, Stop) is
        // ready; without the descriptor it looks at the flags every step.
        const int wake = WakeFd();
        m_scheduler = BasicTaskScheduler::createNew(wake >= 0 ? 0 : kStepWithoutWakeUs);
        if (m_scheduler != nullptr && wake >= 0)
            m_scheduler->setBackgroundHandling(wake, TaskScheduler::SOCKET_READABLE, OnWake, this);
    }
    if (m_scheduler == nullptr) return PauseForNextAttempt();
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (m_env == nullptr) m_env = BasicUsageEnvironment::createNew(*m_scheduler);
    if (m_env == nullptr) return PauseForNextAttempt();
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (m_client == nullptr)
        m_client = RTSPClientEx::createNew(*m_env, m_url.c_str(), 0, kApplicationName, 0);
    if (m_client == nullptr) return PauseForNextAttempt();
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    m_client->SetOwner(this);
    return Step::Next;
}

// DESCRIBE, with the credentials when there is a user name; a failure is the one notice the
// pull gives its opener.
CRtspPullClass::Step CRtspPullClass::Describe() {
    Refresh();
    {
        Authenticator auth(m_username.c_str(), m_password.c_str(), false);
        PrepareWait();
        SendAndPrepare(
            m_client->sendDescribeCommand(OnDescribeResponse, m_username.empty() ? nullptr : &auth));
    }
    if (!WaitResponse(kResponseWaitMs)) {
        if (!IsRunning()) return Step::EndRun;
        return DescribeFailed();
    }
    return Step::Next;
}

CRtspPullClass::Step CRtspPullClass::DescribeFailed() {
    if (m_notify && !m_silenced.load()) m_notify(this, NETSDK_EVENT_STREAM_FAILED, 0);
    return PauseForNextAttempt();
}

// The media session of the SDP, and fresh parameter records for it. An SDP that makes no
// session with a video or audio subsession the pull takes (none at all, too long, only other
// media or codecs) is a failed DESCRIBE: it would be fetched again and again with nothing to
// play and nothing said.
CRtspPullClass::Step CRtspPullClass::CreateSession() {
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (!m_sdp.empty()) m_session = MediaSession::createNew(*m_env, m_sdp.c_str());
    if (m_session != nullptr && !HasSubsessionInUse()) {
        Medium::close(m_session);
        m_session = nullptr;
    }
    if (m_session == nullptr) return DescribeFailed();
    Refresh();
    memset(&m_videoWork, 0, sizeof m_videoWork);
    memset(&m_audioWork, 0, sizeof m_audioWork);
    memset(&m_params, 0, sizeof m_params);
    memcpy(m_params.ProtocolName, kProtocolName, strlen(kProtocolName));
    m_recordPending = false;
    return Step::Next;
}

// One video and one audio subsession: which they are is decided from the SDP before any is
// initiated, so only those get sockets. Then their sinks start reading.
CRtspPullClass::Step CRtspPullClass::SetUpSubsessions() {
    MediaSubsessionIterator iter(*m_session);
    while (MediaSubsession* sub = iter.next()) {
        Refresh();
        const Use use = SubsessionUse(*sub);
        if (use == Use::None || !InitiateSubsession(*sub)) continue;
        if (!IsRunning()) break;
        if (use == Use::Video)
            SetUpVideo(*sub);
        else
            SetUpAudio(*sub);
        if (!IsRunning()) break;
    }
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (m_videoSink == nullptr && m_audioSink == nullptr) {
        // Nothing usable: a short pause instead of hammering the device.
        Teardown();
        return PauseForNextAttempt();
    }
    // The record is complete; the sinks start reading (what arrived meanwhile waits in the
    // sources), and whatever they deliver from now on comes behind the record.
    m_recordPending = m_params.bHaveVideo || m_params.bHaveAudio;
    StartSinks();
    if (!IsRunning()) return Step::EndRun;
    return Step::Next;
}

bool CRtspPullClass::HasSubsessionInUse() const {
    MediaSubsessionIterator iter(*m_session);
    while (MediaSubsession* sub = iter.next()) {
        if (SubsessionUse(*sub) != Use::None) return true;
    }
    return false;
}

CRtspPullClass::Use CRtspPullClass::SubsessionUse(const MediaSubsession& sub) const {
    const std::string medium = sub.mediumName();
    // Only the first usable video subsession gets a sink, and the first audio one.
    if (medium == "video") {
        const bool taken = VideoCodecFromName(sub.codecName()) != VideoCodec::None;
        return taken && m_videoSink == nullptr ? Use::Video : Use::None;
    }
    if (medium == "audio") return m_audioSink != nullptr ? Use::None : Use::Audio;
    return Use::None;
}

bool CRtspPullClass::InitiateSubsession(MediaSubsession& sub) {
    if (!sub.initiate(-1)) {
        Pause();
        return false;
    }
    if (sub.rtpSource() == nullptr) return false;
    sub.rtpSource()->setPacketReorderingThresholdTime(200000);
    return true;
}

void CRtspPullClass::SetUpVideo(MediaSubsession& sub) {
    const VideoCodec codec = VideoCodecFromName(sub.codecName());
    FillVideoParam(sub.codecName(), sub.videoWidth(), sub.videoHeight(), int(sub.videoFPS()),
                   sub.fmtp_config(), m_videoWork);
    m_params.bHaveVideo = 1;
    m_params.videoParam = m_videoWork;
    m_videoSink = CVideoStreamSink::createNew(*m_env, CVideoStreamSink::CodecFlag(codec), this,
                                              VideoBufferSize(m_videoWork.width));
    if (m_videoSink == nullptr) return;
    m_videoSink->SetParameterSets(SdpParameterSets(sub, codec));
    if (!SetupSubsession(sub, m_videoSink)) m_videoSink = nullptr;
}

void CRtspPullClass::SetUpAudio(MediaSubsession& sub) {
    FillAudioParam(sub.codecName(), sub.rtpTimestampFrequency(), sub.fmtp_config(), m_audioWork);
    m_params.bHaveAudio = 1;
    m_params.audioParam = m_audioWork;
    m_audioSink = CAudioStreamSink::createNew(*m_env, this, kAudioBufferSize);
    if (m_audioSink == nullptr) return;
    if (!SetupSubsession(sub, m_audioSink)) m_audioSink = nullptr;
}

// PLAY; then the stream's parameters, once per connection (unless media already took them).
CRtspPullClass::Step CRtspPullClass::Play() {
    Refresh();
    PrepareWait();
    SendAndPrepare(m_client->sendPlayCommand(*m_session, OnCommandResponse, 0.0, -1.0, 1.0f));
    if (!WaitResponse(kResponseWaitMs)) {
        if (!IsRunning()) return Step::EndRun;
        return PauseForNextAttempt();
    }
    Refresh();
    if (m_recordPending) DeliverRecord();
    return Step::Next;
}

// Streams until the stop flag is set (every sink ended, the watchdog, StopStream) or the thread
// is stopped; then the connection is torn down for the next attempt.
CRtspPullClass::Step CRtspPullClass::Stream() {
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    SetStopFlag(0);
    m_scheduler->doEventLoop(&m_stopFlag, ContinueWhileRunning, this);
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    Teardown();
    return Step::NextAttempt;
}

CRtspPullClass::Step CRtspPullClass::PauseForNextAttempt() {
    Pause();
    return Step::NextAttempt;
}

int CRtspPullClass::Teardown() {
    if (m_session != nullptr) {
        if (m_client != nullptr) m_client->sendTeardownCommand(*m_session, nullptr);
        MediaSubsessionIterator iter(*m_session);
        while (MediaSubsession* sub = iter.next()) {
            const std::string medium = sub->mediumName();
            if (medium != "video" && medium != "audio") continue;
            Medium::close(sub->sink);
            sub->sink = nullptr;
            if (sub->rtcpInstance() != nullptr) sub->rtcpInstance()->setByeHandler(nullptr, nullptr, true);
        }
    }
    Medium::close(m_session);
    m_session = nullptr;
    Medium::close(m_client);
    m_client = nullptr;
    delete m_scheduler;
    m_scheduler = nullptr;
    if (m_env != nullptr) m_env->reclaim();
    m_env = nullptr;
    m_videoSink = nullptr;
    m_audioSink = nullptr;
    return 0;
}
