// Malformed section texts never reach IXML: it read past an unterminated CDATA section and kept
// about 120 bytes of every parse it gave up. Each reader refuses them with -1, and 10,000 of
// them leave the heap where it was (in the sanitizer build LeakSanitizer checks the same at exit).
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "tests/support/application_xml_handlers.h"

namespace {

const std::vector<std::string>& MalformedTexts() {
    static const std::vector<std::string> texts = {
        "<v><![CDATA[i",
        "<LANConfig DHCP=\"1\"/>x",
        "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<LANConfig DHCP=\"1\"></LANConfig>junk",
        "<LANConfig DHCP=\"1\"><![CDATA[x</LANConfig>",
        "<LANConfig DHCP=\"1\"><!-- x</LANConfig>",
        "<LANConfig DHCP=\"1\"><?pi x</LANConfig>",
        "<LANConfig DHCP=\"1\"><a></b></LANConfig>",
        "<LANConfig DHCP=\"1\" DHCP=\"2\"/>",
        "<LANConfig DHCP=1/>",
        "<LANConfig DHCP=\"1\">&undefined;</LANConfig>",
        "<LANConfig DHCP=\"1\"/><LANConfig DHCP=\"2\"/>",
        "<LANConfig DHCP=\"1\">",
        "<LANConfig DHCP=\"1\"></LANConfig></x>",
        "<1LANConfig/>",
        "<LANConfig DHCP=\"a<b\"/>",
        "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><LANConfig/>",
    };
    return texts;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

TEST(SectionMalformed, EveryReaderRefusesMalformedText) {
    for (const auto& t : MalformedTexts()) {
        DEV_LAN_CFG lan{};
        EXPECT_EQ(NetSdk_ParseLANConfig(&lan, t.c_str()), -1) << t;
        DEV_VIDEO_CAPTURE_CFG capture{};
        EXPECT_EQ(NetSdk_ParseVideoCapture(&capture, t.c_str()), -1) << t;
    }
    DEV_LAN_CFG lan{};
    EXPECT_EQ(NetSdk_ParseLANConfig(&lan, "<LANConfig DHCP=\"1\"><![CDATA[<x>]]><!-- <y> --></LANConfig>"), 0)
        << "closed CDATA and comments are fine";
    EXPECT_EQ(lan.dhcpEnable, 1);
    EXPECT_EQ(
        NetSdk_ParseLANConfig(&lan,
                              "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR><MESSAGE_BODY>"
                              "<LANConfig DHCP=\"0\"/></MESSAGE_BODY></XML_ZELKOR>\n"),
        0)
        << "a whole reply, the line feed before its declaration included";
    EXPECT_EQ(lan.dhcpEnable, 0);
}

TEST(SectionMalformed, TenThousandMalformedRepliesLeaveNoGrowth) {
    auto parseAll = [](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            const std::string& t = MalformedTexts()[size_t(i) % MalformedTexts().size()];
            DEV_LAN_CFG lan{};
            NetSdk_ParseLANConfig(&lan, t.c_str());
        }
    };
    parseAll(100);  // first-use allocations of the parsers
    const size_t before = HeapInUse();
    parseAll(10000);
    const size_t after = HeapInUse();
    EXPECT_LT(after, before + 16 * 1024) << "grew by " << (after - before) << " bytes";
}

// libxml2 says nothing about a refused text: not on the error output, and not to the error
// handlers an application set for its own libxml2 use (which still hear of its own parses).
TEST(SectionMalformed, RefusedTextsAreNotReportedByLibxml2) {
    std::vector<std::string> texts = MalformedTexts();
    // Badly encoded: bytes that are neither UTF-8 nor GB18030, under several declarations.
    for (const char* encoding : {"GB2312", "UTF-8", "UTF-16", "ISO-8859-1", "nonsense"})
        texts.push_back(std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                        "\" ?>\n<LANConfig IPAddress=\"\xFF\xFE\x80\x81\"><a></b></LANConfig>");
    texts.push_back("<LANConfig IPAddress=\"\xC3\x28\xED\xA0\x80\"/>");
    const auto chatter = netsdk::test::ParseBesideApplicationHandlers([&] {
        for (const auto& t : texts) {
            DEV_LAN_CFG lan{};
            EXPECT_EQ(NetSdk_ParseLANConfig(&lan, t.c_str()), -1) << t;
        }
    });
    EXPECT_EQ(chatter.heardOfOurs, 0);
    EXPECT_GT(chatter.heardOfOwn, 0) << "the application's own handlers are left as they were";
    EXPECT_EQ(chatter.written.rfind("application:", 0), 0u) << chatter.written;
}
