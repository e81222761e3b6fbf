// Entry functions of the fuzz targets: each feeds one input through a family of the SDK's
// readers of peer input, the same way the SDK meets such input. The libFuzzer programs
// (fuzz_<name>, built with -DNETSDK_FUZZ=ON) call one each; the corpus replay test runs every
// corpus file through them in the normal build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netsdk::fuzz {

using Entry = void (*)(const uint8_t* data, size_t size);

// A byte stream received as link frames over a socket pair, each frame read by the header reader.
void FrameReader(const uint8_t* data, size_t size);
// A received envelope through the header reader and every body reader.
void Envelope(const uint8_t* data, size_t size);
// A configuration text through every section reader.
void Sections(const uint8_t* data, size_t size);
// A search datagram through the SDK's search reply readers and the front end's reply filler.
void SearchReply(const uint8_t* data, size_t size);
// Bytes from an RTSP server as the answer to a DESCRIBE, over a socket pair.
void RtspResponse(const uint8_t* data, size_t size);
// An SDP description.
void Sdp(const uint8_t* data, size_t size);
// RTP packets (each behind a 16-bit length) into the depacketiser chosen by the first byte.
void RtpDepacketiser(const uint8_t* data, size_t size);
// A transfer reply: body, port and position readers.
void TransferAnswer(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // also the corpus folder fuzz/corpus/<name>
    Entry entry;
};
inline constexpr Target kTargets[] = {
    {"frame_reader", FrameReader},
    {"envelope", Envelope},
    {"sections", Sections},
    {"search_reply", SearchReply},
    {"rtsp_response", RtspResponse},
    {"sdp", Sdp},
    {"rtp_depacketiser", RtpDepacketiser},
    {"transfer_answer", TransferAnswer},
};

}  // namespace netsdk::fuzz
