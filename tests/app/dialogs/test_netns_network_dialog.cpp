// The network settings dialog inside a namespace lab: its save goes through the front end's
// search client as a broadcast LAN modify message and reaches the emulated device's search
// responder (lab host 1) byte for byte. Every broadcast is sent from lab host 0 (checked first).
#include <gtest/gtest.h>

#include <QString>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialogs/batch_modify_network_information.h"
#include "app/model/device_base.h"
#include "app/search/search_device.h"
#include "tests/app/dialogs/dialog_test_support.h"
#include "tests/app/support/qt_wait.h"
#include "tests/discovery/search_lab.h"
#include "tests/support/device_emulator.h"

namespace {

using netsdk::test::Json;

// Code-2 and code-5 datagrams the responder logged, with their whole text.
std::vector<Json> ModifyMessages(const searchlab::ResponderLab& lab, int host) {
    std::vector<Json> out;
    std::ifstream in(lab.LogPath(host));
    std::string line;
    while (std::getline(in, line)) {
        Json j = Json::Parse(line);
        if (j["code"].integer() == 2) out.push_back(j);
    }
    return out;
}

TEST(NetworkDialogInNamespaces, SaveReachesTheDeviceAsTheModifyMessage) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    searchlab::ResponderLab lab(2);
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ip = netns::Lab::HostIp(1);
    ASSERT_TRUE(lab.Start(1, searchlab::Device("SN-NET1", ip), 60, {"--log-text"}));

    netns::ScopedNetns in(lab.lab().Namespace(0));
    ASSERT_TRUE(in.ok() && lab.lab().ThreadIsInside()) << in.error();
    // Made inside host 0, so its sockets live there.
    SearchDevice search;

    IPC_ENTRY_QE entry =
        dialogtest::LanEntry("SN-NET1", ip, "255.255.0.0", "10.200.0.254", "10.200.0.254", "8.8.8.8");
    auto device = DeviceBase::initWithDevcieInfo(&entry);
    ASSERT_TRUE(device);
    QStringList alerts;
    {
        BatchModifyNetworkInformation dialog([&] { return dialogs::DeviceList{device}; }, nullptr,
                                             [&](const IPC_ENTRY_QE& e) {
                                                 EXPECT_TRUE(lab.lab().ThreadIsInside());
                                                 return search.ModiyIpc(&e);
                                             });
        dialog.setAlertHandler([&](const QString& text) { alerts << text; });
        ASSERT_EQ(dialog.IPaddress()->text().toStdString(), ip);
        dialog.IPaddress()->setText("10.200.7.9");
        dialog.dns2()->setText("9.9.9.9");
        dialog.BtnClickSaveBtn();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(alerts.size(), 1);

    ASSERT_TRUE(apptest::PumpUntil([&] { return !ModifyMessages(lab, 1).empty(); }, 10000));
    const auto got = ModifyMessages(lab, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["applied"].arr.size(), 1u);
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
        " Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"2\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n"
        "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN-NET1\"\r\n/>\r\n"
        "<LANConfig\r\nMacAddress=\"00:11:22:33:44:55\"\r\nDHCP=\"0\"\r\nIPAddress=\"10.200.7.9\"\r\n"
        "Netmask=\"255.255.0.0\"\r\nGateway=\"10.200.0.254\"\r\nDNS1=\"10.200.0.254\"\r\nDNS2=\"9.9.9."
        "9\"\r\n/>\r\n"
        "\n</MESSAGE_BODY>\n</XML_ZELKOR>";
    EXPECT_EQ(got[0]["text"].text(), want);
}

}  // namespace
