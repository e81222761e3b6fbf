// A recording fake of the SDK seam for front-end tests. Every call is recorded with its
// arguments as texts; results come from a script (per function, in order) or a default; the
// callbacks the front end registers can be fired from another thread, as the SDK fires them.
// The section parse and build functions forward to the real library (they are pure).
//
//   FakeSdk sdk;                       // installs itself; the destructor restores the real SDK
//   sdk.Script("Login", {-8999997});   // the next Login fails, later ones get new handles
//   ... code under test ...
//   EXPECT_EQ(sdk.CallsOf("Login")[0].args, (Args{"10.0.0.5", "8091", "admin", "pw"}));
//   sdk.FireMessage(handle, NETSDK_EVENT_LOGIN_OK);   // on a thread of its own, waited for
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/sdk_api.h"

namespace apptest {

using Args = std::vector<std::string>;

// Stands in for the SDK while a test runs and lets the test see and steer what passes through. The
// SdkApi overrides go through Record, which stores the call, picks its result and runs a hook. The
// callback setters and RealPlay also keep the function and user pointer they get, and the Fire
// functions later call these on a separate thread. One mutex guards the shared state and is
// released before foreign code runs, so hooks and callbacks may call back into the fake.
struct SdkCall {
    std::string name;
    Args args;
    std::string bytes;  // a record handed by pointer (entries), copied whole
};

class FakeSdk : public SdkApi {
  public:
    // The members are already constructed when the body runs, so a call arriving right after the
    // registration finds a working object.
    FakeSdk() { SetSdkForTesting(this); }
    // Unregisters before the members are destroyed. The real SDK comes back, not a fake installed
    // earlier, so two fakes must not be nested. Threads that still use this object have to be
    // finished by now.
    ~FakeSdk() override { SetSdkForTesting(nullptr); }
    // The registration holds the address of this object, and a copy would not be the one that is
    // installed.
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    // ---- Scripting ----
    // Results of the next calls of fn, in order; after them the default.
    void Script(const std::string& fn, std::vector<long> results) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Appends, so a second Script for the same function queues up behind results not used yet.
        // The name must be spelled like the method, as an unknown one simply never matches.
        for (long r : results) script_[fn].push_back(r);
    }
    // The result of fn once its script is used up. Login and RealPlay default to a new handle
    // per call (1, 2, ... and 1001, 1002, ...), GetUpgradeProgress to 101, everything else to 0.
    void SetDefault(const std::string& fn, long result) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the built-in default as well: after SetDefault("Login", 5) each unscripted
        // Login returns 5 and the handle counter stands still. Scripted results still come first.
        defaults_[fn] = result;
    }

    // Runs hook inside every later call of fn (after it was recorded, no lock held), on the
    // caller's thread: to block a call, count threads or check where it runs.
    void OnCall(const std::string& fn, std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        // One hook per function: a later one replaces it, and an empty function switches it off.
        hooks_[fn] = std::move(hook);
    }

    // ---- Recorded calls ----
    std::vector<SdkCall> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy, so the caller can look through it while other threads go on recording.
        return calls_;
    }
    std::vector<SdkCall> CallsOf(const std::string& fn) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<SdkCall> out;
        for (const auto& c : calls_)
            if (c.name == fn) out.push_back(c);
        return out;
    }
    size_t Count(const std::string& fn) const { return CallsOf(fn).size(); }
    // Names of the calls in order.
    std::vector<std::string> Names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& c : calls_) out.push_back(c.name);
        return out;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Forgets the calls only. Scripts, defaults, hooks, registered callbacks and the handle
        // counters stay, so the next Login does not start at 1 again.
        calls_.clear();
    }
    // Waits (without pumping events) until fn was called at least n times.
    bool WaitForCalls(const std::string& fn, size_t n, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked at once and again after each recorded call, so calls made
        // before the wait count too. The result is false if the time runs out first. Calls removed
        // by ClearCalls no longer count.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t k = 0;
            // The comparison adds 1 for a matching name and 0 otherwise.
            for (const auto& c : calls_) k += c.name == fn;
            return k >= n;
        });
    }

    // ---- Callbacks as the SDK fires them: each on a thread of its own, waited for ----
    long FireMessage(long handle, long code, void* data = nullptr) {
        MessageCallback fn;
        void* user;
        {
            // The pair is copied under the lock and called without it. The callback may well make
            // an SDK call, and Record would then block forever on a mutex this thread still held.
            std::lock_guard<std::mutex> lock(mutex_);
            fn = message_;
            user = messageUser_;
        }
        // Returns the callback's own result, or 0 if none is registered, so 0 alone does not prove
        // that a callback ran.
        return OnThread([&] { return fn ? fn(handle, code, data, user) : 0; });
    }
    long FireConfig(long handle, unsigned long code, const std::string& xml) {
        ConfigReplyCallback fn;
        void* user;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn = config_;
            user = configUser_;
        }
        // The text pointer is valid only during the callback. It lives long enough because
        // OnThread returns after the thread has ended.
        return OnThread([&] { return fn ? fn(handle, code, xml.c_str(), user) : 0; });
    }
    long FireStreamInfo(long handle, long type, void* data, long len) {
        StreamInfoCallback fn;
        void* user;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn = streamInfo_;
            user = streamInfoUser_;
        }
        return OnThread([&] {
            FRAME_INFO info{};
            // This callback type has no user argument; the pointer travels in the FRAME_INFO
            // instead, which lives only as long as the call.
            info.user = user;
            return fn ? fn(handle, type, data, len, &info) : 0;
        });
    }
    long FireSearch(long kind, long index, const IPC_SEARCH_ENTRY& record) {
        SearchResultCallback fn;
        void* user;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn = search_;
            user = searchUser_;
        }
        // Passes the address of the caller's record, so a receiver that needs it later has to copy
        // it before it returns.
        return OnThread([&] { return fn ? fn(kind, index, &record, user) : 0; });
    }
    // Stream data of the live stream whose RealPlay returned handle (type: STREAM_DATA_...).
    long FireStreamData(REALPLAY_HANDLE handle, long type, void* data, long len, int key = 0) {
        StreamDataCallback fn = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = streams_.find(handle);
            // Each stream has its own callback and user, found by the handle. A handle that was
            // never handed out, or was stopped, leaves fn null, and the call returns 0 without
            // running anything.
            if (it != streams_.end()) {
                fn = it->second.first;
                user = it->second.second;
            }
        }
        return OnThread([&] {
            FRAME_INFO info{};
            info.bKeyFrame = key;
            info.user = user;
            // The handle only serves the lookup here: the callback gets null as its first argument
            // and has to tell streams apart by info.user.
            return fn ? fn(nullptr, type, data, len, &info) : 0;
        });
    }
    // The registered message callback and user (null when none).
    MessageCallback messageCallback() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }
    void* messageUser() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messageUser_;
    }
    ConfigReplyCallback configCallback() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return config_;
    }

    // ---- SdkApi ----
    int Init() override { return static_cast<int>(Record("Init", {})); }
    int Cleanup() override { return static_cast<int>(Record("Cleanup", {})); }
    int SetAutoReconnect(LOGIN_HANDLE handle, unsigned enable) override {
        return static_cast<int>(Record("SetAutoReconnect", {N(handle), N(enable)}));
    }
    int SetMessageCallback(MessageCallback fn, void* user) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stored before the call is recorded, so a test that waits for the call or hooks it
            // can fire the callback at once. It is stored even when the scripted result is a
            // failure.
            message_ = fn;
            messageUser_ = user;
        }
        // Pointer values differ between runs, so the record only tells whether a callback was set
        // or removed.
        return static_cast<int>(Record("SetMessageCallback", {fn ? "fn" : "null"}));
    }
    int SetConfigCallback(ConfigReplyCallback fn, void* user) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            config_ = fn;
            configUser_ = user;
        }
        return static_cast<int>(Record("SetConfigCallback", {fn ? "fn" : "null"}));
    }
    int SetSearchCallback(SearchResultCallback fn, void* user) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            search_ = fn;
            searchUser_ = user;
        }
        return static_cast<int>(Record("SetSearchCallback", {fn ? "fn" : "null"}));
    }
    int SetStreamInfoCallback(StreamInfoCallback fn, void* user) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            streamInfo_ = fn;
            streamInfoUser_ = user;
        }
        return static_cast<int>(Record("SetStreamInfoCallback", {fn ? "fn" : "null"}));
    }
    LOGIN_HANDLE Login(const char* ip, unsigned long port, const char* userName,
                       const char* password) override {
        // A result from the script is returned as it stands, so a negative number acts as a failed
        // login. Otherwise this is the next handle.
        return Record("Login", {S(ip), N(port), S(userName), S(password)});
    }
    int Logout(LOGIN_HANDLE handle) override { return static_cast<int>(Record("Logout", {N(handle)})); }
    REALPLAY_HANDLE RealPlay(int stream, const char* ip, const char* userName, const char* password, int mode,
                             int port, StreamDataCallback fn, void* user) override {
        long h = Record("RealPlay", {N(stream), S(ip), S(userName), S(password), N(mode), N(port)});
        // Only a positive result is a live stream; a scripted failure registers nothing. The
        // stream is added after Record returns, so a hook on RealPlay cannot fire data for it yet.
        if (h > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            streams_[h] = {fn, user};
        }
        return h;
    }
    int StopRealPlay(REALPLAY_HANDLE handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Removed before the call is recorded: whoever sees StopRealPlay in the list can rely
            // on FireStreamData finding no stream. The removal happens whatever result is
            // scripted.
            streams_.erase(handle);
        }
        return static_cast<int>(Record("StopRealPlay", {N(handle)}));
    }
    int Reboot(LOGIN_HANDLE handle) override { return static_cast<int>(Record("Reboot", {N(handle)})); }
    int SystemControl(LOGIN_HANDLE handle, unsigned long code, int flag, const char* body) override {
        return static_cast<int>(Record("SystemControl", {N(handle), N(code), N(flag), S(body)}));
    }
    int RestoreDefaultBySerial(const char* serialNumber) override {
        return static_cast<int>(Record("RestoreDefaultBySerial", {S(serialNumber)}));
    }
    int RestoreDefaultByIndex(long index, const void* entry) override {
        // The serial goes into the arguments for easy comparison, and the raw record is copied
        // beside it because the caller's entry may be gone when the test looks.
        return static_cast<int>(
            Record("RestoreDefaultByIndex", {N(index), EntrySerial(entry)}, Bytes(entry)));
    }
    int ModifyDeviceNetwork(long index, const void* entry) override {
        return static_cast<int>(Record("ModifyDeviceNetwork", {N(index), EntrySerial(entry)}, Bytes(entry)));
    }
    int GetConfig(LOGIN_HANDLE handle, int code) override {
        return static_cast<int>(Record("GetConfig", {N(handle), N(code)}));
    }
    int SetConfig(LOGIN_HANDLE handle, int code, const char* text, unsigned long len) override {
        // Takes exactly len bytes and does not stop at a zero byte, so the text must be readable
        // over that length. The length is recorded as well.
        return static_cast<int>(
            Record("SetConfig", {N(handle), N(code), text ? std::string(text, len) : "(null)", N(len)}));
    }
    int UpgradeDevice(LOGIN_HANDLE handle, const char* path) override {
        return static_cast<int>(Record("UpgradeDevice", {N(handle), S(path)}));
    }
    int GetUpgradeProgress(LOGIN_HANDLE handle) override {
        return static_cast<int>(Record("GetUpgradeProgress", {N(handle)}));
    }
    int DownloadFile(LOGIN_HANDLE handle, unsigned long type, const char* remoteName,
                     const char* localDir) override {
        return static_cast<int>(Record("DownloadFile", {N(handle), N(type), S(remoteName), S(localDir)}));
    }
    int32_t FreeXmlText(char* text) override {
        // The result of Record is dropped here and in the parse and build functions below, so a
        // script cannot make them fail. Hooks do run, before the real function is called.
        Record("FreeXmlText", {});
        return NetSdk_FreeXmlText(text);
    }
    int32_t ParseLANConfig(DEV_LAN_CFG* r, const char* t) override {
        // Records the text that came in. The parsed record is not kept, and the build functions
        // log their name without arguments.
        Record("ParseLANConfig", {S(t)});
        return NetSdk_ParseLANConfig(r, t);
    }
    char* BuildLANConfig(const DEV_LAN_CFG* r) override {
        Record("BuildLANConfig", {});
        return NetSdk_BuildLANConfig(r);
    }
    int32_t ParseVideoCapture(DEV_VIDEO_CAPTURE_CFG* r, const char* t) override {
        Record("ParseVideoCapture", {S(t)});
        return NetSdk_ParseVideoCapture(r, t);
    }
    char* BuildVideoCapture(const DEV_VIDEO_CAPTURE_CFG* r) override {
        Record("BuildVideoCapture", {});
        return NetSdk_BuildVideoCapture(r);
    }
    int32_t ParseVideoEncode(DEV_VIDEO_ENCODE_CFG* r, const char* t) override {
        Record("ParseVideoEncode", {S(t)});
        return NetSdk_ParseVideoEncode(r, t);
    }
    char* BuildVideoEncode(const DEV_VIDEO_ENCODE_CFG* r) override {
        Record("BuildVideoEncode", {});
        return NetSdk_BuildVideoEncode(r);
    }
    int32_t ParseAudioCapture(DEV_AUDIO_CAPTURE_CFG* r, const char* t) override {
        Record("ParseAudioCapture", {S(t)});
        return NetSdk_ParseAudioCapture(r, t);
    }
    char* BuildAudioCapture(const DEV_AUDIO_CAPTURE_CFG* r) override {
        Record("BuildAudioCapture", {});
        return NetSdk_BuildAudioCapture(r);
    }
    int32_t ParseAudioEncode(DEV_AUDIO_ENCODE_CFG* r, const char* t) override {
        Record("ParseAudioEncode", {S(t)});
        return NetSdk_ParseAudioEncode(r, t);
    }
    char* BuildAudioEncode(const DEV_AUDIO_ENCODE_CFG* r) override {
        Record("BuildAudioEncode", {});
        return NetSdk_BuildAudioEncode(r);
    }

  private:
    // Building a std::string from a null pointer is undefined behaviour, so null gets a text of
    // its own that tests can compare with.
    static std::string S(const char* s) { return s ? s : "(null)"; }
    template <typename T>
    static std::string N(T v) {
        return std::to_string(v);
    }
    // The serial number at the start of an entry (both entry layouts begin with it).
    static std::string EntrySerial(const void* entry) {
        if (!entry) return "(null)";
        const char* sn = static_cast<const char*>(entry);
        // Reads at most 32 bytes, so a serial that fills its field without a terminator does not
        // run on into the next one.
        return std::string(sn, strnlen(sn, 32));
    }
    static std::string Bytes(const void* entry) {
        // Copies the size of IPC_SEARCH_ENTRY whatever type the caller had, so the pointer must
        // have at least that many bytes behind it. Null gives an empty string.
        return entry ? std::string(static_cast<const char*>(entry), sizeof(IPC_SEARCH_ENTRY)) : std::string();
    }

    // The common path of the overrides: store the call, wake waiting tests, choose the result,
    // then run the hook on the calling thread.
    long Record(const std::string& fn, Args args, std::string bytes = {}) {
        std::function<void()> hook;
        long result = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({fn, std::move(args), std::move(bytes)});
            changed_.notify_all();
            // Chosen in the same locked section as the recording, so with several threads the nth
            // recorded call also gets the nth scripted result. A script or default set by the hook
            // applies from the next call on.
            result = ResultLocked(fn);
            auto h = hooks_.find(fn);
            // Copied, so another thread may replace the hook while this one runs.
            if (h != hooks_.end()) hook = h->second;
        }
        // The lock is free here. A hook may block, query the fake or make further SDK calls
        // without stopping other threads from recording.
        if (hook) hook();
        return result;
    }
    // Needs mutex_ held by the caller, since it takes from the script and advances the counters.
    long ResultLocked(const std::string& fn) {
        auto& script = script_[fn];
        if (!script.empty()) {
            long r = script.front();
            script.pop_front();
            return r;
        }
        auto d = defaults_.find(fn);
        if (d != defaults_.end()) return d->second;
        // The counter moves only when a handle is really given out: after a scripted failure the
        // first successful Login still gets 1.
        if (fn == "Login") return ++lastLogin_;
        if (fn == "RealPlay") return ++lastPlay_;
        if (fn == "GetUpgradeProgress") return 101;
        return 0;
    }

    template <typename F>
    static long OnThread(F&& f) {
        long result = 0;
        // The calling thread waits here, so a callback that in turn waits for that thread would
        // hang. Exceptions must not leave f, as one escaping a thread ends the program.
        std::thread t([&] { result = f(); });
        t.join();
        // Needs no lock, because join makes the thread's write visible here.
        return result;
    }

    // Mutable so that the const query functions can lock it. It is not recursive, hence the
    // copying before foreign code is called.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SdkCall> calls_;
    std::map<std::string, std::deque<long>> script_;
    std::map<std::string, long> defaults_;
    std::map<std::string, std::function<void()>> hooks_;
    long lastLogin_ = 0;
    // Incremented before use, so the first stream is 1001. The distance from login handles makes a
    // handle passed to the wrong function easy to spot.
    long lastPlay_ = 1000;
    MessageCallback message_ = nullptr;
    void* messageUser_ = nullptr;
    ConfigReplyCallback config_ = nullptr;
    void* configUser_ = nullptr;
    SearchResultCallback search_ = nullptr;
    void* searchUser_ = nullptr;
    StreamInfoCallback streamInfo_ = nullptr;
    void* streamInfoUser_ = nullptr;
    // Holds the running streams by the handle RealPlay returned. If a script returns the same
    // handle twice, the later stream replaces the earlier one.
    std::map<long, std::pair<StreamDataCallback, void*>> streams_;
};

}  // namespace apptest
