// Exact bytes of the search channel's messages: the SDK's and the front end's printers and the
// body elements, and what a hostile or unterminated record does to them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "discovery/search_messages.h"

namespace search = netsdk::search;

namespace {

// Both printers open with this declaration. It ends in a bare LF, as the header lines do, whereas
// the body elements tested further down end their lines in CR LF.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n";

// A null body and an empty one are separate inputs, because the two printers treat the empty one
// differently. The expected text is the whole message, so one stray blank or line feed fails the
// case.
struct PrinterCase {
    const char* name;
    bool frontEnd;
    int code;
    const char* body;
    std::string expected;
};

TEST(SearchMessage, PrintersGiveExactBytes) {
    const std::string sdkHead =
        kDecl + "<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"";
    // A blank stands before Msg_type and Msg_code but not before Msg_flag, so headEnd can serve
    // both printers.
    const std::string feHead =
        kDecl + "<XML_ZELKOR>\n<MESSAGE_HEADER\n Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n Msg_code=\"";
    // Starts with the quote that closes Msg_code, so each row puts the digits of its code between
    // the head and this piece.
    const std::string headEnd = "\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n";
    const std::string tail = "</MESSAGE_BODY>\n</XML_ZELKOR>";
    // The SDK printer adds a line feed after a body that is not null, so "" leaves "\n" alone in
    // the message. The front end's printer gives the same bytes for "" as for null.
    const PrinterCase cases[] = {
        {"sdk search", false, 1, nullptr, sdkHead + "1" + headEnd + tail},
        {"sdk empty body keeps an empty line", false, 5, "", sdkHead + "5" + headEnd + "\n" + tail},
        {"sdk body", false, 2, "<A/>", sdkHead + "2" + headEnd + "<A/>\n" + tail},
        {"front end search", true, 1, nullptr, feHead + "1" + headEnd + tail},
        {"front end empty body is no body", true, 5, "", feHead + "5" + headEnd + tail},
        {"front end body", true, 2, "<A/>", feHead + "2" + headEnd + "<A/>\n" + tail},
        {"negative code", false, -7, nullptr, sdkHead + "-7" + headEnd + tail},
    };
    for (const auto& c : cases) {
        std::string got = c.frontEnd ? search::FrontEndSearchMessage(c.code, c.body)
                                     : search::SdkSearchMessage(c.code, c.body);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(got.back(), '>') << c.name << ": no line feed after the root";
    }
    // The two forms of the search request differ only by the two blanks.
    std::string fe = search::FrontEndSearchMessage(1, nullptr);
    std::string sdk = search::SdkSearchMessage(1, nullptr);
    ASSERT_EQ(fe.size(), sdk.size() + 2);
    // The match begins at the line feed, so + 1 removes the blank and keeps the line break. If the
    // text were not found, npos + 1 would wrap to 0 and the leading '<' would go instead, which
    // the last comparison would show.
    fe.erase(fe.find("\n Msg_code") + 1, 1);
    fe.erase(fe.find("\n Msg_type") + 1, 1);
    EXPECT_EQ(fe, sdk);
}

// The allnet switch is set to 1 on purpose: its absence from the printed element then means that
// it is left out, not that it was off.
DEV_LAN_CFG SampleLan() {
    DEV_LAN_CFG lan{};
    std::strcpy(lan.MACAddress, "00:11:22:33:44:55");
    lan.dhcpEnable = 1;
    lan.onvifAllnetEnable = 1;
    std::strcpy(lan.IPAddress, "10.0.0.7");
    std::strcpy(lan.netMask, "255.255.255.0");
    std::strcpy(lan.gateWay, "10.0.0.1");
    std::strcpy(lan.DNS1, "10.0.0.2");
    std::strcpy(lan.DNS2, "8.8.4.4");
    return lan;
}

TEST(SearchMessage, BodyElementsGiveExactBytes) {
    EXPECT_EQ(search::SerialNumberElement("SN01", 32),
              "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN01\"\r\n/>\r\n");
    EXPECT_EQ(search::LanConfigElement(SampleLan()),
              "<LANConfig\r\nMacAddress=\"00:11:22:33:44:55\"\r\nDHCP=\"1\"\r\nIPAddress=\"10.0.0.7\"\r\n"
              "Netmask=\"255.255.255.0\"\r\nGateway=\"10.0.0.1\"\r\nDNS1=\"10.0.0.2\"\r\nDNS2=\"8.8.4."
              "4\"\r\n/>\r\n");

    DEV_MEDIA_STREAM_CFG s{};
    s.rtsp_auth = 1;
    // Set although the expected element has no attribute of its own for it; the single Auth is all
    // that StreamAccess says about authentication.
    s.onvif_auth = 1;
    s.videoPort = 554;
    s.rtpoverrtsp = 0;
    s.ptzPort = 8091;
    s.webPort = 80;
    EXPECT_EQ(
        search::StreamAccessElement(s),
        "<MediaStreamConfig>\r\n<StreamAccess\r\nAuth=\"1\"\r\nVideoPort=\"554\"\r\nRTPOverRTSP=\"0\"\r\n"
        "PTZPort=\"8091\"\r\nWEBPort=\"80\"\r\n/>\r\n</MediaStreamConfig>\r\n");

    DEV_USER_CFG u{};
    u.count = 2;
    std::strcpy(u.accounts[0].userName, "admin");
    std::strcpy(u.accounts[0].password, "pw");
    std::strcpy(u.accounts[0].group.groupName, "Administrator");
    std::strcpy(u.accounts[0].status, "1");
    // The second account has a name only. Its other fields must still appear as empty attributes
    // rather than be dropped.
    std::strcpy(u.accounts[1].userName, "guest");
    EXPECT_EQ(search::UserConfigElement(u),
              "<UserConfig>\r\n"
              "<Account\r\nUsername=\"admin\"\r\nPassword=\"pw\"\r\nGroup=\"Administrator\"\r\nStatus="
              "\"1\"\r\n/>\r\n"
              "<Account\r\nUsername=\"guest\"\r\nPassword=\"\"\r\nGroup=\"\"\r\nStatus=\"\"\r\n/>\r\n"
              "</UserConfig>\r\n");
}

TEST(SearchMessage, LanElementNeverCarriesTheAllnetSwitch) {
    std::string text = search::LanConfigElement(SampleLan());
    EXPECT_EQ(text.find("ALLNET"), std::string::npos);
    // Every value on a line of its own, each line ended by CR LF.
    size_t lines = 0;
    // Stepping by 2 passes over the CR LF just counted. The nine lines are the opening tag, seven
    // attributes and the closing "/>".
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 9u);
}

TEST(SearchMessage, HostileAndUnterminatedValuesStayInsideTheirAttribute) {
    // Markup in a serial number is escaped: it cannot add elements or attributes.
    EXPECT_EQ(search::SerialNumberElement("A\"/><X a=\"1&", 32),
              "<IPC_SERIALNUMBER\r\nSerialNumber=\"A&quot;/&gt;&lt;X a=&quot;1&amp;\"\r\n/>\r\n");
    // A null serial number still yields the element, with an empty value, whatever width is given.
    EXPECT_EQ(search::SerialNumberElement(nullptr, 32), "<IPC_SERIALNUMBER\r\nSerialNumber=\"\"\r\n/>\r\n");

    // Fields without terminator are read within their width only.
    DEV_LAN_CFG lan;
    // Overwrites every terminator in the record, so only the field widths can stop the printer.
    // The integers are filled too, hence the reset of dhcpEnable.
    std::memset(&lan, 'A', sizeof lan);
    lan.dhcpEnable = 0;
    std::string text = search::LanConfigElement(lan);
    // The quote right after the 18 letters matters: a read that ran one byte too far would put a
    // nineteenth 'A' before it.
    EXPECT_NE(text.find("MacAddress=\"" + std::string(18, 'A') + "\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("IPAddress=\"" + std::string(64, 'A') + "\"\r\n"), std::string::npos);
    char serial[32];
    std::memset(serial, 'S', sizeof serial);
    EXPECT_EQ(search::SerialNumberElement(serial, sizeof serial),
              "<IPC_SERIALNUMBER\r\nSerialNumber=\"" + std::string(32, 'S') + "\"\r\n/>\r\n");

    // A count outside 0..10 never reads past the ten accounts.
    DEV_USER_CFG u{};
    // Pairs the count in the record with the number of elements expected: -3 prints none, while 11
    // and 1 << 30 both print ten.
    struct {
        int32_t count;
        size_t accounts;
    } counts[] = {{-3, 0}, {0, 0}, {10, 10}, {11, 10}, {1 << 30, 10}};
    for (const auto& c : counts) {
        u.count = c.count;
        std::string users = search::UserConfigElement(u);
        size_t n = 0;
        // The accounts are all zero, so this counts elements whose attributes are empty; an unused
        // slot below the count is still printed.
        for (size_t p = 0; (p = users.find("<Account", p)) != std::string::npos; ++p) ++n;
        EXPECT_EQ(n, c.accounts) << c.count;
    }
}

}  // namespace
