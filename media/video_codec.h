// Which video codec a stream carries, written one way for the pull, the stream sinks, the
// session description and the live-view decoder: the codec type, its one name table, the NAL
// unit header and the picture tests. Where an interface fixes an int of its own (the stream
// sink's codec flag, the decoder's nCodec), the int is converted at that interface.
#pragma once

#include <cstdint>

enum class VideoCodec { None, H264, H265 };

// The codec of a session description's name ("H264" or "H265", the names of the name table),
// matched without regard to case; None for any other name and for null.
VideoCodec VideoCodecFromName(const char* name);
// The codec of a name by the live-view decoder's exact spellings: "H.264", "H264", "h.264",
// "h264", "H.265", "H265", "h.265", "h265", "HEVC", "hevc"; None for any other (also "Hevc").
VideoCodec VideoCodecFromSpelling(const char* name);

// NAL unit type of a NAL header byte: H.264 the low five bits, H.265 (byte >> 1) & 0x3f; -1 for
// None.
int H264NalType(uint8_t header);
int H265NalType(uint8_t header);
int NalType(VideoCodec codec, uint8_t header);
// H.265 random-access (IRAP) picture: BLA, IDR or CRA slices, types 16 to 21.
inline bool IsH265Irap(int type) { return type >= 16 && type <= 21; }
// A parameter set: H.264 SPS and PPS (7, 8), H.265 VPS, SPS and PPS (32 to 34).
bool IsParameterSet(VideoCodec codec, int type);
// A coded slice: H.264 types 1 to 5, H.265 types 0 to 31.
bool IsSliceNalType(VideoCodec codec, int type);
// Where a slice NAL unit (header first, no start code, length bytes) stands in its picture: 1
// the first slice (H.264 first_mb_in_slice 0, whose ue(v) code is the single bit 1; H.265
// first_slice_segment_in_pic_flag set), 0 a later slice, -1 too short to tell.
int FirstSliceFlag(VideoCodec codec, const uint8_t* nal, unsigned length);

// Whether a start code among the first length - 6 positions is followed by a NAL unit of the
// type; length must exceed 6.
bool FindNalUnit(VideoCodec codec, int type, const uint8_t* data, int length);
// The same for any type from first to last.
bool FindNalUnitInRange(VideoCodec codec, int first, int last, const uint8_t* data, int length);

// Key-picture tests of an Annex-B unit, by its first NAL unit (the unit begins with the start
// code 00 00 00 01 and has at least 7 bytes, else it is not key). H.264: IDR slice, SPS or PPS,
// or a non-IDR slice whose first slice-header byte has an I-slice bit pattern. H.265: an IRAP
// slice, VPS, SPS or PPS.
bool IsH264KeyFrame(const uint8_t* data, int length);
bool IsH265KeyFrame(const uint8_t* data, int length);
bool IsKeyFrame(VideoCodec codec, const uint8_t* data, int length);
