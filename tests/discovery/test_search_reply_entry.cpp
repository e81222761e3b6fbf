// The front end's reading of search replies into IPC_ENTRY_QE (libxml2), with replies as
// devices send them and hostile ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "discovery/search_reply_entry.h"
#include "tests/support/application_xml_handlers.h"
#include "tests/support/iconv_tool.h"

namespace search = netsdk::search;

namespace {

// The body goes in as it stands, directly before the closing MESSAGE_BODY tag, so a caller adds
// its own line ends. The text before the body is the same for every body, which lets a test find a
// header position in Reply("") and use it in another reply. The declaration says GB2312 even when
// a test passes UTF-8 text.
std::string Reply(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"GB2312\" "
           "?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n"
           "Msg_code=\"3\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n" +
           body + "</MESSAGE_BODY>\n</XML_ZELKOR>";
}

// Together with kSerial this is the smallest body the tests expect to be accepted. Cases add to
// the pair or leave one out, so that a refusal can be put down to a single cause.
const std::string kType = "<DEVICE_TYPE DeviceType=\"IPC\" />\r\n";
const std::string kSerial = "<IPC_SERIALNUMBER SerialNumber=\"SN7\" />\r\n";

std::string Repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// Opening and closing tags balance, so a refusal comes from the depth and not from malformed XML.
std::string Nested(int depth) { return Repeated("<a>", depth) + Repeated("</a>", depth); }

// Passes the length along with the data, so the reader gets the text as a datagram of known size
// and not as a C string.
bool Fill(const std::string& text, IPC_ENTRY_QE& e) {
    return search::FillEntryFromReply(text.data(), text.size(), &e);
}

TEST(SearchReplyEntry, FullReplyFillsEveryField) {
    const std::string text = Reply(
        "<DEVICE_TYPE DeviceType=\"NVS-2\" OSD=\"43616D20E4B880\" />\r\n"
        "<IPC_SERIALNUMBER SerialNumber=\"SN0001\" PLATFORMID=\"PF\" P2PID=\"P2P-1\" P2PSTATUS=\"2\" "
        "runtime=\"345\" "
        "VERSION=\"V2.1\" P2PNETCFGCODE=\"CODE9\" />\r\n"
        "<LANConfig MacAddress=\"00:11:22:33:44:55\" DHCP=\"1\" IPAddress=\"10.0.0.9\" Netmask=\"255.0.0.0\" "
        "Gateway=\"10.0.0.1\" DNS1=\"1.1.1.1\" DNS2=\"8.8.8.8\" />\r\n"
        "<UserConfig><Account Username=\"admin\" Password=\"secret\" Group=\"Administrator\" Status=\"1\" />"
        "<Account Username=\"op\" /></UserConfig>\r\n"
        "<MediaStreamConfig><StreamAccess Auth=\"1\" OnvifAuth=\"1\" VideoPort=\"554\" RTPOverRTSP=\"1\" "
        "PTZPort=\"8091\" "
        "WEBPort=\"80\" Multicast0_enable=\"1\" Multicast0_IP=\"4026531841\" Multicast0_port=\"5000\" "
        "Multicast1_enable=\"0\" Multicast1_IP=\"0\" Multicast1_port=\"70000\" /></MediaStreamConfig>\r\n");
    // Left uninitialised: fields that the reply does not mention can only be checked for zero
    // below because the reader clears the entry itself.
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Fill(text, e));
    EXPECT_STREQ(e.deviceType, "NVS-2");
    // The OSD attribute is hex of UTF-8 bytes: 43 61 6D 20 gives "Cam " and E4 B8 80 gives one
    // three-byte character.
    EXPECT_STREQ(e.title, "Cam \xE4\xB8\x80");
    EXPECT_STREQ(e.ipc_sn, "SN0001");
    EXPECT_STREQ(e.platform_id, "PF");
    EXPECT_STREQ(e.p2p_id, "P2P-1");
    EXPECT_EQ(e.p2pStatus, 2);
    EXPECT_EQ(e.runnedtime, 345);
    EXPECT_STREQ(e.version, "V2.1");
    EXPECT_STREQ(e.p2pNetCfgCode, "CODE9");
    EXPECT_STREQ(e.lanCfg.MACAddress, "00:11:22:33:44:55");
    EXPECT_EQ(e.lanCfg.dhcpEnable, 1);
    // No attribute in the reply sets this, nor bChanged below; both must come out as zero from the
    // cleared entry.
    EXPECT_EQ(e.lanCfg.onvifAllnetEnable, 0);
    EXPECT_STREQ(e.lanCfg.IPAddress, "10.0.0.9");
    EXPECT_STREQ(e.lanCfg.netMask, "255.0.0.0");
    EXPECT_STREQ(e.lanCfg.gateWay, "10.0.0.1");
    EXPECT_STREQ(e.lanCfg.DNS1, "1.1.1.1");
    EXPECT_STREQ(e.lanCfg.DNS2, "8.8.8.8");
    EXPECT_EQ(e.userCfg.count, 2);
    EXPECT_STREQ(e.userCfg.accounts[0].userName, "admin");
    EXPECT_STREQ(e.userCfg.accounts[0].password, "secret");
    EXPECT_STREQ(e.userCfg.accounts[0].group.groupName, "Administrator");
    EXPECT_STREQ(e.userCfg.accounts[0].status, "1");
    EXPECT_STREQ(e.userCfg.accounts[1].userName, "op");
    EXPECT_EQ(e.streamCfg.rtsp_auth, 1);
    EXPECT_EQ(e.streamCfg.onvif_auth, 1);
    EXPECT_EQ(e.streamCfg.videoPort, 554);
    EXPECT_EQ(e.streamCfg.rtpoverrtsp, 1);
    EXPECT_EQ(e.streamCfg.ptzPort, 8091);
    EXPECT_EQ(e.streamCfg.webPort, 80);
    EXPECT_EQ(e.streamCfg.StreamMulticast[0].enable, 1);
    // The value is above 2147483647, the largest signed 32-bit number, so it has to be read as
    // unsigned to survive.
    EXPECT_EQ(e.streamCfg.StreamMulticast[0].Ip, 4026531841u);
    EXPECT_EQ(e.streamCfg.StreamMulticast[0].Port, 5000);
    // A port too large for 16 bits keeps its low bits instead of being refused: 70000 - 65536 =
    // 4464.
    EXPECT_EQ(e.streamCfg.StreamMulticast[1].Port, 70000 & 0xFFFF);
    EXPECT_EQ(e.bChanged, 0);
}

// The expected result of Fill for one whole datagram; false means that the reply is dropped.
struct AcceptCase {
    const char* name;
    std::string text;
    bool handedOn;
};

TEST(SearchReplyEntry, WhatIsHandedOn) {
    // The 12 in the header case is the length of Msg_code="3", so the digit changes and nothing
    // shifts. The malformed case keeps 150 bytes, which end just after the MESSAGE_BODY opening
    // line, leaving body and root unclosed. MESSAGE_BODY has to be a direct child of the root,
    // whose own name does not matter. The last rows exceed the limits on depth and element count
    // with otherwise well-formed replies.
    const AcceptCase cases[] = {
        {"any device type, no stream section", Reply(kType + kSerial), true},
        {"header is not examined",
         Reply(kType + kSerial).replace(Reply("").find("Msg_code=\"3\""), 12, "Msg_code=\"9\""), true},
        {"empty serial number", Reply(kType + "<IPC_SERIALNUMBER SerialNumber=\"\" />"), false},
        {"no DEVICE_TYPE", Reply(kSerial), false},
        {"DEVICE_TYPE outside MESSAGE_BODY",
         "<XML_ZELKOR>" + kType + "<MESSAGE_BODY>" + kSerial + "</MESSAGE_BODY></XML_ZELKOR>", false},
        {"body nested deeper than the root's children",
         "<R><X><MESSAGE_BODY>" + kType + kSerial + "</MESSAGE_BODY></X></R>", false},
        {"any root name", "<ROOT><MESSAGE_BODY>" + kType + kSerial + "</MESSAGE_BODY></ROOT>", true},
        {"malformed XML", Reply(kType + kSerial).substr(0, 150), false},
        {"nested beyond 64 levels", Reply(kType + kSerial + Nested(65)), false},
        {"more than 4096 elements", Reply(kType + kSerial + Repeated("<e/>", 4100)), false},
        {"not XML at all", std::string("\x01\x02garbage", 9), false},
        {"empty datagram", "", false},
    };
    for (const auto& c : cases) {
        IPC_ENTRY_QE e;
        // Fills the entry with a non-zero pattern, so that bytes the reader fails to clear show up
        // in the comparison for the empty datagram.
        std::memset(&e, 0x5A, sizeof e);
        EXPECT_EQ(Fill(c.text, e), c.handedOn) << c.name;
        // Only the empty datagram promises a cleared entry here. For the other refusals the test
        // checks the return value and says nothing about what the entry holds.
        if (!c.handedOn && c.text.empty()) {
            IPC_ENTRY_QE zero{};
            EXPECT_EQ(std::memcmp(&e, &zero, sizeof e), 0) << c.name << ": entry is cleared";
        }
    }
}

TEST(SearchReplyEntry, AccountsAreTheAccountElementsUpToTen) {
    std::string twelve;
    // Names run from u0 to u11, so with ten slots the last two are dropped and slot 1 holds u1.
    for (int i = 0; i < 12; ++i) twelve += "<Account Username=\"u" + std::to_string(i) + "\" />";
    struct {
        const char* name;
        std::string users;
        int count;
        const char* slot1;
    } cases[] = {
        {"two accounts", "<UserConfig><Account Username=\"a\"/><Account Username=\"b\"/></UserConfig>", 2,
         "b"},
        {"other child between",
         "<UserConfig><Account Username=\"a\"/><Group/>text<Account Username=\"b\"/></UserConfig>", 2, "b"},
        {"twelve accounts", "<UserConfig>" + twelve + "</UserConfig>", 10, "u1"},
        {"none", "<UserConfig></UserConfig>", 0, ""},
        {"later UserConfig replaces",
         "<UserConfig><Account Username=\"a\"/><Account Username=\"b\"/></UserConfig>"
         "<UserConfig><Account Username=\"c\"/></UserConfig>",
         1, ""},
    };
    // Slot 1 shows more than the count does. When a later UserConfig with one account follows one
    // with two, slot 1 must be empty and not still "b", so the list is cleared before it is filled
    // again.
    for (const auto& c : cases) {
        IPC_ENTRY_QE e;
        ASSERT_TRUE(Fill(Reply(kType + kSerial + c.users), e)) << c.name;
        EXPECT_EQ(e.userCfg.count, c.count) << c.name;
        EXPECT_STREQ(e.userCfg.accounts[1].userName, c.slot1) << c.name;
    }
}

TEST(SearchReplyEntry, TextAndNumberRules) {
    IPC_ENTRY_QE e;
    // Empty text attributes do not overwrite; VERSION is taken whenever present.
    ASSERT_TRUE(Fill(
        Reply(kType +
              "<IPC_SERIALNUMBER SerialNumber=\"SN1\" PLATFORMID=\"P1\" VERSION=\"V1\" P2PSTATUS=\"12abc\" />"
              "<IPC_SERIALNUMBER SerialNumber=\"\" PLATFORMID=\"\" VERSION=\"\" runtime=\"-5\" />"),
        e));
    EXPECT_STREQ(e.ipc_sn, "SN1");
    EXPECT_STREQ(e.platform_id, "P1");
    EXPECT_STREQ(e.version, "");
    EXPECT_EQ(e.p2pStatus, 0);  // the later element had no P2PSTATUS
    // A negative number is accepted as it is, and it comes from the second element, the only one
    // that has runtime.
    EXPECT_EQ(e.runnedtime, -5);

    ASSERT_TRUE(Fill(
        Reply(kType + "<IPC_SERIALNUMBER SerialNumber=\"SN1\" P2PSTATUS=\"12abc\" runtime=\"x\" />"), e));
    // Reading stops at the first character that is not a digit, so "12abc" gives 12. With no
    // leading digits, as in "x", the result is 0 and the reply is still accepted.
    EXPECT_EQ(e.p2pStatus, 12);
    EXPECT_EQ(e.runnedtime, 0);

    // Oversize values are cut to their fields; nothing next to them changes.
    const std::string big(600, 'V');
    ASSERT_TRUE(Fill(Reply("<DEVICE_TYPE DeviceType=\"" + big +
                           "\" />"
                           "<IPC_SERIALNUMBER SerialNumber=\"" +
                           big + "\" VERSION=\"" + big + "\" P2PID=\"" + big + "\" P2PNETCFGCODE=\"" + big +
                           "\" />"
                           "<LANConfig MacAddress=\"" +
                           big + "\" IPAddress=\"" + big +
                           "\" />"
                           "<UserConfig><Account Username=\"" +
                           big + "\" Status=\"" + big + "\" /></UserConfig>"),
                     e));
    // Each length here and below is the size of the field less one byte for the terminator, for
    // example 31 of 32 for the serial number and 17 of 18 for the MAC address.
    EXPECT_EQ(std::string(e.ipc_sn), big.substr(0, 31));
    EXPECT_EQ(std::string(e.deviceType), big.substr(0, 31));
    EXPECT_EQ(std::string(e.version), big.substr(0, 127));
    EXPECT_EQ(std::string(e.p2p_id), big.substr(0, 127));
    EXPECT_EQ(std::string(e.p2pNetCfgCode), big.substr(0, 63));
    EXPECT_EQ(std::string(e.lanCfg.MACAddress), big.substr(0, 17));
    EXPECT_EQ(e.lanCfg.dhcpEnable, 0);
    EXPECT_EQ(std::string(e.userCfg.accounts[0].userName), big.substr(0, 39));
    EXPECT_STREQ(e.userCfg.accounts[0].password, "");
    EXPECT_EQ(std::string(e.userCfg.accounts[0].status), big.substr(0, 7));
    EXPECT_EQ(e.title[0], '\0');

    // Entities are resolved.
    ASSERT_TRUE(Fill(Reply(kType + "<IPC_SERIALNUMBER SerialNumber=\"A&amp;B&lt;\" />"), e));
    // The reverse of the escaping that the message printers apply to a serial number.
    EXPECT_STREQ(e.ipc_sn, "A&B<");

    // Only the first StreamAccess of MediaStreamConfig is read.
    ASSERT_TRUE(Fill(Reply(kType + kSerial +
                           "<MediaStreamConfig><Other VideoPort=\"1\"/><StreamAccess VideoPort=\"554\"/>"
                           "<StreamAccess VideoPort=\"999\"/></MediaStreamConfig>"),
                     e));
    // The Other element carries a VideoPort as well, which shows that the element is chosen by
    // name and not by being the first child.
    EXPECT_EQ(e.streamCfg.videoPort, 554);
}

TEST(SearchReplyEntry, TitleFromHex) {
    struct {
        const char* hex;
        bool ok;
        const char* text;
    } cases[] = {
        {"", true, ""},
        {"4", true, ""},
        {"41", true, "A"},
        {"414", true, "A"},          // trailing odd digit ignored
        {"4142004344", true, "AB"},  // stops at the zero byte
        {"4G42", true,
         "\x04"
         "B"},  // a second character that is no hex digit counts by the first
        {"e4b880", true, "\xE4\xB8\x80"},
        {"E4B8", false, ""},    // cut UTF-8 sequence
        {"C0AF", false, ""},    // overlong form
        {"EDA080", false, ""},  // surrogate
    };
    // The buffer is not initialised, so the comparison also proves that the output is terminated
    // on failure, where it must be empty. In the table, "\x04" and "B" are separate literals
    // because B is a hex digit and would otherwise join the escape.
    for (const auto& c : cases) {
        char out[16];
        EXPECT_EQ(search::DecodeHexUtf8(c.hex, out, sizeof out), c.ok) << c.hex;
        EXPECT_STREQ(out, c.text) << c.hex;
    }
    // A long title is cut at a character boundary, always terminated.
    std::string hex;
    for (int i = 0; i < 200; ++i) hex += "E4B880";  // 600 bytes of three-byte characters
    char title[256];
    ASSERT_TRUE(search::DecodeHexUtf8(hex.c_str(), title, sizeof title));
    // 255 bytes hold exactly 85 characters of three bytes, so this buffer is filled to its last
    // usable byte.
    EXPECT_EQ(std::strlen(title), 255u);
    // Four usable bytes take one whole character; the byte left over stays unused rather than hold
    // part of the next. Cutting counts as success, unlike a sequence that is incomplete in the
    // input.
    char small[5];
    ASSERT_TRUE(search::DecodeHexUtf8(hex.c_str(), small, sizeof small));
    EXPECT_STREQ(small, "\xE4\xB8\x80");
}

}  // namespace

// A reply with raw GB2312 bytes (model, account) is read into UTF-8 as glibc's iconv program
// converts those bytes; a reply in UTF-8 under the same GB2312 declaration is read unchanged.
TEST(SearchReplyEntry, Gb2312RepliesAreReadInUtf8) {
    using netsdk::test::IconvTool;
    const std::string model = "NVR-网络录像机", user = "管理员";
    const std::string utf8 = Reply("<DEVICE_TYPE DeviceType=\"" + model + "\" />\r\n" + kSerial +
                                   "<UserConfig><Account Username=\"" + user + "\" /></UserConfig>\r\n");
    const std::string gb = IconvTool(utf8, "UTF-8", "GB2312");
    // If the conversion changed nothing, both passes of the loop would read the same bytes and the
    // GB2312 path would go untested.
    ASSERT_NE(gb, utf8);
    const std::string expected = IconvTool(IconvTool(model, "UTF-8", "GB2312"), "GB2312", "UTF-8");
    // Both texts declare GB2312 and must give the same UTF-8 fields, so the declaration alone
    // cannot decide how the bytes are read.
    for (const std::string* text : {&gb, &utf8}) {
        IPC_ENTRY_QE e;
        ASSERT_TRUE(Fill(*text, e)) << (text == &gb ? "GB2312" : "UTF-8");
        EXPECT_EQ(std::string(e.deviceType), expected);
        EXPECT_EQ(std::string(e.userCfg.accounts[0].userName), user);
    }
}

// Badly encoded and malformed replies are dropped without a word from libxml2: nothing on the
// error output, nothing to the handlers an application set for its own libxml2 use.
TEST(SearchReplyEntry, RefusedRepliesAreNotReportedByLibxml2) {
    // The byte FF occurs in neither UTF-8 nor GB2312, so no choice between the two encodings can
    // make this text valid.
    const std::string bad = "\xFF\xFE\x80\x81";
    // Each text fails in its own way: bad bytes in an attribute, a UTF-16 declaration over
    // single-byte text, an unknown encoding name, mismatched tags, an undefined entity, and text
    // after the root.
    const std::string texts[] = {
        Reply("<DEVICE_TYPE DeviceType=\"" + bad + "\" />\r\n" + kSerial),
        "<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\n<XML_ZELKOR><MESSAGE_BODY>" + bad + kType + kSerial +
            "</MESSAGE_BODY></XML_ZELKOR>",
        "<?xml version=\"1.0\" encoding=\"nonsense\" ?>\n<XML_ZELKOR>\xC3\x28</XML_ZELKOR>",
        Reply(kType + kSerial + "<a></b>"),
        Reply(kType + kSerial + "&undefined;"),
        Reply(kType + kSerial) + "trailing",
    };
    const auto chatter = netsdk::test::ParseBesideApplicationHandlers([&] {
        for (const auto& t : texts) {
            IPC_ENTRY_QE e;
            EXPECT_FALSE(Fill(t, e)) << t;
        }
    });
    EXPECT_EQ(chatter.heardOfOurs, 0);
    // Without this check, silence could simply mean that the application's handlers had been
    // removed or replaced.
    EXPECT_GT(chatter.heardOfOwn, 0) << "the application's own handlers are left as they were";
    // A search with rfind from position 0 can match only at the start, so the output must begin
    // with the application's own text and nothing may come before it.
    EXPECT_EQ(chatter.written.rfind("application:", 0), 0u) << chatter.written;
}
