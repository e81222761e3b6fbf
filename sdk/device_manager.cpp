// The device manager: sessions under login handles, per-handle serialisation, event
// fan-out to the application's callbacks, Init/Cleanup counting, talk list and
// multicast talk, and the two global managers.
#include "sdk/device_manager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "media/rtsp_manager.h"
#include "media/talk_multicast.h"

namespace {

// Callbacks of any manager that the current thread is running (so that a Cleanup called
// from inside a callback does not wait for itself).
thread_local int t_callbackDepth = 0;

// Holds one named lock of a CThreadClass lock map for a scope.
class NamedLockGuard {
  public:
    NamedLockGuard(CThreadClass& locks, const char* name) : m_locks(locks), m_name(name) {
        m_locks.Lock(m_name);
    }
    ~NamedLockGuard() { m_locks.Unlock(m_name); }
    NamedLockGuard(const NamedLockGuard&) = delete;
    NamedLockGuard& operator=(const NamedLockGuard&) = delete;

  private:
    CThreadClass& m_locks;
    const char* m_name;
};

// Holds the lock of one login handle (named after the handle in decimal) for a scope.
class HandleLockGuard {
  public:
    HandleLockGuard(CThreadClass& locks, long handle) : m_locks(locks), m_handle(handle) {
        m_locks.LockId(handle);
    }
    ~HandleLockGuard() { m_locks.UnlockId(m_handle); }
    HandleLockGuard(const HandleLockGuard&) = delete;
    HandleLockGuard& operator=(const HandleLockGuard&) = delete;

  private:
    CThreadClass& m_locks;
    long m_handle;
};

// A packed code "taken as a signed 32-bit value", widened for the callback.
unsigned long SignedCode(uint32_t packed) {
    return static_cast<unsigned long>(static_cast<long>(static_cast<int32_t>(packed)));
}

constexpr int32_t kAlarmCallbackCode = NETSDK_ALARM_CODE_ALARM_CALLBACK;

}  // namespace

CPTZObjectList::CPTZObjectList() = default;

CPTZObjectList::~CPTZObjectList() {
    // Every thread that reports here or uses the search object ends before the members go.
    CloseAll(-1);
    WaitForReapers();
}

// ---- Life ----

int CPTZObjectList::Open() {
    m_closing = 0;
    return 0;
}

int CPTZObjectList::CheckState() const { return m_closing ? NETSDK_ERR_SDK_CLOSING : 0; }

int CPTZObjectList::Init() {
    std::lock_guard<std::mutex> lock(m_initMutex);
    if (m_initCount++ <= 0) {
        Open();
        RtspManager().Reopen();  // closed by the last Cleanup
    }
    return 0;
}

int CPTZObjectList::Cleanup() {
    std::vector<std::shared_ptr<CRtspPullClass>> streams;
    {
        std::lock_guard<std::mutex> lock(m_initMutex);
        m_closing = 1;
        if (m_initCount-- > 1) return 0;
        // Every stream is asked to stop (and real play closed) in the same step as the count
        // reaches 0: an Init that follows at once opens real play again, and no stream it opens
        // is taken by this Cleanup. Asking waits for nothing and calls nothing out.
        streams = RtspManager().AskAllStreams(true);
    }
    ClearMap(m_messageCallbacks);
    ClearMap(m_configCallbacks);
    ClearMap(m_alarmCallbacks);
    ClearMap(m_streamInfoCallbacks);
    m_search.SetResultCallback(nullptr, nullptr);
    AwaitStreamsAside(std::move(streams));
    CloseAll(0);
    // Callbacks that other threads started before the flag was set are allowed to finish, and
    // the live streams to stop, but only for a bounded time: a callback may be waiting for this
    // very caller.
    std::unique_lock<std::mutex> lock(m_flightMutex);
    const int own = t_callbackDepth;
    m_flightCv.wait_for(lock, std::chrono::milliseconds(kCallbackDrainMs),
                        [&] { return m_inFlight <= own && m_streamStops == 0; });
    return 0;
}

void CPTZObjectList::AwaitStreamsAside(std::vector<std::shared_ptr<CRtspPullClass>> pulls) {
    {
        std::lock_guard<std::mutex> lock(m_flightMutex);
        ++m_streamStops;
    }
    // The streams were asked to stop on the caller's thread: none calls back once Cleanup has
    // returned, and a stream whose own callback calls Cleanup is recognised (it is not among
    // these). Waiting for a stream waits for its pull thread, which may be inside a stream
    // callback that waits for the caller of Cleanup: the waiting runs on a thread of its own, so
    // that the caller waits for it no longer than for the other callbacks. The RTSP manager
    // counts the streams it handed out until they are awaited (at exit it waits for that). The
    // thread gets a copy of the lambda, so that the fallback below still has the streams.
    CRtspObjectList& streams = RtspManager();
    auto stop = [this, &streams, pulls = std::move(pulls)]() mutable {
        streams.AwaitStreams(std::move(pulls));
        std::lock_guard<std::mutex> lock(m_flightMutex);
        --m_streamStops;
        m_flightCv.notify_all();
    };
    try {
        std::thread(stop).detach();
    } catch (...) {
        stop();  // no thread to spare: the streams are awaited here, however long that takes
    }
}

int CPTZObjectList::CloseAllDevices() {
    {
        std::lock_guard<std::mutex> lock(m_initMutex);
        if (m_initCount > 1) return 0;
    }
    CloseAll(0);
    return CloseAll(-1);
}

int CPTZObjectList::CloseAll(int timeoutMs) {
    if (auto multicast = MulticastThread()) multicast->Stop(0);
    m_search.Stop(0);

    std::vector<std::shared_ptr<SessionEntry>> entries;
    {
        NamedLockGuard guard(m_namedLocks, kSessionListLock);
        if (timeoutMs != 0) {
            entries = m_sessions.TakeAll();
            for (const auto& entry : entries) m_bySession.erase(entry->session.get());
        } else {
            entries = m_sessions.Snapshot();
        }
    }
    // All sessions are asked first, then awaited one by one; no wait holds "ptz_objlist".
    for (auto& entry : entries) entry->session->Close(0);
    if (timeoutMs != 0) {
        for (auto& entry : entries) {
            DropTalkDevice(entry->handle);
            const long handle = entry->handle;
            Dispose(std::move(entry), timeoutMs);
            m_namedLocks.RemoveLockId(handle);
        }
    }

    m_search.Stop(-1);
    EndMulticastThread();
    return 0;
}

// ---- Sessions ----

std::shared_ptr<CPTZControlClass> CPTZObjectList::CreateSession(int autoReconnect) {
    return std::make_shared<CPTZControlClass>(static_cast<CPTZControlEventClass*>(this), autoReconnect);
}

int CPTZObjectList::StartSession(CPTZControlClass& session, const char* ip, int port, const char* user,
                                 const char* password) {
    return session.Login(ip, port, user, password);
}

long CPTZObjectList::Login(const char* ip, unsigned long port, const char* user, const char* password,
                           const char* randomData) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    // Without an address (null or empty) a link would only fail to connect, again and again.
    if (ip == nullptr || *ip == '\0' || port < 1 || port > 65535) return NETSDK_ERR_INVALID_PARAM;

    auto entry = std::make_shared<SessionEntry>();
    entry->session = CreateSession(m_defaultAutoReconnect);
    if (randomData != nullptr) entry->session->m_presetRandom = randomData;
    // An account whose login request cannot be built would connect and fail for ever.
    if (!entry->session->LoginRequestFits(user, password)) return NETSDK_ERR_INVALID_PARAM;
    {
        // The handle becomes valid together with its entry, so a caller that guesses the
        // next id finds either nothing or the session.
        NamedLockGuard guard(m_namedLocks, kSessionListLock);
        entry->handle = m_sessions.Add(entry);
        m_bySession[entry->session.get()] = entry;
    }
    const long handle = entry->handle;
    if (StartSession(*entry->session, ip, static_cast<int>(port), user, password) != 0) {
        // A session without link thread is never handed out.
        if (auto removed = RemoveEntry(handle)) Dispose(std::move(removed), -1);
        return NETSDK_ERR_THREAD_START;
    }
    return handle;
}

std::shared_ptr<CPTZObjectList::SessionEntry> CPTZObjectList::RemoveEntry(long handle) {
    NamedLockGuard guard(m_namedLocks, kSessionListLock);
    auto entry = m_sessions.Take(handle);
    if (entry) m_bySession.erase(entry->session.get());
    return entry;
}

void CPTZObjectList::Dispose(std::shared_ptr<SessionEntry> entry, int timeoutMs) {
    if (!entry) return;
    bool busy;
    {
        // The entry is out of the maps: its count can only fall from here on.
        NamedLockGuard guard(m_namedLocks, kSessionListLock);
        busy = entry->inCallback > 0;
    }
    if (busy) {
        // One of its threads runs an application callback, which may be waiting for the
        // caller (or is the caller): stop and delete it on a thread of its own.
        {
            std::lock_guard<std::mutex> lock(m_flightMutex);
            ++m_reapers;
        }
        try {
            std::thread([this, entry, timeoutMs]() mutable {
                entry->session->Close(timeoutMs);
                entry.reset();
                std::lock_guard<std::mutex> lock(m_flightMutex);
                --m_reapers;
                m_flightCv.notify_all();
            }).detach();
            return;
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_flightMutex);
            --m_reapers;
        }
    }
    entry->session->Close(timeoutMs);
    entry.reset();
}

void CPTZObjectList::WaitForReapers() {
    std::unique_lock<std::mutex> lock(m_flightMutex);
    m_flightCv.wait(lock, [this] { return m_reapers == 0 && m_streamStops == 0; });
}

int CPTZObjectList::Logout(long handle) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    if (handle <= 0 || handle > m_sessions.LastHandle()) return NETSDK_ERR_INVALID_HANDLE;
    std::shared_ptr<SessionEntry> entry;
    {
        HandleLockGuard lock(m_namedLocks, handle);
        entry = RemoveEntry(handle);
    }
    if (!entry) {
        m_namedLocks.RemoveLockId(handle);
        return NETSDK_ERR_INVALID_HANDLE;
    }
    DropTalkDevice(handle);
    Dispose(std::move(entry), -1);
    // Threads still waiting for the handle's lock keep its mutex until they release it.
    m_namedLocks.RemoveLockId(handle);
    return 0;
}

std::shared_ptr<CPTZControlClass> CPTZObjectList::FindSession(long handle, int remove) {
    if (m_closing) return nullptr;
    if (remove) {
        auto entry = RemoveEntry(handle);
        return entry ? entry->session : nullptr;
    }
    auto entry = m_sessions.Find(handle);
    return entry ? entry->session : nullptr;
}

size_t CPTZObjectList::SessionCount() { return m_sessions.Size(); }

int CPTZObjectList::Lock(const char* name) { return name ? m_namedLocks.Lock(name) : 0; }
int CPTZObjectList::Unlock(const char* name) { return name ? m_namedLocks.Unlock(name) : 0; }
int CPTZObjectList::LockHandle(long handle) { return m_namedLocks.LockId(handle); }
int CPTZObjectList::UnlockHandle(long handle) { return m_namedLocks.UnlockId(handle); }

int CPTZObjectList::WithSession(long handle, const std::function<int(CPTZControlClass&)>& op) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    // Ids that were never handed out get no lock of their own.
    if (handle <= 0 || handle > m_sessions.LastHandle()) return NETSDK_ERR_INVALID_HANDLE;
    {
        HandleLockGuard lock(m_namedLocks, handle);
        if (m_closing) return NETSDK_ERR_INVALID_HANDLE;
        auto session = FindSession(handle, 0);
        if (session) return op(*session);
    }
    // A stale handle: drop the lock this call made again.
    if (!FindSession(handle, 0)) m_namedLocks.RemoveLockId(handle);
    return NETSDK_ERR_INVALID_HANDLE;
}

// ---- Per-handle operations ----

int CPTZObjectList::SetAutoReconnect(long handle, unsigned enable) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    if (handle == 0) {
        m_defaultAutoReconnect = enable ? 1 : 0;
        return 0;
    }
    return WithSession(handle, [&](CPTZControlClass& s) { return s.SetAutoReconnect(enable); });
}

int CPTZObjectList::SetConfig(long handle, int code, const char* text, unsigned long len) {
    if (len > 0x7FFFFFFFUL) return NETSDK_ERR_INVALID_PARAM;
    return WithSession(handle,
                       [&](CPTZControlClass& s) { return s.SetConfig(code, text, static_cast<int>(len)); });
}

int CPTZObjectList::SystemControl(long handle, unsigned long code, int flag, const char* body) {
    return WithSession(handle,
                       [&](CPTZControlClass& s) { return s.SystemControl(code, flag, body ? body : ""); });
}

int CPTZObjectList::SendGrantedCommand(long handle, const char* xml) {
    return WithSession(handle, [&](CPTZControlClass& s) {
        return s.m_granted ? s.PtzControl(xml) : NETSDK_ERR_NOT_GRANTED;
    });
}

int CPTZObjectList::StartTalk(long handle) {
    return WithSession(handle, [&](CPTZControlClass& s) {
        std::string group;
        bool multicast;
        {
            std::lock_guard<std::mutex> lock(m_talkMutex);
            multicast = m_multicast != nullptr;
            if (multicast) group = m_multicastGroup;
        }
        const unsigned rate = static_cast<unsigned>(m_talkSampleRate.load());
        const unsigned channels = static_cast<unsigned>(m_talkChannels.load());
        if (multicast) return s.StartTalk(2, group.c_str(), m_talkAudioType, rate, channels);
        return s.StartTalk(m_talkMode, "", m_talkAudioType, rate, channels);
    });
}

// ---- Talk ----

std::shared_ptr<CAudioMulticastThread> CPTZObjectList::MulticastThread() {
    std::lock_guard<std::mutex> lock(m_talkMutex);
    return m_multicast;
}

void CPTZObjectList::EndMulticastThread() {
    std::shared_ptr<CAudioMulticastThread> multicast;
    {
        std::lock_guard<std::mutex> lock(m_talkMutex);
        multicast = std::move(m_multicast);
        m_multicastGroup.clear();
    }
    if (multicast) multicast->Stop(-1);
}

std::string CPTZObjectList::TalkGroup() {
    std::lock_guard<std::mutex> lock(m_talkMutex);
    return m_multicastGroup;
}

int CPTZObjectList::SetTalkMode(int mode, int audioType, int sampleRate, int bitsPerSample, int channels) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    ResetTalk();
    m_talkAudioType = audioType;
    m_talkSampleRate = sampleRate;
    m_talkBits = bitsPerSample;
    m_talkChannels = channels;
    if (mode != 2) {
        m_talkMode = mode;
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_talkMutex);
    if (!m_multicast) m_multicast = std::make_shared<CAudioMulticastThread>(this);
    if (m_multicast->IsRunning()) m_multicast->Stop(-1);
    const std::string group = MakeTalkMulticastGroup();
    if (m_multicast->StartMulticast(group.c_str(), audioType, sampleRate, bitsPerSample, channels) != 0) {
        if (m_multicast->IsRunning()) m_multicast->Stop(-1);
        return -1;
    }
    m_multicastGroup = group;
    m_talkMode = 2;
    return 0;
}

int CPTZObjectList::ResetTalk() {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    if (auto multicast = MulticastThread()) multicast->Stop(0);
    std::map<long, std::shared_ptr<CPTZControlClass>> devices;
    {
        NamedLockGuard guard(m_namedLocks, kTalkListLock);
        devices.swap(m_talkList);
    }
    for (auto& [handle, session] : devices) session->CloseAudio();
    EndMulticastThread();
    return 0;
}

int CPTZObjectList::AddTalkDevice(long handle) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    if (m_talkMode == 2) return 0;
    auto session = FindSession(handle, 0);
    if (!session) return NETSDK_ERR_INVALID_HANDLE;
    if (m_talkSampleRate == 0 || m_talkBits == 0 || m_talkChannels == 0) return NETSDK_ERR_TALK_PARAM;
    NamedLockGuard guard(m_namedLocks, kTalkListLock);
    m_talkList[handle] = std::move(session);
    return 0;
}

int CPTZObjectList::RemoveTalkDevice(long handle) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    std::shared_ptr<CPTZControlClass> session;
    {
        NamedLockGuard guard(m_namedLocks, kTalkListLock);
        auto it = m_talkList.find(handle);
        if (it == m_talkList.end()) return NETSDK_ERR_INVALID_HANDLE;
        session = std::move(it->second);
        m_talkList.erase(it);
    }
    return session->CloseAudio();
}

void CPTZObjectList::DropTalkDevice(long handle) {
    NamedLockGuard guard(m_namedLocks, kTalkListLock);
    m_talkList.erase(handle);
}

size_t CPTZObjectList::TalkDeviceCount() {
    NamedLockGuard guard(m_namedLocks, kTalkListLock);
    return m_talkList.size();
}

int CPTZObjectList::SendAudioData(unsigned type, void* data, int len) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    return DeliverTalkAudio(static_cast<int>(type), data, len, true);
}

int CPTZObjectList::DeliverTalkAudio(int type, void* data, int len, bool anyMulticast) {
    if (anyMulticast || m_talkMode == 2) {
        if (auto multicast = MulticastThread()) {
            multicast->HandleAudioFrame(type, data, len);
            return 0;
        }
    }
    // The talk list is copied, so no session call runs under "m_critical_foraudioList".
    std::vector<std::shared_ptr<CPTZControlClass>> devices;
    {
        NamedLockGuard guard(m_namedLocks, kTalkListLock);
        for (auto& [handle, session] : m_talkList) devices.push_back(session);
    }
    for (auto& session : devices) session->HandleAudioFrame(type, data, len);
    return 0;
}

int CPTZObjectList::HandleAudioFrame(int type, void* data, int len) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    return DeliverTalkAudio(type, data, len, false);
}

int CPTZObjectList::CheckTalkParam(int sampleRate, int bitsPerSample, int channels, void*, void*) {
    if (sampleRate <= 0 || bitsPerSample <= 0 || channels <= 0) {
        sampleRate = m_talkSampleRate;
        bitsPerSample = m_talkBits;
        channels = m_talkChannels;
    }
    if (sampleRate <= 0 || bitsPerSample <= 0 || channels <= 0) return NETSDK_ERR_TALK_PARAM;
    return -1;
}

// ---- Callbacks ----

template <class Fn>
void CPTZObjectList::Register(CallbackMap<Fn>& map, Fn fn, void* user, bool clearOnNullUser) {
    std::lock_guard<std::mutex> lock(map.mutex);
    if (fn != nullptr)
        map.entries[user] = fn;
    else if (clearOnNullUser && user == nullptr && map.entries.size() == 1)
        map.entries.clear();
    else
        map.entries.erase(user);
}

template <class Fn>
void CPTZObjectList::ClearMap(CallbackMap<Fn>& map) {
    std::lock_guard<std::mutex> lock(map.mutex);
    map.entries.clear();
}

int CPTZObjectList::SetMessageCallback(MessageCallback fn, void* user) {
    Register(m_messageCallbacks, fn, user, true);
    return 0;
}

int CPTZObjectList::SetConfigCallback(ConfigReplyCallback fn, void* user) {
    Register(m_configCallbacks, fn, user, true);
    return 0;
}

int CPTZObjectList::SetAlarmCallback(AlarmCallback fn, void* user) {
    Register(m_alarmCallbacks, fn, user, true);
    return 0;
}

int CPTZObjectList::SetStreamInfoCallback(StreamInfoCallback fn, void* user) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    Register(m_streamInfoCallbacks, fn, user, false);
    return 0;
}

// ---- Event fan-out ----

// Calls every callback of map for an event of session, in the order of the user pointers.
// The map's mutex is held only while the entries are copied, never while application code
// runs, so a callback may register callbacks or call any API function.
template <class Fn, class Call>
int CPTZObjectList::FanOut(CallbackMap<Fn>& map, CPTZControlClass* session, Call&& call) {
    std::shared_ptr<SessionEntry> entry;
    {
        NamedLockGuard guard(m_namedLocks, kSessionListLock);
        auto it = m_bySession.find(session);
        if (it == m_bySession.end()) return 0;  // logged out (or not one of ours): nobody to tell
        entry = it->second;
        ++entry->inCallback;
    }
    {
        std::lock_guard<std::mutex> lock(m_flightMutex);
        ++m_inFlight;
    }
    ++t_callbackDepth;
    std::vector<std::pair<void*, Fn>> targets;
    {
        std::lock_guard<std::mutex> lock(map.mutex);
        if (!m_closing) targets.assign(map.entries.begin(), map.entries.end());
    }
    for (auto& [user, fn] : targets) {
        if (m_closing) break;
        if (fn != nullptr) call(entry->handle, fn, user);
    }
    --t_callbackDepth;
    {
        NamedLockGuard guard(m_namedLocks, kSessionListLock);
        --entry->inCallback;
    }
    {
        std::lock_guard<std::mutex> lock(m_flightMutex);
        --m_inFlight;
        m_flightCv.notify_all();
    }
    return 0;
}

int CPTZObjectList::OnMessage(CPTZControlClass* session, unsigned long code, const char* text) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    FanOut(m_messageCallbacks, session, [&](long handle, MessageCallback fn, void* user) {
        fn(handle, static_cast<long>(code), const_cast<char*>(text), user);
    });
    return -1;
}

int CPTZObjectList::OnControlReply(CPTZControlClass* session, long code, unsigned long flag,
                                   const char* body) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    const uint32_t packed =
        (static_cast<uint32_t>(flag) & 0xFF000000u) | (static_cast<uint32_t>(code) & 0xFFFFFFu);
    const long value = static_cast<long>(static_cast<int32_t>(packed));
    FanOut(m_messageCallbacks, session, [&](long handle, MessageCallback fn, void* user) {
        fn(handle, value, const_cast<char*>(body), user);
    });
    return 0;
}

int CPTZObjectList::OnConfigReply(CPTZControlClass* session, int code, long flag, const char* text) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    const uint32_t low = static_cast<uint32_t>(code) & 0xFFFFFFu;
    uint32_t packed = static_cast<uint32_t>(code);
    if (flag > 0)
        packed = ((static_cast<uint32_t>(flag) & 0xFFu) << 24) | low;
    else if (flag < 0)
        packed = low | (static_cast<uint32_t>(flag) & 0xFF000000u);
    const unsigned long value = SignedCode(packed);
    FanOut(m_configCallbacks, session,
           [&](long handle, ConfigReplyCallback fn, void* user) { fn(handle, value, text, user); });
    return 0;
}

int CPTZObjectList::OnAlarmReport(CPTZControlClass* session, const ALARM_REPORT_RECORD* record) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    if (record == nullptr) return 0;
    // The callbacks get a copy: they may keep writing into what they were handed.
    ALARM_REPORT_RECORD item = *record;
    if (record->Alarm_code == kAlarmCallbackCode) {
        FanOut(m_alarmCallbacks, session, [&](long handle, AlarmCallback fn, void* user) {
            fn(handle, &item, static_cast<long>(sizeof item), user);
        });
    } else {
        FanOut(m_messageCallbacks, session, [&](long handle, MessageCallback fn, void* user) {
            fn(handle, NETSDK_EVENT_ALARM_REPORT, &item, user);
        });
    }
    return 0;
}

int CPTZObjectList::OnStreamData(CPTZControlClass* session, long type, const void* data, long len,
                                 FRAME_INFO* info) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    FRAME_INFO local{};
    FRAME_INFO* frame = info ? info : &local;
    FanOut(m_streamInfoCallbacks, session, [&](long handle, StreamInfoCallback fn, void* user) {
        frame->user = user;
        fn(handle, type, const_cast<void*>(data), len, frame);
    });
    return 0;
}

int CPTZObjectList::OnReplayReply(CPTZControlClass*, long, long, const char*) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    return NETSDK_ERR_SELECT;
}

int CPTZObjectList::OnOtherEvent(CPTZControlClass*, long, long, const char*) {
    if (m_closing) return NETSDK_ERR_SDK_CLOSING;
    return 0;
}

// ---- The global managers ----

namespace {
std::once_flag g_initOnce;
CPTZObjectList* g_deviceManager = nullptr;
CRtspObjectList* g_rtspManager = nullptr;

void DestroyDeviceManager() {
    CPTZObjectList* manager = g_deviceManager;
    g_deviceManager = nullptr;
    delete manager;
}

void DestroyRtspManager() {
    CRtspObjectList* manager = g_rtspManager;
    g_rtspManager = nullptr;
    delete manager;
}

// Builds both managers at program load.
[[maybe_unused]] const bool g_loaded = (SdkStaticInit(), true);
}  // namespace

void SdkStaticInit() {
    std::call_once(g_initOnce, [] {
        // Exit handlers run in reverse order: the RTSP manager goes first, then the device
        // manager, each stopping its threads before freeing what they use.
        g_deviceManager = new CPTZObjectList();
        std::atexit(DestroyDeviceManager);
        g_rtspManager = new CRtspObjectList();
        std::atexit(DestroyRtspManager);
    });
}

CPTZObjectList& DeviceManager() {
    SdkStaticInit();
    return *g_deviceManager;
}

CRtspObjectList& RtspManager() {
    SdkStaticInit();
    return *g_rtspManager;
}
