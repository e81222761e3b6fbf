// A factory restore reaches the device: inside a namespace lab, a device logged in over the
// real SDK (emulated link on the lab host's loopback) is restored, and the emulated device on
// the search channel receives the ten restore messages for its serial number.
#include <gtest/gtest.h>

#include <atomic>

#include "app/platform/serial_queue.h"
#include "tests/app/support/sdk_model_fixture.h"
#include "tests/discovery/search_lab.h"

using apptest::EmulatedEntry;
using netsdk::test::DeviceEmulator;
using netsdk::test::WaitUntil;

TEST(DeviceRestoreLab, RestoreBroadcastsTenTimesForTheSerialOnly) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    searchlab::ResponderLab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.Start(1, searchlab::Device("SNREST1", netns::Lab::HostIp(1)) + ", " +
                                 searchlab::Device("SNOTHER", netns::Lab::HostIp(1))));
    netns::ScopedNetns in(lab.lab().Namespace(0));
    ASSERT_TRUE(in.ok() && lab.lab().ThreadIsInside()) << in.error();

    // The restore broadcasts from a thread of the shared pool: every thread of the pool must be
    // born inside the lab. Occupy all of them at once and look where each one is.
    std::atomic<int> started{0}, inside{0};
    std::vector<std::unique_ptr<SerialQueue>> probes;
    for (int i = 0; i < SerialQueue::PoolThreads(); ++i) {
        probes.push_back(std::make_unique<SerialQueue>());
        probes.back()->Async([&] {
            ++started;
            WaitUntil([&] { return started.load() == SerialQueue::PoolThreads(); }, 5000);
            if (lab.lab().ThreadIsInside()) ++inside;
        });
    }
    for (auto& q : probes) ASSERT_TRUE(q->WaitIdle(10000));
    ASSERT_EQ(inside.load(), SerialQueue::PoolThreads());

    DeviceEmulator emu;  // started from inside: it listens on the lab host's loopback
    DeviceEmulator::Options options;
    options.scenarioJson = R"({"users": {"admin": "admin"}})";
    ASSERT_TRUE(emu.Start(options));
    apptest::SdkModel sdk;
    IPC_ENTRY_QE e = EmulatedEntry("SNREST1", "127.0.0.1", emu.Port());
    auto d = DeviceBase::initWithDevcieInfo(&e);
    sdk.model.InsertDeviceToDic(d);
    ASSERT_GT(d->Login(), 0);
    ASSERT_TRUE(sdk.WaitLoggedIn(d->lUserID()));
    ASSERT_TRUE(WaitUntil([&] { return d->bOnline(); }, 5000));

    EXPECT_EQ(d->Restore(), 0);
    EXPECT_FALSE(d->bOnline());
    ASSERT_TRUE(d->device_queue_t().WaitIdle(10000));
    ASSERT_TRUE(WaitUntil([&] { return lab.LogOf(1, 5).size() >= 10; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto restores = lab.LogOf(1, 5);
    EXPECT_EQ(restores.size(), 10u);
    for (auto& r : restores) {
        EXPECT_EQ(r.serial, "SNREST1");
        EXPECT_EQ(r.applied, "[\"SNREST1\"]");
    }
    d->Logout();
}
