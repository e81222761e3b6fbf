#include "media/video_codec.h"

#include <strings.h>

#include <cstring>

namespace {

// The one name table: each codec's name, then every spelling the decoder takes.
struct VideoCodecNames {
    VideoCodec codec;
    const char* name;
    const char* spellings[6];
};
constexpr VideoCodecNames kVideoCodecNames[] = {
    {VideoCodec::H264, "H264", {"H.264", "H264", "h.264", "h264"}},
    {VideoCodec::H265, "H265", {"H.265", "H265", "h.265", "h265", "HEVC", "hevc"}},
};

}  // namespace

const char* VideoCodecName(VideoCodec codec) {
    for (const auto& c : kVideoCodecNames)
        if (c.codec == codec) return c.name;
    return "";
}

VideoCodec VideoCodecFromName(const char* name) {
    if (name == nullptr) return VideoCodec::None;
    for (const auto& c : kVideoCodecNames)
        if (strcasecmp(name, c.name) == 0) return c.codec;
    return VideoCodec::None;
}

VideoCodec VideoCodecFromSpelling(const char* name) {
    if (name == nullptr) return VideoCodec::None;
    for (const auto& c : kVideoCodecNames)
        for (const char* s : c.spellings)
            if (s != nullptr && std::strcmp(name, s) == 0) return c.codec;
    return VideoCodec::None;
}

int NalType(VideoCodec codec, uint8_t header) {
    switch (codec) {
        case VideoCodec::H264:
            return header & 0x1f;
        case VideoCodec::H265:
            return (header >> 1) & 0x3f;
        case VideoCodec::None:
            break;
    }
    return -1;
}

bool IsSliceNalType(VideoCodec codec, int type) {
    if (codec == VideoCodec::H264) return type >= 1 && type <= 5;
    return codec == VideoCodec::H265 && type >= 0 && type < 32;
}

int FirstSliceFlag(VideoCodec codec, const uint8_t* nal, unsigned length) {
    // The flag is the top bit of the first byte after the NAL header (one byte H.264, two H.265).
    const unsigned at = codec == VideoCodec::H264 ? 1 : 2;
    if (codec == VideoCodec::None || nal == nullptr || length <= at) return -1;
    return (nal[at] & 0x80) != 0 ? 1 : 0;
}
