/*
 * Small plain types shared by several configuration records.
 */
#ifndef NETSDK_INCLUDE_CONFIG_TYPES_H
#define NETSDK_INCLUDE_CONFIG_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A time of day as three int32 fields, in this order. */
typedef struct DEV_TIME_HMS {
    int32_t hour;
    int32_t minute;
    int32_t second;
} DEV_TIME_HMS;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_TIME_HMS) == 12);
#endif

#endif
