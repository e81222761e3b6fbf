/*
 * Records of the system sections: clock (TimeConfig), set-time request, log settings,
 * language (MiscConfig), maintenance, allowed addresses, alarm clocks and the SystemConfig
 * bundle. User accounts (DEV_USER_CFG) are in device_records.h, PTZ in ptz_records.h.
 */
#ifndef NETSDK_INCLUDE_SYSTEM_RECORDS_H
#define NETSDK_INCLUDE_SYSTEM_RECORDS_H

#include <stdint.h>

#include <netsdk/device_records.h>
#include <netsdk/ptz_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One end of the summer-time period (SummerTime's child start or end). */
typedef struct DEV_SUMMER_TIME_POINT {
    uint8_t month;
    uint8_t week;
    uint8_t weekday;
    uint8_t hour;
} DEV_SUMMER_TIME_POINT;

typedef struct DEV_TIME_CFG {
    char TimeMode[32];
    int32_t TimeZone;
    /* NTPConfig */
    char ServerIP[64];
    uint16_t ServerPort;
    int32_t RefreshInterval;
    /* SummerTime; the attribute "auto" is a C++ keyword, so its field is auto_ */
    uint8_t enable;
    uint8_t auto_;
    int16_t offset;
    DEV_SUMMER_TIME_POINT start;
    DEV_SUMMER_TIME_POINT end;
} DEV_TIME_CFG;

typedef struct DEV_SET_TIME_PARAM {
    char Time[128]; /* date and time as the caller formats it */
    int32_t TimeZone;
} DEV_SET_TIME_PARAM;

typedef struct DEV_SYSTEM_LOG_CFG {
    char LogLevel[200];
    int32_t MaxDay;
    char StoreMedia[32];
    char StorePolicy[32];
    int32_t AutoBackup;
    char BackupWay[32];
} DEV_SYSTEM_LOG_CFG;

typedef struct DEV_MISC_CFG {
    char Language[32];
} DEV_MISC_CFG;

typedef struct DEV_MAINTAIN_CFG {
    int32_t Enable;
    int32_t Day; /* 0..6, 7 for any other value */
    int32_t hour;
    int32_t minute;
    int32_t second;
} DEV_MAINTAIN_CFG;

typedef struct DEV_ALOW_IP_CFG {
    int32_t Enable;
    uint32_t ipaddr1;
    uint32_t ipaddr2;
    uint32_t ipaddr3;
    uint32_t ipaddr4;
    uint32_t ipaddr5;
} DEV_ALOW_IP_CFG;

typedef struct DEV_ALARM_ON_EVERY_HOUR {
    uint8_t enable;
    uint8_t from_hour;
    uint8_t from_minute;
    uint8_t from_second;
    uint8_t to_hour;
    uint8_t to_minute;
    uint8_t to_second;
} DEV_ALARM_ON_EVERY_HOUR;

typedef struct DEV_ALARM_CLOCK_ENTRY {
    uint8_t enable;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} DEV_ALARM_CLOCK_ENTRY;

#define DEV_ALARM_CLOCK_COUNT 5

typedef struct DEV_ALARM_CLOCK_CFG {
    DEV_ALARM_ON_EVERY_HOUR AlarmOnEveryHour;
    DEV_ALARM_CLOCK_ENTRY clock[DEV_ALARM_CLOCK_COUNT];
} DEV_ALARM_CLOCK_CFG;

typedef struct DEV_SYSTEM_CFG {
    DEV_PTZ_CFG PTZConfig;
    DEV_TIME_CFG TimeConfig;
    DEV_USER_CFG UserConfig;
    DEV_SYSTEM_LOG_CFG SystemLogConfig;
    char Language[32];
    DEV_MAINTAIN_CFG MaintainConfig;
    DEV_ALOW_IP_CFG AlowIpConfig;
    DEV_ALARM_CLOCK_CFG AlarmClockConfig;
} DEV_SYSTEM_CFG;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_TIME_CFG) == 120);
static_assert(sizeof(DEV_SET_TIME_PARAM) == 132);
static_assert(sizeof(DEV_SYSTEM_LOG_CFG) == 304);
static_assert(sizeof(DEV_MISC_CFG) == 32);
static_assert(sizeof(DEV_MAINTAIN_CFG) == 20);
static_assert(sizeof(DEV_ALOW_IP_CFG) == 24);
static_assert(sizeof(DEV_ALARM_CLOCK_CFG) == 27);
static_assert(sizeof(DEV_SYSTEM_CFG) == 6204);
#endif

#endif
