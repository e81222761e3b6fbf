// Hostile inputs for the network, video, audio and media readers: every attribute of the
// written texts replaced by oversize, non-numeric, out-of-range or hex-looking values,
// texts without the element, malformed texts. Results must be clear (0 or -1), text
// fields terminated within their size, and nothing read or written out of bounds (the
// sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "tests/config/libxml2_check.h"

using netsdk::config::test::TextPtr;

namespace {

// Puts the readers in one table of named lambdas, so that each test can loop over them with the
// same texts and the same expected result. A lambda makes a zeroed record for its call, runs one
// reader and passes back its return code, so nothing carries over from one text to the next. The
// first test takes a valid text from the writers and swaps its attribute values, the second feeds
// texts that must be refused, and the third turns to null arguments and to writers given garbage
// records.
struct Reader {
    const char* name;
    std::function<int(const char*)> parse;
};

// Every parse operation of these sections, each on a record of its own kind.
std::vector<Reader> AllReaders() {
    return {
        {"Network",
         [](const char* t) {
             DEV_NETWORK_CFG r{};
             return NetSdk_ParseNetworkConfig(&r, t);
         }},
        {"LAN",
         [](const char* t) {
             DEV_LAN_CFG r{};
             // The code is kept rather than returned at once, so the terminator checks below also
             // run when the reader refuses the text.
             int rc = NetSdk_ParseLANConfig(&r, t);
             // strnlen gives the field size when it meets no terminator, so "less than the size"
             // means that the terminator lies inside the field.
             EXPECT_LT(strnlen(r.MACAddress, sizeof r.MACAddress), sizeof r.MACAddress);
             EXPECT_LT(strnlen(r.DNS2, sizeof r.DNS2), sizeof r.DNS2);
             return rc;
         }},
        {"WIFI",
         [](const char* t) {
             DEV_WIFI_CFG r{};
             return NetSdk_ParseWIFIConfig(&r, t);
         }},
        {"ADSL",
         [](const char* t) {
             DEV_ADSL_CFG r{};
             return NetSdk_ParseADSLConfig(&r, t);
         }},
        {"DDNS",
         [](const char* t) {
             DEV_DDNS_CFG r{};
             return NetSdk_ParseDDNSConfig(&r, t);
         }},
        {"UPNP",
         [](const char* t) {
             int32_t r = 0;
             return NetSdk_ParseUPNPConfig(&r, t);
         }},
        {"P2P",
         [](const char* t) {
             DEV_P2P_CFG r{};
             return NetSdk_ParseP2PConfig(&r, t);
         }},
        {"Video",
         [](const char* t) {
             DEV_VIDEO_CFG r{};
             return NetSdk_ParseVideo(&r, t);
         }},
        {"VideoCapture",
         [](const char* t) {
             DEV_VIDEO_CAPTURE_CFG r{};
             int rc = NetSdk_ParseVideoCapture(&r, t);
             // The ranges hold for an accepted text only. After a refusal the record may still be
             // zeroed, and a shutter_speed_day of 0 would fail the lower bound of 10.
             if (rc == 0) {
                 EXPECT_GE(r.WDRValue, 0);
                 EXPECT_LE(r.WDRValue, 255);
                 EXPECT_GE(r.shutter_speed_day, 10);
             }
             return rc;
         }},
        {"VideoEncode",
         [](const char* t) {
             DEV_VIDEO_ENCODE_CFG r{};
             int rc = NetSdk_ParseVideoEncode(&r, t);
             for (const auto& s : r.encodeCfg) EXPECT_LT(strnlen(s.resolution.name, 32), 32u);
             if (rc == 0) {
                 EXPECT_TRUE(r.encode_mode == 0 || r.encode_mode == 4);
                 EXPECT_GE(r.noice_level, 0);
                 EXPECT_LE(r.noice_level, 10);
             }
             return rc;
         }},
        {"Jpeg",
         [](const char* t) {
             DEV_JPEG_CFG r{};
             return NetSdk_ParseJpegConfig(&r, t);
         }},
        {"Overlay",
         [](const char* t) {
             DEV_OVERLAY_CFG r{};
             int rc = NetSdk_ParseOverlay(&r, t);
             // The sizes 200 and 32 are written out by hand. They must not exceed the declared
             // arrays, or strnlen itself could run past the field.
             EXPECT_LT(strnlen(r.TitleOverlay.Title, 200), 200u);
             EXPECT_LT(strnlen(r.TimeOverlay.Format, 32), 32u);
             return rc;
         }},
        {"Mask",
         [](const char* t) {
             DEV_MASK_CFG r{};
             return NetSdk_ParseMask(&r, t);
         }},
        {"Audio",
         [](const char* t) {
             DEV_AUDIO_CFG r{};
             return NetSdk_ParseAudio(&r, t);
         }},
        {"AudioCapture",
         [](const char* t) {
             DEV_AUDIO_CAPTURE_CFG r{};
             return NetSdk_ParseAudioCapture(&r, t);
         }},
        {"AudioEncode",
         [](const char* t) {
             DEV_AUDIO_ENCODE_CFG r{};
             int rc = NetSdk_ParseAudioEncode(&r, t);
             EXPECT_LT(strnlen(r.audioEncodeType.typeName, 32), 32u);
             return rc;
         }},
        {"Media",
         [](const char* t) {
             // make_unique value-initializes, so this record starts zeroed like the local ones
             // while staying off the stack.
             auto r = std::make_unique<DEV_MEDIA_CFG>();
             return NetSdk_ParseMediaConfig(r.get(), t);
         }},
        {"MediaStream",
         [](const char* t) {
             DEV_MEDIA_STREAM_CFG r{};
             return NetSdk_ParseMediaStreamConfig(&r, t);
         }},
    };
}

std::string Owned(char* p) {
    // The pointer is owned before the copy is made, so the buffer is released even if building the
    // string throws. A null result becomes an empty string.
    TextPtr t(p);
    return t ? std::string(t.get()) : std::string();
}

// One text holding every element and attribute the writers produce.
std::string EveryElementText() {
    // Zeroed records are enough here: only the element and attribute names matter, as the test
    // replaces the values.
    DEV_NETWORK_CFG net{};
    auto media = std::make_unique<DEV_MEDIA_CFG>();
    DEV_MEDIA_STREAM_CFG stream{};
    // The sections need a common root, because an XML document with several top-level elements is
    // not well-formed.
    return "<Root>" + Owned(NetSdk_BuildNetworkConfig(&net)) + Owned(NetSdk_BuildMediaConfig(media.get())) +
           Owned(NetSdk_BuildMediaStreamConfig(&stream)) + "</Root>";
}

}  // namespace

TEST(SectionHostile, EveryAttributeWithHostileValues) {
    const std::string base = EveryElementText();
    // The long digit runs overflow any integer in both directions, " -5abc" mixes a blank, a sign
    // and trailing letters, and "\t+2147483648" is one past INT32_MAX.
    const std::string hostileValues[] = {
        std::string(600, '9'),
        std::string(600, 'x'),
        "-" + std::string(600, '9'),
        " -5abc",
        "",
        "\t+2147483648",
        std::string(600, 'f') + "zz",
        [] {
            std::string s;
            for (int i = 0; i < 150; ++i) s += "d2bb";  // 600 digits, past the 399 a title takes
            return s;
        }(),
        "&amp;&lt;&gt;&quot;&apos;" + std::string(300, '&') + "amp;",
    };
    // A match runs from =" to the next double quote. This finds whole values because a quote
    // inside a written value appears as &quot;.
    const std::regex value("=\"[^\"]*\"");
    for (const std::string& v : hostileValues) {
        // Escape for the document; the reader then sees the value itself.
        std::string escaped;
        // Only '&' is escaped, so a new hostile value must not hold a raw '<' or double quote. For
        // example "&amp;" goes into the text as "&amp;amp;" and the reader gets "&amp;" back. A
        // '$' would also need care, since regex_replace gives it a meaning in the replacement.
        for (char c : v) escaped += (c == '&') ? std::string("&amp;") : std::string(1, c);
        const std::string text = std::regex_replace(base, value, "=\"" + escaped + "\"");
        for (const Reader& r : AllReaders()) {
            EXPECT_EQ(r.parse(text.c_str()), 0) << r.name << " with value " << v.substr(0, 20);
        }
    }
}

TEST(SectionHostile, MissingElementsAndBrokenTexts) {
    // The second text is well-formed and is refused only because it lacks the wanted element; the
    // others fail as XML.
    const std::string texts[] = {
        "",
        "<Other a=\"1\"/>",
        "<LANConfig",
        "<Capture a=\"1\" a=\"2\"/>",
        "<Video><Capture></Video>",
        "\xFF\xFE<Capture/>",
        std::string(1 << 20, '<'),
        [] {
            // 200,000 levels that are never closed, 1.4 million bytes in all, must end in a plain
            // refusal and not in an exhausted stack.
            std::string s;
            for (int i = 0; i < 200000; ++i) s += "<Video>";
            return s;
        }(),
    };
    for (const std::string& t : texts) {
        for (const Reader& r : AllReaders())
            EXPECT_EQ(r.parse(t.c_str()), -1) << r.name << ": " << t.substr(0, 30);
    }
    // Null needs its own loop because a std::string cannot hold a null pointer.
    for (const Reader& r : AllReaders()) EXPECT_EQ(r.parse(nullptr), -1) << r.name;
}

TEST(SectionHostile, NullRecordsAndWriters) {
    EXPECT_EQ(NetSdk_ParseVideoEncode(nullptr, "<Encode/>"), -1);
    EXPECT_EQ(NetSdk_ParseMediaStreamConfig(nullptr, "<MediaStreamConfig/>"), -1);
    EXPECT_EQ(NetSdk_BuildVideoEncode(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildNetworkConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildUPNPConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildMediaConfig(nullptr), nullptr);

    // Records full of garbage (unterminated texts) are written within their fields
    // and give well-formed XML.
    DEV_LAN_CFG lan;
    // Neighbouring fields hold 'A' too, so a writer that looked for a terminator would run on
    // through them. The check below wants exactly 18 letters, the whole MACAddress field, and then
    // the closing quote.
    std::memset(&lan, 'A', sizeof lan);
    const std::string lanText = Owned(NetSdk_BuildLANConfig(&lan));
    EXPECT_NE(lanText.find("MacAddress=\"" + std::string(18, 'A') + "\" DHCP="), std::string::npos);
    EXPECT_TRUE(netsdk::config::test::WellFormed(lanText));
    DEV_OVERLAY_CFG ov;
    std::memset(&ov, 0x42, sizeof ov);  // no terminators anywhere
    EXPECT_TRUE(netsdk::config::test::WellFormed(Owned(NetSdk_BuildOverlay(&ov))));
}
