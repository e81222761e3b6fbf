// Round trips of every network, video, audio and media section: a record with every field
// set (texts full of characters that need escaping) is written, the text is parsed by
// libxml2 (an independent parser: well-formedness and escaping) and read back by the
// section's reader, and the records must be equal byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "config/section_io.h"
#include "tests/config/libxml2_check.h"

using namespace netsdk::config;
using netsdk::config::test::Libxml2Attributes;
using netsdk::config::test::TextPtr;

namespace {

// Fills a text field with a value that needs every entity, cut to the field.
template <size_t N>
void Hostile(char (&field)[N], int salt) {
    // The salt makes neighbouring fields differ, so a reader or writer that swaps two of them is
    // caught. The literal "&amp;" checks that text which looks escaped survives as it is. In the
    // 18-byte MACAddress with salt 1 the result is <a&b"c'd>1&amp;xy, which is 17 characters and
    // the terminator.
    const std::string v =
        "<a&b\"c'd>" + std::to_string(salt) + "&amp;xyzxyzxyzxyzxyzxyzxyzxyzxyzxyzxyzxyzxyz";
    CopyText(field, v.c_str());
}

void FillLan(DEV_LAN_CFG& r, int s) {
    Hostile(r.MACAddress, s);
    // A negative number checks that the sign survives the 16-bit field; salt 1 stores -1.
    r.dhcpEnable = static_cast<int16_t>(-s);
    r.onvifAllnetEnable = 1;
    Hostile(r.IPAddress, s + 1);
    Hostile(r.netMask, s + 2);
    Hostile(r.gateWay, s + 3);
    Hostile(r.DNS1, s + 4);
    Hostile(r.DNS2, s + 5);
}

void FillEncrypt(DEV_WIRELESS_ENCRYPT_CFG& r, int s) {
    // Enable gets the salt rather than 1, so a reader or writer that reduced the flag to 0 or 1
    // would fail the comparison.
    r.Enable = s;
    Hostile(r.EncryptType, s);
    // EncryptType exists here, under WEPEncrypt and under WPAEncrypt. The three get salts s, s + 2
    // and s + 6, so a value that lands at the wrong level shows up.
    Hostile(r.WEPEncrypt.AuthMode, s + 1);
    Hostile(r.WEPEncrypt.EncryptType, s + 2);
    Hostile(r.WEPEncrypt.KeyMode, s + 3);
    Hostile(r.WEPEncrypt.KeyValue, s + 4);
    r.WEPEncrypt.KeyIndex = s + 5;
    Hostile(r.WPAEncrypt.EncryptType, s + 6);
    Hostile(r.WPAEncrypt.AuthMode, s + 7);
    Hostile(r.WPAEncrypt.KeyValue, s + 8);
}

void FillWifi(DEV_WIFI_CFG& r, int s) {
    // The section is switched off while its other fields are set, so they must be written and read
    // whatever Enable says.
    r.Enable = 0;
    CopyText(r.Version, "2.0");  // the writer always prints 2.0
    r.DHCP = 1;
    Hostile(r.IPAddress, s);
    Hostile(r.Netmask, s + 1);
    Hostile(r.Gateway, s + 2);
    Hostile(r.OperationMode, s + 3);
    Hostile(r.MacMode, s + 4);
    Hostile(r.BitRate, s + 5);
    Hostile(r.ESSID, s + 6);
    Hostile(r.Region, s + 7);
    r.ChannelNumber = 11;
    Hostile(r.MacAddress, s + 8);
    FillEncrypt(r.WirelessEncrypt, s + 9);
    // This assignment replaces the whole struct and empties PingAddress, so the address has to be
    // filled after it.
    r.PingWatchConfig = DEV_PING_WATCH_CFG{1, {}, 30, 3};
    Hostile(r.PingWatchConfig.PingAddress, s + 10);
}

void FillAp(DEV_WIFI_AP_CFG& r, int s) {
    r.Enable = 1;
    CopyText(r.Version, "2.0");
    Hostile(r.IPAddress, s);
    Hostile(r.Netmask, s + 1);
    Hostile(r.MacMode, s + 2);
    Hostile(r.BitRate, s + 3);
    Hostile(r.ESSID, s + 4);
    Hostile(r.Region, s + 5);
    r.ChannelNumber = 6;
    Hostile(r.MacAddress, s + 6);
    FillEncrypt(r.WirelessEncrypt, s + 7);
}

void FillAdsl(DEV_ADSL_CFG& r, int s) {
    r.Enable = 1;
    Hostile(r.Username, s);
    Hostile(r.Password, s + 1);
}

void FillDdns(DEV_DDNS_CFG& r, int s) {
    r.Enable = 1;
    Hostile(r.Server, s);
    Hostile(r.Domain, s + 1);
    Hostile(r.Username, s + 2);
    Hostile(r.Password, s + 3);
    // A negative interval must pass through unchanged; the libxml2 test below looks for "-60" in
    // the text.
    r.FreshInterval = -60;
}

void FillNetwork(DEV_NETWORK_CFG& r) {
    // The starting salts are spaced so that no two sections share a text: the LAN fields use 1 to
    // 6, WIFI 10 to 27, ADSL 30 and 31, DDNS 40 to 43, and the access point 70 to 85. A field read
    // from the wrong section therefore differs.
    FillLan(r.LANConfig, 1);
    FillWifi(r.WIFIConfig, 10);
    FillAdsl(r.ADSLConfig, 30);
    FillDdns(r.DDNSConfig, 40);
    r.UPNPConfig = 1;
    r.G3Config.Enable = 1;
    r.G3Config.Type = 3;
    Hostile(r.G3Config.DialNumber, 50);
    Hostile(r.G3Config.APN, 51);
    Hostile(r.G3Config.Username, 52);
    Hostile(r.G3Config.Password, 53);
    r.G3Config.DialOption = 2;
    Hostile(r.G3Config.CenterNumber, 54);
    Hostile(r.G3Config.SMSC, 55);
    r.PPTPConfig.Enable = 1;
    Hostile(r.PPTPConfig.Server, 60);
    Hostile(r.PPTPConfig.Username, 61);
    Hostile(r.PPTPConfig.Password, 62);
    r.PPTPConfig.MTU = 1400;
    r.P2PConfig = DEV_P2P_CFG{0, 7};
    FillAp(r.WIFIApConfig, 70);
}

void FillCapture(DEV_VIDEO_CAPTURE_CFG& r) {
    // Treats the start of the record as an array of 32-bit slots, up to shutter_speed_day, and
    // gives them the values -20, -13, -6, 1 and so on. This works only while the members before
    // that one are 32 bits wide or made of such parts. A new member there is covered without an
    // edit here.
    int32_t* ints = reinterpret_cast<int32_t*>(&r);
    for (size_t i = 0; i < offsetof(DEV_VIDEO_CAPTURE_CFG, shutter_speed_day) / 4; ++i)
        ints[i] = static_cast<int32_t>(i * 7 - 20);
    // The named assignments must follow the loop, which would otherwise write over those that lie
    // in its range.
    r.IrcutNightStartTime = {19, 30, 5};
    r.IrcutNightEndTime = {6, 0, 59};
    r.WDRStartTime = {0, 1, 2};
    r.WDREndTime = {23, 59, 59};
    // 255 and the 10 for shutter_speed_day below are limits that the hostile test expects of
    // accepted records. A value beyond them would not come back unchanged, and the byte comparison
    // would fail.
    r.WDRValue = 255;
    r.DfrogFlag = 1;
    r.DfrogValue = 0;
    r.shutter_mode = 1;
    r.shutter_speed_day = 10;
    r.shutter_speed_night = 32767;
    r.isp_mode_color = -1;
    r.isp_mode_night = 2;
}

void FillEncode(DEV_VIDEO_ENCODE_CFG& r) {
    for (int i = 0; i < DEV_VIDEO_ENCODE_STREAMS; ++i) {
        DEV_VIDEO_STREAM_ENCODE_CFG& s = r.encodeCfg[i];
        // Only stream 1 is disabled, and its remaining fields must still survive the round trip.
        s.enable = i != 1;
        s.streamID = 10 + i;
        Hostile(s.resolution.name, i);
        Hostile(s.encodeFormat.name, i + 1);
        Hostile(s.bitRateControl.name, i + 2);
        s.initQuant = -i;
        s.bitRate = 8192 * (i + 1);
        s.frameRate = 30 - i;
        s.display_frameRate = s.frameRate;  // read from FrameRate
        s.lbrConfig = DEV_LBR_CFG{1, 2 + i, 3, 4, 5, 6};
    }
    r.encode_profile = 1;
    r.disable_private_data = 0;
    // The reader yields only 0 or 4 for encode_mode and 0 to 10 for noice_level, so the test
    // record has to stay within those values to come back equal.
    r.encode_mode = 0;
    r.noice_level = 10;
}

void FillOverlay(DEV_OVERLAY_CFG& r) {
    r.Enable = 1;
    r.Transparency = 50;
    r.TimeOverlay = DEV_TIME_OVERLAY_CFG{8, 16, {}, 1};
    Hostile(r.TimeOverlay.Format, 3);
    r.TitleOverlay.PosX = 100;
    r.TitleOverlay.PosY = 200;
    // Multi-byte UTF-8 characters stand on both sides of the markup characters, so escaping must
    // leave bytes above 0x7F alone.
    CopyText(r.TitleOverlay.Title, "Cam \xE4\xB8\x80 <&> \xE5\x8E\x82");
    r.TitleOverlay.PosType = 2;
    r.TitleOverlay.TitleType = 1;
    r.Style = 1;
    r.Week = 0;
    r.ovlayfps = 25;
    r.Fontsize = 32;
    r.RealTransparency = 33;
}

void FillMask(DEV_MASK_CFG& r) {
    for (int i = 0; i < DEV_VIDEO_AREAS; ++i) {
        // The two streams get different patterns so that mixing them up is noticed: area 1 is {1,
        // -1, 101, 201} in the main stream and {50, 7, 8, 9} in the sub stream. The -i also
        // carries a negative coordinate.
        r.MainStream[i] = DEV_AREA_RECT{i, -i, 100 + i, 200 + i};
        r.SubStream[i] = DEV_AREA_RECT{50 * i, 7, 8, 9};
    }
}

void FillVideo(DEV_VIDEO_CFG& r) {
    FillCapture(r.Capture);
    FillEncode(r.Encode);
    r.JpegConfig = DEV_JPEG_CFG{1, 2, 90, 5};
    FillOverlay(r.Overlay);
    FillMask(r.Mask);
    r.ROI.Enable = 1;
    // Adjacent areas differ in all four members, so an area stored one place too early or too late
    // fails the comparison.
    for (int i = 0; i < DEV_VIDEO_AREAS; ++i) r.ROI.Area[i] = DEV_AREA_RECT{i + 1, i + 2, i + 3, i + 4};
}

void FillAudio(DEV_AUDIO_CFG& r) {
    // Channels, BitsPerSample and SampleRate are not written; they stay 0.
    r.Capture.volume_capture = 75;
    r.Capture.volume_play = -1;
    r.Capture.amplify = 0;
    r.Capture.ra_answer = 1;
    r.Encode.enable = 1;
    r.Encode.sampleRate = 16000;
    Hostile(r.Encode.audioEncodeType.typeName, 9);
    r.Encode.bitRate = 32000;
}

void FillStream(DEV_MEDIA_STREAM_CFG& r) {
    r.rtsp_auth = 1;
    r.onvif_auth = -2;
    r.videoPort = 554;
    r.rtpoverrtsp = 1;
    r.ptzPort = 34567;
    r.webPort = 80;
    // These are the largest 16-bit and 32-bit unsigned values. Read through the signed conversion,
    // the last one would stop at 2147483647; the one in the next line is above that limit too.
    r.StreamMulticast[0] = DEV_STREAM_MULTICAST{1, 65535, 4294967295u};
    r.StreamMulticast[1] = DEV_STREAM_MULTICAST{-1, 5000, 3758096385u};
}

// Hides the record type behind two functions, so that cases for different structs fit in one
// vector. The first gives the written text, and the second reads a text back and sets its string
// argument to the reason when it returns false.
struct Case {
    const char* name;
    const char* element;  // checked with libxml2
    std::function<std::string()> write;
    std::function<bool(const std::string&, std::string&)> readBackEquals;
};

// A case for a record type: fill, write with build, read with parse into a record
// prefilled with `prefill` bytes (readers that clear) or zeros (readers that do not),
// and compare.
template <class R>
Case MakeCase(const char* name, const char* element, void (*fill)(R&), char* (*build)(const R*),
              int32_t (*parse)(R*, const char*), int prefill) {
    // Both lambdas below hold a copy of this shared pointer, which keeps the filled record alive
    // after MakeCase returns.
    auto record = std::make_shared<R>();
    // Clears the padding as well as the members, since the comparison below looks at every byte of
    // the struct. That approach suits plain C structs only.
    std::memset(record.get(), 0, sizeof(R));
    fill(*record);
    Case c;
    c.name = name;
    c.element = element;
    c.write = [record, build] {
        // A writer that fails gives an empty string, which the test loop rejects before it tries
        // to read anything.
        TextPtr t(build(record.get()));
        return t ? std::string(t.get()) : std::string();
    };
    c.readBackEquals = [record, parse, prefill](const std::string& text, std::string& why) {
        auto back = std::make_unique<R>();
        // With 0x5A a 32-bit field that the reader neither sets nor clears is left as 0x5A5A5A5A
        // and counts as a difference. With 0 such a field goes unnoticed when the written record
        // also holds 0.
        std::memset(back.get(), prefill, sizeof(R));
        if (parse(back.get(), text.c_str()) != 0) {
            why = "reader failed";
            return false;
        }
        const unsigned char* a = reinterpret_cast<const unsigned char*>(record.get());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(back.get());
        // A loop instead of memcmp gives the offset of the first difference, which can be matched
        // to a member with offsetof.
        for (size_t i = 0; i < sizeof(R); ++i) {
            if (a[i] != b[i]) {
                why = "first difference at byte " + std::to_string(i);
                return false;
            }
        }
        return true;
    };
    return c;
}

}  // namespace

TEST(SectionRoundTrips, EveryNetworkVideoAudioSection) {
    const std::vector<Case> cases = {
        MakeCase<DEV_LAN_CFG>(
            "LANConfig", "LANConfig", [](DEV_LAN_CFG& r) { FillLan(r, 1); }, NetSdk_BuildLANConfig,
            NetSdk_ParseLANConfig, 0x5A),
        MakeCase<DEV_WIFI_CFG>(
            "WIFIConfig", "WIFIConfig", [](DEV_WIFI_CFG& r) { FillWifi(r, 1); }, NetSdk_BuildWIFIConfig,
            NetSdk_ParseWIFIConfig, 0x5A),
        MakeCase<DEV_ADSL_CFG>(
            "ADSLConfig", "ADSLConfig", [](DEV_ADSL_CFG& r) { FillAdsl(r, 1); }, NetSdk_BuildADSLConfig,
            NetSdk_ParseADSLConfig, 0),
        MakeCase<DEV_DDNS_CFG>(
            "DDNSConfig", "DDNSConfig", [](DEV_DDNS_CFG& r) { FillDdns(r, 1); }, NetSdk_BuildDDNSConfig,
            NetSdk_ParseDDNSConfig, 0),
        MakeCase<int32_t>(
            "UPNPConfig", "UPNPConfig", [](int32_t& r) { r = -7; }, NetSdk_BuildUPNPConfig,
            NetSdk_ParseUPNPConfig, 0),
        MakeCase<DEV_P2P_CFG>(
            "P2PConfig", "P2PConfig",
            [](DEV_P2P_CFG& r) {
                r = DEV_P2P_CFG{0, 9};
            },
            NetSdk_BuildP2PConfig, NetSdk_ParseP2PConfig, 0x5A),
        MakeCase<DEV_NETWORK_CFG>("NetworkConfig", "NetworkConfig", FillNetwork, NetSdk_BuildNetworkConfig,
                                  NetSdk_ParseNetworkConfig, 0x5A),
        MakeCase<DEV_VIDEO_CAPTURE_CFG>("video Capture", "Capture", FillCapture, NetSdk_BuildVideoCapture,
                                        NetSdk_ParseVideoCapture, 0x5A),
        MakeCase<DEV_VIDEO_ENCODE_CFG>("video Encode", "Encode", FillEncode, NetSdk_BuildVideoEncode,
                                       NetSdk_ParseVideoEncode, 0),
        MakeCase<DEV_OVERLAY_CFG>("Overlay", "Overlay", FillOverlay, NetSdk_BuildOverlay, NetSdk_ParseOverlay,
                                  0),
        MakeCase<DEV_MASK_CFG>("Mask", "Mask", FillMask, NetSdk_BuildMask, NetSdk_ParseMask, 0),
        MakeCase<DEV_VIDEO_CFG>("Video", "Video", FillVideo, NetSdk_BuildVideo, NetSdk_ParseVideo, 0),
        MakeCase<DEV_AUDIO_CAPTURE_CFG>(
            "audio Capture", "Capture",
            [](DEV_AUDIO_CAPTURE_CFG& r) {
                // Fills a whole audio record and copies out one part, so this case and the Audio
                // case test the same values. The members that FillAudio leaves alone are 0 through
                // the braces.
                DEV_AUDIO_CFG a{};
                FillAudio(a);
                r = a.Capture;
            },
            NetSdk_BuildAudioCapture, NetSdk_ParseAudioCapture, 0),
        MakeCase<DEV_AUDIO_ENCODE_CFG>(
            "audio Encode", "Encode",
            [](DEV_AUDIO_ENCODE_CFG& r) {
                DEV_AUDIO_CFG a{};
                FillAudio(a);
                r = a.Encode;
            },
            NetSdk_BuildAudioEncode, NetSdk_ParseAudioEncode, 0),
        MakeCase<DEV_AUDIO_CFG>("Audio", "Audio", FillAudio, NetSdk_BuildAudio, NetSdk_ParseAudio, 0),
        MakeCase<DEV_MEDIA_CFG>(
            "MediaConfig", "MediaConfig",
            [](DEV_MEDIA_CFG& r) {
                // The video and audio parts both have elements named Capture and Encode. If the
                // media reader took the first match in the text for both, the audio part would
                // come back wrong.
                FillVideo(r.Video);
                FillAudio(r.Audio);
            },
            NetSdk_BuildMediaConfig, NetSdk_ParseMediaConfig, 0x5A),
        MakeCase<DEV_MEDIA_STREAM_CFG>("MediaStreamConfig", "StreamAccess", FillStream,
                                       NetSdk_BuildMediaStreamConfig, NetSdk_ParseMediaStreamConfig, 0x5A),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.write();
        // An empty text stops the whole test, as there is nothing to parse. The checks after it
        // only record a failure, so the remaining cases still run.
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(Libxml2Attributes(text, c.element).has_value()) << "libxml2 refuses:\n" << text;
        std::string why;
        // The condition is evaluated before the message is put together, so why already holds the
        // reason when it is printed.
        EXPECT_TRUE(c.readBackEquals(text, why)) << why << "\n" << text;
    }
}

// libxml2 resolves the entities of every escaped text to the original bytes.
TEST(SectionRoundTrips, EscapedValuesSeenByLibxml2) {
    DEV_LAN_CFG lan{};
    FillLan(lan, 1);
    TextPtr lanText(NetSdk_BuildLANConfig(&lan));
    auto attrs = Libxml2Attributes(lanText.get(), "LANConfig");
    ASSERT_TRUE(attrs);
    // The expected value is the field as cut by CopyText, so libxml2 must return the literal
    // "&amp;" in it as five characters, not as one '&'.
    EXPECT_EQ((*attrs)["MacAddress"], lan.MACAddress);
    EXPECT_EQ((*attrs)["DNS2"], lan.DNS2);

    DEV_DDNS_CFG ddns{};
    FillDdns(ddns, 5);
    TextPtr ddnsText(NetSdk_BuildDDNSConfig(&ddns));
    attrs = Libxml2Attributes(ddnsText.get(), "DDNSConfig");
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["Password"], ddns.Password);
    EXPECT_EQ((*attrs)["FreshInterval"], "-60");

    DEV_VIDEO_ENCODE_CFG enc{};
    FillEncode(enc);
    TextPtr encText(NetSdk_BuildVideoEncode(&enc));
    attrs = Libxml2Attributes(encText.get(), "EncodeConfig");
    ASSERT_TRUE(attrs);
    // The text has several EncodeConfig elements; the attributes compared here are those of the
    // first one, which belongs to stream 0.
    EXPECT_EQ((*attrs)["Resolution"], enc.encodeCfg[0].resolution.name);
}

// Long texts are never cut: a DDNS record whose escaped fields run past the 2000-byte
// buffer of the original writer is written whole and still reads back.
TEST(SectionRoundTrips, LongTextsAreWrittenWhole) {
    DEV_DDNS_CFG ddns{};
    // Writes 255 characters and leaves the zero after them from the braces as the terminator.
    for (char* f : {ddns.Server, ddns.Domain, ddns.Username, ddns.Password}) std::memset(f, '&', 255);
    TextPtr text(NetSdk_BuildDDNSConfig(&ddns));
    ASSERT_TRUE(text);
    // Each '&' becomes the five characters "&amp;", so the four values alone take 4 * 255 * 5 =
    // 5100 bytes.
    EXPECT_GT(std::strlen(text.get()), 5000u);
    // The closing characters show that the end of the text was written too, which the length alone
    // would not prove.
    EXPECT_TRUE(std::string(text.get()).ends_with("/>\r\n"));
    DEV_DDNS_CFG back{};
    ASSERT_EQ(NetSdk_ParseDDNSConfig(&back, text.get()), 0);
    EXPECT_EQ(std::memcmp(&ddns, &back, sizeof ddns), 0);
}

// Readers and writers keep no state: many threads reading and writing at once get the
// same texts and records as one thread (run under ThreadSanitizer too).
TEST(SectionRoundTrips, ConcurrentReadersAndWriters) {
    DEV_VIDEO_ENCODE_CFG enc{};
    FillEncode(enc);
    DEV_LAN_CFG lan{};
    FillLan(lan, 2);
    // The expected texts are made before any thread starts. From then on the threads only read
    // them and the two records, so no lock is needed.
    const std::string encText = netsdk::config::test::TakeText(NetSdk_BuildVideoEncode(&enc));
    const std::string lanText = netsdk::config::test::TakeText(NetSdk_BuildLANConfig(&lan));
    // The threads only count here and the check is made once after the join. One pass adds at most
    // 1, however many of its comparisons fail.
    std::atomic<int> mismatches{0};
    // The capture covers the whole process, so it has to begin before the first thread and end
    // after the last join.
    testing::internal::CaptureStdout();  // the Encode reader prints a line per stream
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // The records start zeroed in each pass because the Encode round trip is tested on
                // a zeroed record, not on a prefilled one, and the memcmp below covers all bytes.
                DEV_VIDEO_ENCODE_CFG e{};
                DEV_LAN_CFG l{};
                // The conditions run in order and stop at the first failure: a record is compared
                // only after its reader succeeded, and rebuilding uses the record just read, so a
                // full pass goes from text to record and back to the same text.
                if (NetSdk_ParseVideoEncode(&e, encText.c_str()) != 0 ||
                    std::memcmp(&e, &enc, sizeof e) != 0 || NetSdk_ParseLANConfig(&l, lanText.c_str()) != 0 ||
                    std::memcmp(&l, &lan, sizeof l) != 0 ||
                    netsdk::config::test::TakeText(NetSdk_BuildVideoEncode(&e)) != encText ||
                    netsdk::config::test::TakeText(NetSdk_BuildLANConfig(&l)) != lanText) {
                    ++mismatches;
                }
            }
        });
    }
    // The threads refer to local variables of this test, so they must finish before it returns.
    // Destroying a thread that was not joined would also end the program.
    for (std::thread& t : threads) t.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches.load(), 0);
}
