// The search client's messages byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "app/search/search_device.h"
#include "app/search/search_messages.h"

namespace {

// Pins the text the search client sends: the XML envelope around a message code and body, and the
// modify body built from a serial number and a DEV_LAN_CFG. The expected strings spell out the
// line breaks, so \n and \r\n are told apart. The settings filled in here feed both tests of the
// modify body, one of which then damages two fields on purpose.
DEV_LAN_CFG Lan() {
    DEV_LAN_CFG lan{};
    std::strcpy(lan.MACAddress, "00:11:22:33:44:55");
    lan.dhcpEnable = 1;
    lan.onvifAllnetEnable = 1;
    std::strcpy(lan.IPAddress, "10.200.0.9");
    std::strcpy(lan.netMask, "255.255.0.0");
    std::strcpy(lan.gateWay, "10.200.0.254");
    std::strcpy(lan.DNS1, "10.200.0.254");
    std::strcpy(lan.DNS2, "8.8.8.8");
    return lan;
}

}  // namespace

TEST(SearchMessages, SearchRequestAndMessagesWithABody) {
    // An empty body adds nothing between the MESSAGE_BODY tags, not even a blank line, while the
    // one-element body further down gets a line break after it.
    EXPECT_EQ(searchmsg::Message(1, {}),
              "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
              " Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"1\"\nMsg_flag=\"0\"\n/>\n"
              "<MESSAGE_BODY>\n</MESSAGE_BODY>\n</XML_ZELKOR>");
    EXPECT_EQ(searchmsg::Message(5, "<X/>"),
              "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
              " Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"5\"\nMsg_flag=\"0\"\n/>\n"
              "<MESSAGE_BODY>\n<X/>\n</MESSAGE_BODY>\n</XML_ZELKOR>");
}

TEST(SearchMessages, ModifyBodyCarriesTheLanSettingsWithoutTheAllnetSwitch) {
    const DEV_LAN_CFG lan = Lan();
    const QString want =
        "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN0001\"\r\n/>\r\n"
        "<LANConfig\r\nMacAddress=\"00:11:22:33:44:55\"\r\nDHCP=\"1\"\r\nIPAddress=\"10.200.0.9\"\r\n"
        "Netmask=\"255.255.0.0\"\r\nGateway=\"10.200.0.254\"\r\nDNS1=\"10.200.0.254\"\r\nDNS2=\"8.8.8."
        "8\"\r\n/>\r\n";
    EXPECT_EQ(SearchDevice::MakeModifyXmlStr("SN0001", &lan), want);
    EXPECT_FALSE(want.contains("ALLNET"));
}

TEST(SearchMessages, ValuesCannotBreakTheMessage) {
    DEV_LAN_CFG lan = Lan();
    std::strcpy(lan.DNS2, "1\"/><X a=\"&");
    std::memset(lan.IPAddress, 'A', sizeof lan.IPAddress);  // no terminator: cut at the field's width
    const QString body = SearchDevice::MakeModifyXmlStr("S<1>", &lan);
    EXPECT_TRUE(body.contains("SerialNumber=\"S&lt;1&gt;\"\r\n"));
    EXPECT_TRUE(body.contains("DNS2=\"1&quot;/&gt;&lt;X a=&quot;&amp;\"\r\n"));
    // The 64 letters are followed at once by the closing quote, so the read stopped at the field's
    // end and took nothing from the memory behind it.
    EXPECT_TRUE(body.contains("IPAddress=\"" + QString(64, 'A') + "\"\r\nNetmask"));
}
