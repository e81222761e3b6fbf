// Live streams from GStreamer's RTSP server on 127.0.0.1 through CRtspObjectList: the delivered
// access units decode clean to the same pictures as the fixture (ffmpeg as the oracle), key flags
// sit at the right units, audio arrives whole, and one parameter record comes per connection,
// ahead of its media. Multi-slice key pictures, CRA/IDR_N_LP key pictures and parameter sets
// carried only by the SDP included.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <netsdk/event_codes.h>
#include <netsdk/result_codes.h>

#include "media/rtsp_manager.h"
#include "rtsp_test_support.h"

using namespace rtsp_test;

namespace {

struct StreamCase {
    const char* name;
    bool h265;
    int mode;  // 0 UDP, 1 TCP
    // The fixture: key pictures in five slices (H.264) or CRA / IDR_N_LP key pictures (H.265),
    // with the parameter sets only in the SDP.
    bool sdpOnly = false;
};

class PullStream : public ::testing::TestWithParam<StreamCase> {};

// NAL types of an Annex-B file, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& d, bool h265) {
    std::vector<int> t;
    for (size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            t.push_back(h265 ? (d[i + 3] >> 1) & 0x3f : d[i + 3] & 0x1f);
            i += 2;
        }
    }
    return t;
}

// Whether the first slice in an Annex-B unit is the first slice of its picture.
bool StartsPicture(const std::vector<uint8_t>& d, bool h265) {
    for (size_t i = 0; i + 5 < d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        const uint8_t* nal = &d[i + 3];
        if (!h265 && (nal[0] & 0x1f) >= 1 && (nal[0] & 0x1f) <= 5) return (nal[1] & 0x80) != 0;
        if (h265 && ((nal[0] >> 1) & 0x3f) < 32) return (nal[2] & 0x80) != 0;
        i += 2;
    }
    return false;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_P(PullStream, DeliversTheFixtureAsAccessUnits) {
    const StreamCase& c = GetParam();
    Fixtures& fx = Fixtures::Get();
    ASSERT_TRUE(fx.ok());
    if (c.sdpOnly) {
        ASSERT_TRUE(fx.MakeSlicesAndOpenGop());
    }
    GstServer server;
    GstServer::Options o;
    std::string launch, video;
    if (c.h265) {
        launch = c.sdpOnly ? LaunchH265CraSdpOnlyAac(fx) : LaunchH265Aac(fx);
        video = c.sdpOnly ? fx.h265Cra : fx.h265;
    } else {
        launch = c.sdpOnly ? LaunchH264SlicesSdpOnlyPcma(fx) : LaunchH264Pcma(fx);
        video = c.sdpOnly ? fx.h264Slices : fx.h264;
    }
    o.mounts = {{"/mpeg4", launch}};
    const int port = server.Start(o);
    ASSERT_GT(port, 0);

    const std::vector<std::string> want = FrameHashes(video);
    ASSERT_EQ(want.size(), 50u);
    const std::vector<int> wantKeys = PacketKeyFlags(video);
    ASSERT_EQ(wantKeys.size(), 50u);
    // Every slice of the fixture reaches the callback in a unit of its own or in a key unit.
    TempDir tmp;
    rtsp_test::RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + video + "' -c copy -bsf:v " +
                          (c.h265 ? "hevc_mp4toannexb -f hevc '" : "h264_mp4toannexb -f h264 '") +
                          tmp.file("ref.es") + "'");
    size_t expectUnits = 0;
    for (int t : NalTypes(ReadFile(tmp.file("ref.es")), c.h265))
        expectUnits += c.h265 ? t < 32 : t >= 1 && t <= 5;
    ASSERT_GE(expectUnits, 50u);

    Collector col;
    {
        CRtspObjectList manager;
        const REALPLAY_HANDLE h =
            manager.OpenStream(0, "127.0.0.1", "", "", c.mode, port, &Collector::Callback, &col);
        ASSERT_GT(h, 0);
        // The fixture lasts 2 s; its end ends the connection (the pull then connects again and a
        // second parameter record follows).
        col.WaitFor(
            [&](const std::vector<Delivery>& v) { return Collector::Count(v, STREAM_DATA_AV_PARAM) >= 2; },
            8000);
        EXPECT_EQ(manager.CloseStream(h), 0);
        EXPECT_EQ(manager.CloseStream(h), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    }
    const std::vector<Delivery> got = FirstConnection(col.Items());

    // The connection's parameter record comes first, with the SDP's values.
    ASSERT_FALSE(got.empty());
    const Delivery& rec = got.front();
    ASSERT_EQ(rec.type, STREAM_DATA_AV_PARAM);
    ASSERT_EQ(rec.data.size(), sizeof(STREAM_AV_PARAM));
    EXPECT_EQ(rec.key, 0);
    EXPECT_EQ(rec.timestamp, 0.0);
    STREAM_AV_PARAM p;
    memcpy(&p, rec.data.data(), sizeof p);
    EXPECT_STREQ(reinterpret_cast<const char*>(p.ProtocolName), "BrenmoorHD");
    EXPECT_EQ(p.bHaveVideo, 1);
    EXPECT_EQ(p.bHaveAudio, 1);
    EXPECT_STREQ(p.videoParam.codec, c.h265 ? "H265" : "H264");
    // The server's SDP gives "a=framerate:25" and no picture size or "config".
    EXPECT_EQ(p.videoParam.framerate, 25);
    EXPECT_EQ(p.videoParam.width, 0);
    EXPECT_EQ(p.videoParam.height, 0);
    EXPECT_EQ(p.videoParam.vol_length, 0);
    const std::vector<char> zero(sizeof p.szUrlInfo, 0);
    EXPECT_EQ(memcmp(p.szUrlInfo, zero.data(), zero.size()), 0);
    if (c.h265) {
        EXPECT_STREQ(p.audioParam.codec, "MPEG4-GENERIC");
        EXPECT_EQ(p.audioParam.samplerate, 16000);
        EXPECT_EQ(p.audioParam.bitrate, 32000);
        EXPECT_EQ(p.audioParam.channels, 2);
        EXPECT_EQ(p.audioParam.framerate, 8);
    } else {
        EXPECT_STREQ(p.audioParam.codec, "PCMA");
        EXPECT_EQ(p.audioParam.samplerate, 8000);
        EXPECT_EQ(p.audioParam.channels, 1);
        EXPECT_EQ(p.audioParam.bitrate, 64000);
        EXPECT_EQ(p.audioParam.framerate, 8);
    }
    EXPECT_EQ(p.audioParam.bitspersample, 16);

    // Video: the units, written as Annex-B, decode clean to the fixture's pictures. The first unit
    // of a picture carries the fixture's key flag (a key unit starts with the parameter sets),
    // the units of its later slices key 0.
    std::vector<uint8_t> annexB;
    std::vector<int> pictureKeys;
    size_t units = 0, audioBytes = 0, audioFrames = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        const Delivery& d = got[i];
        EXPECT_EQ(d.user, &col);
        EXPECT_NE(d.type, STREAM_DATA_AV_PARAM);
        if (d.type == STREAM_DATA_VIDEO) {
            annexB.insert(annexB.end(), d.data.begin(), d.data.end());
            ++units;
            EXPECT_GE(d.timestamp, 0.0);
            if (StartsPicture(d.data, c.h265)) {
                pictureKeys.push_back(d.key);
                if (d.key == 1) {
                    ASSERT_GE(d.data.size(), 5u);
                    EXPECT_EQ(c.h265 ? (d.data[4] >> 1) & 0x3f : d.data[4] & 0x1f, c.h265 ? 32 : 7);
                }
            } else {
                EXPECT_EQ(d.key, 0) << "later slice of picture " << pictureKeys.size() - 1;
            }
        } else if (d.type == STREAM_DATA_AUDIO) {
            audioBytes += d.data.size();
            ++audioFrames;
            EXPECT_EQ(d.key, 1);
        }
    }
    EXPECT_EQ(units, expectUnits);
    EXPECT_EQ(pictureKeys, wantKeys);
    const std::string out = tmp.file(c.h265 ? "out.hevc" : "out.h264");
    {
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(annexB.data()), std::streamsize(annexB.size()));
    }
    EXPECT_EQ(DecodeComplaints(out, c.h265 ? "hevc" : "h264"), "");
    EXPECT_EQ(FrameHashes(out, c.h265 ? "hevc" : "h264"), want);

    // Audio: PCMA carries one byte per sample (2 s at 8000 Hz); AAC one frame per AU.
    if (c.h265) {
        EXPECT_EQ(int(audioFrames), PacketCount(fx.aac, "a:0"));
    } else {
        EXPECT_EQ(audioBytes, 16000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PullStream,
                         ::testing::Values(StreamCase{"H264_PCMA_UDP", false, 0},
                                           StreamCase{"H264_PCMA_TCP", false, 1},
                                           StreamCase{"H265_AAC_UDP", true, 0},
                                           StreamCase{"H265_AAC_TCP", true, 1},
                                           StreamCase{"H264Slices_SdpOnly_UDP", false, 0, true},
                                           StreamCase{"H264Slices_SdpOnly_TCP", false, 1, true},
                                           StreamCase{"H265Cra_SdpOnly_UDP", true, 0, true},
                                           StreamCase{"H265Cra_SdpOnly_TCP", true, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
