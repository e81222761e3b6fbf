/*
 * Records of the video sections: Capture, Encode, JpegConfig, Overlay, Mask, ROI and
 * the Video bundle. Field names are those of the XML attributes that fill them.
 */
#ifndef NETSDK_INCLUDE_VIDEO_RECORDS_H
#define NETSDK_INCLUDE_VIDEO_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <netsdk/config_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Holds the picture, encoder, snapshot, overlay, privacy mask and region settings of a device as
   plain C records. Small records are nested by value into one record per section, and the sections
   into one bundle at the end, so a single block carries the whole video configuration. Lists have
   a fixed number of entries and no count beside them. Field order and width are part of the
   layout, so a field inserted or widened moves everything behind it. */
typedef struct DEV_VIDEO_CAPTURE_CFG {
    int32_t Brightness;
    int32_t Contrast;
    int32_t Saturation;
    int32_t Sharpness;
    int32_t TVSystem; /* the fifth 32-bit field */
    int32_t HFlip;
    int32_t VFlip;
    int32_t rotate;
    int32_t WB_RGB; /* three 8-bit parts */
    int32_t BackLight;
    int32_t HLC;
    int32_t TNF;
    int32_t SNF;
    int32_t IrcutMode;
    int32_t IrcutSensitivity;
    DEV_TIME_HMS IrcutNightStartTime;
    DEV_TIME_HMS IrcutNightEndTime;
    int32_t IrcutKeepColor;
    int32_t bManualGain;
    int32_t gainValue;
    int32_t WDRMode;
    DEV_TIME_HMS WDRStartTime;
    DEV_TIME_HMS WDREndTime;
    int32_t WDRValue;            /* 0..255 */
    int32_t DfrogFlag;           /* 0 or 1 */
    int32_t DfrogValue;          /* 0..255 */
    int32_t shutter_mode;        /* 0 or 1 */
    /* The two 16-bit speeds together fill one 32-bit slot, so isp_mode_color follows without
       padding. */
    int16_t shutter_speed_day;   /* at least 10 */
    int16_t shutter_speed_night; /* at least 10 */
    int32_t isp_mode_color;
    int32_t isp_mode_night;
} DEV_VIDEO_CAPTURE_CFG;

typedef struct DEV_LBR_CFG {
    int32_t lbr_enable;
    int32_t lbr_style;
    int32_t lbr_bitratemode;
    int32_t lbr_bitrate;
    int32_t lbr_motionlevel;
    int32_t lbr_noicelevel;
} DEV_LBR_CFG;

typedef struct DEV_VIDEO_RESOLUTION_CFG {
    char name[32];
} DEV_VIDEO_RESOLUTION_CFG;

/* Same shape as the resolution and bit rate control records, yet a separate type, so the compiler
   rejects assigning one kind of name to another. */
typedef struct DEV_VIDEO_ENCODE_FORMAT_CFG {
    char name[32];
} DEV_VIDEO_ENCODE_FORMAT_CFG;

typedef struct DEV_BITRATE_CONTROL_CFG {
    char name[32];
} DEV_BITRATE_CONTROL_CFG;

/* One stream takes 8 + 3 * 32 + 4 * 4 + 24 = 144 bytes, and the three streams of the encode record
   432. */
typedef struct DEV_VIDEO_STREAM_ENCODE_CFG {
    int32_t enable;
    int32_t streamID;
    DEV_VIDEO_RESOLUTION_CFG resolution;
    DEV_VIDEO_ENCODE_FORMAT_CFG encodeFormat;
    DEV_BITRATE_CONTROL_CFG bitRateControl;
    int32_t initQuant;
    int32_t bitRate;
    int32_t frameRate;
    int32_t display_frameRate;
    DEV_LBR_CFG lbrConfig;
} DEV_VIDEO_STREAM_ENCODE_CFG;

#define DEV_VIDEO_ENCODE_STREAMS 3

typedef struct DEV_VIDEO_ENCODE_CFG {
    DEV_VIDEO_STREAM_ENCODE_CFG encodeCfg[DEV_VIDEO_ENCODE_STREAMS]; /* main, sub, third */
    int32_t encode_profile;
    int32_t disable_private_data;
    int32_t encode_mode; /* 0 or 4 */
    int32_t noice_level; /* 0..10 */
} DEV_VIDEO_ENCODE_CFG;

typedef struct DEV_JPEG_CFG {
    int32_t Enable;
    int32_t Stream;
    int32_t Quality;
    int32_t Framerate;
} DEV_JPEG_CFG;

typedef struct DEV_TIME_OVERLAY_CFG {
    int32_t PosX;
    int32_t PosY;
    char Format[32];
    int32_t PosType;
} DEV_TIME_OVERLAY_CFG;

typedef struct DEV_TITLE_OVERLAY_CFG {
    int32_t PosX;
    int32_t PosY;
    /* The size counts bytes, not characters: with a terminating zero, 66 characters of three bytes
       each (198 bytes) fit and 67 do not. */
    char Title[200]; /* UTF-8 */
    int32_t PosType;
    int32_t TitleType;
} DEV_TITLE_OVERLAY_CFG;

typedef struct DEV_OVERLAY_CFG {
    int32_t Enable;
    int32_t Transparency;
    DEV_TIME_OVERLAY_CFG TimeOverlay;
    DEV_TITLE_OVERLAY_CFG TitleOverlay;
    /* Four 16-bit fields fill 8 bytes, which keeps RealTransparency aligned without padding. */
    int16_t Style;
    int16_t Week;
    int16_t ovlayfps;
    int16_t Fontsize;
    int32_t RealTransparency;
} DEV_OVERLAY_CFG;

typedef struct DEV_AREA_RECT {
    int32_t PosX;
    int32_t PosY;
    int32_t Width;
    int32_t Height;
} DEV_AREA_RECT;

#define DEV_VIDEO_AREAS 4

/* Both streams have their own four rectangles, 2 * 4 * 16 = 128 bytes. */
typedef struct DEV_MASK_CFG {
    DEV_AREA_RECT MainStream[DEV_VIDEO_AREAS];
    DEV_AREA_RECT SubStream[DEV_VIDEO_AREAS];
} DEV_MASK_CFG;

typedef struct DEV_ROI_CFG {
    int32_t Enable;
    DEV_AREA_RECT Area[DEV_VIDEO_AREAS];
} DEV_ROI_CFG;

typedef struct DEV_VIDEO_CFG {
    DEV_VIDEO_CAPTURE_CFG Capture;
    DEV_VIDEO_ENCODE_CFG Encode;
    DEV_JPEG_CFG JpegConfig;
    DEV_OVERLAY_CFG Overlay;
    DEV_MASK_CFG Mask;
    DEV_ROI_CFG ROI;
} DEV_VIDEO_CFG;

#ifdef __cplusplus
}
/* Four 32-bit fields precede TVSystem, 4 * 4 = 16; a field inserted before it fails the build. */
static_assert(offsetof(DEV_VIDEO_CAPTURE_CFG, TVSystem) == 16);
#endif

#endif
