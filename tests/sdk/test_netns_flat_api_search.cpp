// The SDK's search through the flat API around NetSdk_Cleanup, inside network namespaces made by
// the test: the test thread (and so the search thread it starts) is lab host 0, an emulated
// device answers on host 1 (tools/search_responder.py), which logs every datagram it receives.
// Every broadcast of this program is sent from inside the lab (checked before the first send).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <netsdk/netsdk.h>

#include "tests/discovery/search_lab.h"
#include "tests/support/process_status.h"

namespace {

using netsdk::test::ProcEntries;
using searchlab::Device;
using searchlab::Reports;
using searchlab::ResponderLab;
using searchlab::WaitUntil;

// The last Cleanup stops the search thread; until the next Init every search function answers
// the closing code and sends nothing, and that Init opens the search again. Round after round
// the process is back at the threads it had before the first, and at the descriptors it had
// after the first (the search object keeps the wake descriptor of its first run for its life).
TEST(FlatApiSearchInNamespaces, CleanupStopsTheSearchAndSearchWaitsForTheNextInit) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    ResponderLab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.Start(1, Device("SN-A", netns::Lab::HostIp(1), "\"type\": \"NVS\"")));
    netns::ScopedNetns in(lab.lab().Namespace(0));
    ASSERT_TRUE(in.ok() && lab.lab().ThreadIsInside()) << in.error();

    auto threads = [] { return ProcEntries("/proc/self/task"); };
    auto descriptors = [] { return ProcEntries("/proc/self/fd"); };
    const long threadsBefore = threads();
    ASSERT_GT(threadsBefore, 0);
    long descriptorsAfterFirst = -1;
    auto searchesSeen = [&] { return lab.LogOf(1, 1).size(); };

    Reports reports;
    IPC_SEARCH_ENTRY entry{};
    char address[32];
    using Call = std::function<int()>;
    const std::vector<std::pair<const char*, Call>> refused = {
        {"StartSearch", [] { return NetSdk_StartSearch(); }},
        {"SendSearch", [] { return NetSdk_SendSearch(); }},
        {"StopSearch", [] { return NetSdk_StopSearch(); }},
        {"GetSearchCount", [] { return NetSdk_GetSearchCount(); }},
        {"GetSearchDevice", [&] { return NetSdk_GetSearchDevice(0, &entry); }},
        {"ModifyDeviceNetwork", [&] { return NetSdk_ModifyDeviceNetwork(0, &entry); }},
        {"SearchNoOp", [] { return NetSdk_SearchNoOp(nullptr, 0); }},
        {"GetLocalAddress", [&] { return NetSdk_GetLocalAddress(0, address, sizeof address); }},
        {"RestoreDefaultByIndex", [&] { return NetSdk_RestoreDefaultByIndex(0, &entry); }},
        {"RestoreDefaultBySerial", [] { return NetSdk_RestoreDefaultBySerial("SN-A"); }},
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(NetSdk_Init(), 0);
        ASSERT_EQ(NetSdk_SetSearchCallback(Reports::Callback, &reports), 0);
        const size_t reported = reports.Count(NETSDK_SEARCH_KIND_NEW);
        ASSERT_EQ(NetSdk_StartSearch(), 0);
        EXPECT_TRUE(WaitUntil([&] { return reports.Count(NETSDK_SEARCH_KIND_NEW) > reported; }, 10000));
        ASSERT_EQ(NetSdk_GetSearchDevice(0, &entry), 0);
        EXPECT_STREQ(entry.ipc_sn, "SN-A");

        ASSERT_EQ(NetSdk_Cleanup(), 0);
        const size_t searches = searchesSeen();
        for (const auto& [name, call] : refused) EXPECT_EQ(call(), NETSDK_ERR_SDK_CLOSING) << name;
        // The thread searched about once a second: a second and a half shows that it stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(searchesSeen(), searches) << "searches sent after Cleanup returned";
        EXPECT_TRUE(lab.LogOf(1, 5).empty()) << "a restore was sent while the SDK was closed";
        EXPECT_TRUE(WaitUntil([&] { return threads() == threadsBefore; }, 3000)) << threads();
        if (round == 0)
            descriptorsAfterFirst = descriptors();
        else
            EXPECT_TRUE(WaitUntil([&] { return descriptors() == descriptorsAfterFirst; }, 3000))
                << descriptors() << " after the first round " << descriptorsAfterFirst;
    }
}

}  // namespace
