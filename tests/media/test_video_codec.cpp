// The video codec type: its names, the NAL unit header as the sinks and the decoder
// read it, and the key rules of the first NAL unit of a unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/video_codec.h"
#include "nal_test_bytes.h"

namespace {

// Checks how a codec is chosen from text and how H.264 and H.265 units are read, mostly as tables
// of inputs and results. The steps build on each other: a name gives a VideoCodec, the codec
// decides how the type is taken from the header byte, and the type helps decide whether a unit is
// a slice or a key one. The header checks take bare NAL bytes, while the key checks take buffers
// with start codes.
TEST(VideoCodecNames, SessionNamesAndDecoderSpellings) {
    struct Case {
        const char* name;
        VideoCodec fromName;      // session description: any case
        VideoCodec fromSpelling;  // decoder: exact spellings
    };
    // Both lookups compare the whole text, so H26 and H2640 fail, and Hevc fails the second
    // because its mixed case is not among the exact spellings.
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
    // H.264 keeps the type in the low five bits, 0x65 & 0x1f = 5; H.265 keeps it in the six bits
    // above the lowest, 0x40 >> 1 = 32.
    EXPECT_EQ(NalType(VideoCodec::H264, 0x65), 5);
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
    // The flag is the top bit after the header: in byte 1 for H.264 (0x88 has it, 0x1a does not),
    // in byte 2 for H.265, whose header takes two bytes (0xaf has it, 0x2f does not). A unit that
    // ends before that byte gives -1.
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

using nal_test::Bytes;
using nal_test::Cat;
using nal_test::kSC;

// A key frame needs at least 7 bytes, a four-byte start code and three more. For an H.264 slice
// the byte after the header decides: 0x9a & 0x4c = 0x08 and 0x9a & 0xb0 = 0x90 match neither mask,
// and it is not 0x88, so it is no key. The two H.265 rows refused by type are 15 and 22, just
// outside 16 and 21, which are keys.
TEST(KeyRules, TableOfFirstNals) {
    struct Case {
        VideoCodec codec;
        Bytes frame;
        bool key;
    } cases[] = {
        {VideoCodec::H264, Cat({kSC, {0x65, 0x00, 0x00}}), true},               // IDR
        {VideoCodec::H264, Cat({kSC, {0x67, 0x00, 0x00}}), true},               // SPS
        {VideoCodec::H264, Cat({kSC, {0x68, 0x00, 0x00}}), true},               // PPS
        {VideoCodec::H264, Cat({kSC, {0x41, 0x4c, 0x00}}), true},               // slice, (b & 0x4c) == 0x4c
        {VideoCodec::H264, Cat({kSC, {0x41, 0xb0, 0x00}}), true},               // slice, (b & 0xb0) == 0xb0
        {VideoCodec::H264, Cat({kSC, {0x61, 0x88, 0x00}}), true},               // slice, b == 0x88
        {VideoCodec::H264, Cat({kSC, {0x41, 0x9a, 0x00}}), false},              // P slice
        {VideoCodec::H264, Cat({kSC, {0x66, 0x00, 0x00}}), false},              // SEI
        {VideoCodec::H264, Cat({kSC, {0x65, 0x00}}), false},                    // 6 bytes: too short
        {VideoCodec::H264, Cat({{0, 0, 1}, {0x65, 0x00, 0x00, 0x00}}), false},  // three-byte start code
        {VideoCodec::H265, Cat({kSC, {0x26, 0x01, 0x00}}), true},               // IDR_W_RADL
        {VideoCodec::H265, Cat({kSC, {0x40, 0x01, 0x00}}), true},               // VPS
        {VideoCodec::H265, Cat({kSC, {0x42, 0x01, 0x00}}), true},               // SPS
        {VideoCodec::H265, Cat({kSC, {0x44, 0x01, 0x00}}), true},               // PPS
        {VideoCodec::H265, Cat({kSC, {0x28, 0x01, 0x00}}), true},               // IDR_N_LP
        {VideoCodec::H265, Cat({kSC, {0x2a, 0x01, 0x00}}), true},               // CRA
        {VideoCodec::H265, Cat({kSC, {0x20, 0x01, 0x00}}), true},               // BLA_W_LP
        {VideoCodec::H265, Cat({kSC, {0x24, 0x01, 0x00}}), true},               // BLA_N_LP
        {VideoCodec::H265, Cat({kSC, {0x1e, 0x01, 0x00}}), false},              // RSV_VCL_N15
        {VideoCodec::H265, Cat({kSC, {0x2c, 0x01, 0x00}}), false},              // RSV_IRAP_VCL22
        {VideoCodec::H265, Cat({kSC, {0x26, 0x01}}), false},                    // 6 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.frame));
        const int n = int(c.frame.size());
        EXPECT_EQ(c.codec == VideoCodec::H264 ? IsH264KeyFrame(c.frame.data(), n)
                                              : IsH265KeyFrame(c.frame.data(), n),
                  c.key);
        // IsKeyFrame must agree with the codec's own function on the same bytes.
        EXPECT_EQ(IsKeyFrame(c.codec, c.frame.data(), n), c.key);
    }
    EXPECT_EQ(H264NalType(0x65), 5);
    // Bit 4 is set here, which shows that all five type bits are kept: 0x75 & 0x1f = 21.
    EXPECT_EQ(H264NalType(0x75), 21);
    EXPECT_EQ(H265NalType(0x26), 19);
    // The start code is at position 2 of 10 bytes, inside the first 10 - 6 = 4 positions, so type
    // 19 (0x26 >> 1) is found, while a search for 20 finds nothing.
    const Bytes later = Cat({{0x11, 0x22}, kSC, {0x26, 0x01, 0x00, 0x00}});
    EXPECT_TRUE(FindNalUnit(VideoCodec::H265, 19, later.data(), int(later.size())));
    EXPECT_FALSE(FindNalUnit(VideoCodec::H265, 20, later.data(), int(later.size())));
    // The start code must lie within the first length - 6 positions.
    const Bytes tail = Cat({{0x11}, kSC, {0x26, 0x01}});
    // Here 7 bytes leave just position 0, and the start code is at position 1.
    EXPECT_FALSE(FindNalUnit(VideoCodec::H265, 19, tail.data(), int(tail.size())));
}

}  // namespace
