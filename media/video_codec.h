// Which video codec a stream carries, written one way for the pull, the stream sinks, the
// session description and the live-view decoder: the codec type, its one name table, the NAL
// unit header and the picture tests. Where an interface fixes an int of its own (the stream
// sink's codec flag, the decoder's nCodec), the int is converted at that interface.
#pragma once

#include <cstdint>

enum class VideoCodec { None, H264, H265 };

// The codec's name as a session description gives it and the stream parameter record carries
// it: "H264" or "H265"; "" for None.
const char* VideoCodecName(VideoCodec codec);
// The codec of a session description's name, matched without regard to case ("H264", "h264");
// None for any other name and for null.
VideoCodec VideoCodecFromName(const char* name);
// The codec of a name by the live-view decoder's exact spellings: "H.264", "H264", "h.264",
// "h264", "H.265", "H265", "h.265", "h265", "HEVC", "hevc"; None for any other (also "Hevc").
VideoCodec VideoCodecFromSpelling(const char* name);

// NAL unit type of a NAL header byte: H.264 the low five bits, H.265 (byte >> 1) & 0x3f; -1 for
// None.
int NalType(VideoCodec codec, uint8_t header);
// A coded slice: H.264 types 1 to 5, H.265 types 0 to 31.
bool IsSliceNalType(VideoCodec codec, int type);
// Where a slice NAL unit (header first, no start code, length bytes) stands in its picture: 1
// the first slice (H.264 first_mb_in_slice 0, whose ue(v) code is the single bit 1; H.265
// first_slice_segment_in_pic_flag set), 0 a later slice, -1 too short to tell.
int FirstSliceFlag(VideoCodec codec, const uint8_t* nal, unsigned length);
