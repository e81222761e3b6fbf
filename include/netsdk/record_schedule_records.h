/*
 * Record of the RecordConfig section: common storage settings, the weekly scheduled recording
 * and the record and capture parts for motion, alarm input and link-down events.
 */
#ifndef NETSDK_INCLUDE_RECORD_SCHEDULE_RECORDS_H
#define NETSDK_INCLUDE_RECORD_SCHEDULE_RECORDS_H

#include <stdint.h>

#include <netsdk/alarm_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out the recording settings of a device as plain fixed-size C records. The bundle at the end
   nests the others by value: the common storage block, the weekly schedule, then a record part and
   a capture part for each of three triggers. The triggers share two types, so a field added for
   one appears in all three. The size checks run only in C++ builds and fix each layout to the
   byte. */
typedef struct DEV_RECORD_COMMON_CFG {
    int32_t LocalEnable;
    int32_t RemoteEnable;
    char StorageSequence[256];
    char MountParam[256];
    char StoragePolicy[32];
    int16_t timelapseEnable;
    int16_t RecordFileSize;
} DEV_RECORD_COMMON_CFG;

typedef struct DEV_SCHEDULE_RECORD_CFG {
    int32_t Stream;
    char FileFormat[32];
    char MediaType[32];
    int32_t LocalStore;
    int32_t RemoteStore;
    DEV_ENABLE_TIME_LIST EnableTimeList;
    int32_t JpegInterval;
    int32_t FtpUpload;
    int32_t EmailUpload;
} DEV_SCHEDULE_RECORD_CFG;

/* The 32-bit fields and two 32-byte texts leave no padding: 4 + 64 + 7 * 4 = 96. */
typedef struct DEV_ALARM_RECORD_CFG {
    int32_t Stream;
    char FileFormat[32];
    char MediaType[32];
    int32_t PreRecordTime;
    int32_t RecordTime;
    int32_t LocalStore;
    int32_t RemoteStore;
    int32_t FtpUpload;
    int32_t EmailUpload;
    int32_t StopNoAlarm;
} DEV_ALARM_RECORD_CFG;

typedef struct DEV_ALARM_CAPTURE_CFG {
    int16_t PreTakeTime;
    int16_t sendoutInterval;
    int32_t TotalTakeTime;
    int32_t LocalStore;
    int32_t RemoteStore;
    int32_t FtpUpload;
    int32_t EmailUpload;
    int32_t StopNoAlarm;
    int32_t Stream;
} DEV_ALARM_CAPTURE_CFG;

typedef struct DEV_RECORD_CFG {
    DEV_RECORD_COMMON_CFG Common;
    DEV_SCHEDULE_RECORD_CFG ScheduleRecord;
    DEV_ALARM_RECORD_CFG MotionDetectRecord;
    DEV_ALARM_CAPTURE_CFG MotionDetectCapture;
    DEV_ALARM_RECORD_CFG InputAlarmRecord;
    DEV_ALARM_CAPTURE_CFG InputAlarmCapture;
    DEV_ALARM_RECORD_CFG LinkdownRecord;
    DEV_ALARM_CAPTURE_CFG LinkdownCapture;
} DEV_RECORD_CFG;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_RECORD_COMMON_CFG) == 556);
/* The fields beside EnableTimeList take 88 bytes, leaving 4676 for the list, so a change of that
   type also trips this check. */
static_assert(sizeof(DEV_SCHEDULE_RECORD_CFG) == 4764);
static_assert(sizeof(DEV_ALARM_RECORD_CFG) == 96);
static_assert(sizeof(DEV_ALARM_CAPTURE_CFG) == 32);
/* 556 + 4764 + 3 * (96 + 32) = 5704. */
static_assert(sizeof(DEV_RECORD_CFG) == 5704);
#endif

#endif
