// Audio, media and stream-access sections: exact audio Capture and Encode texts, presets,
// first-element-wins lookup, MediaStreamConfig number forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <netsdk/netsdk_config_api.h>

#include "config/audio_sections.h"
#include "config/section_io.h"
#include "tests/config/libxml2_check.h"

using namespace netsdk::config;
using netsdk::config::test::Libxml2Attributes;
using netsdk::config::test::TextPtr;
// Lets a builder's result be compared in one expression: the buffer is freed on the way, and a
// null result turns into "(null)", which fails the comparison instead of crashing it.
const auto Text = netsdk::config::test::TakeText;

// Attributes missing from the text fall into two groups: VolumePlay, amplify and ra_answer are
// preset to 100, 1 and 0, while channels, bitspersample and samplerate keep what the record held.
TEST(AudioCapture, PresetsAndExactText) {
    DEV_AUDIO_CAPTURE_CFG c{};
    c.channels = 2;
    c.bitspersample = 16;
    c.samplerate = 8000;
    ASSERT_EQ(NetSdk_ParseAudioCapture(&c, "<Capture Volume=\"80\"/>"), 0);
    EXPECT_EQ(c.volume_capture, 80);
    EXPECT_EQ(c.volume_play, 100);
    EXPECT_EQ(c.amplify, 1);
    EXPECT_EQ(c.ra_answer, 0);
    EXPECT_EQ(c.channels, 2);  // not cleared
    EXPECT_EQ(c.bitspersample, 16);
    EXPECT_EQ(c.samplerate, 8000);
    // The builder writes four attributes only. The channel count, sample size and rate are set in
    // the record and understood by the reader, but they never appear in this text, so a round trip
    // through it does not carry them.
    EXPECT_EQ(
        Text(NetSdk_BuildAudioCapture(&c)),
        "<Capture\r\nVolume=\"80\"\r\nVolumePlay=\"100\"\r\namplify=\"1\"\r\nra_answer=\"0\"\r\n/>\r\n");
    c.volume_play = -1;
    EXPECT_EQ(Text(NetSdk_BuildAudioCapture(&c)),
              "<Capture\r\nVolume=\"80\"\r\nVolumePlay=\"-1\"\r\namplify=\"1\"\r\nra_answer=\"0\"\r\n/>\r\n");

    ASSERT_EQ(NetSdk_ParseAudioCapture(&c,
                                       "<Capture Channels=\"1\" BitsPerSample=\"8\" SampleRate=\"16000\" "
                                       "Volume=\"70000\" VolumePlay=\"5\" amplify=\"0\" ra_answer=\"2\"/>"),
              0);
    EXPECT_EQ(c.channels, 1);
    EXPECT_EQ(c.bitspersample, 8);
    EXPECT_EQ(c.samplerate, 16000);
    // The capture volume keeps only the low 16 bits: 70000 - 65536 = 4464. The value is neither
    // clamped nor rejected.
    EXPECT_EQ(c.volume_capture, 4464);
    EXPECT_EQ(c.volume_play, 5);
    EXPECT_EQ(c.amplify, 0);
    EXPECT_EQ(c.ra_answer, 2);
}

TEST(AudioEncode, ExactTextAndRoundTrip) {
    DEV_AUDIO_ENCODE_CFG e{};
    e.enable = 1;
    e.sampleRate = 8000;
    CopyText(e.audioEncodeType.typeName, "G711A");
    e.bitRate = 64000;
    const std::string text = Text(NetSdk_BuildAudioEncode(&e));
    EXPECT_EQ(text,
              "<Encode\r\nEnable=\"1\"\r\nSampleRate=\"8000\"\r\nEncodeType=\"G711A\"\r\nBitRate="
              "\"64000\"\r\n/>\r\n");
    DEV_AUDIO_ENCODE_CFG back{};
    ASSERT_EQ(NetSdk_ParseAudioEncode(&back, text.c_str()), 0);
    // Compares every byte, including those of typeName after the end of the name, so the reader
    // must not leave anything behind the terminator.
    EXPECT_EQ(std::memcmp(&e, &back, sizeof e), 0);

    // Neither cleared nor preset; EncodeType cut to 31 characters.
    DEV_AUDIO_ENCODE_CFG keep{};
    keep.bitRate = 5;
    ASSERT_EQ(
        NetSdk_ParseAudioEncode(&keep, ("<Encode EncodeType=\"" + std::string(40, 'x') + "\"/>").c_str()), 0);
    EXPECT_EQ(keep.bitRate, 5);
    EXPECT_EQ(keep.enable, 0);
    EXPECT_EQ(std::string(keep.audioEncodeType.typeName), std::string(31, 'x'));
}

// The first element of the name in document order is read: a MediaConfig text gives the
// video Capture and Encode to the audio readers; Audio and MediaConfig readers find the
// right ones.
TEST(AudioSections, FirstElementInDocumentOrder) {
    // The audio values are set by hand because the builder writes the record as it is: the presets
    // belong to the reader, and unset fields such as SampleRate come out as 0.
    DEV_MEDIA_CFG m{};
    m.Video.Capture.Brightness = 42;
    m.Audio.Capture.volume_capture = 60;
    m.Audio.Capture.volume_play = 100;
    m.Audio.Capture.amplify = 1;
    m.Audio.Encode.enable = 1;
    CopyText(m.Audio.Encode.audioEncodeType.typeName, "AAC");
    const std::string text = Text(NetSdk_BuildMediaConfig(&m));
    ASSERT_TRUE(netsdk::config::test::WellFormed(text));
    // Confirms that the video part comes first, since the lookups below depend on a video Capture
    // standing before the audio one.
    EXPECT_EQ(text.rfind("<MediaConfig>\r\n<Video>\r\n<Capture\r\n", 0), 0u);
    EXPECT_TRUE(text.ends_with(
        "</Video>\r\n<Audio>\r\n<Capture\r\nVolume=\"60\"\r\nVolumePlay=\"100\"\r\namplify=\"1\"\r\n"
        "ra_answer=\"0\"\r\n/>\r\n<Encode\r\nEnable=\"1\"\r\nSampleRate=\"0\"\r\n"
        "EncodeType=\"AAC\"\r\nBitRate=\"0\"\r\n/>\r\n</Audio>\r\n</MediaConfig>\r\n"));

    DEV_AUDIO_CAPTURE_CFG cap{};
    ASSERT_EQ(NetSdk_ParseAudioCapture(&cap, text.c_str()), 0);
    EXPECT_EQ(cap.volume_capture, 0);  // the video Capture has no Volume
    DEV_AUDIO_CFG audio{};
    // Succeeds on the same text because this reader goes to the Audio element first and looks for
    // Capture and Encode inside it.
    ASSERT_EQ(NetSdk_ParseAudio(&audio, text.c_str()), 0);
    EXPECT_EQ(audio.Capture.volume_capture, 60);
    EXPECT_STREQ(audio.Encode.audioEncodeType.typeName, "AAC");

    DEV_MEDIA_CFG back;
    // Fills the record with non-zero bytes, so the values checked below can come only from the
    // text, and the name compares equal only if the reader terminates it.
    std::memset(&back, 0x66, sizeof back);
    ASSERT_EQ(NetSdk_ParseMediaConfig(&back, text.c_str()), 0);
    EXPECT_EQ(back.Video.Capture.Brightness, 42);
    EXPECT_EQ(back.Audio.Capture.volume_capture, 60);
    EXPECT_STREQ(back.Audio.Encode.audioEncodeType.typeName, "AAC");

    DEV_MEDIA_CFG untouched{};
    untouched.Audio.Encode.bitRate = 9;
    // Without a MediaConfig element the call fails and leaves the record alone, so the element
    // must be found before anything is cleared or filled.
    EXPECT_EQ(NetSdk_ParseMediaConfig(&untouched, "<Audio/>"), -1);
    EXPECT_EQ(untouched.Audio.Encode.bitRate, 9);
}

// Covers the edges of each number type: OnvifAuth is signed, a port keeps 16 bits, so 65535 fits
// and 70000 becomes 4464, and a multicast IP uses the full unsigned 32 bits up to 4294967295. The
// rebuilt text shows the stored 4464, not the number that was read.
TEST(MediaStreamConfig, NumberFormsAndExactText) {
    DEV_MEDIA_STREAM_CFG s{};
    const char* text =
        "<MediaStreamConfig><StreamAccess Auth=\"1\" OnvifAuth=\"-1\" VideoPort=\"554\" RTPOverRTSP=\"1\" "
        "PTZPort=\"34567\" WEBPort=\"80\" Multicast0_enable=\"1\" Multicast0_port=\"65535\" "
        "Multicast0_IP=\"4294967295\" Multicast1_enable=\"0\" Multicast1_port=\"70000\" "
        "Multicast1_IP=\"3232235777\"/></MediaStreamConfig>";
    ASSERT_EQ(NetSdk_ParseMediaStreamConfig(&s, text), 0);
    EXPECT_EQ(s.rtsp_auth, 1);
    EXPECT_EQ(s.onvif_auth, -1);
    EXPECT_EQ(s.StreamMulticast[0].Port, 65535);
    EXPECT_EQ(s.StreamMulticast[0].Ip, 4294967295u);
    EXPECT_EQ(s.StreamMulticast[1].Port, 4464);
    EXPECT_EQ(Text(NetSdk_BuildMediaStreamConfig(&s)),
              "<MediaStreamConfig>\r\n<StreamAccess Auth=\"1\" OnvifAuth=\"-1\" VideoPort=\"554\" "
              "RTPOverRTSP=\"1\" "
              "PTZPort=\"34567\" WEBPort=\"80\" Multicast0_enable=\"1\" Multicast0_port=\"65535\" "
              "Multicast0_IP=\"4294967295\" Multicast1_enable=\"0\" Multicast1_port=\"4464\" "
              "Multicast1_IP=\"3232235777\" />\r\n</MediaStreamConfig>\r\n");

    DEV_MEDIA_STREAM_CFG cleared;
    // Starts from non-zero bytes to show that the reader clears the whole record even when the
    // section holds no StreamAccess.
    std::memset(&cleared, 0x44, sizeof cleared);
    ASSERT_EQ(NetSdk_ParseMediaStreamConfig(&cleared, "<MediaStreamConfig/>"), 0);
    const DEV_MEDIA_STREAM_CFG zero{};
    EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof zero), 0);

    // A later StreamAccess overwrites only the fields it names.
    ASSERT_EQ(NetSdk_ParseMediaStreamConfig(&cleared,
                                            "<MediaStreamConfig><StreamAccess VideoPort=\"1\" WEBPort=\"2\"/>"
                                            "<StreamAccess VideoPort=\"3\"/></MediaStreamConfig>"),
              0);
    // Clearing happens once per call, not once per element: VideoPort goes from 1 to 3, while the
    // 2 from the first element survives. Unlike the Capture lookup above, which stops at the first
    // match, each StreamAccess is applied in turn.
    EXPECT_EQ(cleared.videoPort, 3);
    EXPECT_EQ(cleared.webPort, 2);
}
