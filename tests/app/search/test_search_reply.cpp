// Reading search replies into device entries: which replies name a device, which field each
// attribute fills, and that no value overruns its field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/model/device_class.h"
#include "app/search/search_reply.h"
#include "tests/app/support/fake_sdk.h"

namespace {

// Feeds hand-written reply texts to searchreply::Parse and checks the IPC_ENTRY_QE it fills. A
// test wraps its elements in the envelope built here, runs them through the local Parse helper,
// and compares fields only after the parse returned true. Several tests parse twice into one
// entry, which shows that a later reply leaves nothing of an earlier one in the fields they check.
// The later tests look at raw bytes, because an entry compared with memcmp must be equal behind
// the terminators too.
std::string Reply(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"GB2312\" "
           "?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_"
           "MESSAGE\"\nMsg_code=\"3\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n" +
           body + "</MESSAGE_BODY>\n</XML_ZELKOR>";
}

// Values differ from field to field where a mix-up could go unnoticed: Gateway ends in 254 and
// DNS1 in 253, and the two accounts have opposite Status values. The second StreamAccess carries
// VideoPort 9, so reading it instead of the first would show.
const std::string kFull =
    "<DEVICE_TYPE DeviceType=\"DAR-EVADA-NVS\" OSD=\"414243E4B8AD\" />\r\n"
    "<IPC_SERIALNUMBER SerialNumber=\"SN0001\" PLATFORMID=\"PF1\" P2PID=\"P2P-XYZ\" P2PSTATUS=\"1\" "
    "runtime=\"3600\" VERSION=\"V2.1.0\" P2PNETCFGCODE=\"CODE9\" />\r\n"
    "<LANConfig MacAddress=\"00:11:22:33:44:55\" DHCP=\"1\" ALLNET=\"1\" IPAddress=\"10.200.0.2\" "
    "Netmask=\"255.255.0.0\" Gateway=\"10.200.0.254\" DNS1=\"10.200.0.253\" DNS2=\"8.8.8.8\" />\r\n"
    "<UserConfig>\r\n<Account Username=\"admin\" Password=\"pw1\" Group=\"Administrator\" Status=\"1\" />\r\n"
    "<Account Username=\"guest\" Password=\"pw2\" Group=\"User\" Status=\"0\" />\r\n</UserConfig>\r\n"
    "<MediaStreamConfig>\r\n<StreamAccess Auth=\"1\" OnvifAuth=\"1\" VideoPort=\"554\" RTPOverRTSP=\"1\" "
    "PTZPort=\"8091\" WEBPort=\"80\" Multicast0_enable=\"1\" Multicast0_IP=\"4026531841\" "
    "Multicast0_port=\"5000\" "
    "Multicast1_enable=\"0\" Multicast1_IP=\"12\" Multicast1_port=\"5002\" />\r\n<StreamAccess "
    "VideoPort=\"9\" "
    "/>\r\n</MediaStreamConfig>\r\n";

// Hands over the length as well as the pointer, the way a datagram arrives, so a case may be cut
// anywhere or be empty.
bool Parse(const std::string& text, IPC_ENTRY_QE* e) {
    return searchreply::Parse(text.data(), text.size(), e);
}

}  // namespace

TEST(SearchReply, EveryFieldOfAFullReply) {
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Parse(Reply(kFull), &e));
    EXPECT_STREQ(e.deviceType, "DAR-EVADA-NVS");
    // OSD is a title in hexadecimal: 41 42 43 gives ABC, and E4 B8 AD is one three-byte UTF-8
    // character.
    EXPECT_STREQ(e.title, "ABC\xE4\xB8\xAD");
    EXPECT_STREQ(e.ipc_sn, "SN0001");
    EXPECT_STREQ(e.platform_id, "PF1");
    EXPECT_STREQ(e.p2p_id, "P2P-XYZ");
    EXPECT_EQ(e.p2pStatus, 1);
    EXPECT_EQ(e.runnedtime, 3600);
    EXPECT_STREQ(e.version, "V2.1.0");
    EXPECT_STREQ(e.p2pNetCfgCode, "CODE9");
    EXPECT_STREQ(e.lanCfg.MACAddress, "00:11:22:33:44:55");
    EXPECT_EQ(e.lanCfg.dhcpEnable, 1);
    EXPECT_EQ(e.lanCfg.onvifAllnetEnable, 0);  // not read from a reply
    EXPECT_STREQ(e.lanCfg.IPAddress, "10.200.0.2");
    EXPECT_STREQ(e.lanCfg.netMask, "255.255.0.0");
    EXPECT_STREQ(e.lanCfg.gateWay, "10.200.0.254");
    EXPECT_STREQ(e.lanCfg.DNS1, "10.200.0.253");
    EXPECT_STREQ(e.lanCfg.DNS2, "8.8.8.8");
    EXPECT_EQ(e.userCfg.count, 2);
    EXPECT_STREQ(e.userCfg.accounts[0].userName, "admin");
    EXPECT_STREQ(e.userCfg.accounts[0].password, "pw1");
    EXPECT_STREQ(e.userCfg.accounts[0].group.groupName, "Administrator");
    EXPECT_STREQ(e.userCfg.accounts[0].status, "1");
    EXPECT_STREQ(e.userCfg.accounts[1].userName, "guest");
    EXPECT_STREQ(e.userCfg.accounts[1].status, "0");
    EXPECT_EQ(e.streamCfg.rtsp_auth, 1);
    EXPECT_EQ(e.streamCfg.onvif_auth, 1);
    EXPECT_EQ(e.streamCfg.videoPort, 554);  // only the first StreamAccess is read
    EXPECT_EQ(e.streamCfg.rtpoverrtsp, 1);
    EXPECT_EQ(e.streamCfg.ptzPort, 8091);
    EXPECT_EQ(e.streamCfg.webPort, 80);
    EXPECT_EQ(e.streamCfg.StreamMulticast[0].enable, 1);
    EXPECT_EQ(e.streamCfg.StreamMulticast[0].Port, 5000);
    // The digit in the attribute name picks the array slot. Slot 1 gets its address and port
    // although its enable value is 0.
    EXPECT_EQ(e.streamCfg.StreamMulticast[1].Ip, 12u);
    EXPECT_EQ(e.streamCfg.StreamMulticast[1].Port, 5002);
    EXPECT_EQ(e.bChanged, 0);
}

// A reply is taken when MESSAGE_BODY holds a DEVICE_TYPE element and an IPC_SERIALNUMBER with a
// serial that is not empty, in either order. The value of the device type, the message code in the
// header and the name of the root do not matter.
TEST(SearchReply, WhichRepliesNameADevice) {
    const std::string type = "<DEVICE_TYPE DeviceType=\"IPC\" />";
    const std::string sn = "<IPC_SERIALNUMBER SerialNumber=\"SN1\" />";
    struct Case {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"any device type", Reply(type + sn), true},
        {"no MediaStreamConfig or LANConfig", Reply(sn + type), true},
        {"empty serial", Reply(type + "<IPC_SERIALNUMBER SerialNumber=\"\" />"), false},
        {"no serial element", Reply(type), false},
        {"no DEVICE_TYPE", Reply(sn), false},
        {"elements outside MESSAGE_BODY", "<XML_ZELKOR>" + type + sn + "</XML_ZELKOR>", false},
        {"header not examined",
         "<R><MESSAGE_HEADER Msg_code=\"1\"/><MESSAGE_BODY>" + type + sn + "</MESSAGE_BODY></R>", true},
        {"malformed XML", Reply(type + sn).substr(0, 150), false},
        {"not XML", "hello", false},
        {"empty datagram", "", false},
        {"root without children", "<XML_ZELKOR/>", false},
        {"external entity is not read",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><MESSAGE_BODY>" +
             type + "<IPC_SERIALNUMBER SerialNumber=\"&x;\" /></MESSAGE_BODY></r>",
         false},
    };
    // A fresh entry per case keeps a serial read by one case from making the next one look like a
    // device. The label is printed on failure, since the cases share one line.
    for (const auto& c : cases) {
        IPC_ENTRY_QE e;
        EXPECT_EQ(Parse(c.text, &e), c.taken) << c.what;
    }
}

// A repeated element replaces the earlier one as a whole: an attribute missing from the second
// IPC_SERIALNUMBER reads as empty or 0 and does not keep the first one's value.
TEST(SearchReply, LaterElementsOverwriteAndNumbersReadTheLeadingInteger) {
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Parse(Reply("<DEVICE_TYPE DeviceType=\"NVS\" />"
                            "<IPC_SERIALNUMBER SerialNumber=\"SN1\" VERSION=\"V1\" runtime=\"12abc\" />"
                            "<IPC_SERIALNUMBER SerialNumber=\"SN2\" VERSION=\"\" P2PSTATUS=\"x\" />"
                            "<LANConfig DHCP=\"-1\" IPAddress=\"\" />"
                            "<MediaStreamConfig><StreamAccess PTZPort=\" 7\" /></MediaStreamConfig>"),
                      &e));
    EXPECT_STREQ(e.ipc_sn, "SN2");
    EXPECT_STREQ(e.version, "");  // VERSION is copied whenever present
    EXPECT_EQ(e.runnedtime, 0);   // the second element had no runtime
    // A text without a leading number, here x, counts as 0 and does not make the reply fail.
    EXPECT_EQ(e.p2pStatus, 0);
    EXPECT_EQ(e.lanCfg.dhcpEnable, -1);
    EXPECT_STREQ(e.lanCfg.IPAddress, "");
    // The blank in front of the 7 is skipped before the digits are read.
    EXPECT_EQ(e.streamCfg.ptzPort, 7);
}

TEST(SearchReply, AccountsBySlotAndAtMostTen) {
    std::string users =
        "<UserConfig><Account Username=\"a0\"/><Other/><Account Username=\"a2\"/></UserConfig>";
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Parse(Reply("<DEVICE_TYPE/><IPC_SERIALNUMBER SerialNumber=\"S\"/>" + users), &e));
    // The count follows the position of the children, not the number of accounts: two Account
    // elements with another element between them give 3. Code that walks the list must therefore
    // expect empty slots below count.
    EXPECT_EQ(e.userCfg.count, 3);
    EXPECT_STREQ(e.userCfg.accounts[0].userName, "a0");
    EXPECT_STREQ(e.userCfg.accounts[1].userName, "");  // not an Account: its slot stays empty
    EXPECT_STREQ(e.userCfg.accounts[2].userName, "a2");

    std::string many = "<UserConfig>";
    // 25 accounts are more than the array holds. The first ones stay, up to u9 in slot 9, and the
    // rest are dropped while the reply is still accepted.
    for (int i = 0; i < 25; ++i) many += "<Account Username=\"u" + std::to_string(i) + "\"/>";
    many += "</UserConfig>";
    // Parses into the entry used above, so the count of 3 has to be replaced and not added to.
    ASSERT_TRUE(Parse(Reply("<DEVICE_TYPE/><IPC_SERIALNUMBER SerialNumber=\"S\"/>" + many), &e));
    EXPECT_EQ(e.userCfg.count, DEV_USER_MAX_ACCOUNTS);
    EXPECT_STREQ(e.userCfg.accounts[9].userName, "u9");
}

TEST(SearchReply, OversizeValuesAreCutToTheirFields) {
    const std::string big(5000, 'X');
    // A title of 300 two-byte characters: cut to the field at a character boundary.
    std::string titleHex;
    for (int i = 0; i < 300; ++i) titleHex += "C3A9";
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Parse(
        Reply("<DEVICE_TYPE DeviceType=\"" + big + "\" OSD=\"" + titleHex +
              "\"/><IPC_SERIALNUMBER SerialNumber=\"" + big + "\" P2PID=\"" + big + "\" VERSION=\"" + big +
              "\"/><LANConfig IPAddress=\"" + big + "\" MacAddress=\"" + big +
              "\"/><UserConfig><Account Username=\"" + big + "\" Status=\"" + big + "\"/></UserConfig>"),
        &e));
    // The expected lengths are what fits with a terminator behind it, for instance 31 letters and
    // a zero in 32 bytes. An overlong value is shortened and does not cause the reply to be
    // refused.
    EXPECT_EQ(std::string(e.ipc_sn), std::string(31, 'X'));
    EXPECT_EQ(std::string(e.deviceType), std::string(31, 'X'));
    EXPECT_EQ(std::string(e.p2p_id), std::string(127, 'X'));
    EXPECT_EQ(std::string(e.version), std::string(127, 'X'));
    EXPECT_EQ(std::string(e.lanCfg.IPAddress), std::string(63, 'X'));
    EXPECT_EQ(std::string(e.lanCfg.MACAddress), std::string(17, 'X'));
    EXPECT_EQ(std::string(e.userCfg.accounts[0].userName), std::string(39, 'X'));
    EXPECT_EQ(std::string(e.userCfg.accounts[0].status), std::string(7, 'X'));
    std::string title(e.title);
    // The title decodes to 600 bytes. Since 255 is odd, a cut there would keep half of the 128th
    // character, so the text ends one byte earlier.
    EXPECT_EQ(title.size(), 254u);  // 127 whole characters of two bytes
    EXPECT_EQ(title.substr(0, 2), "\xC3\xA9");
    // A title that is no UTF-8 is left empty.
    ASSERT_TRUE(Parse(Reply("<DEVICE_TYPE OSD=\"FFFE\"/><IPC_SERIALNUMBER SerialNumber=\"S\"/>"), &e));
    // The entry still held the long title from the first parse, so this also shows that a title
    // which cannot be decoded clears the old one. The reply itself is accepted.
    EXPECT_STREQ(e.title, "");
}

namespace {

// Every byte after a text's terminator is zero.
template <size_t N>
bool CleanTail(const char (&field)[N]) {
    // The array reference lets N be the field's real width, and strnlen stays inside it even if no
    // terminator is present. In that case n equals N, the loop does not run and the field passes.
    const size_t n = strnlen(field, N);
    for (size_t i = n; i < N; ++i)
        if (field[i] != '\0') return false;
    return true;
}

// A reply of serial sn whose texts are all `value` long.
std::string ReplyWith(const std::string& sn, const std::string& value) {
    // The value goes into the XML as it is, so callers pass plain letters only; a quote or an
    // ampersand would change the markup.
    const std::string v = "\"" + value + "\"";
    return Reply("<DEVICE_TYPE DeviceType=" + v + "/><IPC_SERIALNUMBER SerialNumber=\"" + sn +
                 "\" PLATFORMID=" + v + " P2PID=" + v + " VERSION=" + v + " P2PNETCFGCODE=" + v +
                 "/><LANConfig IPAddress=" + v + " MacAddress=" + v + " Netmask=" + v + " Gateway=" + v +
                 " DNS1=" + v + " DNS2=" + v + "/><UserConfig><Account Username=" + v + " Password=" + v +
                 " Group=" + v + " Status=" + v + "/></UserConfig>");
}

}  // namespace

TEST(SearchReply, NoBytesAfterTheTerminatorsAndAnUnchangedReplyIsNoChange) {
    // Declared before the model and the device, so it is destroyed after them and still receives
    // the SDK calls their destructors may make.
    apptest::FakeSdk sdk;
    DeviceClass model;
    const std::string shortReply = ReplyWith("SNS", "s");
    // Long values first, so that whatever the parser's own buffers held before is not zero.
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Parse(ReplyWith("SNL", std::string(200, 'L')), &e));
    // Reuses the entry that just held the long values: a field must now be one s followed by
    // zeros, with no L left behind.
    ASSERT_TRUE(Parse(shortReply, &e));
    for (bool clean :
         {CleanTail(e.ipc_sn), CleanTail(e.platform_id), CleanTail(e.p2p_id), CleanTail(e.deviceType),
          CleanTail(e.version), CleanTail(e.p2pNetCfgCode), CleanTail(e.lanCfg.IPAddress),
          CleanTail(e.lanCfg.MACAddress), CleanTail(e.lanCfg.netMask), CleanTail(e.lanCfg.gateWay),
          CleanTail(e.lanCfg.DNS1), CleanTail(e.lanCfg.DNS2), CleanTail(e.userCfg.accounts[0].userName),
          CleanTail(e.userCfg.accounts[0].password), CleanTail(e.userCfg.accounts[0].group.groupName),
          CleanTail(e.userCfg.accounts[0].status)})
        EXPECT_TRUE(clean);

    // The same reply again, after other replies went through the parser: no redraw, no login.
    auto device = DeviceBase::initWithDevcieInfo(&e);
    model.InsertDeviceToDic(device);
    device->Login();
    // From here on the list holds only what the repeated replies cause, so the check at the end
    // can ask for an empty one.
    sdk.ClearCalls();
    for (int i = 0; i < 5; ++i) {
        IPC_ENTRY_QE other, again;
        // The foreign replies use a different serial, letter and length in each round, 100 times a
        // up to 104 times e, to leave varied remains in whatever memory the parser reuses.
        ASSERT_TRUE(Parse(ReplyWith("SN" + std::to_string(i), std::string(100 + i, 'a' + i)), &other));
        ASSERT_TRUE(Parse(shortReply, &again));
        // Compares whole records, tails and padding included, which is stricter than comparing the
        // texts. ModifyDevcieInfo must then report no change.
        EXPECT_EQ(std::memcmp(&again, &e, sizeof e), 0);
        EXPECT_FALSE(model.ModifyDevcieInfo(device, &again));
    }
    // SDK calls may still be waiting on the device's queue. Without this wait the empty list could
    // merely mean that they had not run yet.
    ASSERT_TRUE(device->device_queue_t().WaitIdle(2000));
    EXPECT_TRUE(sdk.Names().empty());
}

TEST(SearchReply, LongTextsAreCutBetweenCharacters) {
    // 60 Chinese characters of three bytes each, longer than every field they go to.
    std::string chinese;
    // The text is 180 bytes long. The serial and the version get one letter in front, which shifts
    // the character boundaries by one byte against the other fields.
    for (int i = 0; i < 60; ++i) chinese += "\xE4\xB8\xAD";
    std::string text =
        Reply("<DEVICE_TYPE DeviceType=\"" + chinese + "\"/><IPC_SERIALNUMBER SerialNumber=\"S" + chinese +
              "\" P2PID=\"" + chinese + "\" VERSION=\"V" + chinese + "\"/><UserConfig><Account Username=\"" +
              chinese + "\"/></UserConfig>");
    // Reply declares GB2312, but these are raw UTF-8 bytes, so the declaration has to change or
    // the parser would read them in the wrong encoding.
    text.replace(text.find("GB2312"), 6, "UTF-8");
    IPC_ENTRY_QE e;
    ASSERT_TRUE(Parse(text, &e));
    // The sizes are the largest whole number of characters that fit: 126 is 42 times 3, 30 is 10
    // times 3 and 39 is 13 times 3. With the letter in front, 1 + 30 gives 31 and 1 + 126 gives
    // 127.
    struct {
        const char* what;
        std::string text;
        size_t bytes;  // whole characters within the field's width
    } cases[] = {
        {"P2P id", e.p2p_id, 126},
        {"model", e.deviceType, 30},
        {"serial", e.ipc_sn, 31},
        {"version", e.version, 127},
        {"user", e.userCfg.accounts[0].userName, 39},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text.size(), c.bytes) << c.what;
        // Half a character at the end would decode to the replacement character, so this catches a
        // bad cut even where the length happens to be right.
        EXPECT_FALSE(QString::fromUtf8(c.text).contains(QChar::ReplacementCharacter)) << c.what;
    }
}
