// The main window's start-up and shut-down, its table and the device actions against the
// recording fake SDK.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <atomic>

#include "app/main/device_paths.h"
#include "app/main/qr_image.h"
#include "app/main/time_format.h"
#include "app/platform/user_defaults.h"
#include "tests/app/main/main_window_fixture.h"

namespace apptest {
namespace {

using ActionsTest = MainWindowTest;

TEST_F(ActionsTest, StartUpRegistersTheCallbacksAndStartsTheSearch) {
    window->windowDidLoad();
    // Comparing the whole list pins the order as well as the content: a call that is missing,
    // added or moved fails the test.
    EXPECT_EQ(sdk.Names(),
              (std::vector<std::string>{"Init", "SetAutoReconnect", "SetMessageCallback", "SetConfigCallback",
                                        "SetSearchCallback", "SetStreamInfoCallback"}));
    EXPECT_EQ(sdk.CallsOf("SetAutoReconnect")[0].args, (Args{"0", "1"}));
    EXPECT_EQ(searchStarts, 1);
    EXPECT_TRUE(window->searchRunning());
    EXPECT_TRUE(window->mainThreadIsRunning());
    const QString lang = defaults::AppLanguage();
    EXPECT_TRUE(lang == "en" || lang == "zh-Hans");
    // The chosen language depends on the preferences of the machine that runs the test. The check
    // above therefore accepts either one, and this one repeats the selection rule on the same
    // preferences.
    EXPECT_EQ(lang, defaults::LanguageFromPreferred(defaults::PreferredLanguages()));
}

TEST_F(ActionsTest, FailedSdkStartStopsBeforeCallbacksAndSearch) {
    // A scripted value is what the fake returns from the next call of that name, so the start of
    // the SDK fails here.
    sdk.Script("Init", {-1});
    window->windowDidLoad();
    // Init as the only recorded call shows that the window gave up straight away. It also asks for
    // the application to end instead of staying open without an SDK.
    EXPECT_EQ(sdk.Names(), (std::vector<std::string>{"Init"}));
    EXPECT_EQ(searchStarts, 0);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(window->mainThreadIsRunning());
}

TEST_F(ActionsTest, CloseEmptiesTheTableCleansUpAndTerminatesOnce) {
    Load();
    long h = AddOnlineDevice("SN1");
    window->WindowClose();
    // The second close must do nothing. Each counter below would read 2 if the shut-down ran
    // again.
    window->WindowClose();
    EXPECT_EQ(sdk.Count("Cleanup"), 1u);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(searchStops, 1);
    EXPECT_TRUE(window->dataSouce().isEmpty());
    EXPECT_EQ(window->deviceClass()->getDeviceCount(), 0);
    EXPECT_FALSE(window->mainThreadIsRunning());
    EXPECT_FALSE(window->searchRunning());
    // Events after the close find no device.
    EXPECT_EQ(sdk.FireMessage(h, NETSDK_EVENT_OFFLINE), 0);
}

TEST_F(ActionsTest, ReloginLoopLogsInAgainOnlyWhileTheSearchRuns) {
    // With a period of 20 ms, the 150 ms wait further down spans about seven passes, enough for a
    // loop that ignores the search flag to give itself away.
    window->setReloginPeriodMs(20);
    Load();
    window->setSearchRunning(false);
    PumpFor(60);                      // a pass that saw the flag set is over
    sdk.Script("Login", {-8999990});  // the first login fails
    AddDevice("SN1", "10.0.0.5");
    AddOnlineDevice("SN2", "10.0.0.6");
    // A user id of 0 marks a device without a login, and that is the state the loop looks for. SN2
    // got a handle from its own login and must be left alone.
    ASSERT_EQ(Device("SN1")->lUserID(), 0);
    // Drops the logins made while the devices were added, so that whatever is counted from here on
    // comes from the loop.
    sdk.ClearCalls();
    PumpFor(150);  // several periods: the loop only waits
    EXPECT_EQ(sdk.Count("Login"), 0u);

    window->setSearchRunning(true);
    // The loop works in its own time, so the test waits for the call to be recorded instead of
    // expecting it at once.
    ASSERT_TRUE(sdk.WaitForCalls("Login", 1, 5000));
    // A recorded call does not yet mean that its handle is stored in the device. The pump leaves
    // time for that before the id is read.
    PumpFor(60);
    EXPECT_GT(Device("SN1")->lUserID(), 0);
    for (const auto& call : sdk.CallsOf("Login"))
        EXPECT_EQ(call.args[0], "10.0.0.5");  // never the online one
}

TEST_F(ActionsTest, SearchRepliesAddRowsOnceAndLogIn) {
    Load();
    AddDevice("SN1", "10.0.0.5");
    AddDevice("SN2", "10.0.0.6");
    // Rows keep the order in which the replies came in.
    EXPECT_EQ(window->dataSouce(), (QStringList{"SN1", "SN2"}));
    auto logins = sdk.CallsOf("Login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].args, (Args{"10.0.0.5", "8091", "admin", "pw"}));
    // No translation is installed in this test, so the label shows the bare key in front of the
    // number.
    EXPECT_EQ(window->textDeviceCount()->text(), QString("DeviceCount 2"));

    // The same reply again: no row, no redraw, no login.
    const int redraws = Redraws();
    // A reply is matched to its row by serial number, and nothing in this one differs from what
    // the device already holds.
    AddDevice("SN1", "10.0.0.5");
    EXPECT_EQ(window->dataSouce().size(), 2);
    EXPECT_EQ(Redraws(), redraws);
    EXPECT_EQ(sdk.Count("Login"), 2u);

    // A changed P2P id redraws; an empty serial is ignored.
    IPC_ENTRY_QE e = Entry("SN1", "10.0.0.5", 8091, "NEWP2P");
    // The serial is known, so the device is updated in place. The new P2P id is visible in the
    // table and needs a redraw, but neither a row nor a login.
    window->getSearchReslut(&e, "10.0.0.5");
    EXPECT_GT(Redraws(), redraws);
    // The serial is the key of the device list, so a reply without one cannot be listed.
    IPC_ENTRY_QE empty = Entry("", "10.0.0.9");
    window->getSearchReslut(&empty, "10.0.0.9");
    EXPECT_EQ(window->dataSouce().size(), 2);
    EXPECT_TRUE(window->SnIsExist("SN2"));
    EXPECT_FALSE(window->SnIsExist("SN3"));
}

TEST_F(ActionsTest, RedrawsOfABurstFoldIntoOne) {
    Load();
    AddDevice("SN1");
    const int before = Redraws();
    // All 500 requests are made without returning to the event loop, so they must end in exactly
    // one redraw. With one redraw per request, a busy search would repaint the table for every
    // reply.
    for (int i = 0; i < 500; ++i) window->tableModel()->RequestRedraw();
    EXPECT_EQ(Redraws(), before + 1);
}

TEST_F(ActionsTest, CellsShowTheColumnValues) {
    Load();
    IPC_ENTRY_QE e = Entry("SN1", "10.0.0.5", 8091, "P2P-1");
    std::snprintf(e.version, sizeof e.version, "V2.1");
    std::snprintf(e.lanCfg.MACAddress, sizeof e.lanCfg.MACAddress, "00:11:22:33:44:55");
    std::snprintf(e.lanCfg.netMask, sizeof e.lanCfg.netMask, "255.255.255.0");
    // 90061 s is one day (86400), one hour (3600), one minute (60) and one second. The run time
    // column shows days, hours and minutes, so it reads 01:01:01 and the last second is dropped.
    e.runnedtime = 90061;
    e.p2pStatus = 1;
    window->getSearchReslut(&e, "10.0.0.5");
    auto* m = window->tableModel();
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << m->data(m->index(0, c)).toString();
    // The order of this list is the order of the columns. The status reads offline because a login
    // event has not arrived yet, while the P2P status comes from the reply itself and reads
    // online.
    EXPECT_EQ(cells, (QStringList{"SN1", "10.0.0.5", "IPC-X1", "V2.1", "离线", "00:11:22:33:44:55", "P2P-1",
                                  "255.255.255.0", "01:01:01", "在线"}));
    // A column name the model does not know yields an empty text.
    EXPECT_EQ(DeviceTableModel::objectValueForTableColumn("Title", Device("SN1").get()), QString());
    Device("SN1")->setDevP2pStatus(0);
    EXPECT_EQ(DeviceTableModel::objectValueForTableColumn("P2pStatus", Device("SN1").get()), QString("离线"));
}

// Seconds are cut off, not rounded: 59 s still reads 00:00:00, and 86399 s reads 23 hours 59
// minutes. Days have at least two digits and grow beyond them, as 120 days shows. The last case is
// 25 hours and 7 minutes, which is 1 day, 1 hour and 7 minutes.
TEST(TimeFormatted, DaysHoursMinutes) {
    struct {
        int64_t s;
        const char* text;
    } cases[] = {{0, "00:00:00"},     {59, "00:00:00"},           {90061, "01:01:01"},
                 {86399, "00:23:59"}, {120 * 86400, "120:00:00"}, {3600 * 25 + 60 * 7, "01:01:07"}};
    for (const auto& c : cases) EXPECT_EQ(timeFormatted(c.s), QString(c.text)) << c.s;
}

TEST(DevicePaths, OnlyDottedIPv4NamesAFolderOrAPage) {
    struct {
        const char* ip;
        bool ok;
    } cases[] = {{"10.0.0.5", true},  {"255.255.255.255", true}, {"0.0.0.0", true},   {"256.1.1.1", false},
                 {"1.2.3", false},    {"1.2.3.4.5", false},      {"01.2.3.4", false}, {"1.2.3.4 ", false},
                 {"../1.2.3", false}, {"1.2.3.4/x", false},      {"", false},         {"a.b.c.d", false},
                 {"1.2.3.-4", false}, {"1234.1.1.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(IsDottedIPv4(c.ip), c.ok);
        // Both helpers must agree with IsDottedIPv4(): a refused address gives an empty folder and
        // an invalid URL, which callers can test for.
        EXPECT_EQ(SnapshotFolder("/docs", c.ip).isEmpty(), !c.ok);
        EXPECT_EQ(WebPageUrl(c.ip).isValid(), c.ok);
    }
    EXPECT_EQ(SnapshotFolder("/docs", "10.0.0.5"), QString("/docs/Snapshot/10.0.0.5"));
    EXPECT_EQ(WebPageUrl("10.0.0.5").toString(), QString("http://10.0.0.5"));
    struct {
        const char* remote;
        const char* base;
    } names[] = {{"/mnt/a.jpg", "a.jpg"}, {"a.jpg", "a.jpg"}, {"c:\\x\\b.jpg", "b.jpg"},
                 {"d\\e/f.jpg", "f.jpg"}, {"/mnt/", ""},      {"..", ""},
                 {"/mnt/.", ""},          {"x\\..", ""}};
    // The base name is what follows the last slash or backslash, whichever comes later, so
    // "d\e/f.jpg" gives f.jpg. Nothing after the separator, "." and ".." all give an empty text,
    // since none of them names a file.
    for (const auto& n : names) EXPECT_EQ(SnapshotBaseName(n.remote), QString(n.base)) << n.remote;
}

TEST(QrImage, DecodesBackToTheP2pId) {
    const QByteArray id = "VSTC-123456-ABCDE";
    // The second argument is the side of the square image in pixels.
    QImage image = QrImageForBytes(id, 150);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 150);
    EXPECT_EQ(image.height(), 150);
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    // Nearest-neighbour scaling: only black and white pixels.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = qGray(image.pixel(x, y));
            ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
        }
    const QString path = QString(NETSDK_BINARY_DIR) + "/artefacts/app_main/qr_code.png";
    // Saving does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path));
    QProcess zbar;
    // An independent decoder reads the picture back, so zbarimg has to be installed where the test
    // runs. With --raw it prints the bare content without the name of the code type, and -q leaves
    // out its statistics.
    zbar.start("zbarimg", {"--raw", "-q", path});
    // This also fails when the program could not be started, not only when it takes longer than 20
    // seconds.
    ASSERT_TRUE(zbar.waitForFinished(20000));
    // The decoder ends its output with a line break, which is trimmed before the comparison.
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed(), id);
    // An empty id has nothing to encode and gives a null image.
    EXPECT_TRUE(QrImageForBytes("", 150).isNull());
}

TEST_F(ActionsTest, QrCodeFollowsTheSelectedOnlineDevice) {
    Load();
    AddOnlineDevice("SN1", "10.0.0.5", "P2P-1");
    AddOnlineDevice("SN2", "10.0.0.6", "");
    AddDevice("SN3", "10.0.0.7", "P2P-3");  // offline
    // Rows follow the order of adding: 0 is online with a P2P id, 1 is online without one, and 2
    // is offline.
    window->shouldSelectRow(0);
    EXPECT_FALSE(window->imageP2P()->isHidden());
    EXPECT_EQ(window->imageP2P()->pixmap().width(), 150);
    // Row 2 does have an id, but an offline device leaves the picture of the previous selection in
    // place.
    window->shouldSelectRow(2);  // offline: unchanged
    EXPECT_FALSE(window->imageP2P()->isHidden());
    window->shouldSelectRow(1);  // no P2P id: hidden
    EXPECT_TRUE(window->imageP2P()->isHidden());
    // An invalid index stands for a click outside the rows. It must not bring the hidden picture
    // back.
    window->Action(QModelIndex());
    EXPECT_TRUE(window->imageP2P()->isHidden());
}

TEST_F(ActionsTest, BatchActionsWithoutSelectionAlert) {
    Load();
    AddOnlineDevice("SN1");
    // The actions share one signature, so a table of member pointers puts each of them through the
    // same check. The name only labels a failure.
    const std::vector<std::pair<const char*, void (MainWindowController::*)()>> actions = {
        {"SetH265", &MainWindowController::SetH265},
        {"Set50Hz", &MainWindowController::Set50Hz},
        {"SetEnableOnvif", &MainWindowController::SetEnableOnvif},
        {"BatchReboot", &MainWindowController::BatchReboot},
        {"BatchRestore", &MainWindowController::BatchRestore},
        {"BatchModifyNetworkInformation", &MainWindowController::BatchModifyNetworkInformation},
    };
    // Filled in for the upgrade further down, which returns without an alert when the path is
    // empty.
    window->browaddress()->setText("/tmp/fw.bin");
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        alerts.clear();
        (window.get()->*action)();
        EXPECT_EQ(alerts, (QStringList{"Please Selected Device！"}));
    }
    // The upgrade alerts too, but not with an empty path.
    alerts.clear();
    // With a path but no selected row, the upgrade complains about the selection like the other
    // actions.
    window->UpgradeFireware();
    EXPECT_EQ(alerts.size(), 1);
    window->browaddress()->clear();
    alerts.clear();
    window->UpgradeFireware();
    EXPECT_TRUE(alerts.isEmpty());
    // An alert alone is not enough: none of these actions may have reached the SDK.
    EXPECT_EQ(sdk.Count("GetConfig") + sdk.Count("Reboot") + sdk.Count("UpgradeDevice"), 0u);
}

// A batch setting begins by asking the device for its current configuration. The wanted value
// stays in the device as a pending setting under the request's code until the reply arrives, so
// these cases check the first half of that exchange.
TEST_F(ActionsTest, PendingSettingsSkipOfflineDevicesAndUnqueuedRequests) {
    struct {
        const char* name;
        void (MainWindowController::*action)();
        int code;
        std::function<bool(DeviceBase&)> check;
    } cases[] = {
        {"H265", &MainWindowController::SetH265, 503,
         [](DeviceBase& d) { return d.pendingSetting(503) == QVariant("H265"); }},
        {"H264", &MainWindowController::SetH264, 503,
         [](DeviceBase& d) { return d.pendingSetting(503) == QVariant("H264"); }},
        {"50 Hz", &MainWindowController::Set50Hz, 504,
         [](DeviceBase& d) { return d.pendingSetting(504) == QVariant(1); }},
        {"60 Hz", &MainWindowController::Set60Hz, 504,
         [](DeviceBase& d) { return d.pendingSetting(504) == QVariant(0); }},
        {"ONVIF on", &MainWindowController::SetEnableOnvif, 305,
         [](DeviceBase& d) { return d.pendingSetting(305) == QVariant(1); }},
        {"ONVIF off", &MainWindowController::SetDisableOnvif, 305,
         [](DeviceBase& d) { return d.pendingSetting(305) == QVariant(0); }},
    };
    int n = 0;
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Devices of earlier cases stay in the table, so each case selects from the row count it
        // starts with. The first uses rows 0 to 3, the second rows 4 to 7.
        const int first = window->tableModel()->rowCount();
        // The letters give each role its own serial and the number keeps the serials of different
        // cases apart, since a repeated serial would not add a row.
        const std::string a = "A" + std::to_string(n), b = "B" + std::to_string(n),
                          off = "C" + std::to_string(n), refused = "D" + std::to_string(n);
        ++n;
        long ha = AddOnlineDevice(a);
        long hb = AddOnlineDevice(b);
        AddDevice(off);  // logged in, not online
        long hd = AddOnlineDevice(refused);
        Select({first, first + 1, first + 2, first + 3});
        sdk.ClearCalls();
        // The fourth device's request is not queued.
        sdk.Script("GetConfig", {0, 0, -8999997});
        (window.get()->*c.action)();
        auto gets = sdk.CallsOf("GetConfig");
        // Three requests for four selected devices: the offline one is passed over without a call
        // and so uses up none of the scripted results. That is how the third result, the refusal,
        // falls to the device named D.
        ASSERT_EQ(gets.size(), 3u);
        EXPECT_EQ(gets[0].args, (Args{std::to_string(ha), std::to_string(c.code)}));
        EXPECT_EQ(gets[1].args, (Args{std::to_string(hb), std::to_string(c.code)}));
        EXPECT_EQ(gets[2].args, (Args{std::to_string(hd), std::to_string(c.code)}));
        EXPECT_TRUE(c.check(*Device(a)));
        EXPECT_TRUE(c.check(*Device(b)));
        EXPECT_FALSE(c.check(*Device(off)));
        // If a refused request left its value behind, a later reply with the same code would still
        // send a setting whose request had failed.
        EXPECT_FALSE(c.check(*Device(refused)));
    }
}

TEST_F(ActionsTest, RebootAndRestoreActOnOnlineSelectedDevices) {
    Load();
    long h1 = AddOnlineDevice("SN1");
    AddDevice("SN2");
    Select({0, 1});
    window->BatchReboot();
    // The reboot is sent from the device's own queue, not from within the button's handler, so the
    // call has to be awaited.
    ASSERT_TRUE(sdk.WaitForCalls("Reboot", 1, 5000));
    // Leaves time for a second, unwanted reboot to show up before the count is taken.
    PumpFor(50);
    EXPECT_EQ(sdk.CallsOf("Reboot")[0].args, (Args{std::to_string(h1)}));
    EXPECT_EQ(sdk.Count("Reboot"), 1u);
    // The restore passes over offline devices, so a login event first makes sure that SN1 counts
    // as online.
    sdk.FireMessage(h1, NETSDK_EVENT_LOGIN_OK);
    window->BatchRestore();
    // A restore is sent repeatedly, and ten sends must arrive within the time limit. It addresses
    // the device by serial number, where the reboot uses the login handle.
    ASSERT_TRUE(sdk.WaitForCalls("RestoreDefaultBySerial", 10, 5000));
    EXPECT_EQ(sdk.CallsOf("RestoreDefaultBySerial")[0].args, (Args{"SN1"}));
}

// With nothing else happening, the table shows the status of a reboot or restore. The device's
// queue is held until the action's own redraw is done, so a status that the queued work sets
// shows only if a redraw follows it.
TEST_F(ActionsTest, RebootAndRestoreStatusesReachTheTable) {
    const struct {
        const char* name;
        void (MainWindowController::*action)();
    } cases[] = {{"reboot", &MainWindowController::BatchReboot},
                 {"restore", &MainWindowController::BatchRestore}};
    Load();
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sn = "SN" + std::to_string(row);
        AddOnlineDevice(sn);
        auto d = Device(sn);
        // Each case has a device and a row of its own, and the increment moves on to the next row
        // once this one is selected.
        Select({row++});
        // The device's queue is busy until the action's own redraw has been carried out.
        std::atomic<bool> release{false};
        // This job occupies the queue and polls the flag every millisecond, so work that the
        // action queues waits behind it. The flag is atomic because the test thread sets it while
        // the queue's thread reads it.
        d->device_queue_t().Async([&release] {
            while (!release.load()) QThread::msleep(1);
        });
        QStringList shown;  // the device's status at every redraw
        // Listening to the redraw signal records what the table could show at that moment. Reading
        // the status at the end would also pass if it had been set without any redraw after it.
        QMetaObject::Connection watch = QObject::connect(window->tableModel(), &DeviceTableModel::redrawn,
                                                         [&] { shown.append(d->status()); });
        (window.get()->*c.action)();
        const bool actionRedrawn = PumpUntil([&] { return !shown.isEmpty(); }, 2000);
        // Set before the assertion below: a failing ASSERT leaves the test at once, and the job on
        // the queue would otherwise never end.
        release = true;
        ASSERT_TRUE(actionRedrawn);
        ASSERT_TRUE(d->device_queue_t().WaitIdle(5000));
        // The status may already be set when the queue is idle, but the redraw that shows it still
        // has to pass through the event loop.
        EXPECT_TRUE(PumpUntil([&] { return shown.contains(QString(devstatus::kRebooting)); }, 2000))
            << shown.join(", ").toStdString();
        // The handler refers to variables of this loop pass, so it must be gone before they are.
        QObject::disconnect(watch);
    }
}

TEST_F(ActionsTest, RefreshEmptiesAtOnceAndSearchesAgainASecondLater) {
    Load();
    AddOnlineDevice("SN1");
    // A marker text: if the refresh rewrote the label of a list that was not full, the marker
    // would be lost.
    window->textDeviceCount()->setText("kept");
    window->Refresh();
    EXPECT_EQ(searchStops, 1);
    EXPECT_FALSE(window->searchRunning());
    EXPECT_TRUE(window->dataSouce().isEmpty());
    EXPECT_EQ(window->deviceClass()->getDeviceCount(), 0);
    EXPECT_EQ(window->textDeviceCount()->text(), QString("kept"));
    // Half a second in, the only start counted is still the one made when the window was loaded.
    // The second start has to follow within the next three seconds.
    PumpFor(500);
    EXPECT_EQ(searchStarts, 1);
    ASSERT_TRUE(PumpUntil([&] { return searchStarts == 2; }, 3000));
    EXPECT_TRUE(window->searchRunning());
    // The device reappears with its next reply and is logged in again.
    sdk.ClearCalls();
    AddDevice("SN1");
    EXPECT_EQ(window->dataSouce(), (QStringList{"SN1"}));
    // The refresh forgot the device together with its login, so the same serial counts as new and
    // logs in again.
    EXPECT_EQ(sdk.Count("Login"), 1u);
}

TEST_F(ActionsTest, CountLabelSaysTheListIsFullUntilARefreshEmptiesIt) {
    Load();
    ASSERT_GT(strtable::InstallTranslations("en"), 0);
    // The loop stops one short of the limit: with 1000 places it adds SN0 to SN998, which makes
    // 999 devices. SN999 then takes the last place.
    for (int i = 0; i + 1 < DeviceClass::kMaxDevices; ++i) AddDevice("SN" + std::to_string(i));
    EXPECT_EQ(window->textDeviceCount()->text(), QString("Devices: 999"));
    AddDevice("SN999");
    EXPECT_EQ(window->textDeviceCount()->text(), QString("Devices: 1000 (list full)"));
    // A further serial is not listed, and the label goes on saying why.
    AddDevice("SN5000");
    EXPECT_FALSE(Device("SN5000"));
    EXPECT_EQ(window->textDeviceCount()->text(), QString("Devices: 1000 (list full)"));
    // The refresh empties the list: the label no longer says it is full, and counts again.
    window->Refresh();
    // Only a label that said the list was full is rewritten by the refresh. In the test before
    // this one the list was not full and the label stayed as it was.
    EXPECT_EQ(window->textDeviceCount()->text(), QString("Devices: 0"));
    // This is the serial that was turned away a moment ago. It gets in now because the list has
    // room again.
    AddDevice("SN5000");
    EXPECT_EQ(window->textDeviceCount()->text(), QString("Devices: 1"));
    strtable::InstallTranslations("none");
}

// Menus are checked in two ways: through the handlers that pop them up, where the recorded title
// and items are compared, and by building them directly, which also gives access to submenus.
TEST_F(ActionsTest, MenusHoldTheirItems) {
    Load();
    struct {
        void (MainWindowController::*open)();
        QStringList items;
    } cases[] = {
        {&MainWindowController::BatchSetVideoCodec, {"MenuItem1", "MenuItem2", "MenuItem3", "MenuItem4"}},
        {&MainWindowController::BatchSet5060HZ, {"50HZ", "60HZ"}},
        {&MainWindowController::BatchSetOnvif, {"Enable", "Disable"}},
    };
    for (const auto& c : cases) {
        popups.clear();
        (window.get()->*c.open)();
        EXPECT_EQ(popups, (QStringList{"Contextual Menu"}));
        EXPECT_EQ(lastMenuItems, c.items);
    }
    // The caller owns a menu it creates this way, so the smart pointer deletes it at the end of
    // the test.
    std::unique_ptr<QMenu> codec(window->CreateVideoCodecMenu());
    QMenu* sub = codec->actions()[0]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), QString("MenuItem1"));
    QStringList subItems;
    for (QAction* a : sub->actions()) subItems << a->text();
    EXPECT_EQ(subItems, (QStringList{"H264", "H265"}));
    std::unique_ptr<QMenu> row(window->CreateRowMenu());
    QStringList rowItems;
    for (QAction* a : row->actions()) rowItems << a->text();
    EXPECT_EQ(rowItems, (QStringList{"Goto Web", "FrontSnapShot", "OpenImageFile"}));

    // An item of the pop-up runs its action on the selected devices.
    long h = AddOnlineDevice("SN1");
    Select({0});
    // Stands in for the user's click while the menu is open. It triggers the first item, 50HZ,
    // which must lead to a request with code 504 for the selected device.
    popupPick = [](QMenu* menu) { menu->actions()[0]->trigger(); };
    sdk.ClearCalls();
    window->BatchSet5060HZ();
    EXPECT_EQ(sdk.CallsOf("GetConfig").at(0).args, (Args{std::to_string(h), "504"}));
}

TEST_F(ActionsTest, RowMenuActionsNeedARowWithAnOnlineDevice) {
    Load();
    long h = AddOnlineDevice("SN1", "10.0.0.5");
    AddDevice("SN2", "10.0.0.6");
    // The request text is compared byte by byte, including its line break. The length sent leaves
    // out the terminating zero, hence the sizeof minus one below.
    static const char kBody[] = "<REQUEST_PARAM stream=\"0\" Quality=\"100\"/>\n";

    // Row -1 means that the last right click hit no row. None of the three actions may do anything
    // then.
    window->setRightRow(-1);
    window->OpenWEB();
    window->Snapshot();
    window->OpenSnapDir();
    window->setRightRow(1);  // offline device
    window->OpenWEB();
    window->Snapshot();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(sdk.Count("SystemControl"), 0u);

    window->setRightRow(0);
    window->OpenWEB();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("http://10.0.0.5"));
    window->Snapshot();
    auto ctl = sdk.CallsOf("SystemControl");
    ASSERT_EQ(ctl.size(), 1u);
    EXPECT_EQ(ctl[0].args, (Args{std::to_string(h), "1043", std::to_string(sizeof kBody - 1), kBody}));
    // The flag notes that a picture was asked for. The alarm callback looks at it before it
    // downloads anything.
    EXPECT_TRUE(Device("SN1")->isSnapping());

    // A refused request leaves the flag clear.
    Device("SN1")->setIsSnapping(false);
    sdk.Script("SystemControl", {-8999997});
    window->Snapshot();
    EXPECT_FALSE(Device("SN1")->isSnapping());

    // The snapshot folder opens only once it exists.
    opened.clear();
    window->OpenSnapDir();
    EXPECT_TRUE(opened.isEmpty());
    // The test creates the folder itself, since asking for a snapshot does not. It appears only
    // when a picture is about to be downloaded.
    QDir().mkpath(docs.path() + "/Snapshot/10.0.0.5");
    window->OpenSnapDir();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), docs.path() + "/Snapshot/10.0.0.5/");
}

TEST_F(ActionsTest, RightClickBelowTheRowsOpensNothing) {
    Load();
    AddOnlineDevice("SN1");
    window->resize(900, 500);
    // The click positions below are only meaningful once the table is laid out, so the window is
    // really shown and given a moment.
    window->show();
    PumpFor(50);
    // Starts from a valid row, so that the -1 below proves the click reset it and is not just a
    // leftover start value.
    window->setRightRow(0);
    // With a single row in the table, a point 400 pixels down lies below the last one.
    window->rightMouseUp(QPoint(5, 400));
    EXPECT_EQ(window->rightRow(), -1);
    EXPECT_TRUE(popups.isEmpty());
    const QRect row0 = window->tableview()->visualRect(window->tableModel()->index(0, 1));
    window->rightMouseUp(row0.center());
    EXPECT_EQ(window->rightRow(), 0);
    EXPECT_EQ(popups, (QStringList{"Contextual Menu"}));
    // A right click on a row also selects it, so the menu's actions and the batch actions refer to
    // the same device.
    EXPECT_EQ(window->selectedSerials(), (QStringList{"SN1"}));
}

TEST_F(ActionsTest, FirmwareUpgradeOfTheSelectedDevices) {
    Load();
    long h1 = AddOnlineDevice("SN1");
    long h2 = AddOnlineDevice("SN2");
    // The space in the name is deliberate: the path must reach the SDK in one piece and unchanged.
    firmwareChoice = "/tmp/firmware 1.bin";
    window->BrowerFilePath();
    EXPECT_EQ(window->browaddress()->text(), firmwareChoice);
    firmwareChoice.clear();
    window->BrowerFilePath();  // cancelled: the path stays
    EXPECT_EQ(window->browaddress()->text(), QString("/tmp/firmware 1.bin"));

    Select({0, 1});
    // The first device accepts the upgrade and the second refuses it. One refusal must not affect
    // the other device.
    sdk.Script("UpgradeDevice", {0, -8999982});
    window->UpgradeFireware();
    auto calls = sdk.CallsOf("UpgradeDevice");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (Args{std::to_string(h1), "/tmp/firmware 1.bin"}));
    EXPECT_EQ(calls[1].args, (Args{std::to_string(h2), "/tmp/firmware 1.bin"}));
    EXPECT_EQ(Device("SN1")->upgradeStatus(), 1);
    EXPECT_EQ(Device("SN1")->status(), QString("Upgreadeing"));
    // State 0 means that no upgrade is running. A refused start must not leave state 1 behind, or
    // upload progress would be asked for on this device.
    EXPECT_EQ(Device("SN2")->upgradeStatus(), 0);
    EXPECT_EQ(Device("SN2")->status(), QString("UpgradeFailed"));
}

TEST_F(ActionsTest, SelectedSerialsAreAscendingRows) {
    Load();
    for (const char* sn : {"S0", "S1", "S2", "S3"}) AddDevice(sn);
    // Selected out of order on purpose: the result follows the rows from top to bottom, not the
    // order of the clicks.
    Select({3, 0, 2});
    EXPECT_EQ(window->selectedRows(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(window->selectedSerials(), (QStringList{"S0", "S2", "S3"}));
}

}  // namespace
}  // namespace apptest
