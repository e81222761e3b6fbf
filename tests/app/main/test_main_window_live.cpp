// Double click and single click of the device table with the real live-view window, on the
// recording fake SDK: which devices open a stream, where it goes when every cell is busy, and
// that the quit stops every stream and logs every device out before the SDK is cleaned up.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/live/play_manager.h"
#include "tests/app/main/main_window_fixture.h"

namespace apptest {
namespace {

using LiveTest = MainWindowTest;

QModelIndex Row(MainWindowController& w, int row) { return w.tableModel()->index(row, 0); }

TEST_F(LiveTest, DoubleClickPlaysOnlyOnlineDevicesThatShowNoStream) {
    Load();
    AddDevice("OFF", "10.0.0.4");  // logged in, not online
    AddOnlineDevice("ON", "10.0.0.5");
    window->doubleAction(QModelIndex());
    window->doubleAction(Row(*window, 0));
    EXPECT_EQ(window->playManager(), nullptr);
    EXPECT_EQ(sdk.Count("RealPlay"), 0u);

    window->doubleAction(Row(*window, 1));
    ASSERT_NE(window->playManager(), nullptr);
    EXPECT_TRUE(window->playManager()->isVisible());
    auto plays = sdk.CallsOf("RealPlay");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].args, (Args{"0", "10.0.0.5", "admin", "pw", "0", "554"}));
    EXPECT_EQ(Device("ON")->iViewStream(), 0);
    EXPECT_EQ(window->playManager()->GetPlanWndDevice(0), Device("ON"));

    // Already streaming: nothing more.
    window->doubleAction(Row(*window, 1));
    EXPECT_EQ(sdk.Count("RealPlay"), 1u);
    // A single click focuses its cell while the window is shown.
    window->Action(Row(*window, 1));
    EXPECT_EQ(window->playManager()->nSelWndIndex(), 0);
}

TEST_F(LiveTest, WithEveryCellBusyTheSelectedCellMakesWay) {
    Load();
    for (int i = 0; i < 10; ++i)
        AddOnlineDevice("SN" + std::to_string(i), "10.0.0." + std::to_string(10 + i));
    for (int i = 0; i < 9; ++i) window->doubleAction(Row(*window, i));
    PlayManager* pm = window->playManager();
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->nCurWndNum(), 9);
    ASSERT_EQ(pm->GetNextPlayWndIndex(), -1);
    const int selected = pm->nSelWndIndex();
    std::shared_ptr<DeviceBase> old = pm->GetPlanWndDevice(selected);
    ASSERT_TRUE(old);
    const int64_t oldHandle = old->lRealHandle_main();
    sdk.ClearCalls();

    window->doubleAction(Row(*window, 9));
    auto stops = sdk.CallsOf("StopRealPlay");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args, (Args{std::to_string(oldHandle)}));
    EXPECT_EQ(old->iViewStream(), -1);
    EXPECT_EQ(pm->GetPlanWndDevice(selected), Device("SN9"));
    EXPECT_EQ(sdk.Count("RealPlay"), 1u);
}

TEST_F(LiveTest, QuitStopsEveryStreamBeforeTheCleanup) {
    Load();
    AddOnlineDevice("SN1", "10.0.0.5");
    AddOnlineDevice("SN2", "10.0.0.6");
    window->doubleAction(Row(*window, 0));
    window->doubleAction(Row(*window, 1));
    ASSERT_EQ(sdk.Count("RealPlay"), 2u);
    sdk.ClearCalls();
    window->WindowClose();
    EXPECT_EQ(window->playManager(), nullptr);
    std::vector<std::string> names = sdk.Names();
    auto cleanup = std::find(names.begin(), names.end(), "Cleanup");
    ASSERT_NE(cleanup, names.end());
    EXPECT_EQ(std::count(names.begin(), cleanup, "StopRealPlay"), 2);
}

TEST_F(LiveTest, QuitHidesTheLiveViewBeforeItsStreamsStop) {
    // Stopping up to 64 streams and their decoders takes a while: the live-view window is gone
    // before, not left on the screen, frozen, while they stop.
    std::atomic<int> stopsWhileShown{0};
    PlayManager* pm = nullptr;
    sdk.OnCall("StopRealPlay", [&] {
        if (pm != nullptr && pm->isVisible()) ++stopsWhileShown;
    });
    Load();
    window->show();
    AddOnlineDevice("SN1", "10.0.0.5");
    AddOnlineDevice("SN2", "10.0.0.6");
    window->doubleAction(Row(*window, 0));
    window->doubleAction(Row(*window, 1));
    pm = window->playManager();
    ASSERT_NE(pm, nullptr);
    ASSERT_TRUE(pm->isVisible());
    sdk.ClearCalls();
    window->WindowClose();
    pm = nullptr;
    EXPECT_EQ(sdk.Count("StopRealPlay"), 2u);
    EXPECT_EQ(stopsWhileShown.load(), 0);
}

TEST_F(LiveTest, QuitWaitsForTheLogoutsBeforeTheCleanup) {
    // Slow logouts (a loaded machine): one still running at the clean-up would go on into the
    // SDK's destruction when the process exits. The windows are gone while they run.
    std::atomic<int> logoutsWhileShown{0};
    sdk.OnCall("Logout", [&] {
        if (window->isVisible()) ++logoutsWhileShown;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    Load();
    window->show();
    AddOnlineDevice("SN1", "10.0.0.5");
    AddOnlineDevice("SN2", "10.0.0.6");
    AddOnlineDevice("SN3", "10.0.0.7");
    window->doubleAction(Row(*window, 0));
    ASSERT_EQ(sdk.Count("RealPlay"), 1u);
    sdk.ClearCalls();
    window->WindowClose();
    std::vector<std::string> names = sdk.Names();
    auto cleanup = std::find(names.begin(), names.end(), "Cleanup");
    ASSERT_NE(cleanup, names.end());
    EXPECT_EQ(std::count(names.begin(), cleanup, "Logout"), 3);
    EXPECT_EQ(std::count(cleanup, names.end(), "Logout"), 0);
    EXPECT_EQ(logoutsWhileShown.load(), 0);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace apptest
