// The video codec type: its names both ways, and the NAL unit header as the sinks and the
// decoder read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/video_codec.h"

namespace {

TEST(VideoCodecNames, NameTableBothWays) {
    EXPECT_STREQ(VideoCodecName(VideoCodec::H264), "H264");
    EXPECT_STREQ(VideoCodecName(VideoCodec::H265), "H265");
    EXPECT_STREQ(VideoCodecName(VideoCodec::None), "");
    struct Case {
        const char* name;
        VideoCodec fromName;      // session description: any case
        VideoCodec fromSpelling;  // decoder: exact spellings
    };
    const Case cases[] = {
        {"H264", VideoCodec::H264, VideoCodec::H264},    {"h264", VideoCodec::H264, VideoCodec::H264},
        {"H265", VideoCodec::H265, VideoCodec::H265},    {"h265", VideoCodec::H265, VideoCodec::H265},
        {"H.264", VideoCodec::None, VideoCodec::H264},   {"h.265", VideoCodec::None, VideoCodec::H265},
        {"HEVC", VideoCodec::None, VideoCodec::H265},    {"hevc", VideoCodec::None, VideoCodec::H265},
        {"Hevc", VideoCodec::None, VideoCodec::None},    {"H2640", VideoCodec::None, VideoCodec::None},
        {"H26", VideoCodec::None, VideoCodec::None},     {"", VideoCodec::None, VideoCodec::None},
        {"MP4V-ES", VideoCodec::None, VideoCodec::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoCodecFromName(c.name), c.fromName) << c.name;
        EXPECT_EQ(VideoCodecFromSpelling(c.name), c.fromSpelling) << c.name;
    }
    EXPECT_EQ(VideoCodecFromName(nullptr), VideoCodec::None);
    EXPECT_EQ(VideoCodecFromSpelling(nullptr), VideoCodec::None);
}

TEST(VideoCodecNalUnits, TypesSlicesAndFirstSliceFlag) {
    EXPECT_EQ(NalType(VideoCodec::H264, 0x65), 5);
    EXPECT_EQ(NalType(VideoCodec::H264, 0x75), 21);
    EXPECT_EQ(NalType(VideoCodec::H265, 0x26), 19);
    EXPECT_EQ(NalType(VideoCodec::H265, 0x40), 32);
    EXPECT_EQ(NalType(VideoCodec::None, 0x65), -1);
    EXPECT_TRUE(IsSliceNalType(VideoCodec::H264, 1));
    EXPECT_TRUE(IsSliceNalType(VideoCodec::H264, 5));
    EXPECT_FALSE(IsSliceNalType(VideoCodec::H264, 7));
    EXPECT_TRUE(IsSliceNalType(VideoCodec::H265, 0));
    EXPECT_TRUE(IsSliceNalType(VideoCodec::H265, 21));
    EXPECT_FALSE(IsSliceNalType(VideoCodec::H265, 32));
    EXPECT_FALSE(IsSliceNalType(VideoCodec::None, 1));
    struct Case {
        VideoCodec codec;
        std::vector<uint8_t> nal;
        int flag;
    };
    const Case cases[] = {
        {VideoCodec::H264, {0x65, 0x88}, 1},        // first_mb_in_slice 0
        {VideoCodec::H264, {0x41, 0x1a}, 0},        // a later slice
        {VideoCodec::H264, {0x41}, -1},             // no slice header
        {VideoCodec::H265, {0x26, 0x01, 0xaf}, 1},  // first_slice_segment_in_pic_flag
        {VideoCodec::H265, {0x02, 0x01, 0x2f}, 0},
        {VideoCodec::H265, {0x26, 0x01}, -1},
        {VideoCodec::None, {0x65, 0x88}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstSliceFlag(c.codec, c.nal.data(), unsigned(c.nal.size())), c.flag)
            << int(c.codec) << " " << int(c.nal[0]);
}

}  // namespace
