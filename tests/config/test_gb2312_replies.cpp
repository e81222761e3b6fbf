// Configuration replies that carry raw GB2312 bytes (as devices send them under their GB2312
// declaration) are read, and the records hold the UTF-8 that glibc's iconv program makes of
// those bytes; replies already in UTF-8 are read as they are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <netsdk/netsdk_config_api.h>

#include "config/gb2312.h"
#include "tests/support/iconv_tool.h"

using netsdk::test::IconvTool;

namespace {

std::string Gb(const std::string& utf8) { return IconvTool(utf8, "UTF-8", "GB2312"); }
std::string FromGb(const std::string& gb) { return IconvTool(gb, "GB2312", "UTF-8"); }

// A whole device reply around body, as the link delivers it.
std::string DeviceReply(const std::string& body) {
    return "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER "
           "Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" Msg_code=\"203\" Msg_flag=\"0\" Sessionid=\"1\"  />\n"
           "<MESSAGE_BODY>\n" +
           body + "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(Gb2312Replies, AccountsAreReadInUtf8) {
    const std::string user = "管理员", password = "密码12", group = "管理组";
    const std::string gbUser = Gb(user), gbPassword = Gb(password), gbGroup = Gb(group);
    ASSERT_EQ(gbUser.size(), 6u) << "two bytes per hanzi";
    const std::string text =
        DeviceReply("<UserConfig>\r\n<Account\r\nUsername=\"" + gbUser + "\"\r\nPassword=\"" + gbPassword +
                    "\"\r\nGroup=\"" + gbGroup + "\"\r\nStatus=\"1\"\r\n/>\r\n</UserConfig>");
    DEV_USER_CFG users{};
    ASSERT_EQ(NetSdk_ParseUserConfig(&users, text.c_str()), 0);
    EXPECT_EQ(users.accounts[0].userName, FromGb(gbUser));
    EXPECT_EQ(users.accounts[0].password, FromGb(gbPassword));
    EXPECT_EQ(users.accounts[0].group.groupName, FromGb(gbGroup));
    EXPECT_EQ(std::string(users.accounts[0].userName), user);

    // The same reply in UTF-8 is read unchanged (never converted twice).
    const std::string utf8 = DeviceReply("<UserConfig><Account Username=\"" + user + "\"/></UserConfig>");
    DEV_USER_CFG again{};
    ASSERT_EQ(NetSdk_ParseUserConfig(&again, utf8.c_str()), 0);
    EXPECT_EQ(std::string(again.accounts[0].userName), user);

    // Bytes that are neither UTF-8 nor GB18030 are still refused.
    DEV_USER_CFG bad{};
    EXPECT_EQ(NetSdk_ParseUserConfig(&bad, "<UserConfig><Account Username=\"\x80\"/></UserConfig>"), -1);
}

TEST(Gb2312Replies, OverlayWithRawGb2312TextIsRead) {
    // The title travels as hex (GB2312 bytes, no UTF-8 form); the reply also carries raw GB2312
    // bytes in the time format, which made the whole reply unreadable.
    const std::string title = "大门口", format = "年-月-日";
    const std::string text = DeviceReply(
        "<Overlay\r\nEnable=\"1\"\r\n>\r\n<TimeOverlay\r\nPosX=\"8\"\r\nFormat=\"" + Gb(format) +
        "\"\r\n/>\r\n<TitleOverlay\r\nPosX=\"9\"\r\nTitle=\"" + Hex(Gb(title)) + "\"\r\n/>\r\n</Overlay>");
    DEV_OVERLAY_CFG overlay{};
    ASSERT_EQ(NetSdk_ParseOverlay(&overlay, text.c_str()), 0);
    EXPECT_EQ(overlay.TimeOverlay.Format, FromGb(Gb(format)));
    EXPECT_EQ(overlay.TitleOverlay.Title, FromGb(Gb(title)));
    EXPECT_EQ(overlay.TitleOverlay.PosX, 9);
}

TEST(Gb2312Replies, ConversionAgreesWithIconvAndKeepsUtf8) {
    const std::string sample = "<a n=\"摄像机 一号 ABC\"/>";
    std::string converted;
    const std::string gb = Gb(sample);
    EXPECT_EQ(std::string(ReplyTextAsUtf8(gb.c_str(), converted)), FromGb(gb));
    std::string untouched;
    EXPECT_EQ(ReplyTextAsUtf8(sample.c_str(), untouched), sample.c_str()) << "UTF-8 is used in place";
    EXPECT_TRUE(untouched.empty());
    const char* invalid = "<a n=\"\x80\xFF\"/>";
    EXPECT_EQ(ReplyTextAsUtf8(invalid, untouched), invalid) << "no GB18030 either: left to the parser";
}
