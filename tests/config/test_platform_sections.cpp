// Platform sections: PlatformConfig / ZelkorConfig and GB28181Config / GB28181.
#include <gtest/gtest.h>

#include <string>

#include "config/platform_sections.h"
#include "text_check_support.h"

using namespace netsdk::config;
using namespace sections_test;

namespace {

// Checks the platform readers for defaults, cleared leftovers and exact child names, and the
// writers for their full text. Both records sit in an inner element: a reader that finds the outer
// element but not the inner one still succeeds and hands back a defaulted record. Ports are stored
// as unsigned 16-bit values, which decides what happens to large numbers on the way in and how
// they are printed on the way out.
TEST(PlatformConfigReader, DefaultsAndSixteenBitFields) {
    struct Case {
        const char* name;
        const char* text;
        int32_t enable;
        uint16_t port, reserved;
        const char* server;
    };
    // 70000 doesn't fit in 16 bits: 70000 - 65536 = 4464 is what remains. A reserved value of 0
    // given in the text is kept; only its absence gives 1.
    const Case cases[] = {
        {"no ZelkorConfig child: zeros, reserved 1", "<PlatformConfig><Other Enable=\"1\"/></PlatformConfig>",
         0, 0, 1, ""},
        {"no reserved attribute reads 1",
         "<PlatformConfig><ZelkorConfig Enable=\"1\" Port=\"8000\"/></PlatformConfig>", 1, 8000, 1, ""},
        {"port keeps its low 16 bits",
         "<PlatformConfig><ZelkorConfig Port=\"70000\" reserved=\"0\" "
         "Server=\"p.example\"/></PlatformConfig>",
         0, 4464, 0, "p.example"},
        {"first ZelkorConfig counts",
         "<PlatformConfig><ZelkorConfig Port=\"1\"/><ZelkorConfig Port=\"2\"/></PlatformConfig>", 0, 1, 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEV_PLATFORM_CFG r{};
        // Leftovers from an earlier use: the reader must replace both, as no case supplies a
        // Username.
        r.Enable = 5;
        Set(r.Username, "old");
        ASSERT_EQ(PlatformConfigFromXml(&r, c.text), 0);
        EXPECT_EQ(r.Enable, c.enable);
        EXPECT_EQ(r.Port, c.port);
        EXPECT_EQ(r.reserved, c.reserved);
        EXPECT_STREQ(r.Server, c.server);
        EXPECT_STREQ(r.Username, "");
    }
}

TEST(PlatformConfigWriter, ExactTextWithUnsignedPorts) {
    DEV_PLATFORM_CFG r{};
    r.Enable = 1;
    Set(r.Server, "cloud&co");
    // The largest 16-bit value would be printed as -1 if the writer took it as signed.
    r.Port = 65535;
    Set(r.Username, "u");
    Set(r.Password, "p");
    r.PlayTone = 1;
    r.reserved = 1;
    OwnedText t(PlatformConfigToXml(&r));
    EXPECT_EQ(
        Str(t),
        "<PlatformConfig>\r\n<ZelkorConfig\r\nEnable=\"1\"\r\nServer=\"cloud&amp;co\"\r\nPort=\"65535\"\r\n"
        "Username=\"u\"\r\nPassword=\"p\"\r\nPlayTone=\"1\"\r\nreserved=\"1\"\r\n/>\r\n</"
        "PlatformConfig>\r\n");
}

TEST(GB28181Config, WrongChildReadsZerosAndWriterIsExact) {
    DEV_GB28181_CFG r{};
    // This port must be gone after the next read, which returns 0 although its child element has
    // the wrong name.
    r.hcPort = 5060;
    ASSERT_EQ(GB28181ConfigFromXml(&r, "<GB28181Config><GB28181x Enable=\"1\"/></GB28181Config>"), 0);
    DEV_GB28181_CFG zero{};
    EXPECT_TRUE(SameBytes(r, zero));

    // The same record is read again, now with the right child, and then serves as the writer's
    // input.
    ASSERT_EQ(GB28181ConfigFromXml(&r,
                                   "<GB28181Config><GB28181 Enable=\"1\" hcPort=\"5060\" camId=\"3402\"/>"
                                   "</GB28181Config>"),
              0);
    EXPECT_EQ(r.Enable, 1);
    EXPECT_EQ(r.hcPort, 5060);
    EXPECT_STREQ(r.camId, "3402");

    // Fields that the text did not supply are still written, as empty strings or zeros.
    OwnedText t(GB28181ConfigToXml(&r));
    EXPECT_EQ(
        Str(t),
        "<GB28181Config>\r\n<GB28181\r\nEnable=\"1\"\r\nnstreams=\"0\"\r\nnChannelNum=\"0\"\r\nhcId=\"\"\r\n"
        "hcIp=\"\"\r\nhcName=\"\"\r\nhcPwd=\"\"\r\nhcPort=\"5060\"\r\nlcId=\"\"\r\nlcName=\"\"\r\nlcPwd="
        "\"\"\r\n"
        "lcPort=\"0\"\r\ncamId=\"3402\"\r\nalarmId=\"\"\r\n/>\r\n</GB28181Config>\r\n");
}

}  // namespace
