// The device manager on its own (a private instance, not the global one): login handles,
// per-handle checks, callback registration and fan-out, Init/Cleanup counting, the talk
// list, and logout, close and cleanup while callbacks run, against the device emulator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/device_manager.h"
#include "tests/link/link_test_support.h"
#include "tests/support/device_emulator.h"
#include "tests/support/manager_callback_recorder.h"

using managertest::Recorder;
using netsdk::test::DeviceEmulator;

namespace {

// Upper bound in milliseconds for one wait on the recorder in the emulator tests, not a fixed
// delay.
constexpr int kWaitMs = 10000;

// A manager whose sessions run with short link timings, and whose link start can be made
// to fail.
class TestManager : public CPTZObjectList {
  public:
    // The sessions report to this object: they stop before it starts going away.
    ~TestManager() override { CloseAll(-1); }

    // Read on whichever thread calls Login, so it is atomic. It has to be set before the Login
    // that should fail, and cleared before one that should work.
    std::atomic<bool> failStart{false};

  protected:
    // The base class builds the session and only its timings are swapped. StartSession takes the
    // finished session, so the short timings are in place before the link starts.
    std::shared_ptr<CPTZControlClass> CreateSession(int autoReconnect) override {
        auto session = CPTZObjectList::CreateSession(autoReconnect);
        session->m_timings = linktest::FastTimings();
        return session;
    }
    // With failStart set, this returns before the base class is called, so no link is started for
    // the session. Otherwise the arguments pass through unchanged.
    int StartSession(CPTZControlClass& session, const char* ip, int port, const char* user,
                     const char* password) override {
        if (failStart) return -2;  // what the thread base gives when no thread can be made
        return CPTZObjectList::StartSession(session, ip, port, user, password);
    }
};

// A port with nobody listening: sessions there never log in.
int ClosedPort() { return linktest::ClosedLoopbackPort(); }

// Fields not set here stay zero from the initialisation. The text is cut to fit Alarm_data and
// always terminated, and the "%s" format keeps a percent sign in the data from being read as a
// conversion.
ALARM_REPORT_RECORD AlarmItem(int code, const char* data) {
    ALARM_REPORT_RECORD item{};
    item.Alarm_code = code;
    std::snprintf(item.Alarm_data, sizeof item.Alarm_data, "%s", data);
    return item;
}

}  // namespace

// ---------------------------------------------------------------- handles and arguments

TEST(DeviceManagerLogin, ArgumentsAreCheckedAndHandlesAreIncreasingIds) {
    TestManager dm;
    const int port = ClosedPort();
    struct Case {
        const char* ip;
        unsigned long port;
        long result;
    } refused[] = {
        {"127.0.0.1", 0, NETSDK_ERR_INVALID_PARAM},
        {"127.0.0.1", 65536, NETSDK_ERR_INVALID_PARAM},
        {nullptr, 80, NETSDK_ERR_INVALID_PARAM},
    };
    // Ports 0 and 65536 lie just outside the accepted range of 1 to 65535. A refused login must
    // leave no session behind and use up no id, since the first accepted login below still gets
    // handle 1.
    for (const auto& c : refused) {
        EXPECT_EQ(dm.Login(c.ip, c.port, "admin", "admin", nullptr), c.result) << c.port;
        EXPECT_EQ(dm.SessionCount(), 0u);
    }
    // The handle comes back at once, before any device answered; ids count up from 1.
    const long a = dm.Login("127.0.0.1", 65535, "admin", "admin", nullptr);
    // The last argument must be stored in the session, which FindSession shows below. The port is
    // closed because handles are given out without any connection being made.
    const long b = dm.Login("127.0.0.1", static_cast<unsigned long>(port), "admin", "admin", "preset");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(dm.SessionCount(), 2u);
    EXPECT_EQ(dm.FindSession(b, 0)->m_presetRandom, "preset");
    EXPECT_EQ(dm.Logout(a), 0);
    // A new login never reuses a handle that was logged out.
    const long c = dm.Login("127.0.0.1", static_cast<unsigned long>(port), "admin", "admin", nullptr);
    // After the logout the map holds one session, so an id derived from its size would give 2
    // again. Getting 3 shows that ids come from a counter that a logout does not turn back.
    EXPECT_EQ(c, 3);
    EXPECT_EQ(dm.FindSession(a, 0), nullptr);
}

// Login must undo its own work when the link cannot start: it returns the thread error, the map
// stays empty, and handle 1, the first id, finds no session.
TEST(DeviceManagerLogin, SessionWhoseLinkThreadCannotStartIsNotHandedOut) {
    TestManager dm;
    dm.failStart = true;
    EXPECT_EQ(dm.Login("127.0.0.1", 4000, "admin", "admin", nullptr), NETSDK_ERR_THREAD_START);
    EXPECT_EQ(dm.SessionCount(), 0u);
    EXPECT_EQ(dm.WithSession(1, [](CPTZControlClass& s) { return s.GetConfig(305); }),
              NETSDK_ERR_INVALID_HANDLE);
    dm.failStart = false;
    const long h = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "admin", "admin", nullptr);
    // The check asks for more than 1 rather than exactly 2: the id of the failed login may not
    // come back, but the size of the gap is left open.
    EXPECT_GT(h, 1);
    EXPECT_EQ(dm.SessionCount(), 1u);
}

TEST(DeviceManagerLogin, UnknownAndLoggedOutHandlesAreRefusedByEveryOperation) {
    TestManager dm;
    // One session stays logged in throughout, so the refusals below come from looking up the
    // handle and not from an empty manager.
    const long live = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    const long gone = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    ASSERT_EQ(dm.Logout(gone), 0);
    // These are captured by reference in the operations below. They only have to be valid
    // arguments, because with a bad handle the session function must not run.
    char buf[16];
    int len = sizeof buf;
    const unsigned char data[2] = {1, 2};
    using Op = std::function<int(long)>;
    // Each operation is wrapped to take just a handle, so a single loop can try them all. Those
    // inside WithSession test its lookup, while the direct calls such as SetConfig and StartTalk
    // test the manager's own functions.
    const std::vector<std::pair<const char*, Op>> ops = {
        {"GetConfig",
         [&](long h) { return dm.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); }); }},
        {"SetConfig", [&](long h) { return dm.SetConfig(h, 325, "<LANConfig/>", 12); }},
        {"SystemControl", [&](long h) { return dm.SystemControl(h, 1007, 0, ""); }},
        {"SelectStream",
         [&](long h) { return dm.WithSession(h, [](CPTZControlClass& s) { return s.SelectStream(1); }); }},
        {"PtzControl",
         [&](long h) {
             return dm.WithSession(h, [](CPTZControlClass& s) { return s.PtzControl("<xml/>"); });
         }},
        {"SendGrantedCommand", [&](long h) { return dm.SendGrantedCommand(h, "<xml/>"); }},
        {"UploadFile",
         [&](long h) {
             return dm.WithSession(h, [](CPTZControlClass& s) { return s.UploadFile(1, "/etc/hostname"); });
         }},
        {"DownloadFile",
         [&](long h) {
             return dm.WithSession(
                 h, [](CPTZControlClass& s) { return s.DownloadFile(1, "/mnt/a.jpg", "/tmp/a.jpg"); });
         }},
        {"StopTransfer",
         [&](long h) {
             return dm.WithSession(h, [](CPTZControlClass& s) { return s.ControlDownload(0, 1); });
         }},
        {"GetTransferProgress",
         [&](long h) {
             return dm.WithSession(h, [](CPTZControlClass& s) { return s.GetTransferProgress(1); });
         }},
        {"GetUserDevData",
         [&](long h) {
             return dm.WithSession(h, [&](CPTZControlClass& s) { return s.GetUserDevData(buf, &len); });
         }},
        {"SetUserDevData",
         [&](long h) {
             return dm.WithSession(h, [&](CPTZControlClass& s) { return s.SetUserDevData(data, 2); });
         }},
        {"ReplayByTime",
         [&](long h) { return dm.WithSession(h, [](CPTZControlClass& s) { return s.ReplayByTime(5); }); }},
        {"StartTalk", [&](long h) { return dm.StartTalk(h); }},
        {"ListAudioFiles",
         [&](long h) {
             return dm.WithSession(h, [](CPTZControlClass& s) {
                 // Listing audio files has no call of its own here: it is a system control whose
                 // body is built by a static helper of the session class.
                 return s.SystemControl(NETSDK_CTRL_LIST_AUDIO_FILES, 0,
                                        CPTZControlClass::BuildListAudioFilesBody(1).c_str());
             });
         }},
        {"SetAutoReconnect", [&](long h) { return dm.SetAutoReconnect(h, 1); }},
        {"StartLink",
         [&](long h) { return dm.WithSession(h, [](CPTZControlClass& s) { return s.StartLink(); }); }},
        {"Logout", [&](long h) { return dm.Logout(h); }},
    };
    for (const auto& [name, op] : ops) {
        // The four handles are a negative one, one that was valid until its logout, one not given
        // out yet (live is 1, so 101) and the largest positive 32-bit value.
        for (long h : {-5L, gone, live + 100, 0x7FFFFFFFL})
            EXPECT_EQ(op(h), NETSDK_ERR_INVALID_HANDLE) << name << " " << h;
    }
    // Handle 0 is the default for later logins, not a session.
    EXPECT_EQ(dm.SetAutoReconnect(0, 0), 0);
    // SetAutoReconnect accepts 0 while WithSession refuses it, so the special meaning of 0 must
    // not move into the common handle lookup.
    EXPECT_EQ(dm.WithSession(0, [](CPTZControlClass& s) { return s.GetConfig(305); }),
              NETSDK_ERR_INVALID_HANDLE);
    // The live session survived the whole loop, including the Logout calls with wrong handles.
    EXPECT_EQ(dm.SessionCount(), 1u);
}

// ---------------------------------------------------------------- callbacks

TEST(DeviceManagerCallbacks, RegistrationRules) {
    Recorder a, b;  // outlive the manager and its sessions
    TestManager dm;
    const long h = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    CPTZControlClass* session = dm.FindSession(h, 0).get();
    // Records under its own kind, so the test can tell which function ran for the same user. It
    // captures nothing, because a lambda with captures does not convert to a plain function
    // pointer.
    auto other = [](long, unsigned long, const char*, void* user) -> long {
        static_cast<Recorder*>(user)->Add({"other", 0, 0, "", user});
        return 0;
    };
    // Calls the sink function directly, as a session would when a reply arrives. The callbacks run
    // on this thread before it returns, so the counts can be checked at once without waiting.
    auto fire = [&] { dm.OnConfigReply(session, 305, 0, "<LANConfig/>"); };

    // The same user twice: one entry with the last function.
    dm.SetConfigCallback(&Recorder::OnConfig, &a);
    // The map is keyed by the user pointer: the second registration replaces the first, and one
    // reply gives one record instead of two.
    dm.SetConfigCallback(other, &a);
    fire();
    ASSERT_EQ(a.Count(), 1u);
    EXPECT_EQ(a.All()[0].kind, "other");
    // Null function and null user empty a one-entry map, whatever its key.
    dm.SetConfigCallback(nullptr, nullptr);
    a.Clear();
    fire();
    EXPECT_EQ(a.Count(), 0u);
    // With two entries a null/null call removes nothing; a null function removes its user's.
    dm.SetConfigCallback(&Recorder::OnConfig, &a);
    dm.SetConfigCallback(&Recorder::OnConfig, &b);
    dm.SetConfigCallback(nullptr, nullptr);
    fire();
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(b.Count(), 1u);
    dm.SetConfigCallback(nullptr, &a);
    fire();
    // The counts add up, since nothing is cleared after the two-entry case began. The last reply
    // leaves a at 1 and raises b to 2, so only the entry of a was removed.
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(b.Count(), 2u);
    EXPECT_EQ(b.All()[0].handle, h);

    // The stream-info map removes only by user: null/null leaves a one-entry map alone.
    dm.SetStreamInfoCallback(&Recorder::OnStreamInfo, &a);
    dm.SetStreamInfoCallback(nullptr, nullptr);
    FRAME_INFO info{};
    a.Clear();
    dm.OnStreamData(session, 2, "x", 1, &info);
    EXPECT_EQ(a.Of("stream", 2).size(), 1u);
    dm.SetStreamInfoCallback(nullptr, &a);
    // After removal by user the second frame is not recorded, so the count of type 2 frames stays
    // at the 1 left by the first frame.
    dm.OnStreamData(session, 2, "x", 1, &info);
    EXPECT_EQ(a.Of("stream", 2).size(), 1u);
}

TEST(DeviceManagerCallbacks, EventsAreFannedOutWithPackedCodes) {
    Recorder a, b;  // outlive the manager and its sessions
    TestManager dm;
    const long h = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    CPTZControlClass* session = dm.FindSession(h, 0).get();
    dm.SetConfigCallback(&Recorder::OnConfig, &a);
    dm.SetMessageCallback(&Recorder::OnMessage, &a);
    dm.SetAlarmCallback(&Recorder::OnAlarm, &a);

    // A flag other than 0 puts its low byte in bits 24 to 31 and keeps the low 24 bits of the
    // code. Code 305 is 0x131, so flag -1 gives 0xFF000131, which is -16776911 as a signed 32-bit
    // value, and flag 2 gives 0x02000131.
    struct ConfigCase {
        int code;
        long flag;
        int32_t packed;
    } configs[] = {
        {305, 0, 305},
        {305, -1, static_cast<int32_t>(305u | 0xFF000000u)},
        {305, 2, (2 << 24) | 305},
        {305, 0x1FF, static_cast<int32_t>(0xFF000000u | 305u)},  // only the flag's low byte counts
        {0x1234567, 0, 0x1234567},                               // flag 0 passes the code whole
        {0x1234567, 1, (1 << 24) | 0x234567},
    };
    for (const auto& c : configs) {
        a.Clear();
        EXPECT_EQ(dm.OnConfigReply(session, c.code, c.flag, "<LANConfig/>"), 0);
        std::vector<managertest::Seen> seen;
        // The session's link thread reports to the same recorder as messages at any time, so only
        // the config records are taken before the count is checked.
        for (auto& one : a.All())
            if (one.kind == "config") seen.push_back(one);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(seen[0].code), c.packed) << c.code << "/" << c.flag;
        // Where long has 64 bits, flag -1 must arrive as -16776911 and not as 4278190385. Packing
        // in an unsigned type and widening afterwards would break this.
        EXPECT_EQ(seen[0].code, static_cast<long>(c.packed));  // widened with its sign
        EXPECT_EQ(seen[0].handle, h);
        EXPECT_EQ(seen[0].text, "<LANConfig/>");
    }

    // Here the flag already carries its value in the top byte and is masked, not shifted. From
    // 0x12345678 the 0x12 is kept, from code 0x7654321 the low 24 bits 0x654321, which together
    // give 0x12654321.
    struct ControlCase {
        long code;
        unsigned long flag;
        int32_t packed;
    } controls[] = {
        {1043, 0, 1043},
        {1043, 0xFF000000ul, static_cast<int32_t>(0xFF000000u | 1043u)},
        {0x7654321, 0x12345678ul, 0x12654321},
    };
    // The session's own link events (it connects to a closed port) reach the message
    // callback as well; only the injected codes are counted.
    for (const auto& c : controls) {
        a.Clear();
        EXPECT_EQ(dm.OnControlReply(session, c.code, c.flag, "<b/>"), 0);
        auto seen = a.Of("message", static_cast<long>(c.packed));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "<b/>");
    }

    // Alarm code 24 reaches only the alarm callbacks, with size 168; others the message ones.
    a.Clear();
    ALARM_REPORT_RECORD item = AlarmItem(24, "door");
    EXPECT_EQ(dm.OnAlarmReport(session, &item), 0);
    // The same record is used again with another code, so the code alone decides the route. As a
    // message it arrives under the alarm report event, with the alarm text as its text.
    item = AlarmItem(23, "motion");
    EXPECT_EQ(dm.OnAlarmReport(session, &item), 0);
    auto alarms = a.Of("alarm", 24);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].size, 168);
    EXPECT_EQ(alarms[0].text, "door");
    EXPECT_TRUE(a.Of("alarm", 23).empty());
    auto reports = a.Of("message", NETSDK_EVENT_ALARM_REPORT);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "motion");

    // Stream info: the frame's user field is each entry's own user pointer.
    dm.SetStreamInfoCallback(&Recorder::OnStreamInfo, &a);
    // Both entries get the one frame passed below. If they shared a user pointer, one recorder
    // would hold two records and the other none, so each is checked for exactly one.
    dm.SetStreamInfoCallback(&Recorder::OnStreamInfo, &b);
    a.Clear();
    FRAME_INFO info{};
    EXPECT_EQ(dm.OnStreamData(session, 3, "abc", 3, &info), 0);
    ASSERT_EQ(a.Of("stream", 3).size(), 1u);
    ASSERT_EQ(b.Of("stream", 3).size(), 1u);
    EXPECT_EQ(b.Of("stream", 3)[0].size, 3);

    // Results of the sink operations; replay replies reach nobody.
    EXPECT_EQ(dm.OnMessage(session, NETSDK_EVENT_CONNECTED, "t"), -1);
    EXPECT_EQ(dm.OnReplayReply(session, 1, 0, "t"), NETSDK_ERR_SELECT);
    EXPECT_EQ(dm.OnOtherEvent(session, 1, 0, "t"), 0);

    // A session that is not (or no longer) in the map reaches nobody.
    a.Clear();
    // This session is built directly and not by Login, so the manager has no handle to report it
    // under and must drop its event.
    CPTZControlClass stranger(nullptr, 0);
    dm.OnMessage(&stranger, 777, "t");
    EXPECT_TRUE(a.Of("message", 777).empty());
}

TEST(DeviceManagerCallbacks, ACallbackMayRegisterAndRemoveCallbacks) {
    TestManager dm;
    const long h = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    CPTZControlClass* session = dm.FindSession(h, 0).get();
    // The callback is a plain function pointer whose user argument is already taken as the key, so
    // the manager and the counter reach it through statics. They are set again on entry because
    // statics keep their values when the test is repeated.
    static TestManager* s_dm;
    static int s_calls;
    s_dm = &dm;
    s_calls = 0;
    // Removes its own entry while the manager is still handing out the reply. This works only if
    // the manager neither holds the registration lock during the call nor goes on using an entry
    // that has been erased.
    auto selfRemoving = [](long, unsigned long, const char*, void* user) -> long {
        ++s_calls;
        s_dm->SetConfigCallback(nullptr, user);
        return 0;
    };
    int key = 0;
    dm.SetConfigCallback(selfRemoving, &key);
    // The reply runs on a second thread so that this one can put a time limit on it and report a
    // deadlock by name.
    auto done = std::async(std::launch::async, [&] { return dm.OnConfigReply(session, 305, 0, "x"); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "callback deadlocked";
    // The entry is gone by now, so this second reply must not raise the counter above 1.
    dm.OnConfigReply(session, 305, 0, "x");
    EXPECT_EQ(s_calls, 1);
}

// ---------------------------------------------------------------- Init and Cleanup

TEST(DeviceManagerLifecycle, InitAndCleanupAreCounted) {
    Recorder a;  // outlives the manager and its sessions
    TestManager dm;
    // A manager before any Init serves requests.
    const long h = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    ASSERT_GT(h, 0);
    // This raw pointer stays usable as long as the manager keeps the session in its map. That
    // lasts until CloseAllDevices near the end, after the last use of the pointer.
    CPTZControlClass* session = dm.FindSession(h, 0).get();
    dm.SetMessageCallback(&Recorder::OnMessage, &a);

    // Two Inits bring the count to 2. The steps below follow it: Cleanup to 1, Init to 2, two
    // Cleanups to 0, and Init to 1 again.
    EXPECT_EQ(dm.Init(), 0);
    EXPECT_EQ(dm.Init(), 0);
    EXPECT_EQ(dm.CloseAllDevices(), 0);  // count above 1: nothing is closed
    EXPECT_EQ(dm.SessionCount(), 1u);
    EXPECT_EQ(dm.Cleanup(), 0);  // another user still holds an init: the flag is set anyway
    EXPECT_EQ(dm.CheckState(), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(dm.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); }),
              NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(dm.Login("127.0.0.1", 80, "u", "p", nullptr), NETSDK_ERR_SDK_CLOSING);
    // The closing state is checked before the lookup of the session, so a session still in the map
    // gets the closing error and the callback stays silent.
    EXPECT_EQ(dm.OnMessage(session, 777, "x"), NETSDK_ERR_SDK_CLOSING);
    {
        // Every other event of a session is refused the same way.
        const ALARM_REPORT_RECORD item = AlarmItem(24, "door");
        FRAME_INFO info{};
        // The events are fired while this array is filled, in the order of its rows. The loop
        // after it only compares the stored results.
        const struct {
            const char* event;
            int result;
        } events[] = {
            {"control reply", dm.OnControlReply(session, 1043, 0, "x")},
            {"config reply", dm.OnConfigReply(session, 305, 0, "x")},
            {"alarm", dm.OnAlarmReport(session, &item)},
            {"stream data", dm.OnStreamData(session, 2, "x", 1, &info)},
            {"replay reply", dm.OnReplayReply(session, 1, 0, "x")},
            {"other", dm.OnOtherEvent(session, 1, 0, "x")},
        };
        for (const auto& e : events) EXPECT_EQ(e.result, NETSDK_ERR_SDK_CLOSING) << e.event;
    }
    // Registration and talk settings are refused too, so nothing can be set up on a manager that
    // is closing.
    EXPECT_EQ(dm.SetStreamInfoCallback(&Recorder::OnStreamInfo, &a), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(dm.SetTalkMode(1, 0, 8000, 16, 1), NETSDK_ERR_SDK_CLOSING);
    EXPECT_TRUE(a.Of("message", 777).empty());
    // The init held by the other user does not reopen the manager ...
    EXPECT_EQ(dm.Init(), 0);
    // The count went from 1 to 2 here. Reopening depends on the count being 0 before Init, not on
    // Init being called.
    EXPECT_EQ(dm.CheckState(), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(dm.Cleanup(), 0);
    EXPECT_EQ(dm.Cleanup(), 0);  // the last one: maps emptied, sessions asked to stop
    // The last Cleanup asks the session to stop but leaves it in the map. Deleting it is the task
    // of CloseAllDevices, which an application must therefore still call.
    EXPECT_EQ(dm.SessionCount(), 1u);
    // ... only an Init from a count of 0 does; the callbacks are gone.
    EXPECT_EQ(dm.Init(), 0);
    EXPECT_EQ(dm.CheckState(), 0);
    // The result is now -1, the answer when no callback takes the message, instead of the closing
    // error: the manager is open, but its callbacks have to be registered again.
    EXPECT_EQ(dm.OnMessage(session, 777, "x"), -1);
    EXPECT_TRUE(a.Of("message", 777).empty());
    // With a count of 1 this call closes the session, whereas the same call at a count of 2 above
    // did nothing.
    EXPECT_EQ(dm.CloseAllDevices(), 0);
    EXPECT_EQ(dm.SessionCount(), 0u);
    EXPECT_EQ(dm.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); }),
              NETSDK_ERR_INVALID_HANDLE);
}

// ---------------------------------------------------------------- talk

TEST(DeviceManagerTalk, TalkListNeedsParametersAndLosesLoggedOutDevices) {
    TestManager dm;
    const long h = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    // No talk parameters are stored yet, so even a valid handle is refused. The unknown handle on
    // the next line still gets the handle error, which shows that the handle is checked before the
    // parameters.
    EXPECT_EQ(dm.AddTalkDevice(h), NETSDK_ERR_TALK_PARAM);
    EXPECT_EQ(dm.AddTalkDevice(h + 10), NETSDK_ERR_INVALID_HANDLE);
    // Removal looks in the talk list, not among the sessions: a device that is logged in but was
    // not added counts as an invalid handle.
    EXPECT_EQ(dm.RemoveTalkDevice(h), NETSDK_ERR_INVALID_HANDLE);

    ASSERT_EQ(dm.SetTalkMode(1, 0, 8000, 16, 1), 0);
    EXPECT_EQ(dm.TalkMode(), 1);
    EXPECT_EQ(dm.AddTalkDevice(h), 0);
    EXPECT_EQ(dm.AddTalkDevice(h), 0);  // replaced, not doubled
    EXPECT_EQ(dm.TalkDeviceCount(), 1u);
    // At 8000 samples a second, 16 bits and one channel, 320 bytes are 160 samples or 20 ms of
    // sound. Sending gives 0 although the device is not connected.
    char frame[320] = {};
    EXPECT_EQ(dm.SendAudioData(0, frame, sizeof frame), 0);
    EXPECT_EQ(dm.HandleAudioFrame(0, frame, sizeof frame), 0);
    // Logout takes the device out of the talk list: audio never reaches a deleted session.
    ASSERT_EQ(dm.Logout(h), 0);
    EXPECT_EQ(dm.TalkDeviceCount(), 0u);
    // Sending to an empty talk list is not an error, so a sound source may keep running after the
    // last device has left.
    EXPECT_EQ(dm.SendAudioData(0, frame, sizeof frame), 0);
    EXPECT_EQ(dm.RemoveTalkDevice(h), NETSDK_ERR_INVALID_HANDLE);

    const long h2 = dm.Login("127.0.0.1", static_cast<unsigned long>(ClosedPort()), "u", "p", nullptr);
    // The new device is accepted without another SetTalkMode, so the stored parameters outlive the
    // logout of the earlier device.
    EXPECT_EQ(dm.AddTalkDevice(h2), 0);
    EXPECT_EQ(dm.ResetTalk(), 0);
    EXPECT_EQ(dm.TalkDeviceCount(), 0u);
}

// The result only tells how far the check came: the parameter error means that a value was missing
// and no stored one could replace it, while -1 means that all three values were usable.
TEST(DeviceManagerTalk, CheckTalkParamNeverSucceeds) {
    TestManager dm;
    struct Case {
        int rate, bits, channels;
        int result;
    } before[] = {
        {8000, 16, 1, -1},
        {0, 16, 1, NETSDK_ERR_TALK_PARAM},  // falls back to the stored values, which are unset
        {8000, -1, 1, NETSDK_ERR_TALK_PARAM},
        {8000, 16, 0, NETSDK_ERR_TALK_PARAM},
    };
    for (const auto& c : before)
        EXPECT_EQ(dm.CheckTalkParam(c.rate, c.bits, c.channels, nullptr, nullptr), c.result);
    ASSERT_EQ(dm.SetTalkMode(1, 0, 16000, 16, 2), 0);
    // All three zeros are now replaced by the stored 16000, 16 and 2, so the call that would have
    // given the parameter error before ends in -1.
    EXPECT_EQ(dm.CheckTalkParam(0, 0, 0, nullptr, nullptr), -1);
}

// ---------------------------------------------------------------- against the emulator

class DeviceManagerLive : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceEmulator::Options options;
        options.devices = 4;
        options.lifetimeSec = 90;
        options.scenarioJson =
            R"({"users": {"admin": "admin"}, "configs": {"305": "<LANConfig IPAddress=\"10.0.0.2\"/>"}})";
        ASSERT_TRUE(emu_.Start(options));
        // The callbacks are registered before any login, so a login event cannot arrive before
        // there is somebody to record it.
        dm_.SetMessageCallback(&Recorder::OnMessage, &rec_);
        dm_.SetConfigCallback(&Recorder::OnConfig, &rec_);
    }
    // Starts all logins before it waits for any, so the devices connect side by side. Returns 0 on
    // success, which cannot be mistaken for a session because ids start at 1, or else the first
    // handle without a login event.
    long LoginAll() {
        for (int port : emu_.Ports())
            handles_.push_back(
                dm_.Login("127.0.0.1", static_cast<unsigned long>(port), "admin", "admin", nullptr));
        for (long h : handles_)
            if (!rec_.WaitFor("message", NETSDK_EVENT_LOGIN_OK, 1, kWaitMs, h)) return h;
        return 0;
    }

    // The manager goes first, so no callback reaches a recorder that is gone.
    DeviceEmulator emu_;
    // Members are destroyed in reverse order, so this recorder must stay declared before the
    // manager. The emulator comes before both and goes last, so the devices are still there while
    // the sessions close.
    Recorder rec_;
    TestManager dm_;
    std::vector<long> handles_;
};

TEST_F(DeviceManagerLive, EventsAndRepliesReachTheCallbacksUnderTheRightHandle) {
    ASSERT_EQ(LoginAll(), 0);
    for (long h : handles_)
        ASSERT_EQ(dm_.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); }), 0);
    // The requests went out to all devices before the first wait, so replies can arrive in any
    // order. Each must still be recorded under the handle that asked for it.
    for (long h : handles_) EXPECT_TRUE(rec_.WaitFor("config", 305, 1, kWaitMs, h)) << h;
    for (auto& s : rec_.Of("config", 305)) EXPECT_NE(s.text.find("10.0.0.2"), std::string::npos);

    // The grant gates the granted command.
    EXPECT_EQ(dm_.SendGrantedCommand(handles_[0], "<xml/>"), NETSDK_ERR_NOT_GRANTED);
    ASSERT_EQ(dm_.SystemControl(handles_[0], NETSDK_CTRL_REQUEST_GRANT, 0, ""), 0);
    // The grant arrives in a later reply, so the command is tried again until it is accepted, for
    // about 4 seconds (200 tries with pauses of 20 ms).
    bool granted = false;
    for (int i = 0; i < 200 && !granted; ++i) {
        granted = dm_.SendGrantedCommand(handles_[0], "<xml/>") == 0;
        if (!granted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(granted);

    // After Logout no event of that device reaches anybody.
    auto ofHandle = [&](long h) {
        size_t n = 0;
        for (auto& s : rec_.All()) n += s.handle == h;
        return n;
    };
    ASSERT_EQ(dm_.Logout(handles_[1]), 0);
    // Counted after Logout has returned, so events that were delivered during the logout are part
    // of the base value and do not fail the comparison below.
    const size_t before = ofHandle(handles_[1]);
    emu_.Actions(R"([{"do": "alarm", "items": [{"code": 23, "flag": 0, "level": 1, "data": "x"}]}])");
    // Absence cannot be waited for directly. The alarms of the three remaining devices show that
    // the action was carried out before the count of the fourth is compared.
    EXPECT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_ALARM_REPORT, 3, kWaitMs));  // the other three
    EXPECT_EQ(ofHandle(handles_[1]), before);
}

TEST_F(DeviceManagerLive, LogoutFromInsideItsOwnCallbackAndFromAThreadTheCallbackWaitsFor) {
    ASSERT_EQ(LoginAll(), 0);
    // 1. A config-reply callback that logs its own device out, on the device's link thread.
    static TestManager* s_dm;
    // Holds 1 until the callback has run. The loop below waits for any other value, and a
    // successful Logout stores 0.
    static std::atomic<int> s_result;
    s_dm = &dm_;
    s_result = 1;
    // Only the reply asked for below counts (a device may report other control replies here).
    auto logoutSelf = [](long handle, unsigned long code, const char*, void*) -> long {
        // Runs on the link thread of the session it removes. Logout must not wait here for that
        // thread or for the running callback to end, because both would wait for themselves.
        if (code == 305) s_result = s_dm->Logout(handle);
        return 0;
    };
    int key = 0;
    dm_.SetConfigCallback(logoutSelf, &key);
    ASSERT_EQ(dm_.WithSession(handles_[0], [](CPTZControlClass& s) { return s.GetConfig(305); }), 0);
    for (int i = 0; i < 500 && s_result == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s_result.load(), 0);
    EXPECT_EQ(dm_.FindSession(handles_[0], 0), nullptr);
    // Removed by its user pointer, so the reply requested in the second part does not log out
    // another device. The recorder's own entry has a different user and stays.
    dm_.SetConfigCallback(nullptr, &key);

    // 2. A callback that waits for the main thread while the main thread logs that device out.
    static std::mutex s_mutex;
    static std::condition_variable s_cv;
    static bool s_entered, s_release;
    s_entered = s_release = false;
    // Other codes return at once, so only the requested reply holds up the link thread. The mutex
    // is free while the callback waits, which lets the main thread set the release flag.
    auto waitForMain = [](long, unsigned long code, const char*, void*) -> long {
        if (code != 305) return 0;
        std::unique_lock<std::mutex> lock(s_mutex);
        s_entered = true;
        s_cv.notify_all();
        s_cv.wait_for(lock, std::chrono::seconds(20), [] { return s_release; });
        return 0;
    };
    dm_.SetConfigCallback(waitForMain, &key);
    ASSERT_EQ(dm_.WithSession(handles_[2], [](CPTZControlClass& s) { return s.GetConfig(305); }), 0);
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        // Logout may start only when the callback is certainly running, or the test would pass
        // without the overlap it is about.
        ASSERT_TRUE(s_cv.wait_for(lock, std::chrono::seconds(10), [] { return s_entered; }));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dm_.Logout(handles_[2]), 0);
    // The callback can stay for up to 20 seconds and is released only after this check, so a
    // Logout that waited for its end would exceed the 5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Set under the mutex, so the change cannot fall between the callback's test of the flag
        // and its going to sleep, which would lose the wake-up.
        s_release = true;
    }
    s_cv.notify_all();
    EXPECT_EQ(dm_.WithSession(handles_[2], [](CPTZControlClass& s) { return s.GetConfig(305); }),
              NETSDK_ERR_INVALID_HANDLE);
}

TEST_F(DeviceManagerLive, CleanupWhileACallbackWaitsForTheCallerThenNoCallbackStarts) {
    ASSERT_EQ(LoginAll(), 0);
    // Brings the count to 1, so the Cleanup below is the last one and also empties the callback
    // maps and stops the sessions.
    ASSERT_EQ(dm_.Init(), 0);
    static std::mutex s_mutex;
    static std::condition_variable s_cv;
    static bool s_entered, s_release;
    static std::atomic<int> s_calls;
    s_entered = s_release = false;
    s_calls = 0;
    auto waitForMain = [](long, unsigned long code, const char*, void*) -> long {
        if (code != 305) return 0;
        ++s_calls;
        std::unique_lock<std::mutex> lock(s_mutex);
        s_entered = true;
        s_cv.notify_all();
        s_cv.wait_for(lock, std::chrono::seconds(20), [] { return s_release; });
        return 0;
    };
    int key = 0;
    dm_.SetConfigCallback(waitForMain, &key);
    ASSERT_EQ(dm_.WithSession(handles_[0], [](CPTZControlClass& s) { return s.GetConfig(305); }), 0);
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        ASSERT_TRUE(s_cv.wait_for(lock, std::chrono::seconds(10), [] { return s_entered; }));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dm_.Cleanup(), 0);
    // Cleanup may wait for running callbacks, but it has to give up after its limit, since this
    // callback is released only further down. The extra 3 seconds leave room for the rest of its
    // work on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CPTZObjectList::kCallbackDrainMs + 3000));
    // Taken after Cleanup has returned and before the callback is released, so anything delivered
    // from here on shows up as a difference.
    const size_t seen = rec_.Count();
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_release = true;
    }
    s_cv.notify_all();
    // Nothing new reaches the application, whatever the devices still send.
    emu_.Actions(R"([{"do": "alarm", "items": [{"code": 23, "flag": 0, "level": 1, "data": "late"}]}])");
    // Nothing is expected, so there is no event to wait for. The half second gives a late alarm
    // time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rec_.Count(), seen);
    // The one call is the callback that was already running when Cleanup began.
    EXPECT_EQ(s_calls.load(), 1);
    // Close all with the callback released: every session stopped, awaited and deleted.
    EXPECT_EQ(dm_.CloseAllDevices(), 0);
    EXPECT_EQ(dm_.SessionCount(), 0u);
}

TEST_F(DeviceManagerLive, ConcurrentRequestsLogoutsAndCloseAllDoNotCrashOrHang) {
    ASSERT_EQ(LoginAll(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([&, t] {
            while (!stop) {
                for (long h : handles_) {
                    // Odd threads read through WithSession and even ones write through SetConfig,
                    // so both ways to a session run against the logout. The workers only read
                    // handles_, and nothing changes it while they run, so it needs no lock.
                    int r = t % 2 ? dm_.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); })
                                  : dm_.SetConfig(h, 325, "<LANConfig/>", 12);
                    // These are the states a request can meet while devices are logged out and
                    // closed: accepted, handle gone, link down or not logged in. Other results are
                    // counted, and the count is checked after the threads have ended.
                    if (r != 0 && r != NETSDK_ERR_INVALID_HANDLE && r != NETSDK_ERR_NOT_CONNECTED &&
                        r != NETSDK_ERR_NOT_LOGGED_IN)
                        ++unexpected;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dm_.Logout(handles_[0]), 0);
    // The first Logout has taken the handle out of the map even under load, so a second one finds
    // nothing to do twice.
    EXPECT_EQ(dm_.Logout(handles_[0]), NETSDK_ERR_INVALID_HANDLE);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto closed = std::async(std::launch::async, [&] { return dm_.CloseAll(-1); });
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(closed.get(), 0);
    // Set only after CloseAll has ended, so the workers also send requests while sessions are
    // being deleted and to a manager that is already empty.
    stop = true;
    // The threads use locals of this test and the fixture's manager, so they must end before
    // either is destroyed.
    for (auto& w : workers) w.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(dm_.SessionCount(), 0u);
}

TEST_F(DeviceManagerLive, LogoutRemovesTheHandleLockWhileOthersStillWaitForIt) {
    // The user-data answer comes late, so GetUserDevData holds the handle's lock meanwhile.
    DeviceEmulator::Options options;
    // The fixture has already started the emulator with its own scenario. This test starts it
    // again before LoginAll reads the ports, so the logins go to the devices with the slow answer.
    options.devices = 2;
    options.lifetimeSec = 60;
    options.scenarioJson = R"({"users": {"admin": "admin"}, "rules": [
        {"on": "message", "type": "SYSTEM_CONTROL_MESSAGE", "code": "1034",
         "actions": [{"do": "reply", "flag": 0, "body": "<RESPONSE_PARAM UserDevData=\"41\" />", "delay_ms": 700}]}]})";
    ASSERT_TRUE(emu_.Start(options));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(LoginAll(), 0);
    const long h = handles_[0];
    auto holder = std::async(std::launch::async, [&] {
        char buf[16];
        int len = sizeof buf;
        return dm_.WithSession(h, [&](CPTZControlClass& s) { return s.GetUserDevData(buf, &len); });
    });
    // Gives the holder time to send its request and take the lock. The answer needs 700 ms, so
    // about 550 ms remain in which the others can queue up behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<std::future<int>> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(std::async(std::launch::async, [&] {
            return dm_.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); });
        }));
    auto logout = std::async(std::launch::async, [&] { return dm_.Logout(h); });
    // The first four requests were started before the logout and the next four follow 50 ms after
    // it, so threads can be waiting for the lock from both sides of the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 4; ++i)
        waiters.push_back(
            std::async(std::launch::async, [&] { return dm_.SetConfig(h, 325, "<LANConfig/>", 12); }));
    ASSERT_EQ(logout.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(logout.get(), 0);
    // Logout does not cut off a request in progress: the holder still gets its late answer and
    // returns success.
    EXPECT_EQ(holder.get(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));  // it did wait
    for (auto& w : waiters) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const int r = w.get();
        // A waiter that got the lock before the logout succeeds, and one that came after it finds
        // the handle gone. The order is open, so both are accepted, but a waiter that stays
        // blocked on the removed lock fails the timed wait above.
        EXPECT_TRUE(r == 0 || r == NETSDK_ERR_INVALID_HANDLE) << r;
    }
    // The handle stays dead; the other devices are untouched.
    EXPECT_EQ(dm_.WithSession(h, [](CPTZControlClass& s) { return s.GetConfig(305); }),
              NETSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(dm_.WithSession(handles_[1], [](CPTZControlClass& s) { return s.GetConfig(305); }), 0);
}
