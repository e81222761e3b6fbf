// Video sections: exact Capture and Encode texts, reader presets and bounds, overlay
// titles through GB2312, Mask and ROI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <netsdk/netsdk_config_api.h>

#include "config/section_io.h"
#include "config/video_sections.h"
#include "tests/config/libxml2_check.h"

using namespace netsdk::config;
using netsdk::config::test::Libxml2Attributes;
using netsdk::config::test::TextPtr;
// A constant function pointer that gives the shared helper a shorter local name; results of the
// Build functions are passed straight to it.
const auto Text = netsdk::config::test::TakeText;

namespace {

// What the writer prints for a Capture that gave only TVSystem="1". The other values are the
// reader's presets, so changing a preset, an attribute name or the order changes this text.
const char kDefaultCaptureText[] =
    "<Capture\r\n"
    "Brightness=\"0\"\r\nContrast=\"0\"\r\nSaturation=\"0\"\r\nSharpness=\"0\"\r\nTVSystem=\"1\"\r\n"
    "HFlip=\"0\"\r\nVFlip=\"0\"\r\nrotate=\"0\"\r\nWB_RGB=\"8421504\"\r\nBackLight=\"0\"\r\nHLC=\"0\"\r\n"
    "TNF=\"128\"\r\nSNF=\"128\"\r\nIrcutMode=\"0\"\r\nIrcutSensitivity=\"50\"\r\n"
    "IrcutNightStartTime=\"18:00:00\"\r\nIrcutNightEndTime=\"08:00:00\"\r\nIrcutKeepColor=\"0\"\r\n"
    "bManualGain=\"0\"\r\ngainValue=\"0\"\r\nWDRMode=\"0\"\r\nWDRValue=\"128\"\r\nDfrogFlag=\"0\"\r\n"
    "DfrogValue=\"128\"\r\nWDRStartTime=\"00:00:00\"\r\nWDREndTime=\"00:00:00\"\r\nshutter_mode=\"0\"\r\n"
    "shutter_speed_day=\"1000\"\r\nshutter_speed_night=\"1000\"\r\nisp_mode_color=\"0\"\r\nisp_mode_night="
    "\"0\"\r\n"
    "/>\r\n";

}  // namespace

// A Capture with only TVSystem reads the presets; written back it gives the exact text,
// also when it was read from a whole device reply.
TEST(VideoCapture, PresetsAndExactText) {
    // The same Capture once on its own and once inside Video, MESSAGE_BODY and XML_ZELKOR. Both
    // must produce the same record.
    const char* texts[] = {
        "<Capture TVSystem=\"1\"/>",
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><XML_ZELKOR><MESSAGE_HEADER "
        "Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" "
        "Msg_code=\"504\" Msg_flag=\"0\"/><MESSAGE_BODY><Video><Capture "
        "TVSystem=\"1\"/></Video></MESSAGE_BODY>"
        "</XML_ZELKOR>",
    };
    for (const char* text : texts) {
        DEV_VIDEO_CAPTURE_CFG c;
        // The record is filled with 0x5A bytes so that a field the reader forgets to set shows up
        // as a wrong number in the text below. A zeroed record would hide that for each preset
        // that is 0.
        std::memset(&c, 0x5A, sizeof c);
        ASSERT_EQ(NetSdk_ParseVideoCapture(&c, text), 0);
        EXPECT_EQ(c.TVSystem, 1);
        // This pins the memory layout: TVSystem must start at byte 16, after four 32-bit fields,
        // so moving fields in the struct fails here.
        EXPECT_EQ(reinterpret_cast<const int32_t*>(&c)[4], 1);  // the fifth 32-bit field
        EXPECT_EQ(Text(NetSdk_BuildVideoCapture(&c)), kDefaultCaptureText);
    }
}

TEST(VideoCapture, Bounds) {
    // The pointer to member lets one loop check a different field in each case. An out-of-range
    // value becomes 0 and is neither clamped nor replaced by the preset: WDRValue 300 gives 0, not
    // 255 or 128. Numbers are read up to the first character that does not belong to them, so
    // "12abc" gives 12 and "abc" gives 0.
    struct Case {
        const char* attrs;
        int32_t DEV_VIDEO_CAPTURE_CFG::*field;
        int32_t want;
    } cases[] = {
        {"WDRValue=\"300\"", &DEV_VIDEO_CAPTURE_CFG::WDRValue, 0},
        {"WDRValue=\"-1\"", &DEV_VIDEO_CAPTURE_CFG::WDRValue, 0},
        {"WDRValue=\"255\"", &DEV_VIDEO_CAPTURE_CFG::WDRValue, 255},
        {"DfrogValue=\"256\"", &DEV_VIDEO_CAPTURE_CFG::DfrogValue, 0},
        {"DfrogFlag=\"2\"", &DEV_VIDEO_CAPTURE_CFG::DfrogFlag, 0},
        {"DfrogFlag=\"-1\"", &DEV_VIDEO_CAPTURE_CFG::DfrogFlag, 0},
        {"DfrogFlag=\"1\"", &DEV_VIDEO_CAPTURE_CFG::DfrogFlag, 1},
        {"shutter_mode=\"2\"", &DEV_VIDEO_CAPTURE_CFG::shutter_mode, 0},
        {"shutter_mode=\"1\"", &DEV_VIDEO_CAPTURE_CFG::shutter_mode, 1},
        {"Brightness=\"12abc\"", &DEV_VIDEO_CAPTURE_CFG::Brightness, 12},
        {"Brightness=\"abc\"", &DEV_VIDEO_CAPTURE_CFG::Brightness, 0},
        {"Brightness=\" -5\"", &DEV_VIDEO_CAPTURE_CFG::Brightness, -5},
    };
    for (const Case& c : cases) {
        DEV_VIDEO_CAPTURE_CFG r{};
        const std::string text = std::string("<Capture ") + c.attrs + "/>";
        ASSERT_EQ(VideoCaptureFromXml(&r, text.c_str()), 0);
        EXPECT_EQ(r.*c.field, c.want) << c.attrs;
    }
    // The value is first cut to a signed 16-bit number and then raised to at least 10. So 70000
    // becomes 4464 and stands, while 40000 becomes 40000 - 65536 = -25536 and ends as 10. An
    // absent speed gets the preset 1000.
    struct Shutter {
        const char* attrs;
        int16_t day;
        int16_t night;
    } shutters[] = {
        {"shutter_speed_day=\"5\"", 10, 1000},
        {"shutter_speed_day=\"9\" shutter_speed_night=\"10\"", 10, 10},
        {"shutter_speed_night=\"-3\"", 1000, 10},
        {"shutter_speed_day=\"70000\"", 4464, 1000},  // low 16 bits
        {"shutter_speed_day=\"40000\"", 10, 1000},    // negative as int16
    };
    // Both speeds are checked in each case, so a bound applied to one cannot change the other
    // unnoticed.
    for (const Shutter& s : shutters) {
        DEV_VIDEO_CAPTURE_CFG r{};
        const std::string text = std::string("<Capture ") + s.attrs + "/>";
        ASSERT_EQ(VideoCaptureFromXml(&r, text.c_str()), 0);
        EXPECT_EQ(r.shutter_speed_day, s.day) << s.attrs;
        EXPECT_EQ(r.shutter_speed_night, s.night) << s.attrs;
    }
}

// The five are IrcutMode, IrcutSensitivity, the two night times and IrcutKeepColor. They take
// their presets as a group: one of them in the text is enough to leave the others without.
TEST(VideoCapture, IrcutPresetsOnlyWhenNoneOfTheFiveIsPresent) {
    DEV_VIDEO_CAPTURE_CFG r{};
    // IrcutMode alone suppresses the group, so the sensitivity is 0 and not 50, and the start hour
    // is 0 and not 18.
    ASSERT_EQ(VideoCaptureFromXml(&r, "<Capture IrcutMode=\"2\"/>"), 0);
    EXPECT_EQ(r.IrcutMode, 2);
    EXPECT_EQ(r.IrcutSensitivity, 0);
    EXPECT_EQ(r.IrcutNightStartTime.hour, 0);
    EXPECT_EQ(r.IrcutNightEndTime.hour, 0);

    // A night time counts as one of the five as well, so the sensitivity stays 0. Blank-padded
    // fields such as " 7: 5: 3" are read like zero-padded ones.
    ASSERT_EQ(
        VideoCaptureFromXml(&r, "<Capture IrcutNightStartTime=\" 7: 5: 3\" WDRStartTime=\"01:02:03\"/>"), 0);
    EXPECT_EQ(r.IrcutNightStartTime.hour, 7);
    EXPECT_EQ(r.IrcutNightStartTime.minute, 5);
    EXPECT_EQ(r.IrcutNightStartTime.second, 3);
    EXPECT_EQ(r.IrcutSensitivity, 0);
    EXPECT_EQ(r.WDRStartTime.second, 3);

    // A text without a Capture returns -1 and must leave the record alone, so neither clearing nor
    // presets may happen before the element is found.
    DEV_VIDEO_CAPTURE_CFG keep{};
    keep.Brightness = 9;
    EXPECT_EQ(VideoCaptureFromXml(&keep, "<Encode/>"), -1);
    EXPECT_EQ(keep.Brightness, 9);
}

// Builds a record with different values per stream, compares the whole text and then reads it
// back.
TEST(VideoEncode, ExactText) {
    DEV_VIDEO_ENCODE_CFG e{};
    // The brackets in the third resolution test escaping on the way out and decoding on the way
    // back.
    const char* res[] = {"1920x1080", "640x360", "320x<180>"};
    for (int i = 0; i < 3; ++i) {
        DEV_VIDEO_STREAM_ENCODE_CFG& s = e.encodeCfg[i];
        s.enable = i < 2;
        s.streamID = i;
        CopyText(s.resolution.name, res[i]);
        CopyText(s.encodeFormat.name, i == 0 ? "H.265" : "H.264");
        CopyText(s.bitRateControl.name, "CBR");
        s.initQuant = 30 + i;
        // The shift gives 4096, 2048 and 1024, so a mix-up between the streams would show.
        s.bitRate = 4096 >> i;
        s.frameRate = 25;
        s.display_frameRate = 99;  // never written
        // In order: enable, style, bitratemode, bitrate, motionlevel, noicelevel. Style 1 and
        // motionlevel 2 are also the values the reader presets.
        s.lbrConfig = DEV_LBR_CFG{0, 1, 0, 0, 2, 0};
    }
    e.encode_profile = 2;
    e.disable_private_data = 0;
    e.encode_mode = 4;
    e.noice_level = 6;
    std::string want = "<Encode>\r\n";
    for (int i = 0; i < 3; ++i) {
        const char* escaped[] = {"1920x1080", "640x360", "320x&lt;180&gt;"};
        want += "<EncodeConfig\r\nStream=\"" + std::to_string(i) + "\"\r\nEnable=\"" + std::to_string(i < 2) +
                "\"\r\nResolution=\"" + escaped[i] + "\"\r\nEncodeFormat=\"" + (i == 0 ? "H.265" : "H.264") +
                "\"\r\nBitRateControl=\"CBR\"\r\nInitquant=\"" + std::to_string(30 + i) + "\"\r\nBitRate=\"" +
                std::to_string(4096 >> i) +
                "\"\r\nFrameRate=\"25\"\r\nlbr_enable=\"0\"\r\nlbr_style=\"1\"\r\nlbr_bitratemode=\"0\"\r\n"
                "lbr_bitrate=\"0\"\r\nlbr_motionlevel=\"2\"\r\nlbr_noicelevel=\"0\"\r\n/>\r\n";
    }
    // AdvanceEncodeConfig comes once, after the three streams.
    want +=
        "<AdvanceEncodeConfig\r\nEncodeProfile=\"2\"\r\nDisablePrivateData=\"0\"\r\nEncMode=\"4\"\r\n"
        "NoiceLevel=\"6\"\r\n/>\r\n</Encode>\r\n";
    const std::string text = Text(NetSdk_BuildVideoEncode(&e));
    EXPECT_EQ(text, want);

    // Read back: everything the writer wrote comes back (display_frameRate follows
    // FrameRate, DisablePrivateData keeps its value 0).
    DEV_VIDEO_ENCODE_CFG back{};
    ASSERT_EQ(NetSdk_ParseVideoEncode(&back, text.c_str()), 0);
    // The 99 set above is not in the text, and the reader fills display_frameRate from FrameRate.
    // The source record has to be brought in line before the two are compared as raw bytes.
    for (auto& s : e.encodeCfg) s.display_frameRate = s.frameRate;
    // memcmp also looks at the bytes behind the end of each name, so it depends on both records
    // having been zeroed at the start.
    EXPECT_EQ(std::memcmp(&e, &back, sizeof e), 0);
    EXPECT_EQ(back.disable_private_data, 0);
    EXPECT_STREQ(back.encodeCfg[2].resolution.name, "320x<180>");
}

TEST(VideoEncode, SlotsPresetsAndBounds) {
    DEV_VIDEO_ENCODE_CFG e;
    std::memset(&e, 0, sizeof e);
    // The text below has just two EncodeConfig children. This value in the third slot shows what
    // happens to a slot without one.
    e.encodeCfg[2].bitRate = 777;
    // The first child says Stream 5 but goes to slot 0, and the Other element takes no slot, so
    // the second EncodeConfig goes to slot 1. Its 40-digit resolution is cut to 31 characters.
    const char* text =
        "<Encode><EncodeConfig Stream=\"5\" FrameRate=\"25\" Resolution=\"1280x720\"/>"
        "<Other/><EncodeConfig Enable=\"0\" Resolution=\""
        "0123456789012345678901234567890123456789"
        "\"/>"
        "<AdvanceEncodeConfig EncMode=\"2\" NoiceLevel=\"11\" DisablePrivateData=\"1\"/></Encode>";
    // The parser prints one line to standard output for each EncodeConfig it reads, and those
    // lines are part of what is tested. Capturing must begin before the call. The second line
    // shows the name already cut.
    testing::internal::CaptureStdout();
    ASSERT_EQ(NetSdk_ParseVideoEncode(&e, text), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Media_getVideoEncodeCfg: 0: 1280x720\nMedia_getVideoEncodeCfg: 1: "
              "0123456789012345678901234567890\n");
    EXPECT_EQ(e.encodeCfg[0].streamID, 5);  // slot by position, not by Stream
    EXPECT_EQ(e.encodeCfg[0].frameRate, 25);
    EXPECT_EQ(e.encodeCfg[0].display_frameRate, 25);
    // Enable is absent from the first child and reads as 1; the second child gives 0 explicitly.
    EXPECT_EQ(e.encodeCfg[0].enable, 1);
    EXPECT_EQ(e.encodeCfg[1].enable, 0);
    EXPECT_EQ(std::string(e.encodeCfg[1].resolution.name), "0123456789012345678901234567890");
    EXPECT_EQ(e.encodeCfg[2].enable, 0);
    // The slot without a child keeps its bit rate, yet its lbr fields below get their presets.
    // Reading into a used record therefore gives a mix of old and preset values.
    EXPECT_EQ(e.encodeCfg[2].bitRate, 777);
    EXPECT_EQ(e.encodeCfg[2].lbrConfig.lbr_style, 1);
    EXPECT_EQ(e.encodeCfg[2].lbrConfig.lbr_motionlevel, 2);
    // EncMode 2 and NoiceLevel 11 are not accepted and fall back to the presets 4 and 6, not to 0
    // as out-of-range Capture values do.
    EXPECT_EQ(e.encode_mode, 4);
    EXPECT_EQ(e.noice_level, 6);
    EXPECT_EQ(e.disable_private_data, 1);

    // The accepted ends of the range, 0 and 10 for NoiceLevel, must stand, while -1 falls back to
    // 6. With no AdvanceEncodeConfig at all the presets still apply.
    struct Case {
        const char* adv;
        int32_t mode;
        int32_t noise;
    } cases[] = {
        {"", 4, 6},
        {"<AdvanceEncodeConfig EncMode=\"0\" NoiceLevel=\"0\"/>", 0, 0},
        {"<AdvanceEncodeConfig EncMode=\"4\" NoiceLevel=\"10\"/>", 4, 10},
        {"<AdvanceEncodeConfig NoiceLevel=\"-1\"/>", 4, 6},
    };
    for (const Case& c : cases) {
        DEV_VIDEO_ENCODE_CFG r{};
        const std::string t = std::string("<Encode>") + c.adv + "</Encode>";
        ASSERT_EQ(VideoEncodeFromXml(&r, t.c_str()), 0);
        EXPECT_EQ(r.encode_mode, c.mode) << c.adv;
        EXPECT_EQ(r.noice_level, c.noise) << c.adv;
    }

    // Four EncodeConfig children: the fourth is ignored.
    DEV_VIDEO_ENCODE_CFG four{};
    ASSERT_EQ(VideoEncodeFromXml(&four,
                                 "<Encode><EncodeConfig BitRate=\"1\"/><EncodeConfig BitRate=\"2\"/>"
                                 "<EncodeConfig BitRate=\"3\"/><EncodeConfig BitRate=\"4\"/></Encode>"),
              0);
    // A 4 here would mean that the extra child had overwritten the last slot.
    EXPECT_EQ(four.encodeCfg[2].bitRate, 3);

    // A changed frameRate is what the writer prints.
    four.encodeCfg[0].frameRate = 15;
    // BitRate 1 belongs to the first stream alone, so the match cannot come from another one.
    EXPECT_NE(Text(VideoEncodeToXml(&four)).find("BitRate=\"1\"\r\nFrameRate=\"15\"\r\n"), std::string::npos);
}

// Titles travel as hex digits. The bytes d2 bb are the GB2312 code of the character whose UTF-8
// form is e4 b8 80, and the record holds UTF-8 whichever attribute supplied it.
TEST(Overlay, TitleThroughGb2312AndPresets) {
    struct Case {
        const char* title_attrs;
        const char* want_title;
    } cases[] = {
        {"Title=\"d2bb\"", "\xE4\xB8\x80"},        // GB2312 only: converted
        {"Title=\"D2BB\" TitleUtf8=\"41\"", "A"},  // UTF-8 wins
        {"TitleUtf8=\"e4b880\"", "\xE4\xB8\x80"},
        {"Title=\"d2bb4\"", "\xE4\xB8\x80"},  // odd length: last digit ignored
        {"Title=\"zz41\"", ""},               // not hex: nothing decoded
        {"", ""},
    };
    for (const Case& c : cases) {
        DEV_OVERLAY_CFG o{};
        // With neither attribute, or with digits that are not hex, the title must become empty, so
        // the old text must not survive.
        CopyText(o.TitleOverlay.Title, "old");
        const std::string text = std::string("<Overlay><TitleOverlay ") + c.title_attrs + "/></Overlay>";
        ASSERT_EQ(NetSdk_ParseOverlay(&o, text.c_str()), 0);
        EXPECT_STREQ(o.TitleOverlay.Title, c.want_title) << c.title_attrs;
        // The text gives none of these three, so they are presets.
        EXPECT_EQ(o.Style, 3);
        EXPECT_EQ(o.RealTransparency, 0);
        EXPECT_EQ(o.Week, 1);
    }
    DEV_OVERLAY_CFG o{};
    // The RealTransparency preset depends on Style: 25 here with Style 1, but 0 above where Style
    // fell back to 3. A value in the text wins over it, as the 7 below shows.
    ASSERT_EQ(OverlayFromXml(&o, "<Overlay Style=\"1\"/>"), 0);
    EXPECT_EQ(o.RealTransparency, 25);
    ASSERT_EQ(OverlayFromXml(&o, "<Overlay Style=\"0\" RealTransparency=\"7\"/>"), 0);
    EXPECT_EQ(o.RealTransparency, 7);

    // A 500-digit title decodes to 199 bytes at most.
    const std::string longTitle =
        "<Overlay><TitleOverlay TitleUtf8=\"" + std::string(500, '4') + "\"/></Overlay>";
    // The 500 digits stand for 250 bytes of 0x44, the letter D, of which 199 are kept.
    ASSERT_EQ(OverlayFromXml(&o, longTitle.c_str()), 0);
    EXPECT_EQ(std::string(o.TitleOverlay.Title), std::string(199, 'D'));
}

// The title is written twice, as UTF-8 hex and as GB2312 hex, and the reader's preference for
// UTF-8 is what makes the round trip exact.
TEST(Overlay, WriterHexTitlesAndRoundTrip) {
    DEV_OVERLAY_CFG o{};
    o.Enable = 1;
    o.Style = 2;
    o.Week = 1;
    o.RealTransparency = 10;
    CopyText(o.TimeOverlay.Format, "YYYY-MM-DD \"x\"");
    o.TitleOverlay.PosX = 16;
    CopyText(o.TitleOverlay.Title, "A\xE4\xB8\x80\xC3\xA9");  // 'A', one hanzi, an accented letter
    const std::string text = Text(NetSdk_BuildOverlay(&o));
    // The accented letter appears as c3a9 in TitleUtf8 but is left out of Title, which ends after
    // d2bb. A reader that used Title alone would get a shorter string.
    EXPECT_NE(text.find("TitleUtf8=\"41e4b880c3a9\"\r\nTitle=\"41d2bb\"\r\n/>\r\n</Overlay>\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Format=\"YYYY-MM-DD &quot;x&quot;\""), std::string::npos);
    EXPECT_EQ(
        text.rfind(
            "<Overlay\r\nEnable=\"1\"\r\nTransparency=\"0\"\r\nRealTransparency=\"10\"\r\novlayfps=\"0\"\r\n"
            "Week=\"1\"\r\nFontsize=\"0\"\r\nStyle=\"2\"\r\n>\r\n<TimeOverlay\r\n",
            0),
        0u);
    DEV_OVERLAY_CFG back{};
    ASSERT_EQ(NetSdk_ParseOverlay(&back, text.c_str()), 0);
    // Holds only because the reader takes TitleUtf8 first; the GB2312 form has lost the last
    // letter.
    EXPECT_EQ(std::memcmp(&o, &back, sizeof o), 0);

    DEV_OVERLAY_CFG empty{};
    const std::string none = Text(NetSdk_BuildOverlay(&empty));
    // An empty title still writes both attributes, each with an empty value.
    EXPECT_NE(none.find("TitleUtf8=\"\"\r\nTitle=\"\"\r\n"), std::string::npos);
}

TEST(Mask, ExactTextAndRoundTrip) {
    DEV_MASK_CFG m{};
    for (int i = 0; i < 4; ++i) {
        // The order is PosX, PosY, Width, Height. The offsets of 10 keep the four fields of an
        // area apart, and i tells the areas apart: the last height is 3 + 30 = 33.
        m.MainStream[i] = DEV_AREA_RECT{i, i + 10, i + 20, i + 30};
        // Includes negative positions, so the sign must survive writing and reading.
        m.SubStream[i] = DEV_AREA_RECT{-i, 0, 0, 100 * i};
    }
    const std::string text = Text(NetSdk_BuildMask(&m));
    // The blanks before the line breaks belong to the exact text, as does the numbering of areas
    // from 1 for index 0.
    EXPECT_EQ(
        text.rfind(
            "<Mask>\r\n<MainStream \r\nArea1PosX=\"0\" Area1PosY=\"10\" Area1Width=\"20\" Area1Height=\"30\" "
            "\r\nArea2PosX=\"1\" ",
            0),
        0u)
        << text;
    EXPECT_NE(text.find("Area4Height=\"33\" \r\n/>\r\n<SubStream \r\nArea1PosX=\"0\" "), std::string::npos);
    EXPECT_TRUE(text.ends_with("Area4Height=\"300\" \r\n/>\r\n</Mask>\r\n")) << text;
    DEV_MASK_CFG back{};
    ASSERT_EQ(NetSdk_ParseMask(&back, text.c_str()), 0);
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
    // Unknown and out-of-range area names are ignored.
    ASSERT_EQ(
        MaskFromXml(&back,
                    "<Mask><MainStream Area5PosX=\"9\" Area0PosX=\"9\" Area1Depth=\"9\" Area=\"9\"/></Mask>"),
        0);
    // The record already held the round-trip values before this parse. That they are unchanged
    // shows both that the odd names do nothing and that areas absent from the text are kept.
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
}

TEST(Video, ROIReadsWhatTheWriterPutsOnIt) {
    DEV_VIDEO_CFG v{};
    v.ROI.Enable = 1;
    // Index 3 is written as Area4, the last one before the end of Video.
    v.ROI.Area[3] = DEV_AREA_RECT{1, 2, 3, 4};
    const std::string text = Text(NetSdk_BuildVideo(&v));
    // Enable shares the line of the opening tag, and the areas follow on their own lines.
    EXPECT_NE(text.find("<ROI Enable=\"1\"\r\nArea1PosX=\"0\" "), std::string::npos);
    EXPECT_NE(
        text.find(
            "Area4PosX=\"1\" Area4PosY=\"2\" Area4Width=\"3\" Area4Height=\"4\" \r\n/>\r\n</Video>\r\n"),
        std::string::npos);
    DEV_VIDEO_CFG back{};
    ASSERT_EQ(NetSdk_ParseVideo(&back, text.c_str()), 0);
    EXPECT_EQ(back.ROI.Enable, 1);
    EXPECT_EQ(back.ROI.Area[3].Height, 4);
    // Values on a child of ROI are read as well.
    ASSERT_EQ(NetSdk_ParseVideo(&back, "<Video><ROI><Area Area2Width=\"8\"/></ROI></Video>"), 0);
    EXPECT_EQ(back.ROI.Area[1].Width, 8);
}

TEST(Jpeg, ParseOnlyWithoutClearing) {
    // Every field starts non-zero, so clearing the record before reading would be seen: Quality
    // becomes 90, while Enable stays 1 and Framerate stays 4.
    DEV_JPEG_CFG j{1, 2, 3, 4};
    ASSERT_EQ(NetSdk_ParseJpegConfig(&j, "<JpegConfig Quality=\"90\"/>"), 0);
    EXPECT_EQ(j.Enable, 1);
    EXPECT_EQ(j.Quality, 90);
    EXPECT_EQ(j.Framerate, 4);
}
