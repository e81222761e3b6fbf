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
    : notify_(std::move(notify)),
      username_(username),
      password_(password),
      url_(url),
      mode_(uint32_t(mode)) {}

CRtspPullClass::~CRtspPullClass() { Stop(-1); }

int CRtspPullClass::StartStream(StreamDataCallback callback, void* user) {
    callback_ = callback;
    user_ = user;
    Stop(-1);
    Start();
    return 0;
}

int CRtspPullClass::StopStream() {
    // The run is told to stop before its streaming loop is ended: a loop that ended on the
    // flag alone would take it for a lost stream and connect to the device again.
    Stop(0);
    SetStopFlag(1);
    Stop(-1);
    return 0;
}

long CRtspPullClass::DeliverFrame(uint8_t* data, int length, int keyFlag, int type, double timestampMs) {
    if (callback_ == nullptr) return 0;
    // Media can come while the PLAY answer is awaited: the connection's record goes first.
    if (recordPending_) DeliverRecord();
    FRAME_INFO info{};
    info.bKeyFrame = keyFlag;
    info.timestamp = timestampMs;
    info.user = user_;
    return callback_(this, type, data, length, &info);
}

void CRtspPullClass::DeliverRecord() {
    recordPending_ = false;
    if (callback_ == nullptr) return;
    FRAME_INFO info{};
    info.user = user_;
    callback_(this, STREAM_DATA_AV_PARAM, &params_, sizeof params_, &info);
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
    return awaitedCseq_ == 0 || client->responseCSeq() == awaitedCseq_;
}

// Resets the wait state before a command goes out (a connection failure answers inside the
// send call), then, unless already answered, awaits the answer to that command's CSeq.
unsigned CRtspPullClass::SendAndPrepare(unsigned cseq) {
    if (waitFlag_.load() == 0) awaitedCseq_ = cseq;
    return cseq;
}

bool CRtspPullClass::WaitResponse(int timeoutMs) {
    if (waitFlag_.load() != 0) return failureFlag_ == 0;  // answered while the command was sent
    if (awaitedCseq_ == 0) {                              // the command was not sent at all
        awaitedCseq_ = kNoAnswerAwaited;
        return false;
    }
    TaskToken timeout = nullptr;
    if (timeoutMs > 0)
        timeout = scheduler_->scheduleDelayedTask(int64_t(timeoutMs) * 1000, OnWaitTimeout, this);
    scheduler_->doEventLoop(&waitFlag_, ContinueWhileRunning, this);
    scheduler_->unscheduleDelayedTask(timeout);
    awaitedCseq_ = kNoAnswerAwaited;
    return waitFlag_.load() == 1 && failureFlag_ == 0;
}

void CRtspPullClass::PrepareWait() {
    waitFlag_.store(0);
    failureFlag_ = 1;
    resultCode_ = 0;
    awaitedCseq_ = 0;
}

void CRtspPullClass::OnWaitTimeout(void* pull) {
    static_cast<CRtspPullClass*>(pull)->waitFlag_.store(char(255));
}

void CRtspPullClass::OnDescribeResponse(RTSPClient* client, int resultCode, char* resultString) {
    CRtspPullClass* pull = static_cast<RTSPClientEx*>(client)->GetOwner();
    if (pull == nullptr || !pull->OwnResponse(client) || pull->waitFlag_.load() != 0) {
        delete[] resultString;  // an answer to an earlier command: not this wait's
        return;
    }
    pull->resultCode_ = uint32_t(resultCode);
    pull->failureFlag_ = 1;
    if (resultCode == 0) {
        pull->sdp_.clear();
        if (resultString != nullptr) {
            pull->sdp_ = resultString;
            pull->failureFlag_ = 0;
        }
    }
    delete[] resultString;
    pull->waitFlag_.store(1);
}

void CRtspPullClass::OnCommandResponse(RTSPClient* client, int resultCode, char* resultString) {
    delete[] resultString;
    CRtspPullClass* pull = static_cast<RTSPClientEx*>(client)->GetOwner();
    if (pull == nullptr || !pull->OwnResponse(client) || pull->waitFlag_.load() != 0) return;
    pull->resultCode_ = uint32_t(resultCode);
    pull->failureFlag_ = resultCode != 0 ? 1 : 0;
    pull->waitFlag_.store(1);
}

void CRtspPullClass::OnSubsessionAfterPlaying(void* clientData) {
    auto* sub = static_cast<MediaSubsession*>(clientData);
    auto* client = static_cast<RTSPClientEx*>(sub->miscPtr);
    CRtspPullClass* pull = client != nullptr ? client->GetOwner() : nullptr;
    if (sub->sink != nullptr) {
        if (pull != nullptr && static_cast<MediaSink*>(pull->videoSink_) == sub->sink)
            pull->videoSink_ = nullptr;
        if (pull != nullptr && static_cast<MediaSink*>(pull->audioSink_) == sub->sink)
            pull->audioSink_ = nullptr;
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
    MediaSubsessionIterator iter(*session_);
    while (MediaSubsession* sub = iter.next()) {
        if (sub->sink != nullptr) sub->sink->startPlaying(*sub->readSource(), OnSubsessionAfterPlaying, sub);
    }
}

bool CRtspPullClass::SetupSubsession(MediaSubsession& sub, MediaSink* sink) {
    PrepareWait();
    unsigned cseq;
    if (mode_ == 2)
        cseq = client_->sendSetupCommand(sub, OnCommandResponse, false, false, true);
    else
        cseq = client_->sendSetupCommand(sub, OnCommandResponse, false, mode_ == 1, false);
    SendAndPrepare(cseq);
    if (!IsRunning() || !WaitResponse(kResponseWaitMs) || !IsRunning()) {
        Medium::close(sink);
        sub.sink = nullptr;
        return false;
    }
    if (mode_ == 2) sub.setDestinations(sub.connectionEndpointAddress());
    sub.miscPtr = client_;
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
    resultCode_ = 0;
    scheduler_ = nullptr;
    env_ = nullptr;
    client_ = nullptr;
    session_ = nullptr;
    videoSink_ = nullptr;
    audioSink_ = nullptr;
    failureFlag_ = 1;
    memset(&params_, 0, sizeof params_);
    recordPending_ = false;
    sdp_.clear();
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
    if (scheduler_ == nullptr) {
        // The loop waits until a socket, a task or the wake descriptor (stop flag, Stop) is
        // ready; without the descriptor it looks at the flags every step.
        const int wake = WakeFd();
        scheduler_ = BasicTaskScheduler::createNew(wake >= 0 ? 0 : kStepWithoutWakeUs);
        if (scheduler_ != nullptr && wake >= 0)
            scheduler_->setBackgroundHandling(wake, TaskScheduler::SOCKET_READABLE, OnWake, this);
    }
    if (scheduler_ == nullptr) return PauseForNextAttempt();
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (env_ == nullptr) env_ = BasicUsageEnvironment::createNew(*scheduler_);
    if (env_ == nullptr) return PauseForNextAttempt();
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (client_ == nullptr) client_ = RTSPClientEx::createNew(*env_, url_.c_str(), 0, kApplicationName, 0);
    if (client_ == nullptr) return PauseForNextAttempt();
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    client_->SetOwner(this);
    return Step::Next;
}

// DESCRIBE, with the credentials when there is a user name; a failure is the one notice the
// pull gives its opener.
CRtspPullClass::Step CRtspPullClass::Describe() {
    Refresh();
    {
        Authenticator auth(username_.c_str(), password_.c_str(), false);
        PrepareWait();
        SendAndPrepare(client_->sendDescribeCommand(OnDescribeResponse, username_.empty() ? nullptr : &auth));
    }
    if (!WaitResponse(kResponseWaitMs)) {
        if (!IsRunning()) return Step::EndRun;
        if (notify_) notify_(this, NETSDK_EVENT_STREAM_FAILED, 0);
        return PauseForNextAttempt();
    }
    return Step::Next;
}

// The media session of the SDP, and fresh parameter records for it.
CRtspPullClass::Step CRtspPullClass::CreateSession() {
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    if (sdp_.empty()) return PauseForNextAttempt();
    session_ = MediaSession::createNew(*env_, sdp_.c_str());
    if (session_ == nullptr) return PauseForNextAttempt();
    if (!session_->hasSubsessions()) {
        Medium::close(session_);
        session_ = nullptr;
        return PauseForNextAttempt();
    }
    Refresh();
    memset(&videoWork_, 0, sizeof videoWork_);
    memset(&audioWork_, 0, sizeof audioWork_);
    memset(&params_, 0, sizeof params_);
    memcpy(params_.ProtocolName, kProtocolName, strlen(kProtocolName));
    recordPending_ = false;
    return Step::Next;
}

// One video and one audio subsession: which they are is decided from the SDP before any is
// initiated, so only those get sockets. Then their sinks start reading.
CRtspPullClass::Step CRtspPullClass::SetUpSubsessions() {
    MediaSubsessionIterator iter(*session_);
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
    if (videoSink_ == nullptr && audioSink_ == nullptr) {
        // Nothing usable: a short pause instead of hammering the device.
        Teardown();
        return PauseForNextAttempt();
    }
    // The record is complete; the sinks start reading (what arrived meanwhile waits in the
    // sources), and whatever they deliver from now on comes behind the record.
    recordPending_ = params_.bHaveVideo || params_.bHaveAudio;
    StartSinks();
    if (!IsRunning()) return Step::EndRun;
    return Step::Next;
}

CRtspPullClass::Use CRtspPullClass::SubsessionUse(const MediaSubsession& sub) const {
    const std::string medium = sub.mediumName();
    // Only the first usable video subsession gets a sink, and the first audio one.
    if (medium == "video") {
        const bool taken = VideoCodecFromName(sub.codecName()) != VideoCodec::None;
        return taken && videoSink_ == nullptr ? Use::Video : Use::None;
    }
    if (medium == "audio") return audioSink_ != nullptr ? Use::None : Use::Audio;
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
                   sub.fmtp_config(), videoWork_);
    params_.bHaveVideo = 1;
    params_.videoParam = videoWork_;
    videoSink_ = CVideoStreamSink::createNew(*env_, CVideoStreamSink::CodecFlag(codec), this,
                                             VideoBufferSize(videoWork_.width));
    if (videoSink_ == nullptr) return;
    videoSink_->SetParameterSets(SdpParameterSets(sub, codec));
    if (!SetupSubsession(sub, videoSink_)) videoSink_ = nullptr;
}

void CRtspPullClass::SetUpAudio(MediaSubsession& sub) {
    FillAudioParam(sub.codecName(), sub.rtpTimestampFrequency(), sub.fmtp_config(), audioWork_);
    params_.bHaveAudio = 1;
    params_.audioParam = audioWork_;
    audioSink_ = CAudioStreamSink::createNew(*env_, this, kAudioBufferSize);
    if (audioSink_ == nullptr) return;
    if (!SetupSubsession(sub, audioSink_)) audioSink_ = nullptr;
}

// PLAY; then the stream's parameters, once per connection (unless media already took them).
CRtspPullClass::Step CRtspPullClass::Play() {
    Refresh();
    PrepareWait();
    SendAndPrepare(client_->sendPlayCommand(*session_, OnCommandResponse, 0.0, -1.0, 1.0f));
    if (!WaitResponse(kResponseWaitMs)) {
        if (!IsRunning()) return Step::EndRun;
        return PauseForNextAttempt();
    }
    Refresh();
    if (recordPending_) DeliverRecord();
    return Step::Next;
}

// Streams until the stop flag is set (every sink ended, the watchdog, StopStream) or the thread
// is stopped; then the connection is torn down for the next attempt.
CRtspPullClass::Step CRtspPullClass::Stream() {
    Refresh();
    if (!IsRunning()) return Step::EndRun;
    SetStopFlag(0);
    scheduler_->doEventLoop(&stopFlag_, ContinueWhileRunning, this);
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
    if (session_ != nullptr) {
        if (client_ != nullptr) client_->sendTeardownCommand(*session_, nullptr);
        MediaSubsessionIterator iter(*session_);
        while (MediaSubsession* sub = iter.next()) {
            const std::string medium = sub->mediumName();
            if (medium != "video" && medium != "audio") continue;
            Medium::close(sub->sink);
            sub->sink = nullptr;
            if (sub->rtcpInstance() != nullptr) sub->rtcpInstance()->setByeHandler(nullptr, nullptr, true);
        }
    }
    Medium::close(session_);
    session_ = nullptr;
    Medium::close(client_);
    client_ = nullptr;
    delete scheduler_;
    scheduler_ = nullptr;
    if (env_ != nullptr) env_->reclaim();
    env_ = nullptr;
    videoSink_ = nullptr;
    audioSink_ = nullptr;
    return 0;
}
