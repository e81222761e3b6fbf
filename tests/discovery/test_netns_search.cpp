// The SDK search against emulated devices, inside network namespaces made by the test: the
// client is lab host 0, the devices run in tools/search_responder.py on the other hosts.
// Every broadcast of this program is sent from inside the lab (checked before each send).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <netsdk/result_codes.h>

#include "core/unique_fd.h"
#include "discovery/search_device.h"
#include "tests/discovery/search_lab.h"
#include "tests/support/iconv_tool.h"
#include "tests/support/output_capture.h"

namespace {

using searchlab::Device;
using searchlab::Reports;
using searchlab::ResponderLab;
using searchlab::WaitUntil;

#define SKIP_WITHOUT_NAMESPACES()                                              \
    do {                                                                       \
        if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)

// Index of serial in the search list, or -1.
long IndexOf(CSearchDevice& s, const std::string& serial) {
    for (long i = 0; i < s.GetCount(); ++i) {
        IPC_SEARCH_ENTRY e;
        if (s.GetDevice(i, &e) == 0 && serial == e.ipc_sn) return i;
    }
    return -1;
}

IPC_SEARCH_ENTRY Entry(CSearchDevice& s, long index) {
    IPC_SEARCH_ENTRY e{};
    EXPECT_EQ(s.GetDevice(index, &e), 0);
    return e;
}

TEST(SearchInNamespaces, FindsDevicesAndSkipsHostileReplies) {
    SKIP_WITHOUT_NAMESPACES();
    ResponderLab lab(3);
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.lab().AddAddresses(
        1, {"10.200.100.1/16", "10.200.100.2/16", "10.200.100.3/16", "10.200.100.7/16"}));
    // SN-GB sends its whole reply in GB2312 (Chinese model and account names as raw bytes).
    const std::string model = "NVR-网络录像机", user = "管理员", group = "管理组";

    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve +=
            std::string(i ? "," : "") + "{\"user\": \"u" + std::to_string(i) + "\", \"password\": \"p\"}";
    const std::string big(200, 'Z');
    ASSERT_TRUE(lab.Start(
        1,
        Device("SN-A", "10.200.100.1",
               "\"type\": \"NVR-8\", \"version\": \"V3.2\", \"video_port\": 8554, \"web_port\": 8080,"
               " \"accounts\": [{\"user\": \"root\", \"password\": \"pw\", \"group\": \"Administrator\","
               " \"status\": \"1\"}, {\"user\": \"guest\"}]") +
            "," + Device("SN-B", "10.200.100.2", "\"type\": \"DVS\", \"duplicates\": 3, \"delay_ms\": 150") +
            "," + Device("SN-C", "10.200.100.3", "\"type\": \"DEC\", \"drop_first\": 1") + "," +
            Device("SN-IPC", "10.200.100.4", "\"type\": \"IPC\"") + "," +
            Device("SN-MANY", "10.200.100.5", "\"type\": \"NVS\", \"accounts\": [" + twelve + "]") + "," +
            Device("SN-BIG", "10.200.100.6",
                   "\"type\": \"NVS\", \"version\": \"" + big + "\", \"p2p_id\": \"" + big +
                       "\", \"mac\": \"" + big + "\"") +
            "," + Device("SN-BAD", "", "\"raw_reply\": \"<XML_ZELKOR><MESSAGE_HEADER Msg_code=\\\"3\\\"\"") +
            "," + Device("SN-HUGE", "", "\"raw_reply\": \"" + std::string(6000, 'H') + "\"") + "," +
            Device("SN-GB", "10.200.100.7",
                   "\"type\": \"" + model + "\", \"encoding\": \"gb2312\", \"accounts\": [{\"user\": \"" +
                       user + "\", \"password\": \"p\", \"group\": \"" + group + "\"}]")));
    ASSERT_TRUE(lab.Start(2, Device("SN-D", netns::Lab::HostIp(2), "\"type\": \"NVS-4\"")));

    netns::ScopedNetns in(lab.lab().Namespace(0));
    ASSERT_TRUE(in.ok() && lab.lab().ThreadIsInside()) << in.error();
    Reports reports;
    CSearchDevice search;
    search.SetResultCallback(Reports::Callback, &reports);
    ASSERT_EQ(search.StartThread(), 0);
    // SN-C ignores the first search, so at least two rounds are needed.
    EXPECT_TRUE(WaitUntil([&] { return search.GetCount() >= 7; }, 10000)) << search.GetCount();
    // Repeated and duplicated replies of known devices are not reported again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // A stop is seen within a poll slice even while replies keep coming.
    auto stopAt = std::chrono::steady_clock::now();
    search.StopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2));

    EXPECT_EQ(search.GetCount(), 7);
    EXPECT_EQ(reports.Count(NETSDK_SEARCH_KIND_NEW), 7u);
    EXPECT_EQ(reports.Count(NETSDK_SEARCH_KIND_CHANGED), 0u);
    for (const char* serial : {"SN-A", "SN-B", "SN-C", "SN-D", "SN-MANY", "SN-BIG", "SN-GB"})
        EXPECT_GE(IndexOf(search, serial), 0) << serial;
    EXPECT_EQ(IndexOf(search, "SN-IPC"), -1);

    IPC_SEARCH_ENTRY a = Entry(search, IndexOf(search, "SN-A"));
    EXPECT_STREQ(a.deviceType, "NVR-8");
    EXPECT_STREQ(a.version, "V3.2");
    EXPECT_STREQ(a.platform_id, "PF1");
    EXPECT_STREQ(a.lanCfg.IPAddress, "10.200.100.1");
    EXPECT_STREQ(a.lanCfg.MACAddress, "00:11:22:33:44:55");
    EXPECT_STREQ(a.lanCfg.netMask, "255.255.0.0");
    EXPECT_EQ(a.streamCfg.videoPort, 8554);
    EXPECT_EQ(a.streamCfg.webPort, 8080);
    EXPECT_EQ(a.streamCfg.ptzPort, 8091);
    EXPECT_EQ(a.userCfg.count, 2);
    EXPECT_STREQ(a.userCfg.accounts[0].userName, "root");
    EXPECT_STREQ(a.userCfg.accounts[0].password, "pw");
    EXPECT_STREQ(a.userCfg.accounts[0].group.groupName, "Administrator");
    EXPECT_STREQ(a.userCfg.accounts[1].userName, "guest");
    EXPECT_EQ(a.bChanged, 0);
    EXPECT_STREQ(Entry(search, IndexOf(search, "SN-D")).lanCfg.IPAddress, netns::Lab::HostIp(2).c_str());
    IPC_SEARCH_ENTRY many = Entry(search, IndexOf(search, "SN-MANY"));
    EXPECT_EQ(many.userCfg.count, 10);
    EXPECT_STREQ(many.userCfg.accounts[9].userName, "u9");
    IPC_SEARCH_ENTRY bigEntry = Entry(search, IndexOf(search, "SN-BIG"));
    EXPECT_EQ(std::string(bigEntry.version), big.substr(0, 127));
    EXPECT_EQ(std::string(bigEntry.p2p_id), big.substr(0, 127));
    EXPECT_EQ(std::string(bigEntry.lanCfg.MACAddress), big.substr(0, 17));
    EXPECT_EQ(bigEntry.lanCfg.dhcpEnable, 0);  // the field after the cut MAC is intact
    // The GB2312 reply is listed, its record in the UTF-8 that glibc's iconv program makes of it.
    auto viaIconv = [](const std::string& s) {
        return netsdk::test::IconvTool(netsdk::test::IconvTool(s, "UTF-8", "GB2312"), "GB2312", "UTF-8");
    };
    IPC_SEARCH_ENTRY gb = Entry(search, IndexOf(search, "SN-GB"));
    EXPECT_EQ(std::string(gb.deviceType), viaIconv(model));
    EXPECT_EQ(std::string(gb.userCfg.accounts[0].userName), viaIconv(user));
    EXPECT_EQ(std::string(gb.userCfg.accounts[0].group.groupName), viaIconv(group));
    EXPECT_EQ(std::string(gb.userCfg.accounts[0].userName), user);

    // Every search and every reply went over one socket: the devices saw searches from it.
    auto searches = lab.LogOf(1, 1);
    ASSERT_GE(searches.size(), 2u);
    for (auto& r : searches) EXPECT_EQ(r.from, netns::Lab::HostIp(0) + ":3002");
}

TEST(SearchInNamespaces, AddressChangeIsReportedAndTakenPortIsSkipped) {
    SKIP_WITHOUT_NAMESPACES();
    ResponderLab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.lab().AddAddresses(1, {"10.200.100.1/16", "10.200.100.50/16"}));
    ASSERT_TRUE(
        lab.Start(1, Device("SN-MOVE", "10.200.100.1", "\"move_after\": 1, \"move_to\": \"10.200.100.50\"")));

    netns::ScopedNetns in(lab.lab().Namespace(0));
    ASSERT_TRUE(in.ok() && lab.lab().ThreadIsInside()) << in.error();
    // Port 3002 is held by another socket: the search goes out from 3003.
    netsdk::UniqueFd holder(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3002);
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    Reports reports;
    CSearchDevice search;
    search.SetResultCallback(Reports::Callback, &reports);
    ASSERT_EQ(search.StartThread(), 0);
    EXPECT_TRUE(WaitUntil([&] { return reports.Count(NETSDK_SEARCH_KIND_CHANGED) >= 1; }, 10000));
    search.StopThread();
    EXPECT_EQ(search.SearchPort(), 3003);

    auto all = reports.Take();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].kind, NETSDK_SEARCH_KIND_NEW);
    EXPECT_STREQ(all[0].record.lanCfg.IPAddress, "10.200.100.1");
    EXPECT_EQ(all[1].kind, NETSDK_SEARCH_KIND_CHANGED);
    EXPECT_EQ(all[1].index, 0);
    EXPECT_STREQ(all[1].record.lanCfg.IPAddress, "10.200.100.50");
    EXPECT_EQ(search.GetCount(), 1);
    EXPECT_STREQ(Entry(search, 0).lanCfg.IPAddress, "10.200.100.50");
    for (auto& r : lab.LogOf(1, 1)) EXPECT_EQ(r.from, netns::Lab::HostIp(0) + ":3003");
}

// Network change and restores reach only the device with that serial number, sent by the
// running thread (queued) and by a stopped one (at once, from every interface address).
TEST(SearchInNamespaces, ModifyAndRestoreReachOnlyThatSerial) {
    SKIP_WITHOUT_NAMESPACES();
    ResponderLab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.lab().AddAddresses(
        1, {"10.200.100.1/16", "10.200.100.2/16", "10.200.100.3/16", "10.200.100.77/16"}));
    ASSERT_TRUE(lab.Start(1, Device("SN-1", "10.200.100.1") + "," + Device("SN-2", "10.200.100.2") + "," +
                                 Device("SN-3", "10.200.100.3")));
    // A second address with a label of its own is a second interface address for the client.
    ASSERT_TRUE(lab.lab().AddAddresses(0, {"10.200.0.200/16 label eth0:1"}));

    netns::ScopedNetns in(lab.lab().Namespace(0));
    ASSERT_TRUE(in.ok() && lab.lab().ThreadIsInside()) << in.error();
    Reports reports;
    CSearchDevice search;
    search.SetResultCallback(Reports::Callback, &reports);
    ASSERT_EQ(search.StartThread(), 0);
    ASSERT_TRUE(WaitUntil([&] { return search.GetCount() == 3; }, 10000));

    long i2 = IndexOf(search, "SN-2");
    IPC_SEARCH_ENTRY changed = Entry(search, i2);
    std::strcpy(changed.lanCfg.IPAddress, "10.200.100.77");
    changed.lanCfg.dhcpEnable = 0;
    ASSERT_EQ(search.ModifyNetwork(i2, &changed), 0);
    EXPECT_STREQ(Entry(search, i2).lanCfg.IPAddress, "10.200.100.77");  // the caller's record is stored
    EXPECT_TRUE(WaitUntil([&] { return lab.LogOf(1, 2).size() == 1; }, 5000));
    long i3 = IndexOf(search, "SN-3");
    IPC_SEARCH_ENTRY third = Entry(search, i3);
    ASSERT_EQ(search.RestoreByIndex(i3, &third), 0);
    EXPECT_TRUE(WaitUntil([&] { return lab.LogOf(1, 5).size() == 1; }, 5000));
    search.StopThread();

    auto modifies = lab.LogOf(1, 2);
    ASSERT_EQ(modifies.size(), 1u);
    EXPECT_EQ(modifies[0].serial, "SN-2");
    EXPECT_EQ(modifies[0].applied, "[\"SN-2\"]");
    EXPECT_EQ(modifies[0].ip, "10.200.100.77");
    EXPECT_EQ(modifies[0].from, netns::Lab::HostIp(0) + ":3002");  // the search socket
    auto restores = lab.LogOf(1, 5);
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].applied, "[\"SN-3\"]");

    // Thread stopped: one datagram from each interface address, highest first; no reply read.
    const long countBefore = search.GetCount();
    ASSERT_TRUE(lab.lab().ThreadIsInside());
    ASSERT_EQ(search.RestoreBySerial("SN-1"), 0);
    ASSERT_EQ(search.RestoreBySerial("SN-NONE"), 0);  // sent; no device takes it
    EXPECT_TRUE(WaitUntil([&] { return lab.LogOf(1, 5).size() == 5; }, 5000));
    restores = lab.LogOf(1, 5);
    ASSERT_EQ(restores.size(), 5u);
    for (int k : {1, 2}) {
        EXPECT_EQ(restores[k].serial, "SN-1");
        EXPECT_EQ(restores[k].applied, "[\"SN-1\"]");
    }
    EXPECT_EQ(restores[1].from.substr(0, restores[1].from.find(':')), "10.200.0.200");
    EXPECT_EQ(restores[2].from.substr(0, restores[2].from.find(':')), netns::Lab::HostIp(0));
    for (int k : {3, 4}) {
        EXPECT_EQ(restores[k].serial, "SN-NONE");
        EXPECT_EQ(restores[k].applied, "[]");
    }
    EXPECT_EQ(search.GetCount(), countBefore);

    // With the thread stopped the list survives, and a network change goes out at once.
    long i1 = IndexOf(search, "SN-1");
    IPC_SEARCH_ENTRY first = Entry(search, i1);
    std::strcpy(first.lanCfg.IPAddress, "10.200.100.1");
    ASSERT_EQ(search.ModifyNetwork(i1, &first), 0);
    EXPECT_TRUE(WaitUntil([&] { return lab.LogOf(1, 2).size() == 3; }, 5000));
    modifies = lab.LogOf(1, 2);
    ASSERT_EQ(modifies.size(), 3u);
    EXPECT_EQ(modifies[1].applied, "[\"SN-1\"]");
    EXPECT_EQ(modifies[2].applied, "[\"SN-1\"]");

    // A change given as XML: the stored entry's LAN settings with the new stream ports; the
    // stored entry stays as it was.
    const IPC_SEARCH_ENTRY stored = Entry(search, i1);
    ASSERT_EQ(search.ModifyNetworkFromXml(
                  i1,
                  "<XML_ZELKOR><MESSAGE_BODY><MediaStreamConfig><StreamAccess VideoPort=\"8000\"/>"
                  "</MediaStreamConfig></MESSAGE_BODY></XML_ZELKOR>"),
              0);
    EXPECT_TRUE(WaitUntil([&] { return lab.LogOf(1, 2).size() == 5; }, 5000));
    modifies = lab.LogOf(1, 2);
    ASSERT_EQ(modifies.size(), 5u);
    EXPECT_EQ(modifies[4].applied, "[\"SN-1\"]");
    EXPECT_EQ(modifies[4].ip, "10.200.100.1");
    EXPECT_EQ(modifies[4].videoPort, "8000");
    const IPC_SEARCH_ENTRY after = Entry(search, i1);
    EXPECT_EQ(std::memcmp(&stored, &after, sizeof stored), 0);
}

// Messages that cannot be sent (no link is up, or a stop races the send) are not reported on
// the application's error output: the library writes there only when its debug log is on.
TEST(SearchInNamespaces, UnsentMessagesWriteNothingToStandardError) {
    SKIP_WITHOUT_NAMESPACES();
    netns::Lab lab(1);
    ASSERT_TRUE(lab.ok()) << lab.error();
    netns::ScopedNetns in(lab.Namespace(0));
    ASSERT_TRUE(in.ok() && lab.ThreadIsInside()) << in.error();
    // Every link of the host down: no broadcast can leave (the program runs in the namespace).
    ASSERT_EQ(netns::RunProgram({"sh", "-c",
                                 "for d in $(ip -o link show | awk -F': ' '{print $2}' | cut -d@ -f1);"
                                 " do [ \"$d\" = lo ] || ip link set dev \"$d\" down || exit 1; done"}),
              0);
    unsetenv("NETSDK_DEBUG_LOG");
    CSearchDevice search;
    netsdk::test::OutputCapture err(STDERR_FILENO);
    ASSERT_TRUE(err.ok());
    ASSERT_EQ(search.StartThread(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first and the periodic request
    search.StopThread();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(search.StartThread(), 0);
        search.StopThread();
    }
    EXPECT_EQ(err.Stop(), "");
}

// More interface addresses than the first 512-byte request area holds are all found; loopback is not.
TEST(SearchInNamespaces, LocalInterfacesBeyondTheFirstRequestArea) {
    SKIP_WITHOUT_NAMESPACES();
    netns::Lab lab(1);
    ASSERT_TRUE(lab.ok()) << lab.error();
    std::vector<std::string> labelled;
    for (int i = 1; i <= 20; ++i)
        labelled.push_back("10.200.50." + std::to_string(i) + "/16 label eth0:" + std::to_string(i));
    ASSERT_TRUE(lab.AddAddresses(0, labelled));
    netns::ScopedNetns in(lab.Namespace(0));
    ASSERT_TRUE(in.ok()) << in.error();
    auto addresses = CSearchDevice::GetLocalInterfaces();
    EXPECT_EQ(addresses.size(), 21u);
    EXPECT_EQ(addresses.count(inet_addr("10.200.0.1")), 1u);
    EXPECT_EQ(addresses.count(inet_addr("10.200.50.20")), 1u);
    EXPECT_EQ(addresses.count(inet_addr("127.0.0.1")), 0u);
}

}  // namespace
