/*
 * Records of the audio sections (Capture and Encode inside Audio), the Audio and
 * MediaConfig bundles. The stream-access record DEV_MEDIA_STREAM_CFG is in
 * device_records.h.
 */
#ifndef NETSDK_INCLUDE_AUDIO_RECORDS_H
#define NETSDK_INCLUDE_AUDIO_RECORDS_H

#include <stdint.h>

#include <netsdk/video_records.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DEV_AUDIO_CAPTURE_CFG {
    int32_t channels;       /* Channels */
    int32_t bitspersample;  /* BitsPerSample */
    int32_t samplerate;     /* SampleRate */
    int16_t volume_capture; /* Volume */
    int16_t volume_play;    /* VolumePlay */
    int32_t amplify;        /* amplify */
    int32_t ra_answer;      /* ra_answer */
} DEV_AUDIO_CAPTURE_CFG;

typedef struct DEV_AUDIO_ENCODE_TYPE {
    char typeName[32];
} DEV_AUDIO_ENCODE_TYPE;

typedef struct DEV_AUDIO_ENCODE_CFG {
    int32_t enable;                        /* Enable */
    int32_t sampleRate;                    /* SampleRate */
    DEV_AUDIO_ENCODE_TYPE audioEncodeType; /* EncodeType */
    int32_t bitRate;                       /* BitRate */
} DEV_AUDIO_ENCODE_CFG;

typedef struct DEV_AUDIO_CFG {
    DEV_AUDIO_CAPTURE_CFG Capture;
    DEV_AUDIO_ENCODE_CFG Encode;
} DEV_AUDIO_CFG;

typedef struct DEV_MEDIA_CFG {
    DEV_VIDEO_CFG Video;
    DEV_AUDIO_CFG Audio;
} DEV_MEDIA_CFG;

#ifdef __cplusplus
}
#endif

#endif
