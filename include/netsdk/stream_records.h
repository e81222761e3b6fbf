// Records and the callback type that carry live stream data through the SDK:
// the stream parameter record of one stream, the per-frame information and the
// stream-data callback through which a pull delivers units, frames and parameters.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
class CRtspPullClass;
#else
#include <assert.h> /* static_assert */
typedef struct CRtspPullClass CRtspPullClass;
#endif

// Video parameters of one stream (all zero without video).
typedef struct VIDEO_STREAM_PARAM {
    char codec[256];              // SDP codec name as received, NUL-terminated
    int32_t width;                // from the SDP, 0 when none
    int32_t height;               // from the SDP, 0 when none
    int32_t colorbits;            // 0
    int32_t framerate;            // frames per second from the SDP, 0 when none
    int32_t bitrate;              // 0
    unsigned char vol_data[256];  // codec configuration bytes of the SDP "config"
    int32_t vol_length;           // bytes in vol_data
} VIDEO_STREAM_PARAM;

// Audio parameters of one stream (all zero without audio).
typedef struct AUDIO_STREAM_PARAM {
    char codec[256];  // SDP codec name as received
    int32_t samplerate;
    int32_t bitspersample;  // always 16
    int32_t channels;
    int32_t framerate;
    int32_t bitrate;
} AUDIO_STREAM_PARAM;

// Stream parameters of one live stream, handed over with the length 1360.
typedef struct STREAM_AV_PARAM {
    unsigned char ProtocolName[32];
    int16_t bHaveVideo;
    int16_t bHaveAudio;
    VIDEO_STREAM_PARAM videoParam;
    AUDIO_STREAM_PARAM audioParam;
    char szUrlInfo[512];
} STREAM_AV_PARAM;

// Per-frame information passed with every stream-data call.
typedef struct FRAME_INFO {
    int32_t bKeyFrame;  // video: key flag of the unit; audio: 1; parameters: 0
    double timestamp;   // presentation time in milliseconds; 0 for parameters
    void* user;         // user pointer given to StartStream
} FRAME_INFO;

static_assert(sizeof(VIDEO_STREAM_PARAM) == 536, "VIDEO_STREAM_PARAM layout");
static_assert(sizeof(AUDIO_STREAM_PARAM) == 276, "AUDIO_STREAM_PARAM layout");
static_assert(sizeof(STREAM_AV_PARAM) == 1360, "STREAM_AV_PARAM must be 1360 bytes");
static_assert(offsetof(STREAM_AV_PARAM, videoParam) == 36, "STREAM_AV_PARAM layout");
static_assert(offsetof(STREAM_AV_PARAM, szUrlInfo) == 848, "STREAM_AV_PARAM layout");
static_assert(sizeof(FRAME_INFO) == 24, "FRAME_INFO must be 24 bytes");

// Stream-data types.
enum {
    STREAM_DATA_VIDEO = 0,     // one Annex-B access unit or NAL unit with start codes
    STREAM_DATA_AUDIO = 1,     // one audio frame as the RTP source delivered it
    STREAM_DATA_AV_PARAM = 2,  // the STREAM_AV_PARAM, length 1360
};

// Called on the pull thread; data and info are valid only during the call.
typedef long (*StreamDataCallback)(CRtspPullClass* pull, long type, void* data, long length,
                                   FRAME_INFO* info);

// One live stream of the RTSP manager: a small id from an increasing counter, positive, never
// reused while the process runs (a stopped stream's handle names no later stream). It is not
// the pull's address: the callbacks get the pull itself.
typedef long REALPLAY_HANDLE;

// Notices of a pull to whoever registered with the RTSP manager; the only code sent is
// NETSDK_EVENT_STREAM_FAILED (10001) with argument 0 when a DESCRIBE fails, or when its SDP gives
// no video or audio stream the pull takes (empty, over 64 KiB, only other media or codecs among
// its first 64 media lines). The pull then tries again after a pause. The result is ignored.
typedef long (*RealPlayNotifyCallback)(CRtspPullClass* pull, long code, long argument, void* user);
