// Save rules of the video encoding dialog: the twelve values it edits (encode format,
// resolution, bit-rate control, frame rate, bit rate and initial quantiser of the main and the
// sub stream), their comparison with a record and their copy into it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <netsdk/video_records.h>

namespace dialogs {

struct VideoStreamEdit {
    std::string encodeFormat;    // pop-up title, UTF-8
    std::string resolution;      // pop-up title
    std::string bitRateControl;  // pop-up title
    int32_t frameRate = 0;
    int32_t bitRate = 0;
    int32_t initQuant = 0;
};

// Element 0 is the main stream, 1 the sub stream.
using VideoEncodeEdit = std::array<VideoStreamEdit, 2>;

// Ranges of the number fields.
struct IntRange {
    int32_t min;
    int32_t max;
};
constexpr IntRange kFrameRateRange{1, 30};
constexpr IntRange kBitRateRange{1, 200};
constexpr IntRange kInitQuantMainRange{200, 5000};
constexpr IntRange kInitQuantSubRange{50, 1000};

// The twelve values as the record holds them.
VideoEncodeEdit VideoEncodeEditOf(const DEV_VIDEO_ENCODE_CFG& record);
// True when all twelve values equal the record's (names compared byte for byte).
bool SameVideoEncode(const DEV_VIDEO_ENCODE_CFG& record, const VideoEncodeEdit& edit);
// Writes the twelve values into streams 0 and 1; every other field keeps what the device sent.
void ApplyVideoEncodeEdit(DEV_VIDEO_ENCODE_CFG& record, const VideoEncodeEdit& edit);

}  // namespace dialogs
