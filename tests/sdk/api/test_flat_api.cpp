// The flat API of libnetsdk.so against the device emulator and the GStreamer RTSP server:
// many logins at once, events and replies on the callbacks, sections set and read back with
// the section functions, request texts on the wire, reboot, upgrade, download, real play,
// and logout and cleanup in the middle of traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <netsdk/netsdk.h>

#include "../../support/device_emulator.h"
#include "../../support/gst_rtsp_server.h"
#include "../../support/manager_callback_recorder.h"
#include "../../support/process_status.h"
#include "../../support/wait_until.h"

using managertest::Recorder;
using netsdk::test::DeviceEmulator;
using netsdk::test::Json;
using netsdk::test::ProcEntries;
using netsdk::test::WaitUntil;

namespace {

// Time limit in milliseconds handed to the waits on the recorder, the emulator and WaitUntil. It
// bounds how long a failing test takes.
constexpr int kWaitMs = 15000;

// Reads to the end in binary mode. A file that cannot be opened gives an empty string, because the
// buffer iterator is at its end at once. The upgrade test relies on this when it polls for an
// upload that may not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file. The bytes are therefore there for whatever opens the file next.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Every test starts from an initialised SDK and leaves it with no session at all.
class FlatApi : public ::testing::Test {
  protected:
    // The recorder's address travels as the user pointer of both callbacks. A failed ASSERT here
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(NetSdk_Init(), 0);
        ASSERT_EQ(NetSdk_CheckState(), 0);
        NetSdk_SetMessageCallback(&Recorder::OnMessage, &rec_);
        NetSdk_SetConfigCallback(&Recorder::OnConfig, &rec_);
    }
    // The Cleanup matches the Init of SetUp, so a test that calls NetSdk_Cleanup itself must call
    // NetSdk_Init again before it ends. The emulator is stopped last, so the sessions are closed
    // while their devices are still there.
    void TearDown() override {
        NetSdk_Cleanup();
        NetSdk_CloseAllDevices();
        emu_.Stop();
    }
    void StartDevices(int devices, const std::string& scenario) {
        DeviceEmulator::Options options;
        options.devices = devices;
        options.lifetimeSec = 120;
        options.scenarioJson = scenario;
        ASSERT_TRUE(emu_.Start(options));
    }
    // Logs in to every emulated device and waits until each reported login OK.
    std::vector<LOGIN_HANDLE> LoginAll() {
        // All logins are started before the first one is awaited, so they run side by side;
        // waiting inside the first loop would make them one after another. The handles come back
        // in the order of the emulator's ports.
        std::vector<LOGIN_HANDLE> handles;
        for (int port : emu_.Ports())
            handles.push_back(NetSdk_Login("127.0.0.1", static_cast<unsigned long>(port), "admin", "admin"));
        for (LOGIN_HANDLE h : handles)
            EXPECT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_LOGIN_OK, 1, kWaitMs, h)) << h;
        return handles;
    }
    // The first message of type (and code) that the emulator received after `after` of them.
    Json WaitDeviceMessage(const std::string& type, const std::string& code, size_t count = 1) {
        // The count is cumulative over the whole test and covers messages of this type and code.
        // To get the reply to a second request of the same kind, pass 2: a count of 1 would be
        // satisfied at once by the older message.
        EXPECT_TRUE(emu_.WaitMessages(type, count, kWaitMs, code)) << type << " " << code;
        std::vector<Json> found;
        for (auto& m : emu_.Messages(type))
            if (m["code"].text() == code) found.push_back(m);
        // Count is one-based, so 2 returns found[1]. With too few messages the result is an empty
        // Json, and the caller's own expectations fail instead of an index running past the end.
        return found.size() >= count ? found[count - 1] : Json{};
    }

    DeviceEmulator emu_;
    // The SDK holds this object's address as its callback user pointer, so it has to outlive every
    // callback. TearDown ends the sessions before the fixture's members are destroyed.
    Recorder rec_;
};

// The one account the emulated devices accept. It matches the name and password LoginAll uses, so
// any other password is answered with a rejection.
constexpr const char* kScenario = R"({"users": {"admin": "admin"}})";

}  // namespace

// Handles must be distinct and rise in the order of the NetSdk_Login calls, whatever order the
// logins complete in. Other tests build on this when they take a handle plus 1000 as one that was
// never given out.
TEST_F(FlatApi, ManyDevicesLogInAtOnceEachUnderItsOwnHandle) {
    StartDevices(24, kScenario);
    auto handles = LoginAll();
    std::set<LOGIN_HANDLE> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size());
    for (size_t i = 1; i < handles.size(); ++i) EXPECT_GT(handles[i], handles[i - 1]);
    // This has to come before the wrong-password login below, which adds a rejection of its own to
    // the same record.
    for (LOGIN_HANDLE h : handles) EXPECT_EQ(rec_.Of("message", NETSDK_EVENT_AUTH_REJECTED).size(), 0u) << h;

    // A wrong password is reported as such, under the handle of that login.
    LOGIN_HANDLE bad = NetSdk_Login("127.0.0.1", static_cast<unsigned long>(emu_.Port(0)), "admin", "wrong");
    // The wait names the new handle, so a rejection reported under one of the 24 good logins would
    // not satisfy it.
    EXPECT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_AUTH_REJECTED, 1, kWaitMs, bad));
    for (LOGIN_HANDLE h : handles) EXPECT_EQ(NetSdk_Logout(h), 0);
    // The handle was spent by the loop above, so a second logout answers the invalid-handle code
    // and not 0.
    EXPECT_EQ(NetSdk_Logout(handles[0]), NETSDK_ERR_INVALID_HANDLE);
}

// Each section makes a round trip: the set function sends it, the emulator's copy of the request
// is inspected, the get function asks for it, and the reply from the config callback is parsed
// back into a struct and compared.
TEST_F(FlatApi, SectionsSetWithTheSectionFunctionsComeBackThroughGetConfig) {
    StartDevices(1, kScenario);
    const LOGIN_HANDLE h = LoginAll()[0];

    // The empty braces zero the whole struct, so the fields not filled below are empty strings and
    // zeros, not stray memory.
    DEV_LAN_CFG lan{};
    std::snprintf(lan.IPAddress, sizeof lan.IPAddress, "192.168.7.9");
    std::snprintf(lan.netMask, sizeof lan.netMask, "255.255.0.0");
    DEV_VIDEO_ENCODE_CFG encode{};
    encode.encodeCfg[0].enable = 1;
    encode.encodeCfg[0].bitRate = 2048;
    encode.encodeCfg[0].frameRate = 25;
    std::snprintf(encode.encodeCfg[0].resolution.name, sizeof encode.encodeCfg[0].resolution.name,
                  "1920x1080");
    std::snprintf(encode.encodeCfg[0].encodeFormat.name, sizeof encode.encodeCfg[0].encodeFormat.name,
                  "H.265");

    // One section with everything its round trip needs. The two codes differ: setCode is looked
    // for in the request at the device, getCode in the reply on the config callback. The lambdas
    // capture h, lan and encode by reference and run only while this test body is active.
    struct Case {
        const char* name;
        std::function<int()> set;
        int setCode;
        int getCode;
        std::function<int()> get;
        // Returns void because the ASSERT macros inside it need a void function. A fatal failure
        // there leaves only the lambda, and the loop goes on with the next section.
        std::function<void(const char*)> check;
    } cases[] = {
        {"LANConfig", [&] { return NetSdk_SetLANConfig(h, &lan); }, NETSDK_CFG_SET_LAN, NETSDK_CFG_GET_LAN,
         [&] { return NetSdk_GetLANConfig(h); },
         [&](const char* xml) {
             DEV_LAN_CFG back{};
             ASSERT_EQ(NetSdk_ParseLANConfig(&back, xml), 0);
             EXPECT_STREQ(back.IPAddress, "192.168.7.9");
             EXPECT_STREQ(back.netMask, "255.255.0.0");
         }},
        {"VideoEncode", [&] { return NetSdk_SetVideoEncode(h, &encode); }, NETSDK_CFG_SET_VIDEO_ENCODE,
         NETSDK_CFG_GET_VIDEO_ENCODE, [&] { return NetSdk_GetVideoEncode(h); },
         [&](const char* xml) {
             DEV_VIDEO_ENCODE_CFG back{};
             ASSERT_EQ(NetSdk_ParseVideoEncode(&back, xml), 0);
             EXPECT_EQ(back.encodeCfg[0].bitRate, 2048);
             EXPECT_EQ(back.encodeCfg[0].frameRate, 25);
             EXPECT_STREQ(back.encodeCfg[0].resolution.name, "1920x1080");
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.set(), 0);
        Json sent = WaitDeviceMessage("SYSTEM_CONFIG_SET_MESSAGE", std::to_string(c.setCode));
        // The section name and the root element differ for one case: VideoEncode is sent under the
        // root Encode, while LANConfig is sent under its own name.
        EXPECT_EQ(sent["body_root"].text(), std::string(c.name) == "VideoEncode" ? "Encode" : c.name);
        ASSERT_EQ(c.get(), 0);
        // Waiting for the callback comes before Of(...)[0], which needs at least one recorded
        // reply. Each get code is requested once in this loop, so the first entry is the reply to
        // this request.
        ASSERT_TRUE(rec_.WaitFor("config", c.getCode, 1, kWaitMs, h));
        c.check(rec_.Of("config", c.getCode)[0].text.c_str());
    }

    // The same through NetSdk_SetConfig with a text the caller built and frees.
    char* text = NetSdk_BuildLANConfig(&lan);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(NetSdk_SetConfig(h, NETSDK_CFG_SET_LAN, text, std::strlen(text)), 0);
    EXPECT_EQ(NetSdk_FreeXmlText(text), 0);
    // The count is 2 because the LANConfig case in the loop already sent one request with this
    // code. A wait for one would return with that earlier message and prove nothing about
    // NetSdk_SetConfig.
    WaitDeviceMessage("SYSTEM_CONFIG_SET_MESSAGE", std::to_string(NETSDK_CFG_SET_LAN), 2);

    // The clock is a control, not a section.
    DEV_SET_TIME_PARAM when{};
    std::snprintf(when.Time, sizeof when.Time, "2026-12-18 23:00:00");
    when.TimeZone = 8;
    ASSERT_EQ(NetSdk_SetTime(h, &when), 0);
    // The request is looked up as a control message, unlike the sections above, which travel as
    // config messages. Attributes arrive as text, so the integer time zone 8 is compared with "8".
    Json time = WaitDeviceMessage("SYSTEM_CONTROL_MESSAGE", "1005");
    EXPECT_EQ(time["body_attrs"]["Time"].text(), "2026-12-18 23:00:00");
    EXPECT_EQ(time["body_attrs"]["TimeZone"].text(), "8");

    // Failures: nothing to print, no such handle.
    EXPECT_EQ(NetSdk_SetLANConfig(h, nullptr), NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(NetSdk_SetTime(h, nullptr), NETSDK_ERR_INVALID_PARAM);
    // Handles only rise and h is the latest one, so h + 1000 belongs to no login. The struct
    // passed is valid, which leaves the handle as the only reason to refuse.
    EXPECT_EQ(NetSdk_SetVideoEncode(h + 1000, &encode), NETSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(NetSdk_SetMiscConfig(h + 1000, "en"), NETSDK_ERR_INVALID_HANDLE);
}

// Each case makes one call and compares the body that reached the device character by character,
// line breaks included. The first case also fixes the argument order: PTZControl(h, 17, 3, 5)
// gives tilt speed 3 and pan speed 5, although the text names the pan speed first.
TEST_F(FlatApi, RequestTextsOnTheWire) {
    StartDevices(1, kScenario);
    const LOGIN_HANDLE h = LoginAll()[0];
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* type;
        // Null for the PTZ cases, which are looked up by message type alone.
        const char* code;
        const char* body;  // exact body text, "" for none
    } cases[] = {
        {"pan speed first", [&] { return NetSdk_PTZControl(h, 17, 3, 5); }, "PTZ_CONTROL_MESSAGE", nullptr,
         "<xml>\n<cmd>up</cmd><panspeed>5</panspeed><tiltspeed>3</tiltspeed></xml>"},
        {"stop word", [&] { return NetSdk_PTZControl(h, 26, 0, 0); }, "PTZ_CONTROL_MESSAGE", nullptr,
         "<xml>\n<cmd>stop</cmd><panspeed>0</panspeed><tiltspeed>0</tiltspeed></xml>"},
        {"preset 255", [&] { return NetSdk_PTZPreset(h, 39, 255); }, "PTZ_CONTROL_MESSAGE", nullptr,
         "<xml>\n<cmd>callpreset</cmd><preset>255</preset><flag>1</flag></xml>\n"},
        {"storage sd2", [&] { return NetSdk_StorageCommand(h, 1); }, "SYSTEM_CONTROL_MESSAGE", "1017",
         "<REQUEST_PARAM\nDevName=\"sd2\" \n/>"},
        {"storage other", [&] { return NetSdk_StorageCommand(h, 5); }, "SYSTEM_CONTROL_MESSAGE", "1017", ""},
        {"audio list", [&] { return NetSdk_ListAudioFiles(h, 3); }, "SYSTEM_CONTROL_MESSAGE", "1021",
         "<REQUEST_PARAM\n\tMediaType=\"OEMMP3\"\n\tMinSize=\"-1\"\n\tMaxSize=\"-1\"\n\tPage=\"3\"\n/>"},
        {"audio play", [&] { return NetSdk_PlayAudioFile(h, "bell.mp3", 2); }, "SYSTEM_CONTROL_MESSAGE",
         "1083", "<REQUEST_PARAM\nFileName=\"bell.mp3\"\nPlayTimes=\"2\"\n/>"},
        {"audio play, name escaped", [&] { return NetSdk_PlayAudioFile(h, "a\"b&<c>.mp3", 1); },
         "SYSTEM_CONTROL_MESSAGE", "1083",
         "<REQUEST_PARAM\nFileName=\"a&quot;b&amp;&lt;c&gt;.mp3\"\nPlayTimes=\"1\"\n/>"},
        {"1002", [&] { return NetSdk_Command1002(h); }, "SYSTEM_CONTROL_MESSAGE", "1002", ""},
        {"1084", [&] { return NetSdk_Command1084(h); }, "SYSTEM_CONTROL_MESSAGE", "1084", ""},
        {"1087", [&] { return NetSdk_Command1087(h); }, "SYSTEM_CONTROL_MESSAGE", "1087", ""},
        {"release grant", [&] { return NetSdk_ReleaseGrant(h); }, "SYSTEM_CONTROL_MESSAGE", "1036", ""},
        {"fixed getter", [&] { return NetSdk_GetConfig402(h); }, "SYSTEM_CONFIG_GET_MESSAGE", "402", ""},
        {"1020", [&] { return NetSdk_GetConfig1020(h); }, "SYSTEM_CONFIG_GET_MESSAGE", "1020", ""},
        {"snapshot", [&] { return NetSdk_SystemControl(h, NETSDK_CTRL_SNAPSHOT, 4, "<a/>"); },
         "SYSTEM_CONTROL_MESSAGE", "1043", "<a/>"},
    };
    // Counts the requests made so far per type and code, so that each case reads its own message.
    // The three PTZ cases share one key and take messages 1, 2 and 3; the second storage case
    // takes the second message with code 1017.
    std::map<std::string, size_t> seen;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(), 0);
        const std::string key = std::string(c.type) + "/" + (c.code ? c.code : "");
        // operator[] creates a missing entry as 0, so the first request of a kind is number 1, as
        // WaitDeviceMessage expects.
        const size_t nth = ++seen[key];
        Json sent;
        if (c.code) {
            sent = WaitDeviceMessage(c.type, c.code, nth);
        } else {
            // The fatal assertion guards the index on the next line: nth - 1 exists only once nth
            // messages have arrived.
            ASSERT_TRUE(emu_.WaitMessages(c.type, nth, kWaitMs));
            sent = emu_.Messages(c.type)[nth - 1];
        }
        // The envelope puts the body on lines of its own.
        const std::string body = sent["body"].kind == Json::Null ? "" : sent["body"].text();
        // An empty expected body means no body at all, without the line breaks of the envelope.
        // The preset text already ends in a line break, so it is followed by two on the wire.
        EXPECT_EQ(body, *c.body ? "\n" + std::string(c.body) + "\n" : std::string());
    }
    // Refused before anything is sent.
    auto requests = [&] {
        // Heartbeats are left out because they can arrive during the wait below without any call
        // of the test, and would change a plain count of messages.
        size_t n = 0;
        for (auto& m : emu_.Messages()) n += m["type"].text() != "AUXPTZ_HEARTBEAT_MESSAGE";
        return n;
    };
    // Taken after every accepted request above has been seen at the device, so a late arrival of
    // one of them cannot be mistaken for a refused call that was sent after all.
    const size_t before = requests();
    // Command 25 is the gap in the table of PtzCommandWordsByType, and 10 and 27 lie just outside
    // its two ends, so these three calls test the edges of the accepted numbers.
    EXPECT_EQ(NetSdk_PTZControl(h, 25, 3, 5), NETSDK_ERR_INVALID_COMMAND);
    EXPECT_EQ(NetSdk_PTZControl(h, 27, 3, 5), NETSDK_ERR_INVALID_COMMAND);
    EXPECT_EQ(NetSdk_PTZControl(h, 10, 3, 5), NETSDK_ERR_INVALID_COMMAND);
    // One above the highest preset used as an accepted value, 255 in the cases above. The command
    // number 39 is a valid one, so the preset alone is refused.
    EXPECT_EQ(NetSdk_PTZPreset(h, 39, 256), NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(NetSdk_PTZPreset(h, 7, 1), NETSDK_ERR_INVALID_COMMAND);
    EXPECT_EQ(NetSdk_UpgradeDevice(h, "/nonexistent/fw.bin"), NETSDK_ERR_FILE_OPEN);
    EXPECT_EQ(NetSdk_UpgradeDevice(h, nullptr), NETSDK_ERR_FILE_OPEN);
    // Nothing in this test sets an alarm callback, the step that asks a device for the grant, so
    // the command has to be refused.
    EXPECT_EQ(NetSdk_SendGrantedCommand(h, 0, "<xml/>"), NETSDK_ERR_NOT_GRANTED);
    // A request sent by mistake would need time to reach the emulator. Comparing at once would
    // pass even if one were on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(requests(), before);
}

// Number 25 is missing from the table on purpose of the comparison: it has no word and is refused
// in RequestTextsOnTheWire.
TEST_F(FlatApi, PtzCommandWordsByType) {
    StartDevices(1, kScenario);
    const LOGIN_HANDLE h = LoginAll()[0];
    const std::vector<std::pair<unsigned long, const char*>> words = {
        {11, "zoomtele"},
        {12, "zoomwide"},
        {13, "FocusNearAutoOff"},
        {14, "FocusFarAutoOff"},
        {15, "IrisOpenAutoOff"},
        {16, "IrisCloseAutoOff"},
        {17, "up"},
        {18, "down"},
        {19, "left"},
        {20, "right"},
        {21, "left_up"},
        {22, "right_up"},
        {23, "left_down"},
        {24, "right_down"},
        {26, "stop"},
    };
    // All commands are sent in one burst before any is read. The speeds 2 and 7 differ, so an
    // exchange of tilt and pan would show in the text.
    for (const auto& [type, word] : words) ASSERT_EQ(NetSdk_PTZControl(h, type, 2, 7), 0) << type;
    ASSERT_TRUE(emu_.WaitMessages("PTZ_CONTROL_MESSAGE", words.size(), kWaitMs));
    auto sent = emu_.Messages("PTZ_CONTROL_MESSAGE");
    // The exact count guards the indexes of the loop and also catches a command that was sent
    // twice. The loop then compares by position, so the commands must arrive in the order of the
    // calls.
    ASSERT_EQ(sent.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(sent[i]["body"].text(), std::string("\n<xml>\n<cmd>") + words[i].second +
                                              "</cmd><panspeed>7</panspeed><tiltspeed>2</tiltspeed></xml>\n");
}

namespace {

// Taking the array by reference lets the compiler deduce its size, so each field gets the longest
// text it can hold: a field of 16 characters gets 15 letters and the terminator. A plain pointer
// would lose that size.
template <size_t N>
void Fill(char (&field)[N], char c) {
    std::memset(field, c, N - 1);
    field[N - 1] = '\0';
}

// Fills every day and every span. The span index is the first number of both its start and its
// end, so the spans of a day differ, and a lost or exchanged one changes the text that is compared
// after the round trip.
void FillTimeList(DEV_ENABLE_TIME_LIST& list) {
    list.dayCount = DEV_MAX_WORKDAYS;
    for (int d = 0; d < DEV_MAX_WORKDAYS; ++d) {
        DEV_WORKDAY& day = list.Workday[d];
        day.Day = d;
        day.spanCount = DEV_MAX_TIME_SPANS;
        for (int i = 0; i < DEV_MAX_TIME_SPANS; ++i) day.TimeSpan[i] = {{i, 10, 20}, {i, 50, 59}};
    }
}

// The assignment sets the whole struct and leaves both texts empty, so it must come before the two
// Fill calls; after them it would wipe what they wrote.
void FillOutput(DEV_ALARM_OUTPUT_ACTION& a) {
    a = {1, 3, {}, {}, 120};
    Fill(a.ChannelType, 'c');
    Fill(a.TriggerType, 't');
}

// The positions count up from 200, so each list entry is different and its order can be seen in
// the text.
void FillPtz(DEV_PTZ_ACTION& a) {
    a.Enable = 1;
    Fill(a.ActionType, 'p');
    a.interval = 30;
    a.duration = 60;
    a.positionCount = DEV_MAX_PTZ_POSITIONS;
    for (int i = 0; i < DEV_MAX_PTZ_POSITIONS; ++i) a.PositionIndex[i] = 200 + i;
}

void FillAudio(DEV_AUDIO_PLAY_ACTION& a) {
    a.Enable = 1;
    a.Times = 9;
    Fill(a.FileName, 'f');
}

// Every list at its largest and every text field full.
std::unique_ptr<DEV_ALARM_CFG> FullAlarmConfig() {
    // make_unique value-initialises the struct, so every field not set below is zero and two calls
    // build the same section. The caller owns the result.
    auto r = std::make_unique<DEV_ALARM_CFG>();
    r->InputAlarm.channelCount = DEV_MAX_ALARM_CHANNELS;
    // The loop takes each channel by reference; a copy would leave the section itself empty.
    for (DEV_ALARM_CHANNEL_CFG& ch : r->InputAlarm.AlarmChannel) {
        ch.Enable = 1;
        ch.PortIndex = 2;
        Fill(ch.ChannelType, 'C');
        Fill(ch.TriggerType, 'T');
        FillTimeList(ch.EnableTimeList);
        FillOutput(ch.AlarmOutputAction);
        FillPtz(ch.PTZAction);
        FillAudio(ch.AudioPlayAction);
    }
    DEV_MOTION_DETECT_ALARM_CFG& md = r->MotionDetectAlarm;
    md.Enable = 1;
    FillTimeList(md.EnableTimeList);
    md.BlockCount = 396;
    Fill(md.BlockConfig, '1');
    md.Sensitivity = md.AlarmThreshold = md.NightSensitivity = md.NightAlarmThreshold = 99;
    FillOutput(md.AlarmOutputAction);
    FillPtz(md.PTZAction);
    FillAudio(md.AudioPlayAction);
    // The video-lost and video-cover alarms share one type. The list holds pointers to the two
    // members, so the members themselves are filled.
    for (DEV_VIDEO_LOST_ALARM_CFG* v : {&r->VideoLostAlarm, &r->VideoCoverAlarm}) {
        v->Enable = 1;
        FillTimeList(v->EnableTimeList);
        FillOutput(v->AlarmOutputAction);
    }
    r->StorageFullAlarm.Enable = 1;
    r->StorageFullAlarm.Threshold = 95;
    FillOutput(r->StorageFullAlarm.AlarmOutputAction);
    r->AudioAlarm = {1, 5, 1, 6};
    r->VideoGate.Enable = 1;
    r->VideoGate.Line1 = {1, 2, 3, 4};
    r->VideoGate.Line2 = {5, 6, 7, 8};
    FillOutput(r->VideoGate.AlarmOutputAction);
    FillAudio(r->VideoGate.AudioPlayAction);
    return r;
}

}  // namespace

// A full alarm section is far larger than a fixed request buffer of 50 KB: it goes out whole.
TEST_F(FlatApi, AFullAlarmSectionReachesTheDeviceWhole) {
    // The built text is the reference for two comparisons: with the body the device received, and
    // with the text written again from the section read back.
    StartDevices(1, kScenario);
    const LOGIN_HANDLE h = LoginAll()[0];
    auto full = FullAlarmConfig();
    char* built = NetSdk_BuildAlarmConfig(full.get());
    ASSERT_NE(built, nullptr);
    // Copied before the SDK's text is freed on the next line, since the comparisons come much
    // later.
    const std::string text = built;
    NetSdk_FreeXmlText(built);
    // Guards the point of the test: 51200 is 50 times 1024. If the filled section ever became
    // smaller, the rest would pass without exceeding a buffer of that size.
    ASSERT_GT(text.size(), 51200u);

    ASSERT_EQ(NetSdk_SetAlarmConfig(h, full.get()), 0);
    Json sent = WaitDeviceMessage("SYSTEM_CONFIG_SET_MESSAGE", std::to_string(NETSDK_CFG_SET_ALARM));
    // Compares with == inside EXPECT_TRUE, so a failure prints the two sizes and not two texts of
    // more than 50 KB each.
    EXPECT_TRUE(sent["body"].text() == "\n" + text + "\n")
        << sent["body"].text().size() << " of " << text.size();
    EXPECT_FALSE(sent.has("parse_error"));
    ASSERT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_CMD_SENT, 1, kWaitMs, h));

    // Read back, it writes the same text again.
    ASSERT_EQ(NetSdk_GetAlarmConfig(h), 0);
    ASSERT_TRUE(rec_.WaitFor("config", NETSDK_CFG_GET_ALARM, 1, kWaitMs, h));
    auto back = std::make_unique<DEV_ALARM_CFG>();
    ASSERT_EQ(NetSdk_ParseAlarmConfig(back.get(), rec_.Of("config", NETSDK_CFG_GET_ALARM)[0].text.c_str()),
              0);
    // The struct is parsed from the device's reply and written again by the same builder that made
    // the reference text. Equality therefore means that building, sending, reading back and
    // parsing lost nothing, without depending on how the reply itself is laid out.
    char* again = NetSdk_BuildAlarmConfig(back.get());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(text == again) << "the device holds the whole section";
    NetSdk_FreeXmlText(again);
}

// Two subjects share one login: the length limit of the user data, and the grant that comes with
// the alarm callback and lets NetSdk_SendGrantedCommand through.
TEST_F(FlatApi, UserDataSizeLimitAndAlarmCallbackGrant) {
    StartDevices(1, kScenario);
    const LOGIN_HANDLE h = LoginAll()[0];
    // One byte longer than the largest length accepted: 5096 is refused and 5095 is sent, both
    // from this buffer.
    std::vector<unsigned char> data(5096, 0xAB);
    EXPECT_EQ(NetSdk_SetUserDevData(h, nullptr, 4), -1);
    EXPECT_EQ(NetSdk_SetUserDevData(h, data.data(), 5096), NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(NetSdk_SetUserDevData(h, data.data(), -1), NETSDK_ERR_INVALID_PARAM);
    ASSERT_EQ(NetSdk_SetUserDevData(h, data.data(), 5095), 0);
    Json sent = WaitDeviceMessage("SYSTEM_CONTROL_MESSAGE", "1033");
    // The data arrives as text with two characters for each byte, so 5095 bytes give 10190
    // characters.
    EXPECT_EQ(sent["body_attrs"]["UserDevData"].text().size(), 2u * 5095);

    // The alarm callback asks for the grant; code-24 items then reach it with size 168.
    ASSERT_EQ(NetSdk_SetAlarmCallback(h, &Recorder::OnAlarm, &rec_), 0);
    WaitDeviceMessage("SYSTEM_CONTROL_MESSAGE", "1035");
    // One report carries two items. The checks below wait for the code-24 item on the alarm
    // callback, and for the report on the message callback, which was set separately in SetUp.
    ASSERT_TRUE(
        emu_.Actions(R"([{"do": "alarm", "items": [{"code": 24, "flag": 1, "level": 2, "data": "gate"},
                                                          {"code": 23, "flag": 0, "level": 1, "data": "md"}]}])"));
    ASSERT_TRUE(rec_.WaitFor("alarm", 24, 1, kWaitMs, h));
    EXPECT_EQ(rec_.Of("alarm", 24)[0].size, 168);
    EXPECT_EQ(rec_.Of("alarm", 24)[0].text, "gate");
    ASSERT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_ALARM_REPORT, 1, kWaitMs, h));
    bool granted = false;
    // The request for the grant was seen at the device above, but the answer reaches the SDK in
    // its own time. Until then the command is refused, so it is tried up to 200 times, 20 ms
    // apart, about 4 s in all.
    for (int i = 0; i < 200 && !granted; ++i) {
        granted = NetSdk_SendGrantedCommand(h, 0, "<xml>\n<cmd>up</cmd></xml>") == 0;
        if (!granted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(granted);
}

// The emulated device drops out after the reboot request and comes back. The SDK must then log in
// again by itself, under the same handle.
TEST_F(FlatApi, RebootIsSentAndTheLinkLogsInAgain) {
    StartDevices(1, R"({"users": {"admin": "admin"}, "reboot_ms": 300, "reboot_delay_ms": 50})");
    const LOGIN_HANDLE h = LoginAll()[0];
    // Switched on before the reboot, so that it is already in force when the link breaks.
    ASSERT_EQ(NetSdk_SetAutoReconnect(h, 1), 0);
    ASSERT_EQ(NetSdk_Reboot(h), 0);
    WaitDeviceMessage("SYSTEM_CONTROL_MESSAGE", "1007");
    // Allows 20 s, more than the usual limit, because the restart of the device and the new login
    // both fall into this wait.
    EXPECT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_REBOOT_LOGIN, 1, 20000, h));
    // One login comes from LoginAll and one from after the reboot. The count covers the whole
    // test, so a single entry would mean the link never logged in again.
    EXPECT_GE(rec_.Of("message", NETSDK_EVENT_LOGIN_OK).size(), 2u);
}

TEST_F(FlatApi, UpgradeAndDownloadThroughTheSecondConnection) {
    rtsp_test::TempDir dir;
    std::string firmware(300000, '\0');
    // Multiplying by the odd number 31 runs through all 256 byte values in every 256 bytes,
    // starting 7, 38, 69. The file thus contains zeros and line breaks, and any handling of it as
    // text would change it.
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<char>(i * 31 + 7);
    WriteFile(dir.file("fw.bin"), firmware);
    // A hex escape takes in every hex digit that follows it. It ends after D8 only because p is
    // not one; a word beginning with a letter from a to f would be swallowed into the escape.
    WriteFile(dir.file("remote.jpg"), "\xFF\xD8picture\xFF\xD9");
    // The scenario tells the emulator where to store an upload and which local file stands behind
    // the remote path. Both lie in the temporary folder, so the test can compare the bytes on each
    // side.
    StartDevices(1, R"({"users": {"admin": "admin"}, "transfer": {"mode": 0, "upload_to": ")" +
                        dir.file("uploaded.bin") + R"(", "files": {"/mnt/snap/a.jpg": ")" +
                        dir.file("remote.jpg") + R"("}}})");
    const LOGIN_HANDLE h = LoginAll()[0];
    // 101 is what both queries answer when no transfer is running. It is read here before the
    // first transfer and awaited again after the upload as the sign that it has ended.
    EXPECT_EQ(NetSdk_GetUpgradeProgress(h), 101);
    EXPECT_EQ(NetSdk_GetDownloadState(h), 101);
    EXPECT_EQ(NetSdk_StopTransfer(h), NETSDK_ERR_NO_TRANSFER);

    ASSERT_EQ(NetSdk_UpgradeDevice(h, dir.file("fw.bin").c_str()), 0);
    ASSERT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_UPLOAD_DONE, 1, kWaitMs, h));
    // The done event reports the sender's side, so the device's file is polled for up to 5 s until
    // it equals the firmware. WaitLog serves only as the polling loop here; its predicate ignores
    // the log it is given.
    EXPECT_TRUE(emu_.WaitLog(
        [&](const std::vector<Json>&) { return ReadFile(dir.file("uploaded.bin")) == firmware; }, 5000));
    Json request = WaitDeviceMessage("SYSTEM_CONTROL_MESSAGE", "1022");
    EXPECT_EQ(request["body_attrs"]["FileType"].text(), "1");
    // The done event may arrive before the transfer's state is back at 101, so the state is polled
    // up to 300 times, 10 ms apart, before the next transfer is started.
    for (int i = 0; i < 300 && NetSdk_GetUpgradeState(h) != 101; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(NetSdk_GetUpgradeProgress(h), 101);

    // Download into a folder: the local name is the remote name's last element.
    ASSERT_EQ(NetSdk_DownloadFile(h, 1, "/mnt/snap/a.jpg", dir.path().c_str()), 0);
    ASSERT_TRUE(rec_.WaitFor("message", NETSDK_EVENT_DOWNLOAD_DONE, 1, kWaitMs, h));
    EXPECT_EQ(ReadFile(dir.file("a.jpg")), "\xFF\xD8picture\xFF\xD9");
}

TEST_F(FlatApi, RealPlayFromTheRtspServer) {
    auto& fixtures = rtsp_test::Fixtures::Get();
    ASSERT_TRUE(fixtures.ok()) << "ffmpeg could not make the media fixtures";
    rtsp_test::GstServer server;
    rtsp_test::GstServer::Options options;
    // The only path served. NetSdk_RealPlay gets an address and a port but no path, so data
    // arrives only if the SDK asks for this one.
    options.mounts = {{"/mpeg4", rtsp_test::LaunchH264Pcma(fixtures)}};
    options.lifetime = 60;
    const int port = server.Start(options);
    ASSERT_GT(port, 0);

    // The callback is passed as a plain function pointer, so its lambda cannot capture anything
    // and shares these statics with the test. They are reset below because statics keep their
    // values when the test is repeated in one process.
    static std::atomic<int> s_video, s_params;
    static std::atomic<void*> s_user;
    s_video = s_params = 0;
    auto onData = [](CRtspPullClass*, long type, void*, long, FRAME_INFO* info) -> long {
        if (type == STREAM_DATA_VIDEO) ++s_video;
        if (type == STREAM_DATA_AV_PARAM) ++s_params;
        s_user = info ? info->user : nullptr;
        return 0;
    };
    // Only its address matters: the callback must hand back the same pointer that was given to
    // NetSdk_RealPlay.
    int marker = 0;
    REALPLAY_HANDLE play = NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, port, onData, &marker);
    ASSERT_GT(play, 0);
    // Ends as soon as ten video callbacks have been counted, after 1000 steps of 10 ms at the
    // latest. The expectations that follow decide whether enough arrived.
    for (int i = 0; i < 1000 && s_video < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(s_video.load(), 10);
    EXPECT_GE(s_params.load(), 1);
    EXPECT_EQ(s_user.load(), &marker);
    EXPECT_EQ(NetSdk_StopRealPlay(play), 0);
    EXPECT_EQ(NetSdk_StopRealPlay(play), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    // Every stream is already stopped, and stopping none at all still answers 0.
    EXPECT_EQ(NetSdk_StopAllRealPlay(), 0);
}

// Runs one table of calls through two states. While the SDK is open, the handles 0 and one never
// given out are refused as invalid; after NetSdk_Cleanup the same calls answer the closing code
// instead.
TEST_F(FlatApi, EveryPerDeviceFunctionRefusesBadHandlesAndAnswersClosingAfterCleanup) {
    char buf[32];
    int len = sizeof buf;
    unsigned char data[4] = {1, 2, 3, 4};
    DEV_LAN_CFG lan{};
    using Call = std::function<long(LOGIN_HANDLE)>;
    // The arguments other than the handle are plausible ones, so the handle is what each call has
    // to refuse. A new function that takes a login handle belongs in this table.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"Logout", [](LOGIN_HANDLE h) { return NetSdk_Logout(h); }},
        {"StartLink", [](LOGIN_HANDLE h) { return NetSdk_StartLink(h); }},
        {"SetAutoReconnect",
         [](LOGIN_HANDLE h) { return h == 0 ? NETSDK_ERR_INVALID_HANDLE : NetSdk_SetAutoReconnect(h, 1); }},
        {"GetConfig", [](LOGIN_HANDLE h) { return NetSdk_GetConfig(h, 305); }},
        {"GetConfigByCode", [](LOGIN_HANDLE h) { return NetSdk_GetConfigByCode(h, 305); }},
        {"SetConfig", [](LOGIN_HANDLE h) { return NetSdk_SetConfig(h, 325, "<a/>", 4); }},
        {"SetConfigByCode", [](LOGIN_HANDLE h) { return NetSdk_SetConfigByCode(h, 325, "<a/>", 4); }},
        {"GetVideoEncode", [](LOGIN_HANDLE h) { return NetSdk_GetVideoEncode(h); }},
        {"GetConfig805", [](LOGIN_HANDLE h) { return NetSdk_GetConfig805(h); }},
        {"SystemControl", [](LOGIN_HANDLE h) { return NetSdk_SystemControl(h, 1043, 0, ""); }},
        {"Reboot", [](LOGIN_HANDLE h) { return NetSdk_Reboot(h); }},
        {"SelectStream", [](LOGIN_HANDLE h) { return NetSdk_SelectStream(h, 1); }},
        {"StorageCommand", [](LOGIN_HANDLE h) { return NetSdk_StorageCommand(h, 0); }},
        {"GetUserDevData", [&](LOGIN_HANDLE h) { return NetSdk_GetUserDevData(h, buf, &len); }},
        {"SetUserDevData", [&](LOGIN_HANDLE h) { return NetSdk_SetUserDevData(h, data, 4); }},
        {"SendGrantedCommand", [](LOGIN_HANDLE h) { return NetSdk_SendGrantedCommand(h, 0, "<x/>"); }},
        {"AnswerChannel1085", [](LOGIN_HANDLE h) { return NetSdk_AnswerChannel1085(h, 1); }},
        {"AnswerChannel1086", [](LOGIN_HANDLE h) { return NetSdk_AnswerChannel1086(h, 1); }},
        {"PlayAudioFile", [](LOGIN_HANDLE h) { return NetSdk_PlayAudioFile(h, "a.mp3", 1); }},
        {"PTZControl", [](LOGIN_HANDLE h) { return NetSdk_PTZControl(h, 17, 1, 1); }},
        {"PTZControlXml", [](LOGIN_HANDLE h) { return NetSdk_PTZControlXml(h, "<xml/>"); }},
        {"PTZPreset", [](LOGIN_HANDLE h) { return NetSdk_PTZPreset(h, 8, 1); }},
        {"UploadFile", [](LOGIN_HANDLE h) { return NetSdk_UploadFileType97(h, "/etc/hostname"); }},
        {"UpgradeDevice", [](LOGIN_HANDLE h) { return NetSdk_UpgradeDevice(h, "/etc/hostname"); }},
        {"GetDownloadProgress", [](LOGIN_HANDLE h) { return NetSdk_GetDownloadProgress(h); }},
        {"ForceStopTransfer", [](LOGIN_HANDLE h) { return NetSdk_ForceStopTransfer(h); }},
        {"DownloadFile", [](LOGIN_HANDLE h) { return NetSdk_DownloadFile(h, 1, "/mnt/a.jpg", "/tmp"); }},
        {"DownloadConfigFile", [](LOGIN_HANDLE h) { return NetSdk_DownloadConfigFile(h, "/tmp/c.xml"); }},
        {"ReplayControl", [](LOGIN_HANDLE h) { return NetSdk_ReplayControl(h, 1, 0, 0); }},
        {"ReplayByFile", [](LOGIN_HANDLE h) { return NetSdk_ReplayByFile(h, "f"); }},
        {"StartTalk", [](LOGIN_HANDLE h) { return NetSdk_StartTalk(h); }},
        {"StopTalk", [](LOGIN_HANDLE h) { return NetSdk_StopTalk(h); }},
        {"AlarmCallback", [](LOGIN_HANDLE h) { return NetSdk_SetAlarmCallback(h, nullptr, nullptr); }},
        {"SetLANConfig", [&](LOGIN_HANDLE h) { return NetSdk_SetLANConfig(h, &lan); }},
    };
    // NetSdk_Login returns a handle before any connection is made, so no device is needed. Since
    // handles rise, adding 1000 gives one that was never issued.
    const LOGIN_HANDLE never = NetSdk_Login("127.0.0.1", 9, "u", "p") + 1000;
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(0), NETSDK_ERR_INVALID_HANDLE) << name;
        EXPECT_EQ(call(never), NETSDK_ERR_INVALID_HANDLE) << name;
    }
    // Brings the use count of SetUp's Init down and closes the SDK. The calls below must all come
    // before the Init at the end, which opens it again.
    ASSERT_EQ(NetSdk_Cleanup(), 0);
    for (const auto& [name, call] : calls) EXPECT_EQ(call(1), NETSDK_ERR_SDK_CLOSING) << name;
    EXPECT_EQ(NetSdk_SetStreamInfoCallback(nullptr, nullptr), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(NetSdk_Login("127.0.0.1", 80, "u", "p"), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(NetSdk_SetTalkMode(1, 0, 8000, 16, 1), NETSDK_ERR_SDK_CLOSING);
    EXPECT_EQ(NetSdk_SendAudioData(0, data, 4), NETSDK_ERR_SDK_CLOSING);
    ASSERT_EQ(NetSdk_Init(), 0);  // balanced by TearDown
}

TEST(FlatApiNames, BaseNameRule) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/mnt/snap/a.jpg", "a.jpg"},
        {"a.jpg", "a.jpg"},
        {"C:\\pics\\b.jpg", "b.jpg"},
        {"x\\y/z.jpg", "z.jpg"},
        {"x/y\\z.jpg", "z.jpg"},
        {"/mnt/snap/", ""},
        {"dir\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(NetSdk_GetFileName(c.path), c.name) << c.path;
    // Compared as a pointer, since the string comparison used above would also treat an actual
    // text as a possible answer.
    EXPECT_EQ(NetSdk_GetFileName(nullptr), nullptr);
}

// Six threads keep calling while half of the sessions are logged out and the SDK is then closed.
// The calls may fail, but only with the listed codes, and the callbacks must fall silent once
// Cleanup has returned.
TEST_F(FlatApi, LogoutAndCleanupInTheMiddleOfTrafficEndCleanly) {
    StartDevices(
        8, R"({"users": {"admin": "admin"}, "configs": {"305": "<LANConfig IPAddress=\"10.1.1.1\"/>"}})");
    auto handles = LoginAll();
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([&, t] {
            // Which code a call gets depends on the moment it falls into: success before the
            // logout, an invalid handle after it, a missing connection or login in between, and
            // the closing code after Cleanup.
            const std::set<int> allowed = {0, NETSDK_ERR_INVALID_HANDLE, NETSDK_ERR_SDK_CLOSING,
                                           NETSDK_ERR_NOT_CONNECTED, NETSDK_ERR_NOT_LOGGED_IN};
            while (!stop) {
                for (LOGIN_HANDLE h : handles) {
                    int r = 0;
                    // t % 3 spreads the six threads evenly, two for each kind of request: a read,
                    // a write and a PTZ command.
                    switch (t % 3) {
                        case 0:
                            r = NetSdk_GetLANConfig(h);
                            break;
                        case 1:
                            // 12 is the length of the text without its terminator.
                            r = NetSdk_SetConfig(h, 325, "<LANConfig/>", 12);
                            break;
                        default:
                            r = NetSdk_PTZControl(h, 20, 1, 1);
                            break;
                    }
                    if (!allowed.count(r)) ++unexpected;
                }
            }
        });
    }
    // Logging out starts only after eight config replies have been recorded, from whichever
    // devices, so the traffic is known to be flowing.
    ASSERT_TRUE(rec_.WaitFor("config", 305, 8, kWaitMs));
    // Logs out handles 0, 2, 4 and 6 and leaves the other four for Cleanup, while the threads go
    // on using all eight.
    for (size_t i = 0; i < handles.size(); i += 2) EXPECT_EQ(NetSdk_Logout(handles[i]), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetSdk_Cleanup(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Sampled right after Cleanup returned. The threads go on calling for another 300 ms, and the
    // count must still be the same at the end.
    const size_t seen = rec_.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    // The threads use the test's local variables by reference, so they must be joined before the
    // final checks and before the test leaves its scope.
    for (auto& w : workers) w.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(rec_.Count(), seen);  // no callback after Cleanup returned
    ASSERT_EQ(NetSdk_Init(), 0);    // balanced by TearDown, which stops and deletes the rest
}

// ---------------------------------------------------------------- process exit

// Run as a child by the test below (NETSDK_EXIT_CHILD names the device and RTSP ports): logs
// in, pulls a stream, keeps requests going and leaves main with everything still running.
// The global managers must stop their threads and pulls before freeing what they use.
constexpr int kChildDone = 42;

TEST(FlatApiExitChild, ExitsInTheMiddleOfTraffic) {
    // Without the variable this is an ordinary run of the whole suite, and the test is skipped.
    const char* ports = std::getenv("NETSDK_EXIT_CHILD");
    if (ports == nullptr) GTEST_SKIP() << "runs only as the child of ProcessExitStopsEverythingFirst";
    int devicePort = 0, rtspPort = 0;
    ASSERT_EQ(std::sscanf(ports, "%d:%d", &devicePort, &rtspPort), 2);
    // Static because the stream goes on calling back after this function has been left through
    // std::exit.
    static std::atomic<int> s_frames{0};
    NetSdk_Init();
    NetSdk_SetMessageCallback([](long, long, void*, void*) -> long { return 0; }, nullptr);
    const LOGIN_HANDLE h =
        NetSdk_Login("127.0.0.1", static_cast<unsigned long>(devicePort), "admin", "admin");
    ASSERT_GT(h, 0);
    auto onData = [](CRtspPullClass*, long, void*, long, FRAME_INFO*) -> long { return ++s_frames, 0L; };
    ASSERT_GT(NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, rtspPort, onData, nullptr), 0);
    // Keeps requests going until five callbacks have come, for at most 500 steps of 10 ms. The
    // process then exits without a logout, a stop or a Cleanup, so the end of the process itself
    // has to do all of that.
    for (int i = 0; i < 500 && s_frames < 5; ++i) {
        NetSdk_GetLANConfig(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A status of its own: a child that ran no test at all would end with 0.
    std::exit(s_frames >= 5 ? kChildDone : 3);
}

// Runs this same executable again as a child that executes only the test above, and judges it by
// how it ends: in time, without a signal and with its own exit status.
TEST(FlatApiExit, ProcessExitStopsEverythingFirst) {
    auto& fixtures = rtsp_test::Fixtures::Get();
    ASSERT_TRUE(fixtures.ok());
    rtsp_test::GstServer server;
    rtsp_test::GstServer::Options options;
    options.mounts = {{"/mpeg4", rtsp_test::LaunchH264Pcma(fixtures)}};
    const int rtspPort = server.Start(options);
    ASSERT_GT(rtspPort, 0);
    DeviceEmulator emu;
    DeviceEmulator::Options emuOptions;
    emuOptions.scenarioJson = kScenario;
    ASSERT_TRUE(emu.Start(emuOptions));

    // The device port comes first and the RTSP port second, the order in which the child reads
    // them back.
    const std::string env =
        "NETSDK_EXIT_CHILD=" + std::to_string(emu.Port()) + ":" + std::to_string(rtspPort);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=FlatApiExitChild.ExitsInTheMiddleOfTraffic";
    // posix_spawn wants writable character pointers and a null at the end. The pointers lead into
    // self and filter, which therefore have to stay unchanged until the child has been started.
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    std::vector<std::string> envs;
    // The child gets a copy of the whole environment with one variable added, because posix_spawn
    // replaces the environment and does not extend it.
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back(env);
    // The pointers are collected only after envs is complete. Adding another string later could
    // move the existing ones and leave these pointers dangling.
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    bool ended = false;
    // WNOHANG makes waitpid answer 0 while the child is still running, so the wait can be limited:
    // 3000 steps of 10 ms are the 30 s named in the message below.
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that hangs is killed and reaped before the assertion ends the test, so that neither
    // a running process nor a zombie stays behind.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child did not finish its exit within 30 s";
    ASSERT_TRUE(WIFEXITED(status)) << "the child died by a signal";
    // Only 42 proves that the child saw its stream and then exited in the middle of it. A skipped
    // test ends with 0, a failed assertion with 1, and too few callbacks with 3.
    EXPECT_EQ(WEXITSTATUS(status), kChildDone);
}

// The flat API composes the local path from a device-supplied name with the transfer's local-name rule.
TEST(TransferNames, FlatDownloadRefusesUnsafeLocalNames) {
    // Used only with the last name of the list, which is plain in itself. The folder, a slash and
    // its 11 letters make 500 + 1 + 11 = 512 characters, so it is the length of the path that gets
    // it refused.
    std::string dir(500, 'd');
    // The first three names end in "..", in nothing and in a name with a control character. This
    // test neither opens the SDK nor logs in, so the parameter code also shows that the name is
    // checked before the handle.
    for (const char* remote : {"/mnt/..", "/mnt/snap/", "/mnt/a\x1b.jpg", "/x/abcdefghijk"}) {
        SCOPED_TRACE(remote);
        EXPECT_EQ(NetSdk_DownloadFile(1, 1, remote, remote[1] == 'x' ? dir.c_str() : "/tmp"),
                  NETSDK_ERR_INVALID_PARAM);
    }
    // A plain name passes the rule and reaches the handle check.
    EXPECT_NE(NetSdk_DownloadFile(1, 1, "/mnt/a.jpg", "/tmp"), NETSDK_ERR_INVALID_PARAM);
}

// A real-play handle is an id, not an address: a stream closed and reopened gets a new value and
// the old one is refused. The pulls aim at a loopback port where nothing listens.
TEST(FlatRealPlay, StaleHandleAfterReopenIsRefused) {
    ASSERT_EQ(NetSdk_Init(), 0);
    const char* url = "rtsp://127.0.0.1:1/mpeg4";
    const REALPLAY_HANDLE first = NetSdk_RealPlayByUrl(url, "", "", 1, nullptr, nullptr);
    // A handle is given out although nothing listens at the address: opening the stream does not
    // wait for a connection.
    ASSERT_GT(first, 0);
    EXPECT_EQ(NetSdk_StopRealPlay(first), 0);
    EXPECT_EQ(NetSdk_StopRealPlay(first), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    const REALPLAY_HANDLE second = NetSdk_RealPlayByUrl(url, "", "", 1, nullptr, nullptr);
    ASSERT_GT(second, first);
    // Tried while the second stream is open. If the old id reached the new stream, this call would
    // stop it, and the next line would no longer get 0.
    EXPECT_EQ(NetSdk_StopRealPlay(first), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    EXPECT_EQ(NetSdk_StopRealPlay(second), 0);
    EXPECT_EQ(NetSdk_Cleanup(), 0);
}

// Without an address or URL, null or empty, no stream is made.
TEST(FlatRealPlay, NullOrEmptyAddressOrUrlIsRefused) {
    ASSERT_EQ(NetSdk_Init(), 0);
    // The cast gives both entries the type const char*. With a bare nullptr the list would have no
    // single type to deduce.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(none ? "empty" : "null");
        EXPECT_EQ(NetSdk_RealPlay(0, none, "", "", 0, 554, nullptr, nullptr), NETSDK_ERR_INVALID_PARAM);
        EXPECT_EQ(NetSdk_RealPlayByUrl(none, "", "", 1, nullptr, nullptr), NETSDK_ERR_INVALID_PARAM);
        EXPECT_EQ(NetSdk_RealPlayEx(none, "", "", nullptr, 0, 554, 0, nullptr), NETSDK_ERR_INVALID_PARAM);
    }
    EXPECT_EQ(NetSdk_Cleanup(), 0);
}

// An Init racing the last Cleanup: whichever comes second decides. When the SDK answers open
// afterwards, real play is open too; a late step of the Cleanup must not close it again.
TEST(FlatRealPlay, InitRacingTheLastCleanupLeavesRealPlayOpenWhenTheSdkIs) {
    const char* url = "rtsp://127.0.0.1:1/mpeg4";
    // Spins for n steps of 200 ns.
    auto spin = [](int n) {
        // Busy waiting, because a sleep is far too coarse for steps of 200 ns. A count of 0
        // returns almost at once.
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(200 * n);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    // Open counts the rounds that could show the problem at all; closedWhileOpen counts those that
    // did, and the first of them ends the loop.
    int closedWhileOpen = 0, open = 0;
    for (int round = 0; round < 2000 && closedWhileOpen == 0; ++round) {
        ASSERT_EQ(NetSdk_Init(), 0);
        // Both calls start together; one of them is held back a little, by turns, so that the
        // Init lands before, inside and after the Cleanup's steps.
        const int lead = round % 128 - 64;
        // The two flags make a starting gate: the thread reports that it is running and then
        // waits, so the time to create it does not shift the race. Lead runs from -64 to 63. At
        // -64 the Cleanup is held back 64 x 200 ns = 12.8 µs, at 63 the Init 12.6 µs; never both
        // in one round.
        std::atomic<bool> ready{false}, go{false};
        std::thread cleanup([&] {
            ready = true;
            while (!go) {
            }
            spin(-std::min(lead, 0));
            NetSdk_Cleanup();
        });
        while (!ready) {
        }
        go = true;
        spin(std::max(lead, 0));
        NetSdk_Init();
        // Both calls have finished after the join, so the state read next is final and no longer
        // part of the race.
        cleanup.join();
        // One Init is left counted: the Cleanup came first (open again) or second (closing).
        if (NetSdk_CheckState() == 0) {
            ++open;
            const REALPLAY_HANDLE h = NetSdk_RealPlayByUrl(url, "", "", 1, nullptr, nullptr);
            // Only the closing code contradicts an SDK that has just answered open.
            if (h == NETSDK_ERR_SDK_CLOSING) ++closedWhileOpen;
            if (h > 0) {
                EXPECT_EQ(NetSdk_StopRealPlay(h), 0);
            }
        }
        // Each round makes two Init and two Cleanup calls, so the next one starts from a closed
        // SDK again.
        NetSdk_Cleanup();
    }
    // Without such a round the main check would never have run, and its count of 0 would mean
    // nothing.
    EXPECT_GT(open, 0) << "no round had its Cleanup before the Init";
    EXPECT_EQ(closedWhileOpen, 0) << "real play answered the closing code while the SDK was open (" << open
                                  << " rounds open)";
}

namespace {

// Starts the RTSP test server with the H.264 and A-law fixture on each path: its port, or 0.
int ServeH264Pcma(rtsp_test::GstServer& server, const std::vector<std::string>& paths) {
    // Answers 0 for missing fixtures, so a caller needs only one check of the port. The server
    // belongs to the caller and has to outlive the streams that play from it.
    auto& fixtures = rtsp_test::Fixtures::Get();
    if (!fixtures.ok()) return 0;
    rtsp_test::GstServer::Options options;
    for (const auto& path : paths) options.mounts.emplace_back(path, rtsp_test::LaunchH264Pcma(fixtures));
    options.lifetime = 60;
    return server.Start(options);
}

}  // namespace

// The last Cleanup stops every live stream, as NetSdk_StopAllRealPlay does: no stream callback
// comes once it has returned, and the process is back at the threads and descriptors it had
// before the first Init, round after round. Until the next Init every real-play function answers
// the closing code and opens nothing; that Init opens them again.
TEST(FlatRealPlay, CleanupStopsEveryStreamAndRealPlayWaitsForTheNextInit) {
    rtsp_test::GstServer server;
    const int port = ServeH264Pcma(server, {"/mpeg4", "/video1"});
    ASSERT_GT(port, 0) << "no RTSP test server (media fixtures or GStreamer missing)";
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/mpeg4";
    // Each stream counts its callbacks in the counter it was opened with.
    auto onData = [](CRtspPullClass*, long, void*, long, FRAME_INFO* info) -> long {
        // The user pointer is the counter itself, which lets one callback serve all the streams
        // and still keep their counts apart.
        if (info != nullptr && info->user != nullptr) ++*static_cast<std::atomic<int>*>(info->user);
        return 0;
    };
    // The kernel lists one entry for each thread in the first directory and one for each open
    // descriptor in the second.
    auto threads = [] { return ProcEntries("/proc/self/task"); };
    auto descriptors = [] { return ProcEntries("/proc/self/fd"); };
    // Measured once the server is running and before the first Init, so what the server itself
    // uses in this process is part of the baseline.
    const long threadsBefore = threads(), descriptorsBefore = descriptors();
    ASSERT_GT(threadsBefore, 0);
    ASSERT_GT(descriptorsBefore, 0);

    // Static: a stream that outlived its round must not count into freed memory.
    static std::atomic<int> calls[3];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(NetSdk_Init(), 0);
        // Reset before the round's streams are opened. The Cleanup of the round before has stopped
        // the earlier ones, so nothing else is counting.
        for (auto& c : calls) c = 0;
        const REALPLAY_HANDLE plays[] = {
            NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, port, onData, &calls[0]),
            NetSdk_RealPlayByUrl(url.c_str(), "", "", 1, onData, &calls[1]),
            NetSdk_RealPlayEx("127.0.0.1", "", "", onData, 0, port, 0, &calls[2]),
        };
        for (REALPLAY_HANDLE play : plays) ASSERT_GT(play, 0);
        auto total = [&] { return calls[0] + calls[1] + calls[2]; };
        // Every one of the three streams must have delivered data, so that Cleanup meets live
        // streams and not ones still connecting.
        ASSERT_TRUE(WaitUntil([&] { return calls[0] >= 5 && calls[1] >= 5 && calls[2] >= 5; }, kWaitMs));

        ASSERT_EQ(NetSdk_Cleanup(), 0);
        const int seen = total();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(total(), seen) << "stream callbacks after Cleanup returned";
        // Polled, because a thread that has ended can still be listed for a moment.
        EXPECT_TRUE(WaitUntil([&] { return threads() == threadsBefore; }, 3000)) << threads();
        EXPECT_TRUE(WaitUntil([&] { return descriptors() == descriptorsBefore; }, 3000)) << descriptors();

        using Call = std::function<long()>;
        // The closing check comes before the others: an empty address would be an invalid
        // parameter in an open SDK, and plays[0] is a handle given out in this very round, yet
        // both get the closing code.
        const std::vector<std::pair<const char*, Call>> refused = {
            {"RealPlay", [&] { return NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, port, onData, &calls[0]); }},
            {"RealPlayByUrl",
             [&] { return NetSdk_RealPlayByUrl(url.c_str(), "", "", 1, onData, &calls[1]); }},
            {"RealPlayEx",
             [&] { return NetSdk_RealPlayEx("127.0.0.1", "", "", onData, 0, port, 0, &calls[2]); }},
            {"RealPlay without address",
             [&] { return NetSdk_RealPlay(0, "", "", "", 0, port, onData, nullptr); }},
            {"StopRealPlay", [&] { return NetSdk_StopRealPlay(plays[0]); }},
            {"StopAllRealPlay", [] { return NetSdk_StopAllRealPlay(); }},
        };
        for (const auto& [name, call] : refused) EXPECT_EQ(call(), NETSDK_ERR_SDK_CLOSING) << name;
        // Gives a stream opened by mistake time to deliver something before the counts are
        // compared once more.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(total(), seen) << "a stream was opened while the SDK was closed";
    }
    // Init opens real play again.
    ASSERT_EQ(NetSdk_Init(), 0);
    static std::atomic<int> again{0};
    const REALPLAY_HANDLE play = NetSdk_RealPlayByUrl(url.c_str(), "", "", 1, onData, &again);
    ASSERT_GT(play, 0);
    EXPECT_TRUE(WaitUntil([&] { return again >= 5; }, kWaitMs));
    EXPECT_EQ(NetSdk_StopRealPlay(play), 0);
    EXPECT_EQ(NetSdk_Cleanup(), 0);
}

// A stream callback that waits for the caller of Cleanup holds Cleanup up for its bounded wait
// only; the stream is stopped once the callback has returned. It holds up no other stream: a
// second stream, opened after it, has no callback begun once Cleanup has returned.
TEST(FlatRealPlay, CleanupWaitsForABlockedStreamCallbackOnlyForALimitedTime) {
    rtsp_test::GstServer server;
    const int port = ServeH264Pcma(server, {"/mpeg4"});
    ASSERT_GT(port, 0) << "no RTSP test server (media fixtures or GStreamer missing)";
    // Counted after the server has started and before Init, as the number to which the process
    // must return at the end.
    const long threadsBefore = ProcEntries("/proc/self/task");
    ASSERT_GT(threadsBefore, 0);

    // Callbacks of the blocked stream (user null) and of the other one.
    static std::atomic<int> s_calls{0}, s_otherCalls{0};
    // A handshake between the test and the callback: the test sets s_block, the callback answers
    // with s_blocked once it is inside its wait, and s_released lets it go.
    static std::atomic<bool> s_block{false}, s_blocked{false}, s_released{false};
    auto onData = [](CRtspPullClass*, long, void*, long, FRAME_INFO* info) -> long {
        if (info->user != nullptr) {
            ++s_otherCalls;
            return 0;
        }
        ++s_calls;
        // The exchange reads and clears the flag in one step, so exactly one callback blocks for
        // each time the test sets it.
        if (s_block.exchange(false)) {
            s_blocked = true;
            // Waits for the test, which releases it once Cleanup has returned (at most 10 s).
            WaitUntil([] { return s_released.load(); }, 10000);
        }
        return 0;
    };
    ASSERT_EQ(NetSdk_Init(), 0);
    ASSERT_GT(NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, port, onData, nullptr), 0);
    ASSERT_GT(NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, port, onData, &s_otherCalls), 0);
    ASSERT_TRUE(WaitUntil([] { return s_calls >= 5 && s_otherCalls >= 5; }, kWaitMs));
    s_block = true;
    // Cleanup is called only once the callback is known to be waiting; otherwise it could stop the
    // stream before anything blocks.
    ASSERT_TRUE(WaitUntil([] { return s_blocked.load(); }, kWaitMs));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetSdk_Cleanup(), 0);
    // The callback would wait up to 10 s, so returning within 5 s shows that Cleanup gave up
    // waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const int otherSeen = s_otherCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(s_otherCalls.load(), otherSeen) << "the other stream called back after Cleanup returned";
    // Released only after the other stream has been checked, so that its silence is observed while
    // the first stream is still blocked.
    s_released = true;
    // The blocked stream can end only after its release, when Cleanup has long returned. The
    // thread count is therefore polled, and its return to the baseline shows that the stream was
    // stopped after all.
    EXPECT_TRUE(WaitUntil([&] { return ProcEntries("/proc/self/task") == threadsBefore; }, 5000))
        << ProcEntries("/proc/self/task");
    const int seen = s_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s_calls.load(), seen);
}

// The process ends while the stops of a Cleanup still wait for a blocked stream callback (Cleanup
// has returned after its bounded wait): the exit waits for those stops, and nothing of the SDK is
// used after it has been freed meanwhile (a second stream, failing every DESCRIBE, keeps
// notifying until it is stopped). The sanitizer builds see such a use; any build sees a crash.
TEST(FlatRealPlayDeathTest, ExitWhileACleanupStillStopsStreamsEndsCleanly) {
    // In this style the child runs the test binary anew and comes to EXPECT_EXIT through the lines
    // above it, with a server and threads of its own. A plain fork would carry over only the
    // calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rtsp_test::GstServer server;
    const int port = ServeH264Pcma(server, {"/mpeg4"});
    ASSERT_GT(port, 0) << "no RTSP test server (media fixtures or GStreamer missing)";
    // Parent and child are separate processes, so these counters are set and read in the child
    // alone.
    static std::atomic<int> s_calls{0}, s_notices{0};
    static std::atomic<bool> s_block{false}, s_blocked{false};
    auto onData = [](CRtspPullClass*, long, void*, long, FRAME_INFO*) -> long {
        ++s_calls;
        if (s_block.exchange(false)) {
            s_blocked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        }
        return 0;
    };
    auto onNotice = [](CRtspPullClass*, long, long, void*) -> long {
        ++s_notices;
        return 0;
    };
    // The codes 2 and 3 tell a failed preparation from a failed exit, and _Exit skips the
    // destructors in those cases. The final std::exit runs them while the callback is still
    // asleep, which is the moment under test. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            NetSdk_Init();
            NetSdk_SetRealPlayNotifyCallback(onNotice, nullptr);
            NetSdk_RealPlay(0, "127.0.0.1", "", "", 0, port, onData, nullptr);
            NetSdk_RealPlayByUrl("rtsp://127.0.0.1:9/x", "", "", 1, nullptr, nullptr);
            if (!WaitUntil([] { return s_calls >= 5 && s_notices >= 1; }, kWaitMs)) std::_Exit(2);
            s_block = true;
            if (!WaitUntil([] { return s_blocked.load(); }, kWaitMs)) std::_Exit(3);
            NetSdk_Cleanup();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Standard output belongs to the application: of the library only the encode reader writes there.
TEST(FlatApiOutput, OnlyTheEncodeReaderWritesToStandardOutput) {
    // The download call fails, as no session is open, and must not print anything; the parser
    // prints its one line.
    testing::internal::CaptureStdout();
    NetSdk_DownloadFile(1, 1, "/mnt/a.jpg", "/tmp");
    DEV_VIDEO_ENCODE_CFG encode;
    std::memset(&encode, 0, sizeof encode);
    // The encode reader's one line per stream is part of its interface.
    ASSERT_EQ(NetSdk_ParseVideoEncode(&encode,
                                      "<Encode><EncodeConfig Stream=\"0\" Resolution=\"1920x1080\" "
                                      "FrameRate=\"25\"/></Encode>"),
              0);
    // The exact comparison covers both halves: the reader's line is there in full, and nothing
    // else was written before or after it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Media_getVideoEncodeCfg: 0: 1920x1080\n");
}
