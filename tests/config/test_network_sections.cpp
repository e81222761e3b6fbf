// Network sections: exact LANConfig text, reader defaults and bounds, NetworkConfig.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <netsdk/netsdk_config_api.h>

#include "config/network_sections.h"
#include "config/section_io.h"
#include "tests/config/libxml2_check.h"

using namespace netsdk::config;
using netsdk::config::test::Libxml2Attributes;
using netsdk::config::test::TextPtr;
// Sends network records through the XML builders and parsers and compares exact text, single
// fields or whole struct bytes. The readers fall into two kinds: LAN, WIFI, P2P and the enclosing
// NetworkConfig overwrite what the record held with zeros or defaults, whereas UPNP, ADSL and DDNS
// change only what the text carries. Many tests therefore fill the record with stale values before
// parsing, so that a field left untouched can be told from one set to zero. Text turns a builder's
// result into a string for the comparisons.
const auto Text = netsdk::config::test::TakeText;

TEST(LANConfig, ExactText) {
    DEV_LAN_CFG lan{};
    CopyText(lan.MACAddress, "00:11:22:33:44:55");
    // A value outside 0 and 1 shows that the writer prints the integer as it is, sign included.
    lan.dhcpEnable = -1;
    lan.onvifAllnetEnable = 1;
    CopyText(lan.IPAddress, "192.168.1.10");
    CopyText(lan.netMask, "255.255.255.0");
    CopyText(lan.gateWay, "192.168.1.1");
    CopyText(lan.DNS1, "8.8.8.8");
    CopyText(lan.DNS2, "a&b");
    EXPECT_EQ(
        Text(NetSdk_BuildLANConfig(&lan)),
        "<LANConfig MacAddress=\"00:11:22:33:44:55\" DHCP=\"-1\" ALLNET=\"1\" IPAddress=\"192.168.1.10\" "
        "Netmask=\"255.255.255.0\" Gateway=\"192.168.1.1\" DNS1=\"8.8.8.8\" DNS2=\"a&amp;b\" /> ");
}

TEST(LANConfig, OnlyIPAddressReadsRestZeroAndWritesBack) {
    DEV_LAN_CFG lan;
    // Stale bytes make the later memcmp meaningful: it also covers the tail of each char array
    // after its terminator, so the reader must clear the arrays, not just end the strings.
    std::memset(&lan, 0x5A, sizeof lan);
    ASSERT_EQ(NetSdk_ParseLANConfig(&lan, "<LANConfig IPAddress=\"10.0.0.7\"/>"), 0);
    EXPECT_STREQ(lan.IPAddress, "10.0.0.7");
    DEV_LAN_CFG want{};
    CopyText(want.IPAddress, "10.0.0.7");
    EXPECT_EQ(std::memcmp(&lan, &want, sizeof lan), 0);
    EXPECT_EQ(
        Text(LANConfigToXml(&lan)),
        "<LANConfig MacAddress=\"\" DHCP=\"0\" ALLNET=\"0\" IPAddress=\"10.0.0.7\" Netmask=\"\" Gateway=\"\" "
        "DNS1=\"\" DNS2=\"\" /> ");
}

// The front end's road: a whole device reply, ALLNET changed, written back, read again.
TEST(LANConfig, DeviceReplyRoundTrip) {
    // The element sits deep inside the reply and carries an unknown attribute, Extra; the reader
    // must find the one and ignore the other.
    const char* reply =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<XML_ZELKOR><MESSAGE_HEADER "
        "Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" "
        "Msg_code=\"305\" Msg_flag=\"0\"/><MESSAGE_BODY><LANConfig MacAddress=\"AA:BB:CC:DD:EE:FF\" "
        "DHCP=\"1\" "
        "ALLNET=\"0\" IPAddress=\"192.168.0.2\" Netmask=\"255.255.0.0\" Gateway=\"192.168.0.1\" "
        "DNS1=\"1.1.1.1\" "
        "DNS2=\"9.9.9.9\" Extra=\"x\"/></MESSAGE_BODY></XML_ZELKOR>";
    DEV_LAN_CFG lan{};
    ASSERT_EQ(NetSdk_ParseLANConfig(&lan, reply), 0);
    EXPECT_EQ(lan.dhcpEnable, 1);
    lan.onvifAllnetEnable = 1;
    const std::string text = Text(NetSdk_BuildLANConfig(&lan));
    DEV_LAN_CFG back{};
    ASSERT_EQ(NetSdk_ParseLANConfig(&back, text.c_str()), 0);
    EXPECT_EQ(std::memcmp(&lan, &back, sizeof lan), 0);
    // Looking attributes up by name catches what the round trip can't: a name misspelt in the same
    // way by writer and reader.
    auto attrs = Libxml2Attributes(text, "LANConfig");
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["ALLNET"], "1");
    EXPECT_EQ((*attrs)["MacAddress"], "AA:BB:CC:DD:EE:FF");
}

TEST(LANConfig, MissingElementLeavesRecord) {
    DEV_LAN_CFG lan{};
    CopyText(lan.IPAddress, "keep");
    // Three ways to fail: another element, broken XML and a null record. Each returns -1, and the
    // address must survive although a successful read clears absent fields, so nothing may be
    // cleared before the element is found.
    EXPECT_EQ(NetSdk_ParseLANConfig(&lan, "<WIFIConfig/>"), -1);
    EXPECT_EQ(NetSdk_ParseLANConfig(&lan, "<LANConfig"), -1);
    EXPECT_EQ(NetSdk_ParseLANConfig(nullptr, "<LANConfig/>"), -1);
    EXPECT_STREQ(lan.IPAddress, "keep");
    EXPECT_EQ(NetSdk_BuildLANConfig(nullptr), nullptr);
}

// The accepted range is 1000 to 1500, both ends included. A value outside it or a missing
// attribute gives 1460, but with no PPTPConfig element at all the MTU is 0.
TEST(NetworkConfig, PPTPMtuBounds) {
    struct Case {
        const char* pptp;
        int32_t want;
    } cases[] = {
        {"<PPTPConfig MTU=\"999\"/>", 1460},  {"<PPTPConfig MTU=\"1501\"/>", 1460}, {"<PPTPConfig/>", 1460},
        {"<PPTPConfig MTU=\"1000\"/>", 1000}, {"<PPTPConfig MTU=\"1500\"/>", 1500}, {"", 0},
    };
    for (const Case& c : cases) {
        DEV_NETWORK_CFG r;
        std::memset(&r, 0x11, sizeof r);
        const std::string text = std::string("<NetworkConfig>") + c.pptp + "</NetworkConfig>";
        ASSERT_EQ(NetworkConfigFromXml(&r, text.c_str()), 0) << text;
        EXPECT_EQ(r.PPTPConfig.MTU, c.want) << text;
        // P2P is enabled even though the text has no P2PConfig element, unlike the MTU default,
        // which needs its element.
        EXPECT_EQ(r.P2PConfig.Enable, 1);
        EXPECT_EQ(r.P2PConfig.Type, 0);
        EXPECT_EQ(r.LANConfig.IPAddress[0], '\0');
    }
}

TEST(NetworkSections, ReaderDefaults) {
    // Both fields start at 7, so the results 1 and 0 can only come from the reader.
    DEV_P2P_CFG p2p{7, 7};
    ASSERT_EQ(NetSdk_ParseP2PConfig(&p2p, "<P2PConfig/>"), 0);
    EXPECT_EQ(p2p.Enable, 1);
    EXPECT_EQ(p2p.Type, 0);

    DEV_WIFI_CFG wifi;
    std::memset(&wifi, 0x33, sizeof wifi);
    ASSERT_EQ(NetSdk_ParseWIFIConfig(&wifi, "<WIFIConfig/>"), 0);
    EXPECT_EQ(wifi.Enable, 1);
    EXPECT_EQ(wifi.DHCP, 0);
    EXPECT_STREQ(wifi.OperationMode, "managed");
    EXPECT_EQ(wifi.WirelessEncrypt.WEPEncrypt.KeyIndex, 0);
    // The writer prints version 2.0 although the record says 9.9, so this field doesn't reach the
    // text.
    CopyText(wifi.Version, "9.9");
    const std::string text = Text(NetSdk_BuildWIFIConfig(&wifi));
    // rfind with position 0 tests only the start of the text, so the attributes that follow are
    // left open.
    EXPECT_EQ(text.rfind("<WIFIConfig\r\nVersion=\"2.0\"\r\nEnable=\"1\"\r\nDHCP=\"0\"\r\n", 0), 0u) << text;

    int32_t upnp = 5;
    ASSERT_EQ(NetSdk_ParseUPNPConfig(&upnp, "<UPNPConfig/>"), 0);
    // A missing Enable leaves the caller's 5 in place and still counts as success.
    EXPECT_EQ(upnp, 5);
    ASSERT_EQ(NetSdk_ParseUPNPConfig(&upnp, "<UPNPConfig Enable=\"1\"/>"), 0);
    EXPECT_EQ(upnp, 1);
    EXPECT_EQ(Text(NetSdk_BuildUPNPConfig(&upnp)), "<UPNPConfig\r\nEnable=\"1\"\r\n/>\r\n");
}

TEST(NetworkSections, ADSLAndDDNSReplaceOnlyPresentFields) {
    // The initialisers follow the field order Enable, Username, Password; only the password is in
    // the text, so the first two must stay.
    DEV_ADSL_CFG adsl{1, "user", "pass"};
    ASSERT_EQ(NetSdk_ParseADSLConfig(&adsl, "<ADSLConfig Password=\"new\"/>"), 0);
    EXPECT_EQ(adsl.Enable, 1);
    EXPECT_STREQ(adsl.Username, "user");
    EXPECT_STREQ(adsl.Password, "new");
    EXPECT_EQ(Text(NetSdk_BuildADSLConfig(&adsl)),
              "<ADSLConfig\r\nEnable=\"1\"\r\nUsername=\"user\"\r\nPassword=\"new\"\r\n/>\r\n");

    DEV_DDNS_CFG ddns{};
    ddns.FreshInterval = 60;
    CopyText(ddns.Server, "ddns.example");
    ASSERT_EQ(NetSdk_ParseDDNSConfig(&ddns, "<DDNSConfig Domain=\"cam.example\" Enable=\"1\"/>"), 0);
    EXPECT_EQ(ddns.FreshInterval, 60);
    EXPECT_STREQ(ddns.Server, "ddns.example");
    EXPECT_STREQ(ddns.Domain, "cam.example");
    EXPECT_EQ(ddns.Enable, 1);
}

// The writer's NetworkConfig pieces are joined with nothing in between, and reading the
// text back keeps the access point and the 3G Type it carries.
TEST(NetworkConfig, WrittenTextShapeAndRoundTrip) {
    // The values are chosen to survive reading. An MTU of 0, for example, would come back as 1460
    // and break the memcmp below; 1400 lies within the bounds. WIFIConfig's version is 2.0 because
    // the writer prints that anyway.
    DEV_NETWORK_CFG r{};
    CopyText(r.LANConfig.IPAddress, "10.1.1.1");
    r.WIFIConfig.Enable = 1;
    CopyText(r.WIFIConfig.Version, "2.0");
    CopyText(r.WIFIConfig.ESSID, "home \"net\"");
    r.WIFIApConfig.Enable = 1;
    CopyText(r.WIFIApConfig.Version, "2.0");
    CopyText(r.WIFIApConfig.ESSID, "ap<1>");
    r.WIFIApConfig.WirelessEncrypt.WEPEncrypt.KeyIndex = 3;
    r.G3Config.Type = 2;
    CopyText(r.PPTPConfig.Server, "vpn&co's");
    r.PPTPConfig.MTU = 1400;
    r.P2PConfig.Enable = 1;
    const std::string text = Text(NetSdk_BuildNetworkConfig(&r));
    EXPECT_EQ(text.rfind("<NetworkConfig>\r\n<LANConfig ", 0), 0u);
    // The space before WIFIConfig belongs to the end of the LANConfig text; it is not a separator.
    EXPECT_NE(text.find("DNS2=\"\" /> <WIFIConfig\r\n"), std::string::npos);
    EXPECT_NE(text.find("</WIFIConfig>\r\n<WIFIApConfig\r\nVersion=\"2.0\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("Server=\"vpn&amp;co&apos;s\""), std::string::npos);
    // The closing tag has 16 characters and the line end 2, hence 18.
    EXPECT_EQ(text.substr(text.size() - 18), "</NetworkConfig>\r\n");
    EXPECT_TRUE(netsdk::config::test::WellFormed(text));

    DEV_NETWORK_CFG back;
    // Stale bytes again, so equality below means that the reader replaced the whole record.
    std::memset(&back, 0x77, sizeof back);
    ASSERT_EQ(NetSdk_ParseNetworkConfig(&back, text.c_str()), 0);
    EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
    EXPECT_EQ(back.G3Config.Type, 2);
    EXPECT_STREQ(back.WIFIApConfig.ESSID, "ap<1>");
}
