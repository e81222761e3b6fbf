// Streams from GStreamer's RTSP server on 127.0.0.1, pulled by our RTSP client and fed to the
// video decoder as the device model does (parameter record -> set-up, access units -> decode):
// every picture equals FFmpeg's own NV12 decode of the same picture of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "decode_test_support.h"
#include "media/rtsp_manager.h"
#include "player/video_decoder.h"

using namespace decode_test;
using namespace rtsp_test;

namespace {

struct Feed {
    VideoDecoder* decoder;
    static long Callback(CRtspPullClass*, long type, void* data, long length, FRAME_INFO* info) {
        auto* f = static_cast<Feed*>(info->user);
        if (type == STREAM_DATA_AV_PARAM && length == long(sizeof(STREAM_AV_PARAM))) {
            f->decoder->SetupDecoder(static_cast<const STREAM_AV_PARAM*>(data)->videoParam.codec);
        } else if (type == STREAM_DATA_VIDEO) {
            f->decoder->DecodeFrame(static_cast<const uint8_t*>(data), length, info->bKeyFrame);
        }
        return 0;
    }
};

struct RtspCase {
    const char* name;
    bool h265;
    size_t minPictures;
    int slices = 0;     // > 0: a file of its own with this many slices (segments) per picture
    size_t exact = 50;  // pictures compared (from the first)
};

class DecodeRtsp : public ::testing::TestWithParam<RtspCase> {};

TEST_P(DecodeRtsp, PicturesMatchFfmpeg) {
    const RtspCase& c = GetParam();
    Fixtures& fx = Fixtures::Get();
    ASSERT_TRUE(fx.ok());
    TempDir dir;
    std::string file = c.h265 ? fx.h265 : fx.h264;
    std::string launch = c.h265 ? LaunchH265Aac(fx) : LaunchH264Pcma(fx);
    if (c.slices > 0) {
        file = dir.file("slices.mp4");
        const std::string n = std::to_string(c.slices);
        const std::string codec =
            c.h265 ? "libx265 -x265-params "
                     "log-level=error:keyint=10:min-keyint=10:scenecut=0:bframes=0:slices=" +
                         n + " -tag:v hvc1"
                   : "libx264 -g 10 -bf 0 -x264-params scenecut=0:slices=" + n;
        ASSERT_EQ(
            std::system(("ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=25 -t 2 "
                         "-pix_fmt yuv420p -c:v " +
                         codec + " '" + file + "'")
                            .c_str()),
            0);
        launch = "filesrc location=" + file +
                 (c.h265 ? " ! qtdemux ! h265parse ! rtph265pay" : " ! qtdemux ! h264parse ! rtph264pay") +
                 " config-interval=-1 pt=96 name=pay0";
    }
    const std::vector<std::string> want = Nv12Hashes(file);
    ASSERT_EQ(want.size(), 50u);
    GstServer server;
    GstServer::Options o;
    o.mounts = {{"/mpeg4", launch}};
    const int port = server.Start(o);
    ASSERT_GT(port, 0);

    VideoDecoder decoder;
    RecordingDelegate rec;
    decoder.SetWndIndex(3);
    decoder.setDelegate(&rec);
    rec.onPicture = [&] { decoder.PictureTaken(); };
    Feed feed{&decoder};
    {
        CRtspObjectList manager;
        const REALPLAY_HANDLE h = manager.OpenStream(0, "127.0.0.1", "", "", 1, port, &Feed::Callback, &feed);
        ASSERT_GT(h, 0);
        rec.WaitCount(c.minPictures + 4, 8000);
        manager.CloseStream(h);
    }
    decoder.CloseDecoder();
    const auto got = rec.Got();
    ASSERT_GE(got.size(), c.minPictures);
    // The pictures of the first connection are a run of the file's pictures, in order.
    const auto first = std::find(want.begin(), want.end(), got[0].md5);
    ASSERT_NE(first, want.end()) << "first picture is none of the file's: " << got[0].md5 << " "
                                 << got[0].width << "x" << got[0].height << " want " << want[0];
    size_t matched = 0;
    for (size_t i = 0; i < got.size() && i < c.exact && first + long(i) != want.end(); ++i) {
        EXPECT_EQ(got[i].md5, *(first + long(i))) << "picture " << i;
        EXPECT_EQ(got[i].wndIndex, 3);
        EXPECT_EQ(got[i].width, 160);
        EXPECT_EQ(got[i].height, 120);
        ++matched;
    }
    EXPECT_GE(matched, std::min(c.minPictures, c.exact));
    // Decoding starts at the stream's first key unit, the file's first picture (for H.265 an
    // IDR without leading pictures, with its parameter sets in front).
    EXPECT_EQ(first, want.begin());
}

const RtspCase kCases[] = {{"H264", false, 40},
                           {"H265", true, 40},
                           {"H264FourSlices", false, 40, 4, 20},
                           {"H265FourSegments", true, 40, 4, 20}};
void PrintTo(const RtspCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Streams, DecodeRtsp, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
