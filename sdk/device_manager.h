// The SDK's device manager: turns logins into device sessions under login handles
// (increasing ids, never addresses), routes every per-device request to its session
// under a per-handle lock, fans the sessions' events out to the application's
// callbacks, keeps the talk list and the multicast talk thread, and holds the SDK's
// LAN search object. One global instance lives from program load to exit
// (SdkStaticInit), together with the RTSP manager.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <netsdk/netsdk.h>

#include "core/handle_map.h"
#include "core/thread_class.h"
#include "discovery/search_device.h"
#include "link/device_session.h"
#include "link/device_session_event.h"
#include "media/audio_frame_handler.h"

class CAudioMulticastThread;
class CRtspObjectList;
class CRtspPullClass;

// The device manager; CPTZObjectList is the class name the protocol and its tools know.
// A subclass calls CloseAll(-1) in its own destructor: the sessions report to the object
// and must have stopped before any part of it is destroyed.
class CPTZObjectList : public CAudioFrameHandler, public CPTZControlEventClass {
  public:
    // Names of the manager's own named locks.
    static constexpr const char* kSessionListLock = "ptz_objlist";
    static constexpr const char* kTalkListLock = "m_critical_foraudioList";
    // How long NetSdk_Cleanup waits for callbacks that other threads are running and for the
    // live streams to stop.
    static constexpr int kCallbackDrainMs = 1000;

    CPTZObjectList();
    ~CPTZObjectList() override;
    CPTZObjectList(const CPTZObjectList&) = delete;
    CPTZObjectList& operator=(const CPTZObjectList&) = delete;

    // ---- CAudioFrameHandler: talk audio from the application ----
    int HandleAudioFrame(int type, void* data, int len) override;
    int StopAudio() override { return 0; }
    int CloseAudio() override { return 0; }

    // ---- CPTZControlEventClass: events of the sessions, fanned out to the callbacks ----
    int OnMessage(CPTZControlClass* session, unsigned long code, const char* text) override;
    int OnControlReply(CPTZControlClass* session, long code, unsigned long flag, const char* body) override;
    int OnConfigReply(CPTZControlClass* session, int code, long flag, const char* text) override;
    int OnAlarmReport(CPTZControlClass* session, const ALARM_REPORT_RECORD* record) override;
    int OnStreamData(CPTZControlClass* session, long type, const void* data, long len,
                     FRAME_INFO* info) override;
    int OnReplayReply(CPTZControlClass* session, long code, long flag, const char* text) override;
    int OnOtherEvent(CPTZControlClass* session, long code, long flag, const char* text) override;

    // ---- Life ----
    int Open();
    int CheckState() const;
    // Stops every session (0: ask only; otherwise ask, then wait with timeoutMs and delete
    // them), the search thread and the multicast talk thread. Waits outside the session lock.
    int CloseAll(int timeoutMs);
    // The counted NetSdk_Init / NetSdk_Cleanup / NetSdk_CloseAllDevices.
    int Init();
    int Cleanup();
    int CloseAllDevices();

    // ---- Sessions ----
    long Login(const char* ip, unsigned long port, const char* user, const char* password,
               const char* randomData);
    int Logout(long handle);
    // The session of handle (taken out of the map when remove is set); null when closing or absent.
    std::shared_ptr<CPTZControlClass> FindSession(long handle, int remove);
    int Lock(const char* name);
    int Unlock(const char* name);
    int LockHandle(long handle);
    int UnlockHandle(long handle);
    // Number of sessions in the map.
    size_t SessionCount();

    // The one lookup-and-lock helper of a per-handle call: the closing check, the handle's
    // lock, the lookup (the call holds a reference of its own), then op on the session.
    // A stale or unknown handle gives NETSDK_ERR_INVALID_HANDLE. The flat API calls the
    // session through it where a call only forwards to the session.
    int WithSession(long handle, const std::function<int(CPTZControlClass&)>& op);

    // ---- Per-handle operations that do more than forward one call ----
    int SetAutoReconnect(long handle, unsigned enable);
    int SetConfig(long handle, int code, const char* text, unsigned long len);
    int SystemControl(long handle, unsigned long code, int flag, const char* body);
    int SendGrantedCommand(long handle, const char* xml);
    int StartTalk(long handle);

    // ---- Talk ----
    int SetTalkMode(int mode, int audioType, int sampleRate, int bitsPerSample, int channels);
    int ResetTalk();
    int AddTalkDevice(long handle);
    int RemoveTalkDevice(long handle);
    int SendAudioData(unsigned type, void* data, int len);
    int CheckTalkParam(int sampleRate, int bitsPerSample, int channels, void* unused1, void* unused2);
    size_t TalkDeviceCount();
    int TalkMode() const { return m_talkMode.load(); }
    std::string TalkGroup();

    // ---- Callbacks (registration rules: a non-null fn adds or replaces the entry of user;
    // a null fn removes the entry of user, or empties a one-entry map when user is null too;
    // the stream-info map only removes by user) ----
    int SetMessageCallback(MessageCallback fn, void* user);
    int SetConfigCallback(ConfigReplyCallback fn, void* user);
    int SetAlarmCallback(AlarmCallback fn, void* user);
    int SetStreamInfoCallback(StreamInfoCallback fn, void* user);

    CSearchDevice& Search() { return m_search; }

  protected:
    // Makes a session for Login; tests give it other link timings.
    virtual std::shared_ptr<CPTZControlClass> CreateSession(int autoReconnect);
    // Stores the account and starts the session's link thread: 0 when it runs.
    virtual int StartSession(CPTZControlClass& session, const char* ip, int port, const char* user,
                             const char* password);

  private:
    // A session in the map. inCallback counts the callbacks its threads are running
    // (guarded by "ptz_objlist"); a session removed while it is non-zero is stopped and
    // deleted by a reaper thread, so that nobody waits for a callback that waits for them.
    struct SessionEntry {
        long handle = 0;
        std::shared_ptr<CPTZControlClass> session;
        int inCallback = 0;
    };
    template <class Fn>
    struct CallbackMap {
        std::mutex mutex;
        std::map<void*, Fn> entries;
    };

    template <class Fn, class Call>
    int FanOut(CallbackMap<Fn>& map, CPTZControlClass* session, Call&& call);
    template <class Fn>
    static void Register(CallbackMap<Fn>& map, Fn fn, void* user, bool clearOnNullUser);
    template <class Fn>
    static void ClearMap(CallbackMap<Fn>& map);

    // Takes the entry of handle out of both maps; null when absent.
    std::shared_ptr<SessionEntry> RemoveEntry(long handle);
    // Stops and deletes a removed session: at once, or on a reaper thread while one of its
    // callbacks still runs.
    void Dispose(std::shared_ptr<SessionEntry> entry, int timeoutMs);
    void WaitForReapers();
    // Waits for the live streams the RTSP manager's AskAllStreams handed out, on a thread of its
    // own; m_streamStops counts such waits until they are done.
    void AwaitStreamsAside(std::vector<std::shared_ptr<CRtspPullClass>> pulls);
    void DropTalkDevice(long handle);
    std::shared_ptr<CAudioMulticastThread> MulticastThread();
    // Takes the multicast thread out, stops it and waits for it.
    void EndMulticastThread();
    // One talk frame to the multicast thread (when it exists and anyMulticast or talk mode 2)
    // or else to every device of the talk list.
    int DeliverTalkAudio(int type, void* data, int len, bool anyMulticast);

    CThreadClass m_namedLocks;  // the manager's named-lock map (no thread is ever started)

    // The sessions under their login handles (the same map type as the real-play handles).
    // An entry enters and leaves it together with m_bySession, under "ptz_objlist".
    HandleMap<SessionEntry> m_sessions;
    // Guarded by "ptz_objlist".
    std::unordered_map<const CPTZControlClass*, std::shared_ptr<SessionEntry>> m_bySession;

    CallbackMap<MessageCallback> m_messageCallbacks;
    CallbackMap<ConfigReplyCallback> m_configCallbacks;
    CallbackMap<AlarmCallback> m_alarmCallbacks;
    CallbackMap<StreamInfoCallback> m_streamInfoCallbacks;

    // Callbacks running now on any thread, reaper threads not yet finished, and stops of the
    // live streams not yet done.
    std::mutex m_flightMutex;
    std::condition_variable m_flightCv;
    int m_inFlight = 0;
    int m_reapers = 0;
    int m_streamStops = 0;

    CSearchDevice m_search;

    std::atomic<int> m_closing{0};
    std::mutex m_initMutex;
    int m_initCount = 0;  // guarded by m_initMutex
    std::atomic<int> m_defaultAutoReconnect{1};

    // Guarded by "m_critical_foraudioList".
    std::map<long, std::shared_ptr<CPTZControlClass>> m_talkList;
    std::mutex m_talkMutex;  // the multicast thread pointer, the group and the talk parameters
    std::shared_ptr<CAudioMulticastThread> m_multicast;
    std::string m_multicastGroup;
    std::atomic<int> m_talkMode{1};
    std::atomic<int> m_talkAudioType{-1};
    std::atomic<int> m_talkSampleRate{0};
    std::atomic<int> m_talkBits{0};
    std::atomic<int> m_talkChannels{0};
};

// Builds the two global managers once (the device manager first, then the RTSP manager,
// each destroyed at exit in the reverse order). Runs at program load; safe to call again.
void SdkStaticInit();
CPTZObjectList& DeviceManager();
CRtspObjectList& RtspManager();
