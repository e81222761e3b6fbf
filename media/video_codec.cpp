/*
 * Looks up codecs by name and reads NAL unit headers to tell parameter sets, slices and key
 * pictures apart. Both name lookups walk one table, but compare different columns, and only one of
 * them ignores case. The key-frame tests look at the first unit of the buffer alone, while
 * FindNalUnitInRange scans through it for start codes. Nothing here keeps state between calls.
 */
#include "media/video_codec.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// The one name table: each codec's name (the session description's, the stream parameter
// record's), then every spelling the decoder takes.
struct VideoCodecNames {
    VideoCodec codec;
    const char* name;
    // Unused places are null, as the last two of H.264 are, so a search has to skip null entries
    // before comparing.
    const char* spellings[6];
};
constexpr VideoCodecNames kVideoCodecNames[] = {
    {VideoCodec::H264, "H264", {"H.264", "H264", "h.264", "h264"}},
    {VideoCodec::H265, "H265", {"H.265", "H265", "h.265", "h265", "HEVC", "hevc"}},
};

}  // namespace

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

int H264NalType(uint8_t header) { return header & 0x1f; }
// For example, 0x40 gives 32 (VPS) and 0x26 gives 19 (an IDR slice).
int H265NalType(uint8_t header) { return (header >> 1) & 0x3f; }

int NalType(VideoCodec codec, uint8_t header) {
    switch (codec) {
        case VideoCodec::H264:
            return H264NalType(header);
        case VideoCodec::H265:
            return H265NalType(header);
        case VideoCodec::None:
            break;
    }
    return -1;
}

bool IsParameterSet(VideoCodec codec, int type) {
    if (codec == VideoCodec::H264) return type == 7 || type == 8;
    return codec == VideoCodec::H265 && type >= 32 && type <= 34;
}

bool IsSliceNalType(VideoCodec codec, int type) {
    if (codec == VideoCodec::H264) return type >= 1 && type <= 5;
    return codec == VideoCodec::H265 && type >= 0 && type < 32;
}

int FirstSliceFlag(VideoCodec codec, const uint8_t* nal, unsigned length) {
    // The flag is the top bit of the first byte after the NAL header (one byte H.264, two H.265).
    const unsigned at = codec == VideoCodec::H264 ? 1 : 2;
    // The flag byte must be present: that takes at least 2 bytes for H.264 and 3 for H.265.
    if (codec == VideoCodec::None || nal == nullptr || length <= at) return -1;
    return (nal[at] & 0x80) != 0 ? 1 : 0;
}

bool FindNalUnit(VideoCodec codec, int type, const uint8_t* data, int length) {
    return FindNalUnitInRange(codec, type, type, data, length);
}

bool FindNalUnitInRange(VideoCodec codec, int first, int last, const uint8_t* data, int length) {
    if (data == nullptr || length <= 6) return false;
    // The last start position tried is length - 7, which leaves the header byte and two more
    // inside the buffer; with 7 bytes only position 0 is tried.
    for (int i = 0; i < length - 6; ++i) {
        if (std::memcmp(data + i, kStartCode, 4) != 0) continue;
        const int t = NalType(codec, data[i + 4]);
        if (t >= first && t <= last) return true;
    }
    return false;
}

bool IsH264KeyFrame(const uint8_t* data, int length) {
    if (data == nullptr || length < 7 || std::memcmp(data, kStartCode, 4) != 0) return false;
    const int type = H264NalType(data[4]);
    if (type == 5 || type == 7 || type == 8) return true;
    if (type == 1) {
        // Bit patterns of the start of an I-slice header.
        const uint8_t b = data[5];
        // 0x88 is first_mb_in_slice 0 (bit 1) followed by slice type 7 (0001000). 0xB8 passes by
        // the last mask, and 0x9A passes no test: 0x9A & 0x4c is 0x08 and 0x9A & 0xb0 is 0x90.
        return (b & 0x4c) == 0x4c || b == 0x88 || (b & 0xb0) == 0xb0;
    }
    return false;
}

bool IsH265KeyFrame(const uint8_t* data, int length) {
    if (data == nullptr || length < 7 || std::memcmp(data, kStartCode, 4) != 0) return false;
    const int type = H265NalType(data[4]);
    return IsH265Irap(type) || IsParameterSet(VideoCodec::H265, type);
}

bool IsKeyFrame(VideoCodec codec, const uint8_t* data, int length) {
    if (codec == VideoCodec::H264) return IsH264KeyFrame(data, length);
    return codec == VideoCodec::H265 && IsH265KeyFrame(data, length);
}
