// The main window when the process is short of descriptors, on the recording fake SDK: a live
// view, a snapshot download or a firmware upgrade that would eat into the descriptor reserve is
// not started and its row says so; a device whose login is held back says why until it logs in.
#include <sys/resource.h>

#include <QLineEdit>
#include <functional>

#include "app/live/play_manager.h"
#include "app/model/descriptor_budget.h"
#include "tests/app/main/main_window_fixture.h"

namespace apptest {
namespace {

// Sets the soft descriptor limit so that `room` descriptors are free beyond the reserve (counted
// now); the old limit comes back when it ends.
class DescriptorRoom {
  public:
    explicit DescriptorRoom(int room) {
        ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(fdbudget::OpenDescriptors() + fdbudget::kReserve + room);
        ok_ = ok_ && tight.rlim_cur <= saved_.rlim_max && setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~DescriptorRoom() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

using DescriptorsTest = MainWindowTest;

QString StatusCell(const std::shared_ptr<DeviceBase>& d) {
    return DeviceTableModel::objectValueForTableColumn("Status", d.get());
}

ALARM_REPORT_RECORD SnapshotAlarm() {
    ALARM_REPORT_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.Alarm_code = 23;
    std::snprintf(r.Alarm_data, sizeof r.Alarm_data, "/mnt/snap/pic.jpg");
    return r;
}

TEST_F(DescriptorsTest, ActionsThatWouldEatIntoTheReserveAreRefusedAndTheRowSaysSo) {
    Load();
    AddOnlineDevice("LIVE0", "10.0.0.4");
    AddOnlineDevice("LIVE", "10.0.0.5");
    const long snap = AddOnlineDevice("SNAP", "10.0.0.6");
    AddOnlineDevice("UPGRADE", "10.0.0.7");
    // The live-view window is open already: what it takes itself is not counted below.
    window->doubleAction(window->tableModel()->index(0, 0));
    PlayManager* pm = window->playManager();
    ASSERT_NE(pm, nullptr);
    const int freeCell = pm->GetNextPlayWndIndex();
    ASSERT_GE(freeCell, 0);
    window->browaddress()->setText("/tmp/fw.bin");
    ALARM_REPORT_RECORD alarm = SnapshotAlarm();

    struct Case {
        const char* name;
        const char* sn;
        int cost;
        const char* sdkCall;
        const char* refusedKey;
        std::function<void()> act;
        std::function<void(const DeviceBase&)> nothingStarted;  // after the refusal
        QString statusOnceStarted;
    } cases[] = {
        {"live view", "LIVE", fdbudget::kPerLiveView, "RealPlay", devstatus::kLiveViewHeldBackKey,
         [&] { window->doubleAction(window->tableModel()->index(1, 0)); },
         [&](const DeviceBase& d) {
             EXPECT_EQ(d.iViewStream(), -1);
             EXPECT_EQ(d.videoDecoder(), nullptr);
             EXPECT_EQ(pm->GetPlanWndDevice(freeCell), nullptr);
             EXPECT_EQ(pm->GetNextPlayWndIndex(), freeCell);
         },
         "Online"},  // the status it had before the refusal
        {"snapshot download", "SNAP", fdbudget::kPerTransfer, "DownloadFile", "SnapshotHeldBack",
         [&] {
             Device("SNAP")->setIsSnapping(true);
             sdk.FireMessage(snap, NETSDK_EVENT_ALARM_REPORT, &alarm);
         },
         [&](const DeviceBase& d) { EXPECT_FALSE(d.isSnapping()); }, "SnapshotHeldBack"},
        {"firmware upgrade", "UPGRADE", fdbudget::kPerTransfer, "UpgradeDevice", "UpgradeHeldBack",
         [&] {
             Select({3});
             window->UpgradeFireware();
         },
         [&](const DeviceBase& d) { EXPECT_EQ(d.upgradeStatus(), 0); }, "Upgreadeing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Device(c.sn);
        const size_t calls = sdk.Count(c.sdkCall);
        {
            DescriptorRoom room(c.cost - 1);
            ASSERT_TRUE(room.ok());
            const int redraws = Redraws();
            c.act();
            EXPECT_EQ(sdk.Count(c.sdkCall), calls);
            EXPECT_EQ(StatusCell(d), QString(c.refusedKey));
            EXPECT_GT(Redraws(), redraws);
            c.nothingStarted(*d);
        }
        // Just enough room: the action goes ahead.
        DescriptorRoom room(c.cost);
        ASSERT_TRUE(room.ok());
        c.act();
        EXPECT_EQ(sdk.Count(c.sdkCall), calls + 1);
        EXPECT_EQ(StatusCell(d), c.statusOnceStarted);
    }
    EXPECT_EQ(pm->GetPlanWndDevice(freeCell), Device("LIVE"));
}

TEST_F(DescriptorsTest, AHeldBackLoginSaysWhyUntilTheDeviceLogsIn) {
    Load();
    {
        DescriptorRoom room(fdbudget::kPerLogin - 1);
        ASSERT_TRUE(room.ok());
        AddDevice("SN1", "10.0.0.5");
    }
    auto d = Device("SN1");
    ASSERT_TRUE(d);
    EXPECT_EQ(sdk.Count("Login"), 0u);
    EXPECT_EQ(d->lUserID(), 0);
    EXPECT_EQ(StatusCell(d), QString(devstatus::kLoginHeldBackKey));

    // Room again: the next login goes ahead (the re-login loop, a refresh), and the device reads
    // offline until the SDK reports it logged in, then online.
    const int64_t handle = d->Login();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(StatusCell(d), QString::fromUtf8(devstatus::kOffline));
    sdk.FireMessage(handle, NETSDK_EVENT_LOGIN_OK);
    EXPECT_EQ(StatusCell(d), QString("Online"));
}

TEST_F(DescriptorsTest, TheReloginLoopRedrawsTheStatusesItChanges) {
    window->setReloginPeriodMs(20);
    Load();
    window->setSearchRunning(false);  // the loop waits while the device is made
    PumpFor(60);
    sdk.Script("Login", {-8999990});  // the first login fails: the loop tries again
    AddDevice("SN1", "10.0.0.5");
    auto d = Device("SN1");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->lUserID(), 0);
    const QString offline = QString::fromUtf8(devstatus::kOffline);
    ASSERT_EQ(StatusCell(d), offline);

    // The loop's login is held back, then goes ahead: each status it writes is redrawn without
    // anything else asking for it.
    int redraws = Redraws();
    {
        DescriptorRoom room(fdbudget::kPerLogin - 1);
        ASSERT_TRUE(room.ok());
        window->setSearchRunning(true);
        EXPECT_TRUE(PumpUntil([&] { return StatusCell(d) == QString(devstatus::kLoginHeldBackKey); }, 5000));
        EXPECT_TRUE(PumpUntil([&] { return Redraws() > redraws; }, 2000));
        redraws = Redraws();
    }
    EXPECT_TRUE(PumpUntil([&] { return StatusCell(d) == offline; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return Redraws() > redraws; }, 2000));
    EXPECT_GT(d->lUserID(), 0);
}

}  // namespace
}  // namespace apptest
