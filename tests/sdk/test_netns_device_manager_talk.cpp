// Multicast talk through the device manager. The test thread first moves into a network
// namespace of its own (unshare), so the multicast thread that talk mode 2 starts finds no
// interface of the host and nothing leaves this machine; the namespace goes with the process.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <string>

#include "sdk/device_manager.h"

namespace {

bool EnterOwnNetworkNamespace() { return unshare(CLONE_NEWNET) == 0; }

}  // namespace

TEST(DeviceManagerMulticastTalk, ModeTwoKeepsTheTalkListEmptyAndResetEndsIt) {
    if (!EnterOwnNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
    CPTZObjectList dm;
    const long h = dm.Login("127.0.0.1", 9, "u", "p", nullptr);
    ASSERT_GT(h, 0);

    ASSERT_EQ(dm.SetTalkMode(2, 0, 8000, 16, 1), 0);
    EXPECT_EQ(dm.TalkMode(), 2);
    const std::string group = dm.TalkGroup();
    ASSERT_EQ(group.rfind("239.123.", 0), 0u) << group;
    int a = -1, b = -1;
    ASSERT_EQ(std::sscanf(group.c_str(), "239.123.%d.%d", &a, &b), 2);
    EXPECT_TRUE(a >= 0 && a <= 255 && b >= 0 && b <= 255);

    // In mode 2 a device is not added: the group reaches every device at once.
    EXPECT_EQ(dm.AddTalkDevice(h), 0);
    EXPECT_EQ(dm.TalkDeviceCount(), 0u);
    char frame[320] = {};
    EXPECT_EQ(dm.SendAudioData(0, frame, sizeof frame), 0);
    EXPECT_EQ(dm.HandleAudioFrame(0, frame, sizeof frame), 0);

    // A new mode 2 draws a new thread; reset ends it and clears the group.
    ASSERT_EQ(dm.SetTalkMode(2, 0, 8000, 16, 1), 0);
    EXPECT_FALSE(dm.TalkGroup().empty());
    EXPECT_EQ(dm.ResetTalk(), 0);
    EXPECT_TRUE(dm.TalkGroup().empty());
    // The mode stays 2 after a reset until another SetTalkMode, so devices still are not added.
    EXPECT_EQ(dm.AddTalkDevice(h), 0);
    ASSERT_EQ(dm.SetTalkMode(1, 0, 8000, 16, 1), 0);
    EXPECT_EQ(dm.AddTalkDevice(h), 0);
    EXPECT_EQ(dm.TalkDeviceCount(), 1u);
    EXPECT_EQ(dm.CloseAll(-1), 0);
}
