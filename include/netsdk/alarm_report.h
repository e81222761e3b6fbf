/*
 * One ALARM_ITEM of a device's alarm report, as the alarm callbacks (size 168) and the
 * message callbacks (NETSDK_EVENT_ALARM_REPORT) hand it to the application.
 */
#ifndef NETSDK_INCLUDE_ALARM_REPORT_H
#define NETSDK_INCLUDE_ALARM_REPORT_H

#include <stdint.h>

typedef struct ALARM_REPORT_RECORD {
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t WDay;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
    int32_t Alarm_code;
    int32_t Alarm_flag;
    int32_t Alarm_level;
    char Alarm_data[128];
} ALARM_REPORT_RECORD;

#endif
