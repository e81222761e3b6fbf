// The main window's SDK callbacks against the recording fake: every message case, the snapshot
// download and its path rules, the configuration replies with their pending batch settings, and
// the two callbacks that only log.
#include <QFileInfo>

#include "tests/app/main/main_window_fixture.h"

namespace apptest {
namespace {

using CallbacksTest = MainWindowTest;

// One row of the message table: the state the device is put into, the event code fired at it, and
// what must have become of its status, online flag, upgrade state and table afterwards.
struct MessageCase {
    const char* name;
    long code;
    bool online;         // the device is logged in before the event
    int upgradeStatus;   // before the event
    const char* status;  // expected status ("" = unchanged)
    bool onlineAfter;
    int upgradeAfter;
    bool redraw;
};

TEST_F(CallbacksTest, MessageCodesChangeTheDeviceAsTheirTableSays) {
    // The session end appears three times because its effect depends on the state. An online
    // device goes offline and says so; one with a running upload (state 1) goes offline but keeps
    // its progress text and its state; one that was already offline is left alone without a
    // redraw.
    const MessageCase cases[] = {
        {"offline", NETSDK_EVENT_OFFLINE, true, 0, "Offline", false, 0, true},
        {"login ok resets the upgrade", NETSDK_EVENT_LOGIN_OK, false, 2, "Online", true, 0, true},
        {"login failed", NETSDK_EVENT_LOGIN_FAILED, true, 0, "Offline", false, 0, true},
        {"upload done", NETSDK_EVENT_UPLOAD_DONE, true, 1, "UpgreadeStatus_2", true, 2, true},
        {"upload failed ends the upgrade", NETSDK_EVENT_UPLOAD_FAILED, true, 1, "UpgradeFailed", true, 0,
         true},
        {"upload failed without an upgrade", NETSDK_EVENT_UPLOAD_FAILED, true, 0, "", true, 0, false},
        {"download failed", NETSDK_EVENT_DOWNLOAD_FAILED, true, 0, "SnapshotFailed", true, 0, true},
        {"auth rejected changes nothing", NETSDK_EVENT_AUTH_REJECTED, true, 0, "", true, 0, false},
        {"connected changes nothing", NETSDK_EVENT_CONNECTED, false, 0, "", false, 0, false},
        {"progress outside an upgrade still redraws", NETSDK_EVENT_UPLOAD_PROGRESS, true, 0, "", true, 0,
         true},
        {"session end takes an online device offline", NETSDK_EVENT_RECONNECTING, true, 0, "Offline", false,
         0, true},
        {"session end keeps the progress of an upload", NETSDK_EVENT_RECONNECTING, true, 1, "", false, 1,
         true},
        {"session end of an offline device changes nothing", NETSDK_EVENT_RECONNECTING, false, 0, "", false,
         0, false},
        {"failed reconnect changes nothing", NETSDK_EVENT_CONNECT_FAILED, false, 0, "", false, 0, false},
    };
    Load();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sn = "SN" + std::to_string(n++);
        // Adding the device gives it a login handle, which the events need to find it, but does
        // not put it online. Each case uses a new device, so nothing carries over from the one
        // before.
        long h = AddDevice(sn);
        auto d = Device(sn);
        ASSERT_TRUE(d && h > 0);
        // The state is written straight into the device, without events, so that the fired event
        // is the only thing that can change it.
        d->setBOnline(c.online);
        d->setUpgradeStatus(c.upgradeStatus);
        // No event sets this text, so finding it afterwards proves that the status was not
        // touched.
        d->setStatus("before");
        const int redraws = Redraws();
        EXPECT_EQ(sdk.FireMessage(h, c.code), 0);
        EXPECT_EQ(d->status(), QString(*c.status ? c.status : "before"));
        EXPECT_EQ(d->bOnline(), c.onlineAfter);
        EXPECT_EQ(d->upgradeStatus(), c.upgradeAfter);
        // Only whether a redraw took place is compared, not how many there were.
        EXPECT_EQ(Redraws() > redraws, c.redraw);
    }
}

// A lost link as the SDK reports it: the socket error, the session's end, failed reconnects and
// at last a login. The status a reboot, restore or upgrade showed outlasts the loss.
TEST_F(CallbacksTest, LinkLossTakesTheDeviceOfflineUntilTheNextLogin) {
    struct {
        const char* name;
        std::function<void(MainWindowController&, const std::shared_ptr<DeviceBase>&)> before;
        QString statusAfterLoss;
    } cases[] = {
        {"plain loss", nullptr, "Offline"},
        {"reboot", [](MainWindowController& w, const std::shared_ptr<DeviceBase>&) { w.BatchReboot(); },
         devstatus::kRebooting},
        {"restore", [](MainWindowController& w, const std::shared_ptr<DeviceBase>&) { w.BatchRestore(); },
         devstatus::kRebooting},
        {"finished upgrade",
         [this](MainWindowController& w, const std::shared_ptr<DeviceBase>& d) {
             // The upgrade goes through the window's own method, so the device is in the uploading
             // state when the event arrives. The event then moves it to state 2, and the text of
             // that state has to survive the loss.
             ASSERT_EQ(w.UpgradeDevice(d, "/tmp/fw.bin"), 0);
             sdk.FireMessage(d->lUserID(), NETSDK_EVENT_UPLOAD_DONE);
         },
         "UpgreadeStatus_2"},
    };
    Load();
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sn = "SN" + std::to_string(row);
        long h = AddOnlineDevice(sn);
        auto d = Device(sn);
        Select({row++});
        if (c.before) c.before(*window, d);
        // A reboot or restore sets its status from the device's queue. Without this wait the
        // queued work could still be running while the loss events arrive, and the order of the
        // two would be left to chance.
        ASSERT_TRUE(d->device_queue_t().WaitIdle(5000));
        const int redraws = Redraws();
        // The events are fired in the order of a real loss. The repeated failed reconnect checks
        // that further attempts do not overwrite the status that was kept.
        for (long code : {NETSDK_EVENT_SOCKET_ERROR, NETSDK_EVENT_RECONNECTING, NETSDK_EVENT_CONNECT_FAILED,
                          NETSDK_EVENT_CONNECT_FAILED})
            sdk.FireMessage(h, code);
        EXPECT_EQ(d->status(), c.statusAfterLoss);
        EXPECT_FALSE(d->bOnline());
        // Only the plain loss has to be seen in the table here, because there the status text
        // changes to Offline.
        if (!c.before) {
            EXPECT_GT(Redraws(), redraws);
        }
        // The next login ends every one of these states, including the kept reboot and upgrade
        // texts.
        sdk.FireMessage(h, NETSDK_EVENT_LOGIN_OK);
        EXPECT_EQ(d->status(), QString("Online"));
        EXPECT_TRUE(d->bOnline());
    }
}

TEST_F(CallbacksTest, UploadProgressTextHasTwoDigitsAtLeast) {
    struct {
        int progress;
        const char* text;
    } cases[] = {{7, "UpgradeProgress 07"}, {42, "UpgradeProgress 42"}, {100, "UpgradeProgress 100"}};
    Load();
    long h = AddOnlineDevice("SN1");
    auto d = Device("SN1");
    for (const auto& c : cases) {
        // The progress event carries no number. The window asks the SDK for it, and does so only
        // in state 1, so the state is set before every event.
        d->setUpgradeStatus(1);
        sdk.Script("GetUpgradeProgress", {c.progress});
        sdk.FireMessage(h, NETSDK_EVENT_UPLOAD_PROGRESS);
        EXPECT_EQ(d->status(), QString(c.text));
    }
    // Only while the upload runs (state 1) and the device is online.
    sdk.ClearCalls();
    d->setUpgradeStatus(2);
    sdk.FireMessage(h, NETSDK_EVENT_UPLOAD_PROGRESS);
    d->setUpgradeStatus(1);
    d->setBOnline(false);
    sdk.FireMessage(h, NETSDK_EVENT_UPLOAD_PROGRESS);
    // Neither event may even ask for the progress: the first meets a finished upload, the second a
    // device that is offline.
    EXPECT_EQ(sdk.Count("GetUpgradeProgress"), 0u);
}

TEST_F(CallbacksTest, LogTextsAndUnknownHandlesChangeNothing) {
    Load();
    long h = AddOnlineDevice("SN1");
    auto d = Device("SN1");
    d->setStatus("kept");
    char text[] = "a log line";
    // What the data pointer means depends on the code: a text here, an alarm record in the
    // snapshot tests. A login failure for handle -1 belongs to no device and must not take SN1
    // offline.
    sdk.FireMessage(-1, NETSDK_EVENT_LOGIN_FAILED, text);
    sdk.FireMessage(h, NETSDK_EVENT_LOG, text);
    sdk.FireMessage(h + 100, NETSDK_EVENT_OFFLINE);  // a handle no device holds (after a refresh)
    EXPECT_EQ(d->status(), QString("kept"));
    EXPECT_TRUE(d->bOnline());
}

// Builds an alarm record as the SDK would pass it. The remote path goes in as data and not as the
// format, so a percent sign in it would do no harm, and it is cut to fit the field.
ALARM_REPORT_RECORD Alarm(int code, const char* data) {
    ALARM_REPORT_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.Alarm_code = code;
    std::snprintf(r.Alarm_data, sizeof r.Alarm_data, "%s", data);
    return r;
}

TEST_F(CallbacksTest, SnapshotAlarmDownloadsIntoTheDeviceFolder) {
    Load();
    long h = AddOnlineDevice("SN1", "10.0.0.5");
    auto d = Device("SN1");
    // Plays the part of a snapshot request made earlier. Without the flag the alarm would be
    // ignored.
    d->setIsSnapping(true);
    ALARM_REPORT_RECORD r = Alarm(23, "/mnt/snap/pic.jpg");
    sdk.FireMessage(h, NETSDK_EVENT_ALARM_REPORT, &r);
    const QString folder = docs.path() + "/Snapshot/10.0.0.5";
    auto calls = sdk.CallsOf("DownloadFile");
    ASSERT_EQ(calls.size(), 1u);
    // The file goes into a folder named after the device's address, below the documents folder of
    // the test.
    EXPECT_EQ(calls[0].args, (Args{std::to_string(h), "1", "/mnt/snap/pic.jpg", folder.toStdString()}));
    // The test did not create the folder, so the callback must have done so for the download.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // One request is good for one picture: the flag is cleared as soon as the alarm is handled.
    EXPECT_FALSE(d->isSnapping());
    // A second record while the flag is clear downloads nothing.
    sdk.FireMessage(h, NETSDK_EVENT_ALARM_REPORT, &r);
    EXPECT_EQ(sdk.Count("DownloadFile"), 1u);
}

TEST_F(CallbacksTest, SnapshotAlarmsThatMustNotDownload) {
    // The first three cases are alarms that do not concern the window and pass without a trace. In
    // the others a picture was expected but the remote name or the address cannot be turned into a
    // path, so the status has to report the failure.
    struct {
        const char* name;
        int code;
        const char* remote;
        const char* ip;
        bool snapping;
        bool online;
        bool failedStatus;
    } cases[] = {
        {"other alarm code", 7, "/mnt/a.jpg", "10.0.0.5", true, true, false},
        {"no snapshot asked", 23, "/mnt/a.jpg", "10.0.0.5", false, true, false},
        {"device offline", 23, "/mnt/a.jpg", "10.0.0.5", true, false, false},
        {"remote name ends in a separator", 23, "/mnt/snap/", "10.0.0.5", true, true, true},
        {"remote name is ..", 23, "/mnt/..", "10.0.0.5", true, true, true},
        {"remote name is .. after a backslash", 23, "c:\\..", "10.0.0.5", true, true, true},
        {"address is not dotted IPv4", 23, "/mnt/a.jpg", "../../etc", true, true, true},
        {"address with a path", 23, "/mnt/a.jpg", "10.0.0.5/../..", true, true, true},
    };
    Load();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sn = "SN" + std::to_string(n++);
        long h = AddOnlineDevice(sn, c.ip);
        auto d = Device(sn);
        d->setIsSnapping(c.snapping);
        d->setBOnline(c.online);
        d->setStatus("before");
        ALARM_REPORT_RECORD r = Alarm(c.code, c.remote);
        sdk.FireMessage(h, NETSDK_EVENT_ALARM_REPORT, &r);
        // The calls are never cleared in this test, so the count covers the earlier cases as well.
        EXPECT_EQ(sdk.Count("DownloadFile"), 0u);
        EXPECT_EQ(d->status(), QString(c.failedStatus ? "SnapshotFailed" : "before"));
    }
    EXPECT_FALSE(QFileInfo::exists(docs.path() + "/etc"));
}

// Section texts as the SDK's writers print them.
std::string CaptureText(int tvSystem) {
    // Replies and expected requests are both made with the SDK's own writer, so the text the
    // window sends can be compared exactly. Any field it failed to carry over from the reply would
    // show as a difference.
    DEV_VIDEO_CAPTURE_CFG c;
    std::memset(&c, 0, sizeof c);
    c.Brightness = 40;
    c.TVSystem = tvSystem;
    c.shutter_speed_day = 10;  // the reader raises lower speeds to 10
    c.shutter_speed_night = 10;
    // The writer returns a text that has to be handed back with NetSdk_FreeXmlText, so it is
    // copied into a string first. A null result becomes an empty text.
    char* t = NetSdk_BuildVideoCapture(&c);
    std::string s = t ? t : "";
    NetSdk_FreeXmlText(t);
    return s;
}
std::string EncodeText(const char* main, const char* sub) {
    DEV_VIDEO_ENCODE_CFG e;
    std::memset(&e, 0, sizeof e);
    // Entry 0 is the main stream and entry 1 the sub stream. A codec setting has to change both.
    std::snprintf(e.encodeCfg[0].encodeFormat.name, sizeof e.encodeCfg[0].encodeFormat.name, "%s", main);
    std::snprintf(e.encodeCfg[1].encodeFormat.name, sizeof e.encodeCfg[1].encodeFormat.name, "%s", sub);
    // A value other than zero that is not part of the setting, to show that it survives the change
    // of codec.
    e.encodeCfg[0].bitRate = 2048;
    char* t = NetSdk_BuildVideoEncode(&e);
    std::string s = t ? t : "";
    NetSdk_FreeXmlText(t);
    return s;
}
std::string LanText(int onvif) {
    DEV_LAN_CFG l;
    std::memset(&l, 0, sizeof l);
    std::snprintf(l.IPAddress, sizeof l.IPAddress, "10.0.0.5");
    l.onvifAllnetEnable = static_cast<int16_t>(onvif);
    char* t = NetSdk_BuildLANConfig(&l);
    std::string s = t ? t : "";
    NetSdk_FreeXmlText(t);
    return s;
}

// One row of the reply table: how the pending setting is armed, the reply's code and text, the
// results SetConfig is to give, and what must be sent and shown. The last function tells whether
// the setting is still pending.
struct ReplyCase {
    const char* name;
    unsigned long code;
    std::function<void(DeviceBase&)> arm;
    std::string xml;
    std::vector<long> setResults;              // scripted SetConfig results
    int setCode;                               // expected set code, 0 = nothing sent
    std::string sentText;                      // expected text
    const char* status;                        // expected status ("" = unchanged)
    std::function<bool(DeviceBase&)> pending;  // the pending flag afterwards
};

// The second half of a batch setting. The reply brings the current configuration, the window
// replaces the one pending value and sends the section back under a code 20 higher: 504 is
// answered with 524, 503 with 523 and 305 with 325. If the value is already right, nothing is sent
// and the status says so.
TEST_F(CallbacksTest, ConfigRepliesCompletePendingSettings) {
    // Each of these returns a function that arms a device later, with the value captured by copy.
    // tv(1), for example, yields the step that stores 1 under code 504.
    auto tv = [](int v) { return [v](DeviceBase& d) { d.setPendingSetting(504, v); }; };
    auto codec = [](const char* v) { return [v](DeviceBase& d) { d.setPendingSetting(503, QString(v)); }; };
    auto onvif = [](int v) { return [v](DeviceBase& d) { d.setPendingSetting(305, v); }; };
    auto tvFlag = [](DeviceBase& d) { return d.pendingSetting(504).has_value(); };
    auto codecFlag = [](DeviceBase& d) { return d.pendingSetting(503).has_value(); };
    auto onvifFlag = [](DeviceBase& d) { return d.pendingSetting(305).has_value(); };
    // In the first case the reply says TV system 0 while 1 is pending, so the text sent must equal
    // CaptureText(1). A refused send still uses up the pending value. A mixed pair of codecs
    // counts as different even though one stream already matches. The code with its top byte set
    // is not 504, so that reply is ignored and the setting keeps waiting.
    const std::vector<ReplyCase> cases = {
        {"50 Hz over 60 Hz", 504, tv(1), CaptureText(0), {0}, 524, CaptureText(1), "SetTvSuccess", tvFlag},
        {"60 Hz over 50 Hz, send refused",
         504,
         tv(0),
         CaptureText(1),
         {-8999997},
         524,
         CaptureText(0),
         "SetTvFailed",
         tvFlag},
        {"TV system already set", 504, tv(1), CaptureText(1), {}, 0, "", "SetTvUnchanged", tvFlag},
        {"reply with a flag byte", 504 | 0xFF000000ul, tv(1), CaptureText(0), {}, 0, "", "", tvFlag},
        {"nothing pending", 504, [](DeviceBase&) {}, CaptureText(0), {}, 0, "", "", tvFlag},
        {"H265 over H264",
         503,
         codec("H265"),
         EncodeText("H264", "H264"),
         {0},
         523,
         EncodeText("H265", "H265"),
         "SetEncodeSuccess",
         codecFlag},
        {"H265 over a mixed pair",
         503,
         codec("H265"),
         EncodeText("H265", "H264"),
         {0},
         523,
         EncodeText("H265", "H265"),
         "SetEncodeSuccess",
         codecFlag},
        {"H265 already on both streams",
         503,
         codec("H265"),
         EncodeText("H265", "H265"),
         {},
         0,
         "",
         "SetEncodeUnchanged",
         codecFlag},
        {"ONVIF on", 305, onvif(1), LanText(0), {0}, 325, LanText(1), "SetOnvifSuccess", onvifFlag},
        {"ONVIF already off", 305, onvif(0), LanText(0), {}, 0, "", "SetOnvifUnchanged", onvifFlag},
    };
    Load();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sn = "SN" + std::to_string(n++);
        long h = AddOnlineDevice(sn);
        auto d = Device(sn);
        c.arm(*d);
        // Remembered before the reply because the case with nothing pending starts out unarmed. An
        // ignored reply must leave exactly this state.
        const bool armed = c.pending(*d);
        d->setStatus("before");
        // The case texts above were built and freed before this point, so a FreeXmlText counted
        // afterwards is the window's own.
        sdk.ClearCalls();
        sdk.Script("SetConfig", c.setResults);
        sdk.FireConfig(h, c.code, c.xml);
        auto sets = sdk.CallsOf("SetConfig");
        if (c.setCode == 0) {
            EXPECT_TRUE(sets.empty());
        } else {
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0].args[0], std::to_string(h));
            EXPECT_EQ(sets[0].args[1], std::to_string(c.setCode));
            EXPECT_EQ(sets[0].args[2], c.sentText);
            EXPECT_EQ(sets[0].args[3], std::to_string(c.sentText.size()));
            // The window builds the text it sends and must hand it back exactly once.
            EXPECT_EQ(sdk.Count("FreeXmlText"), 1u);
        }
        EXPECT_EQ(d->status(), QString(*c.status ? c.status : "before"));
        // Consumed once handled; untouched when the reply matched no case.
        EXPECT_EQ(c.pending(*d), *c.status ? false : armed);
    }
}

TEST_F(CallbacksTest, RepliesThatDoNotParseOrComeFromOfflineDevicesChangeNothing) {
    Load();
    long h = AddOnlineDevice("SN1");
    auto d = Device("SN1");
    d->setPendingSetting(504, 1);
    d->setStatus("before");
    sdk.FireConfig(h, 504, "<not xml");
    // A reply that cannot be read decides nothing, so the setting keeps waiting for one that can.
    EXPECT_TRUE(d->pendingSetting(504).has_value());
    d->setBOnline(false);
    // The same reply completes the setting for an online device in the table above, so being
    // offline is the only reason nothing happens here.
    sdk.FireConfig(h, 504, CaptureText(0));
    EXPECT_EQ(sdk.Count("SetConfig"), 0u);
    EXPECT_TRUE(d->pendingSetting(504).has_value());
    EXPECT_EQ(d->status(), QString("before"));
}

TEST_F(CallbacksTest, SearchAndStreamInfoCallbacksOnlyLog) {
    Load();
    IPC_SEARCH_ENTRY e;
    std::memset(&e, 0, sizeof e);
    // Fills the whole field and leaves no terminating zero, so the log line has to limit what it
    // reads to the size of the field.
    std::memset(e.lanCfg.IPAddress, 'x', sizeof e.lanCfg.IPAddress);  // unterminated
    EXPECT_EQ(sdk.FireSearch(1, 0, e), 0);
    STREAM_AV_PARAM p;
    std::memset(&p, 'y', sizeof p);  // unterminated codec names
    p.bHaveVideo = 1;
    p.bHaveAudio = 1;
    EXPECT_EQ(sdk.FireStreamInfo(1, 2, &p, sizeof p), 0);
    // The length is checked against the size of the record first: with only 10 bytes announced,
    // the fields must not be read.
    EXPECT_EQ(sdk.FireStreamInfo(1, 2, &p, 10), 0);  // short record: ignored
    // This call comes without any data, so the pointer is null and the callback still has to
    // return 0.
    EXPECT_EQ(sdk.FireStreamInfo(1, 5, nullptr, 0), 0);
}

}  // namespace
}  // namespace apptest
