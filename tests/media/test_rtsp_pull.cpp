// Live streams from GStreamer's RTSP server on 127.0.0.1 through CRtspObjectList: the delivered
// access units decode to the same pictures as the fixture (ffmpeg as the oracle), key flags sit at
// the right units, audio arrives whole, and one parameter record comes per connection.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <netsdk/event_codes.h>
#include <netsdk/result_codes.h>

#include "media/rtsp_object_list.h"
#include "rtsp_test_support.h"

using namespace rtsp_test;

namespace {

struct StreamCase {
    const char* name;
    bool h265;
    int mode;  // 0 UDP, 1 TCP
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

TEST_P(PullStream, DeliversTheFixtureAsAccessUnits) {
    const StreamCase& c = GetParam();
    Fixtures& fx = Fixtures::Get();
    ASSERT_TRUE(fx.ok());
    GstServer server;
    GstServer::Options o;
    o.mounts = {{"/mpeg4", c.h265 ? LaunchH265Aac(fx) : LaunchH264Pcma(fx)}};
    const int port = server.Start(o);
    ASSERT_GT(port, 0);

    const std::string video = c.h265 ? fx.h265 : fx.h264;
    const std::vector<std::string> want = FrameHashes(video);
    ASSERT_EQ(want.size(), 50u);
    const std::vector<int> wantKeys = PacketKeyFlags(video);
    ASSERT_EQ(wantKeys.size(), 50u);
    // H.265: an IDR_N_LP unit goes out alone (its parameter sets are dropped), so decoding starts
    // at the first IDR_W_RADL unit: its units are the decodable tail of the fixture.
    TempDir tmp;
    size_t skipUnits = 0;
    if (c.h265) {
        rtsp_test::RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + video +
                              "' -c copy -bsf:v hevc_mp4toannexb -f hevc '" + tmp.file("ref.hevc") + "'");
        std::ifstream in(tmp.file("ref.hevc"), std::ios::binary);
        std::vector<uint8_t> ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int t : NalTypes(ref, true)) {
            if (t == 19) break;
            if (t < 32) ++skipUnits;  // picture slices (one per picture here)
        }
        ASSERT_GT(skipUnits, 0u);
    }
    const size_t expectUnits = 50 - skipUnits;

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

    // One parameter record for the connection, with the SDP's values.
    ASSERT_FALSE(got.empty());
    const Delivery* rec = nullptr;
    for (const auto& d : got)
        if (d.type == STREAM_DATA_AV_PARAM) rec = &d;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->data.size(), sizeof(STREAM_AV_PARAM));
    EXPECT_EQ(rec->key, 0);
    EXPECT_EQ(rec->timestamp, 0.0);
    STREAM_AV_PARAM p;
    memcpy(&p, rec->data.data(), sizeof p);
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

    // Video: the units, written as Annex-B, decode to the fixture's pictures.
    std::vector<uint8_t> annexB;
    std::vector<int> keys;
    double lastTs = -1;
    size_t audioBytes = 0, audioFrames = 0;
    for (const auto& d : got) {
        if (d.type == STREAM_DATA_VIDEO) {
            annexB.insert(annexB.end(), d.data.begin(), d.data.end());
            keys.push_back(d.key);
            EXPECT_GE(d.timestamp, 0.0);
            lastTs = d.timestamp;
        } else if (d.type == STREAM_DATA_AUDIO) {
            audioBytes += d.data.size();
            ++audioFrames;
            EXPECT_EQ(d.key, 1);
        }
        EXPECT_EQ(d.user, &col);
    }
    (void)lastTs;
    EXPECT_EQ(keys.size(), 50u);
    const std::string out = tmp.file(c.h265 ? "out.hevc" : "out.h264");
    {
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(annexB.data()), std::streamsize(annexB.size()));
    }
    const std::vector<std::string> decoded = FrameHashes(out, c.h265 ? "hevc" : "h264");
    // (ffmpeg still emits pictures for the undecodable H.265 head; the tail must match exactly.)
    ASSERT_GE(decoded.size(), expectUnits);
    if (!c.h265) {
        EXPECT_EQ(decoded.size(), expectUnits);
    }
    EXPECT_TRUE(std::equal(decoded.end() - long(expectUnits), decoded.end(), want.end() - long(expectUnits)));
    // Key flags at the right units (decode order); H.265 units before the first IDR_W_RADL
    // unit carry key 0 by the sink's rules.
    ASSERT_EQ(keys.size(), wantKeys.size());
    for (size_t i = skipUnits; i < keys.size(); ++i) EXPECT_EQ(keys[i], wantKeys[i]) << "unit " << i;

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
                                           StreamCase{"H265_AAC_TCP", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
