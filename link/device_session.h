// One logged-in device: the session object. It owns the TCP link to the device
// (run by its link thread, CIpcLinkThread), the four outgoing request queues, the
// session strings, the talk and file-transfer threads and their state, and
// reports everything through its event sink (CPTZControlEventClass).
//
// The operations are spread over several files:
//   device_session.cpp           construction, login, start/stop, small operations
//   device_session_loop.cpp      the link loop (connect, login, keep-alive, reconnect)
//   device_session_requests.cpp  request builders, queues and the send pump
//   device_session_replies.cpp   login reply, reply dispatch, control replies, replay data
//   device_session_talk.cpp      talk audio (StartTalk .. SendTalkAudioOverLink, talk hooks)
//   device_session_transfer.cpp  file transfer: forwarding to the session's SessionTransfer
//                                (session_transfer.cpp) and what it uses of this session
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <netsdk/event_codes.h>
#include <netsdk/result_codes.h>

#include "core/xml_reply.h"  // ALARM_REPORT_RECORD
#include "link/device_session_event.h"
#include "link/session_transfer.h"
#include "media/audio_frame_handler.h"

class CIpcLinkThread;
class CAudioThread;
class CUdpAudioSendThread;
struct LinkCycle;
struct TALK_SEND_NODE;

// Sizes of the session's buffers.
inline constexpr int kLinkScratchSize = 512000;            // m_scratch
inline constexpr int kReplayBufferSize = 2 * 1024 * 1024;  // m_replayBuffer
inline constexpr int kLinkIoTimeoutMs = 5000;              // every frame send/receive of the link
// Room kept in the login request for the session id a device handed out at its last login.
inline constexpr int kLoginSessionIdRoom = 64;

// Periods and limits of the link loop. The defaults are the device protocol's;
// tests shorten them to run the same paths quickly.
struct LinkTimings {
    int baseDelayMs = 300;         // first reconnect delay base
    int jitterMs = 2000;           // a random 0 .. jitterMs-1 is added to every delay
    int delayLimitMs = 30000;      // a delay above this ...
    int delayCappedMs = 60000;     // ... becomes this
    int pendingDelayMs = 5000;     // delay while a reboot or reset is pending
    int afterLoginDelayMs = 1000;  // delay after a session that logged in
    int connectPolls = 300;        // connect wait: polls ...
    int connectPollMs = 100;       // ... of this length
    int authResendMs = 60000;      // login resend after this long without activity
    int authResendLimit = 6;       // resends before the session is given up
    int heartbeatMs = 10000;       // heartbeat period in idle cycles
    int cycleWaitMs = 200;         // wait for input per cycle
    int idleSleepMs = 100;         // sleep after a cycle without input
    int talkIdleStopMs = 8000;     // talk thread stopped after this long without talk sent
    int talkRetryMs = 10000;       // talk start asked again after this long
    // The connected link socket gives up on data the device has not acknowledged, or has not
    // taken (its receive window full), for this long (0: the system's own retransmission limit,
    // about 15 minutes); replies that only come late do not count. While logged in the heartbeat
    // sends at least once a period, so a device that has vanished without closing is noticed
    // within one heartbeat period and this bound; while logging in the bound runs from the
    // login request or its resend that is left unacknowledged.
    int unackedLimitMs = 30000;
};

// The next reconnect delay from the previous one: d + d/2 + a random 0 .. jitter-1 (drawn from
// a generator seeded per process, not the global rand()),
// and a result above the limit becomes the capped value.
int NextLinkDelay(int delayMs, const LinkTimings& timings);

// One consistent copy of the connection settings, taken per connect attempt.
struct LinkAccount {
    std::string ip;
    int port = 0;
    std::string user;
    std::string password;
};

// The device session; CPTZControlClass is the class name the protocol and its tools know.
class CPTZControlClass : public CAudioFrameHandler {
  public:
    CPTZControlClass(CPTZControlEventClass* sink, int autoReconnect);
    ~CPTZControlClass() override;

    CPTZControlClass(const CPTZControlClass&) = delete;
    CPTZControlClass& operator=(const CPTZControlClass&) = delete;

    // ---- Lifecycle (device_session.cpp) ----
    // Stores address, port, user and password (null texts as empty; used from the
    // next connect attempt) and starts the link thread unless it runs.
    int Login(const char* ip, int port, const char* user, const char* password);
    // Whether this session's login requests (first and resent form, in its login mode) fit
    // their buffer for this account, with room for a session id of kLoginSessionIdRoom
    // characters; an account that does not fit could never log in.
    bool LoginRequestFits(const char* user, const char* password) const;
    int StartLink();
    int SetAutoReconnect(unsigned long enable);
    // Stop talk, file and link thread (first without waiting, then with timeoutMs:
    // 0 = do not wait, negative = wait without limit).
    int Close(int timeoutMs);
    int LockOnLink(const char* name);
    int UnlockOnLink(const char* name);
    // Wakes the link loop from its wait (a request was queued); safe from any thread.
    void WakeLink();
    int RaiseMessage(unsigned long code, const char* text);
    int IsLinkRunning();
    int WaitReadable(int socket, int ms);
    int WaitWritable(int socket, int ms);
    // Forwarding of a control reply / an alarm item to the sink; -1 without sink.
    int ReportControlReply(long code, unsigned long flag, const char* body);
    int ReportAlarm(const ALARM_REPORT_RECORD* item);

    // CAudioFrameHandler
    int HandleAudioFrame(int type, void* data, int len) override;
    int StopAudio() override;
    int CloseAudio() override;  // = StopTalk (device_session_talk.cpp)

    // Thread-safe copies of the session strings (the link thread writes them).
    LinkAccount GetAccount() const;
    std::string GetSessionId() const;
    std::string GetIp() const;
    int GetPort() const;
    // "%s:%d" of address and port.
    std::string AddressText() const;
    std::string GetUserGroup() const;
    std::string GetDeviceFeatures() const;

    // ---- Frames on the link socket (device_session_loop.cpp) ----
    int SendFrame(int socket, const void* data, int length, int timeoutMs);
    int RecvFrame(int socket, char** out, int timeoutMs);
    int WaitSocket(int forWrite, int socket, uint64_t startMs, int limitMs);

    // ---- The link loop (device_session_loop.cpp) ----
    int LinkLoop();

    // ---- Requests (device_session_requests.cpp); 0 = queued, else NETSDK_ERR_ ----
    int SendMessage(const char* type, const char* code, const char* flag, const char* body);
    int SetConfig(int code, const char* text, int length);
    int GetConfig(int code);
    int SelectStream(int stream);
    int SystemControl(unsigned long code, int flag, const char* body);
    int PtzControl(const char* xml);
    int SetUserDevData(const unsigned char* data, int length);
    int GetUserDevData(char* out, int* inOutLen);
    int AnswerChannel1085(int channel);
    int AnswerChannel1086(int channel);
    int ReplayControl(unsigned long code, int mode, unsigned long param);
    int ReplayByFile(const char* fileName);
    int ReplayByTime(int seconds);
    // ---- Request bodies made from API arguments (device_session_requests.cpp) ----
    // The PTZ move text of type: 0, or NETSDK_ERR_INVALID_COMMAND for a type without a word.
    static int BuildPtzMoveXml(unsigned long type, int tiltSpeed, int panSpeed, std::string& out);
    // The preset text of op: 0, NETSDK_ERR_INVALID_COMMAND (unknown op) or
    // NETSDK_ERR_INVALID_PARAM (preset 256 or more).
    static int BuildPtzPresetXml(unsigned long op, unsigned long preset, std::string& out);
    // The storage command body of device type (0 sd1, 1 sd2, 2 usb; empty for others).
    static std::string BuildStorageBody(unsigned long type);
    // The body listing page of the device's audio files.
    static std::string BuildListAudioFilesBody(int page);
    // The body playing fileName times (the name is escaped like every value in a message).
    static std::string BuildPlayAudioFileBody(const char* fileName, int times);
    // One queued message per call: 1 sent, 0 nothing queued, -1 send failed.
    int SendQueuedCommand(int socket);
    // Whether any of the queues holds a message.
    bool HasQueuedCommand();
    // Appends a complete message to the action / request queue under its lock and wakes the
    // link loop (the action queue: unless wake is false, for a caller that wakes it itself).
    void EnqueueAction(std::string message, bool wake = true);
    void EnqueueRequest(std::string message);
    // NETSDK_ERR_NOT_CONNECTED / NETSDK_ERR_NOT_LOGGED_IN unless logged in, else 0.
    int CheckLinkState() const;
    // Copies of the userDevData reply (under its lock); -1 while none came.
    int GetUserDevDataCopy(std::string& out) const;

    // ---- Replies (device_session_replies.cpp) ----
    // Dispatch of one received, NUL-terminated message of frameLength payload bytes.
    void DispatchMessage(char* text, int frameLength, const char* type, const char* code, const char* flag);
    int OnSystemControlReply(long code, long flag, const char* body);
    int OnReplayPacket(const unsigned char* packet, int length);

    // ---- Talk (device_session_talk.cpp) ----
    int StartTalk(int mode, const char* multicastIp, int codec, unsigned sampleRate, unsigned channels);
    int StopTalk();
    int SendTalkDatagram(int socket, const void* data, int len, int timeoutMs);
    int TalkSendLoop();
    // Sends queued talk frames over the link; non-zero when it sent one.
    int SendTalkAudioOverLink(int socket);
    // Link-loop hook, step "logged in, talk active": the talk keep-alive.
    // talkRetryMs is the loop's re-request time (0 after every login); returns
    // true when it queued something (the cycle then counts as sending).
    bool TalkKeepAlive(uint64_t& talkRetryMs);
    // Dispatch hook for REVERSE_AUDIO_MESSAGE replies (CMD_RA_START / CMD_RA_STOP).
    void OnTalkReply(const char* text, const char* code, const char* flag);
    // Whether m_talkThread exists and runs; stop it (CThreadClass::Stop semantics).
    bool IsTalkThreadRunning();
    void StopTalkThread(int timeoutMs);
    // Passes one frame to the running talk thread; -1 when there is none.
    int ForwardAudioFrame(int type, void* data, int len);
    // Destructor hook: stops and deletes the talk thread and the UDP sender and
    // frees every queued talk buffer and the list.
    void ReleaseTalk();

    // ---- File transfer (device_session_transfer.cpp): forwarded to SessionTransfer ----
    int UploadFile(unsigned long fileType, const char* path);
    int DownloadFile(unsigned long type, const char* remoteName, const char* localPath);
    int GetTransferProgress(unsigned long upload);
    int GetTransferState(unsigned long upload);
    int ControlDownload(int a, long b);
    // One link-mode transfer step per loop cycle; true when it did something.
    bool UploadStep(int socket, char* work, int workSize, bool sending);
    // Control replies 1022 / 1023.
    int OnTransferReply(long code, long flag, const char* body);
    // Every MEDIA_DATA_MESSAGE (notes activity; Msg_code 2 is a download chunk).
    // frameLength is the payload length; data follow the text's zero and 3 bytes.
    void OnMediaDataMessage(long code, const char* text, int frameLength, int socket);
    // Stops the file thread (CThreadClass::Stop semantics) when it exists.
    void StopFileThread(int timeoutMs);
    // Destructor hook: stops and deletes the file thread, closes the open file.
    void ReleaseTransfer();
    bool IsTransferIdle() const { return m_transfer.IsIdle(); }
    // Start position of a media chunk whose document names none.
    uint64_t TransferDefaultStart() const { return m_transfer.DefaultStartPos(); }
    // The transfer part itself (its timings; the file thread's view of it).
    SessionTransfer& Transfer() { return m_transfer; }

  private:
    // What the transfer part uses of this session (device_session_transfer.cpp).
    static std::unique_ptr<netsdk::TransferLink> MakeTransferLink(CPTZControlClass& session);
    SessionTransfer m_transfer{MakeTransferLink(*this)};

  public:
    // ---- Fields ----
    std::list<TALK_SEND_NODE*>* m_SendAudioBuffList;  // lock "m_SendAudioBuffList" of the talk thread
    std::list<std::string> m_resetList;               // lock "m_auxPtzList"; at most one reset message
    std::list<std::string> m_ptzCmdList;              // lock "m_ptzCmdList"
    std::list<std::string> m_auxPtzList;              // lock "m_auxPtzList"
    std::list<std::string> m_ipcActionList;           // lock "m_ipcActionList"
    CPTZControlEventClass* m_eventSink;               // not owned; may be null
    CIpcLinkThread* m_linkThread = nullptr;           // owned
    CAudioThread* m_talkThread = nullptr;             // owned
    CUdpAudioSendThread* m_udpTalkSender = nullptr;   // owned

    std::string m_ip;              // guarded by m_accountMutex
    std::string m_userGroup;       // guarded by m_accountMutex
    std::string m_userName;        // guarded by m_accountMutex
    std::string m_password;        // guarded by m_accountMutex
    std::string m_presetRandom;    // set before Login
    std::string m_sessionId;       // guarded by m_accountMutex
    std::string m_replayFileName;  // guarded by m_accountMutex
    std::string m_deviceFeatures;  // guarded by m_accountMutex
    uint32_t m_replayKeyFrameId = 0;
    uint32_t m_replayAssembledLen = 0;
    int64_t m_replayFrameMs = 0;
    std::atomic<int64_t> m_lastTalkSendMs{0};
    int64_t m_replayFirstTs = 0;
    int64_t m_replayLastTs = 0;
    std::unique_ptr<char[]> m_scratch;                // kLinkScratchSize, made by the link loop
    std::unique_ptr<char[]> m_userDevData;            // guarded by m_userDevMutex
    std::unique_ptr<unsigned char[]> m_replayBuffer;  // kReplayBufferSize
    std::atomic<int> m_granted{0};
    int m_authMode = 0;  // 1 = login token form
    std::atomic<int> m_autoReconnect;
    std::atomic<int> m_frontReplay{-1};
    std::atomic<int> m_loggedIn{0};
    std::atomic<int> m_socket{0};
    std::atomic<int> m_linkState{0};  // 0 none, 1 TCP connected, 2 logged in
    std::atomic<int> m_rebootPending{0};
    std::atomic<int> m_resetPending{0};
    int m_replaySeconds = 0;
    int m_port = 0;  // guarded by m_accountMutex
    std::atomic<int> m_talkRecvPort{0};
    std::atomic<int> m_talkMode{1};
    std::atomic<int> m_talkActive{0};
    // Orders StopTalk's clearing of m_talkActive against the start of the talk threads after an
    // accepted talk start, so that a stop crossing the accept never leaves a thread running.
    std::mutex m_talkStateMutex;
    std::atomic<int> m_audioFrameType{-1};
    std::atomic<int> m_talkCodec{-1};
    std::atomic<int> m_talkSampleRate{0};
    std::atomic<int> m_talkBits{0};
    std::atomic<int> m_talkChannels{0};
    std::atomic<int> m_talkSamePort{0};
    std::atomic<int> m_userDevDataLen{-1};  // guarded by m_userDevMutex when written

    LinkTimings m_timings;  // set before Login; read by the link thread

    // Login resend counter of the running link loop (a heartbeat reply resets it).
    std::atomic<int> m_authResendCount{0};

    mutable std::mutex m_accountMutex;  // address, port, user, password, session id, strings above
    mutable std::mutex m_userDevMutex;  // m_userDevData and its length

  private:
    // Link loop helpers (device_session_loop.cpp).
    int RaiseFormatted(unsigned long code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Socket, options, non-blocking connect. The socket (>= 0) or -1; waitFailed tells
    // a failed connect wait (CONNECT_FAILED) from a set-up failure (already reported).
    int Connect(const LinkAccount& account, const std::string& address, int& error, bool& waitFailed);
    // The login request; resend = the multi-line form without session id. -1 when it does not fit.
    int BuildLoginMessage(char* buffer, int size, const LinkAccount& account, bool resend);
    int BuildLoginText(char* buffer, int size, const LinkAccount& account, bool resend,
                       const std::string& session) const;
    // The steps of one connected session. Those returning bool give false when the session ends
    // (the cause already reported); waitMs is the wait after the session, set by its login.
    bool SendLoginRequest(int socket, const LinkAccount& account, const std::string& address);
    void RunLinkedSession(int socket, const LinkAccount& account, const std::string& address,
                          const LinkTimings& timing, LinkCycle& cycle, int& waitMs);
    bool ResendLoginIfDue(int socket, const LinkAccount& account, const std::string& address,
                          const LinkTimings& timing, LinkCycle& cycle);
    void KeepTalkAlive(LinkCycle& cycle);
    void SendQueuedRequest(int socket, LinkCycle& cycle);
    bool SendKeepAlives(int socket, const std::string& address, const LinkTimings& timing, LinkCycle& cycle);
    void SendTalkAudioAndTransfer(int socket, LinkCycle& cycle);
    // When an idle cycle's own next deadline is due: the login resend, heartbeat or keep-alive.
    uint64_t NextCycleDue(const LinkCycle& cycle, const LinkTimings& timing) const;
    // -1 the session ends, 0 nothing to read, 1 the socket is readable.
    int WaitForInput(int socket, const std::string& address, const LinkTimings& timing, LinkCycle& cycle);
    bool ReadAndDispatch(int socket, const std::string& address, LinkCycle& cycle, int& waitMs);
    // The end of the loop: stops the file and talk threads and the own thread, LINK_EXIT.
    void EndLinkLoop(const std::string& address);

    // Replies (device_session_replies.cpp).
    // Login reply; false when the session ends.
    bool OnLoginReply(const char* text, const char* flag, const std::string& address, int& waitMs,
                      uint64_t& talkRetryMs);
    void OnReplayParams(const char* body, long code, long flag);
    void OnReplayControlReply(char* text, long code, long flag);
};
