/*
 * Records of the alarm sections and their shared actions: weekly schedule (EnableTimeList),
 * alarm output, PTZ and audio-play actions, the alarm inputs, motion detection, video loss and
 * covering, full storage, sound detection, the virtual gate line and the AlarmConfig bundle.
 * DEV_ALARM_CFG is about 36 KB: keep it on the heap or in long-lived storage, not on a small
 * thread stack.
 */
#ifndef NETSDK_INCLUDE_ALARM_RECORDS_H
#define NETSDK_INCLUDE_ALARM_RECORDS_H

#include <stdint.h>

#include <netsdk/config_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out the alarm settings as nested plain structs without pointers, so a record can be copied
   whole. The schedule and the action records are embedded by value in the alarm kinds that use
   them, and DEV_ALARM_CFG joins the kinds into one block. Variable lists are a count followed by a
   fixed array, so code filling them must stay within the limits below. Those limits feed into the
   struct sizes: changing one alters the layout for every user and trips the size checks at the
   end. */
#define DEV_MAX_WORKDAYS 8
#define DEV_MAX_TIME_SPANS 24
#define DEV_MAX_PTZ_POSITIONS 20
#define DEV_MAX_ALARM_CHANNELS 4

typedef struct DEV_TIME_SPAN {
    DEV_TIME_HMS StartTime;
    DEV_TIME_HMS EndTime;
} DEV_TIME_SPAN;

/* 24 spans of 24 bytes plus the two leading integers give 584 bytes. */
typedef struct DEV_WORKDAY {
    int32_t Day;
    int32_t spanCount;
    DEV_TIME_SPAN TimeSpan[DEV_MAX_TIME_SPANS];
} DEV_WORKDAY;

/* dayCount may not exceed DEV_MAX_WORKDAYS. Each embedded schedule costs 8 * 584 + 4 = 4676 bytes,
   however few days are in use. */
typedef struct DEV_ENABLE_TIME_LIST {
    int32_t dayCount;
    DEV_WORKDAY Workday[DEV_MAX_WORKDAYS];
} DEV_ENABLE_TIME_LIST;

typedef struct DEV_ALARM_OUTPUT_ACTION {
    int32_t Enable;
    int32_t PortIndex;
    char ChannelType[32];
    char TriggerType[32];
    int32_t Duration;
} DEV_ALARM_OUTPUT_ACTION;

/* Read ActionType before interval and duration, because the same two fields hold different
   settings for each kind of action. */
typedef struct DEV_PTZ_ACTION {
    int32_t Enable;
    char ActionType[32]; /* "PresetPosition", "PositionLoop" or "PositionWalk" */
    int32_t interval;    /* Interval of a loop or walk, PositionIndex of a preset */
    int32_t duration;    /* Duration of a loop, WalkCount of a walk */
    int32_t positionCount;
    int32_t PositionIndex[DEV_MAX_PTZ_POSITIONS];
} DEV_PTZ_ACTION;

typedef struct DEV_AUDIO_PLAY_ACTION {
    int32_t Enable;
    int32_t Times;
    char FileName[128];
} DEV_AUDIO_PLAY_ACTION;

typedef struct DEV_ALARM_CHANNEL_CFG {
    int32_t Enable;
    int32_t PortIndex;
    char ChannelType[32];
    char TriggerType[32];
    DEV_ENABLE_TIME_LIST EnableTimeList;
    DEV_ALARM_OUTPUT_ACTION AlarmOutputAction;
    DEV_PTZ_ACTION PTZAction;
    DEV_AUDIO_PLAY_ACTION AudioPlayAction;
} DEV_ALARM_CHANNEL_CFG;

/* By far the largest part of the bundle: 4 * 5088 + 4 = 20356 of its 35688 bytes. */
typedef struct DEV_INPUT_ALARM_CFG {
    int32_t channelCount; /* 0..4 */
    DEV_ALARM_CHANNEL_CFG AlarmChannel[DEV_MAX_ALARM_CHANNELS];
} DEV_INPUT_ALARM_CFG;

typedef struct DEV_MOTION_DETECT_ALARM_CFG {
    int32_t Enable;
    DEV_ENABLE_TIME_LIST EnableTimeList;
    int32_t BlockCount;
    char BlockConfig[400];
    int32_t Sensitivity;
    int32_t AlarmThreshold;
    int32_t DayNightSwitch;
    int32_t NightSensitivity;
    int32_t NightAlarmThreshold;
    DEV_TIME_HMS NightStartTime;
    DEV_TIME_HMS NightEndTime;
    DEV_ALARM_OUTPUT_ACTION AlarmOutputAction;
    DEV_PTZ_ACTION PTZAction;
    DEV_AUDIO_PLAY_ACTION AudioPlayAction;
} DEV_MOTION_DETECT_ALARM_CFG;

typedef struct DEV_VIDEO_LOST_ALARM_CFG {
    int32_t Enable;
    DEV_ENABLE_TIME_LIST EnableTimeList;
    DEV_ALARM_OUTPUT_ACTION AlarmOutputAction;
} DEV_VIDEO_LOST_ALARM_CFG;

/* An alias, not a separate type: a field added for video loss also appears here, and C++ overloads
   cannot tell the two apart. */
typedef DEV_VIDEO_LOST_ALARM_CFG DEV_VIDEO_COVER_ALARM_CFG;

typedef struct DEV_STORAGE_FULL_ALARM_CFG {
    int32_t Enable;
    int32_t Threshold;
    DEV_ALARM_OUTPUT_ACTION AlarmOutputAction;
} DEV_STORAGE_FULL_ALARM_CFG;

typedef struct DEV_AUDIO_ALARM_CFG {
    int32_t enable_babycry;
    int32_t sensity_babycry;
    int32_t enable_lsd;
    int32_t sensity_lsd;
} DEV_AUDIO_ALARM_CFG;

typedef struct DEV_GATE_LINE {
    int32_t fromx;
    int32_t fromy;
    int32_t tox;
    int32_t toy;
} DEV_GATE_LINE;

typedef struct DEV_VIDEO_GATE_CFG {
    int32_t Enable;
    int32_t Sensitivity;
    DEV_GATE_LINE Line1;
    DEV_GATE_LINE Line2;
    DEV_ALARM_OUTPUT_ACTION AlarmOutputAction;
    DEV_AUDIO_PLAY_ACTION AudioPlayAction;
} DEV_VIDEO_GATE_CFG;

/* Order and types of the members fix their offsets, so inserting a member shifts those behind it. */
typedef struct DEV_ALARM_CFG {
    DEV_INPUT_ALARM_CFG InputAlarm;
    DEV_MOTION_DETECT_ALARM_CFG MotionDetectAlarm;
    DEV_VIDEO_LOST_ALARM_CFG VideoLostAlarm;
    DEV_VIDEO_COVER_ALARM_CFG VideoCoverAlarm;
    DEV_STORAGE_FULL_ALARM_CFG StorageFullAlarm;
    DEV_AUDIO_ALARM_CFG AudioAlarm;
    DEV_VIDEO_GATE_CFG VideoGate;
} DEV_ALARM_CFG;

#ifdef __cplusplus
}
/* These checks run in C++ builds only; a C compiler skips them. The members are 4-byte integers
   and character arrays in multiples of 4, so no padding arises and each size is a plain sum.
   DEV_VIDEO_GATE_CFG, for example, is 4 + 4 + 16 + 16 + 76 + 136 = 252. */
static_assert(sizeof(DEV_TIME_SPAN) == 24);
static_assert(sizeof(DEV_WORKDAY) == 584);
static_assert(sizeof(DEV_ENABLE_TIME_LIST) == 4676);
static_assert(sizeof(DEV_ALARM_OUTPUT_ACTION) == 76);
static_assert(sizeof(DEV_PTZ_ACTION) == 128);
static_assert(sizeof(DEV_AUDIO_PLAY_ACTION) == 136);
static_assert(sizeof(DEV_ALARM_CHANNEL_CFG) == 5088);
static_assert(sizeof(DEV_INPUT_ALARM_CFG) == 20356);
static_assert(sizeof(DEV_MOTION_DETECT_ALARM_CFG) == 5468);
static_assert(sizeof(DEV_VIDEO_LOST_ALARM_CFG) == 4756);
static_assert(sizeof(DEV_STORAGE_FULL_ALARM_CFG) == 84);
static_assert(sizeof(DEV_VIDEO_GATE_CFG) == 252);
static_assert(sizeof(DEV_ALARM_CFG) == 35688);
#endif

#endif
