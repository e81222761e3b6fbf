// The device model against the real SDK and emulated devices on the loopback address: login,
// logout, a new login with a new handle after the device's address changed, and a reboot that
// reaches the device.
#include <gtest/gtest.h>

#include "tests/app/support/sdk_model_fixture.h"

using apptest::EmulatedEntry;
using netsdk::test::DeviceEmulator;
using netsdk::test::WaitUntil;

class DeviceModelSdk : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceEmulator::Options options;
        options.scenarioJson = R"({"users": {"admin": "admin"}, "reboot_ms": 300, "reboot_delay_ms": 50})";
        ASSERT_TRUE(emu.Start(options));
    }
    apptest::SdkModel sdk;
    DeviceEmulator emu;
};

TEST_F(DeviceModelSdk, LoginLogoutAndANewLoginAfterTheAddressChanged) {
    // Found at an address where nothing answers: the login starts but never comes online.
    IPC_ENTRY_QE e = EmulatedEntry("SNEMU1", "127.0.0.2", emu.Port());
    auto d = DeviceBase::initWithDevcieInfo(&e);
    sdk.model.InsertDeviceToDic(d);
    const int64_t first = d->Login();
    ASSERT_GT(first, 0);
    EXPECT_EQ(d->lUserID(), first);
    EXPECT_EQ(sdk.model.getDeviceByUserID(first), d);
    EXPECT_EQ(d->Login(), 0);  // one session per device
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(d->bOnline());

    // The device now reports the address it really has, and the old one has been silent for
    // longer than a claim may last: logged out and in again.
    const int64_t later = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count() +
                          DeviceClass::kFollowAfterMs;
    sdk.model.setClockForTesting([later] { return later; });
    IPC_ENTRY_QE moved = EmulatedEntry("SNEMU1", "127.0.0.1", emu.Port());
    EXPECT_TRUE(sdk.model.ModifyDevcieInfo(d, &moved));
    ASSERT_TRUE(d->device_queue_t().WaitIdle(10000));
    const int64_t second = d->lUserID();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(sdk.WaitLoggedIn(second));
    EXPECT_TRUE(WaitUntil([&] { return d->bOnline(); }, 5000));
    EXPECT_FALSE(sdk.model.getDeviceByUserID(first));
    EXPECT_TRUE(emu.WaitMessages("USER_AUTH_MESSAGE", 1, 5000) || emu.WaitMessages("CMD_USER_AUTH", 1, 5000));

    // Logout ends the session on the device.
    EXPECT_EQ(d->Logout(), 0);
    EXPECT_EQ(d->lUserID(), 0);
    EXPECT_FALSE(d->bOnline());
    EXPECT_TRUE(emu.WaitLog(
        [](const std::vector<netsdk::test::Json>& log) {
            for (auto& e : log)
                if (e["event"].text() == "disconnect") return true;
            return false;
        },
        5000));
    // And a login again is a new session.
    const int64_t third = d->Login();
    ASSERT_GT(third, 0);
    EXPECT_NE(third, second);
    EXPECT_TRUE(sdk.WaitLoggedIn(third));
}

TEST_F(DeviceModelSdk, RebootReachesTheDevice) {
    IPC_ENTRY_QE e = EmulatedEntry("SNEMU2", "127.0.0.1", emu.Port());
    auto d = DeviceBase::initWithDevcieInfo(&e);
    sdk.model.InsertDeviceToDic(d);
    ASSERT_GT(d->Login(), 0);
    ASSERT_TRUE(sdk.WaitLoggedIn(d->lUserID()));
    ASSERT_TRUE(WaitUntil([&] { return d->bOnline(); }, 5000));
    EXPECT_EQ(d->Reboot(), 0);
    ASSERT_TRUE(d->device_queue_t().WaitIdle(5000));
    EXPECT_TRUE(emu.WaitMessages("SYSTEM_CONTROL_MESSAGE", 1, 10000, "1007"));
    EXPECT_EQ(d->status(), QString::fromUtf8("设备正在重启..."));
    d->Logout();
}
