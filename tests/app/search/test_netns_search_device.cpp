// The search client against emulated devices inside a namespace lab: host 0 runs the client,
// host 1 the emulated devices (tools/search_responder.py), host 2 a capture socket on the
// search port that sees every broadcast byte for byte.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "app/search/search_device.h"
#include "app/search/search_messages.h"
#include "tests/app/support/fake_sdk.h"
#include "tests/app/support/qt_wait.h"
#include "tests/app/support/search_lab_client.h"
#include "tests/discovery/search_lab.h"

using apptest::Capture;
using apptest::Datagram;
using apptest::PumpFor;
using apptest::PumpUntil;

namespace {

const char kSearchRequest[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
    " Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"1\"\nMsg_flag=\"0\"\n/>\n"
    "<MESSAGE_BODY>\n</MESSAGE_BODY>\n</XML_ZELKOR>";

std::string DeviceIp(int i) { return "10.200.1." + std::to_string(i + 1); }

// Datagrams whose text holds Msg_code="code".
std::vector<Datagram> OfCode(const std::vector<Datagram>& all, int code) {
    std::vector<Datagram> out;
    const std::string key = "Msg_code=\"" + std::to_string(code) + "\"";
    for (const auto& d : all)
        if (d.bytes.find(key) != std::string::npos) out.push_back(d);
    return out;
}

IPC_ENTRY_QE ModifyEntry(const char* sn, const char* newIp) {
    IPC_ENTRY_QE e{};
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "%s", sn);
    std::snprintf(e.lanCfg.MACAddress, sizeof e.lanCfg.MACAddress, "00:11:22:33:44:55");
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "%s", newIp);
    std::snprintf(e.lanCfg.netMask, sizeof e.lanCfg.netMask, "255.255.0.0");
    std::snprintf(e.lanCfg.gateWay, sizeof e.lanCfg.gateWay, "10.200.0.254");
    std::snprintf(e.lanCfg.DNS1, sizeof e.lanCfg.DNS1, "10.200.0.254");
    std::snprintf(e.lanCfg.DNS2, sizeof e.lanCfg.DNS2, "8.8.8.8");
    e.lanCfg.onvifAllnetEnable = 1;
    return e;
}

std::string ModifyBytes(const char* sn, const char* ip) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
               " Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"2\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n"
               "<IPC_SERIALNUMBER\r\nSerialNumber=\"") +
           sn + "\"\r\n/>\r\n<LANConfig\r\nMacAddress=\"00:11:22:33:44:55\"\r\nDHCP=\"0\"\r\nIPAddress=\"" +
           ip +
           "\"\r\nNetmask=\"255.255.0.0\"\r\nGateway=\"10.200.0.254\"\r\nDNS1=\"10.200.0.254\"\r\n"
           "DNS2=\"8.8.8.8\"\r\n/>\r\n\n</MESSAGE_BODY>\n</XML_ZELKOR>";
}

}  // namespace

class SearchLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        lab = std::make_unique<searchlab::ResponderLab>(3);
        ASSERT_TRUE(lab->ok()) << lab->error();
        capture = std::make_unique<Capture>(lab->lab(), 2);
        ASSERT_TRUE(capture->ok());
        in = std::make_unique<netns::ScopedNetns>(lab->lab().Namespace(0));
        ASSERT_TRUE(in->ok() && lab->lab().ThreadIsInside()) << in->error();
    }
    void TearDown() override {
        search.reset();  // its sockets were made inside the lab
        in.reset();
        capture.reset();
        lab.reset();
    }
    // Starts n devices on host 1, each answering from its own address.
    void StartDevices(int n, const std::string& extra = "") {
        std::vector<std::string> cidrs;
        std::string json;
        for (int i = 0; i < n; ++i) {
            cidrs.push_back(DeviceIp(i) + "/16");
            if (i) json += ", ";
            json += searchlab::Device("SN" + std::to_string(1000 + i), DeviceIp(i), extra);
        }
        ASSERT_TRUE(lab->lab().AddAddresses(1, cidrs));
        ASSERT_TRUE(lab->Start(1, json));
    }
    SearchDevice& Search() {
        if (!search) search = std::make_unique<SearchDevice>();
        return *search;
    }

    std::unique_ptr<searchlab::ResponderLab> lab;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<netns::ScopedNetns> in;
    std::unique_ptr<SearchDevice> search;
};

TEST_F(SearchLab, FindsEveryDeviceWithItsFieldsAndSendsTheExactRequest) {
    StartDevices(
        6,
        "\"type\": \"DAR-EVADA-NVS\", \"version\": \"V3.2\", \"p2p_id\": \"P2P-X\", \"title\": \"门口\", "
        "\"ptz_port\": 8091, \"video_port\": 554, \"accounts\": [{\"user\": \"root\", \"password\": "
        "\"pw\"}]");
    apptest::RecordingDelegate rec;
    Search().setDelegate(&rec);
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    EXPECT_TRUE(Search().isSearching());
    ASSERT_TRUE(PumpUntil([&] { return rec.serials.size() == 6; }, 10000)) << rec.serials.size();
    Search().StopSearchDevice();

    for (const auto& f : rec.found) {
        const std::string sn = f.entry.ipc_sn;
        const int i = std::stoi(sn.substr(2)) - 1000;
        EXPECT_EQ(std::string(f.entry.lanCfg.IPAddress), DeviceIp(i));
        EXPECT_EQ(f.sender.toStdString(), DeviceIp(i));
        EXPECT_STREQ(f.entry.deviceType, "DAR-EVADA-NVS");
        EXPECT_STREQ(f.entry.version, "V3.2");
        EXPECT_STREQ(f.entry.p2p_id, "P2P-X");
        EXPECT_STREQ(f.entry.title, "门口");
        EXPECT_STREQ(f.entry.userCfg.accounts[0].userName, "root");
        EXPECT_EQ(f.entry.streamCfg.ptzPort, 8091);
        EXPECT_EQ(f.entry.streamCfg.videoPort, 554);
    }
    // What went out: the search request byte for byte, from the search socket.
    auto seen = capture->Take(1000);
    auto requests = OfCode(seen, 1);
    ASSERT_FALSE(requests.empty());
    for (const auto& d : requests) {
        EXPECT_EQ(d.bytes, kSearchRequest);
        EXPECT_EQ(d.fromIp, netns::Lab::HostIp(0));
        EXPECT_EQ(d.fromPort, Search().searchPort());
    }
    EXPECT_EQ(Search().getSearchMsg(), QByteArray(kSearchRequest));
}

TEST_F(SearchLab, ModifyGoesWithTheNextCycleWhileSearchingAndAtOnceWhileIdle) {
    StartDevices(2);
    apptest::RecordingDelegate rec;
    Search().setDelegate(&rec);

    // Idle: out at once, on the other socket, without the event loop.
    IPC_ENTRY_QE e = ModifyEntry("SN1000", "10.200.1.50");
    EXPECT_EQ(Search().ModiyIpc(&e), 0);
    auto idle = OfCode(capture->Take(2000), 2);
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].bytes, ModifyBytes("SN1000", "10.200.1.50"));
    EXPECT_NE(idle[0].fromPort, Search().searchPort());

    // Searching: queued, and sent with the next cycle from the search socket.
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    ASSERT_TRUE(PumpUntil([&] { return rec.serials.size() == 2; }, 10000));
    capture->Take();
    IPC_ENTRY_QE e2 = ModifyEntry("SN1001", "10.200.1.51");
    EXPECT_EQ(Search().ModiyIpc(&e2), 0);
    EXPECT_EQ(Search().msgArray().size(), 1);
    EXPECT_TRUE(OfCode(capture->Take(100), 2).empty());  // not before the cycle
    std::vector<Datagram> seen;
    ASSERT_TRUE(PumpUntil(
        [&] {
            auto more = capture->Take();
            seen.insert(seen.end(), more.begin(), more.end());
            return !OfCode(seen, 2).empty();
        },
        3000));
    auto searching = OfCode(seen, 2);
    ASSERT_EQ(searching.size(), 1u);
    EXPECT_EQ(searching[0].bytes, ModifyBytes("SN1001", "10.200.1.51"));
    EXPECT_EQ(searching[0].fromPort, Search().searchPort());
    EXPECT_TRUE(Search().msgArray().isEmpty());

    // A message queued right before Stop still goes out.
    IPC_ENTRY_QE e3 = ModifyEntry("SN1000", "10.200.1.52");
    EXPECT_EQ(Search().ModiyIpc(&e3), 0);
    Search().StopSearchDevice();
    auto atStop = OfCode(capture->Take(2000), 2);
    ASSERT_EQ(atStop.size(), 1u);
    EXPECT_EQ(atStop[0].bytes, ModifyBytes("SN1000", "10.200.1.52"));

    // The devices took all three.
    ASSERT_TRUE(searchlab::WaitUntil([&] { return lab->LogOf(1, 2).size() >= 3; }, 3000));
    auto applied = lab->LogOf(1, 2);
    EXPECT_EQ(applied[0].applied, "[\"SN1000\"]");
    EXPECT_EQ(applied[1].applied, "[\"SN1001\"]");
    EXPECT_EQ(applied[2].ip, "10.200.1.52");
}

TEST_F(SearchLab, RepliesAfterStopAreIgnoredAndStopThenStartRunsOnePacer) {
    StartDevices(1);
    apptest::RecordingDelegate rec;
    Search().setDelegate(&rec);
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !rec.found.empty(); }, 10000));

    // A reply sent straight to the search socket is taken while searching...
    const std::string reply =
        "<XML_ZELKOR><MESSAGE_BODY><DEVICE_TYPE DeviceType=\"IPC\"/><IPC_SERIALNUMBER "
        "SerialNumber=\"LATE1\"/>"
        "</MESSAGE_BODY></XML_ZELKOR>";
    ASSERT_TRUE(apptest::SendFrom(lab->lab(), 2, netns::Lab::HostIp(0), Search().searchPort(), reply));
    ASSERT_TRUE(PumpUntil([&] { return rec.serials.count("LATE1") == 1; }, 3000));

    // ...and ignored once the search stopped, though the socket still receives it.
    Search().StopSearchDevice();
    EXPECT_FALSE(Search().isSearching());
    PumpFor(300);
    const size_t before = rec.found.size();
    ASSERT_TRUE(apptest::SendFrom(lab->lab(), 2, netns::Lab::HostIp(0), Search().searchPort(), reply));
    PumpFor(400);
    EXPECT_EQ(rec.found.size(), before);

    // Start right after Stop, and a Start while searching: still one request per cycle.
    capture->Take();
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    Search().StopSearchDevice();
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    capture->Take();
    const quint64 cycles0 = Search().cyclesSent();
    size_t requests = 0;
    QElapsedTimer clock;
    clock.start();
    PumpUntil(
        [&] {
            requests += OfCode(capture->Take(), 1).size();
            return clock.elapsed() >= 2000;
        },
        5000);
    requests += OfCode(capture->Take(50), 1).size();
    const quint64 cycles = Search().cyclesSent() - cycles0;
    Search().StopSearchDevice();
    // One pacer sends about ten in two seconds (a busy machine may send fewer); two would send
    // about twenty.
    EXPECT_LE(requests, 12u);
    EXPECT_GE(requests, 4u);
    EXPECT_LE(cycles, 12u);
    EXPECT_TRUE(Search().isSearchExit());
}

TEST_F(SearchLab, AMismatchedSenderIsListedButNotLoggedIn) {
    // SN2000 names an address that is not the one it answers from; SN1000 answers from its own.
    ASSERT_TRUE(lab->lab().AddAddresses(1, {DeviceIp(0) + "/16"}));
    ASSERT_TRUE(lab->Start(
        1, searchlab::Device("SN1000", DeviceIp(0)) + ", " + searchlab::Device("SN2000", "10.200.9.9")));
    apptest::FakeSdk sdk;
    apptest::ModelDelegate app;
    Search().setDelegate(&app);
    ASSERT_EQ(Search().StartSearchDevice(), 0);
    ASSERT_TRUE(PumpUntil([&] { return app.model.getDeviceCount() == 2 && app.replies >= 6; }, 10000));
    Search().StopSearchDevice();

    auto good = app.model.getDeviceBySn("SN1000");
    auto odd = app.model.getDeviceBySn("SN2000");
    ASSERT_TRUE(good && odd);
    EXPECT_EQ(odd->devIP(), "10.200.9.9");  // listed with the address it names
    EXPECT_EQ(odd->replySender().toStdString(), netns::Lab::HostIp(1));
    EXPECT_TRUE(odd->senderMismatch());
    EXPECT_EQ(odd->status(), devstatus::kSenderMismatchKey);
    auto logins = sdk.CallsOf("Login");
    ASSERT_EQ(logins.size(), 1u);  // only the device that answers from its own address
    EXPECT_EQ(logins[0].args[0], DeviceIp(0));
    EXPECT_GT(good->lUserID(), 0);
    EXPECT_EQ(odd->lUserID(), 0);
}
