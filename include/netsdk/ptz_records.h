/*
 * Records of the PTZ sections: serial line settings of the pan-tilt-zoom head (PTZConfig) and
 * its table of advanced functions (AdvanceConfig). Plain C layouts that cross the flat API.
 */
#ifndef NETSDK_INCLUDE_PTZ_RECORDS_H
#define NETSDK_INCLUDE_PTZ_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEV_PTZ_MAX_FUNCTIONS 64

typedef struct DEV_PTZ_FUNCTION_CFG {
    char FunctionName[32];
    int32_t PresetNumber;
    char Function[28];
    int32_t ReserveValue;
} DEV_PTZ_FUNCTION_CFG;

typedef struct DEV_PTZ_ADVANCE_CFG {
    int32_t count; /* 0..64 entries in use */
    DEV_PTZ_FUNCTION_CFG FunctionConfig[DEV_PTZ_MAX_FUNCTIONS];
} DEV_PTZ_ADVANCE_CFG;

typedef struct DEV_PTZ_CFG {
    char Protocol[32];
    int32_t ComPort;
    int32_t BaudRate;
    int32_t DataBits;
    int32_t StopBits;
    char Verify[32];
    char FlowControl[32];
    int32_t BootAction;
    DEV_PTZ_ADVANCE_CFG AdvanceConfig;
} DEV_PTZ_CFG;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_PTZ_FUNCTION_CFG) == 68);
static_assert(sizeof(DEV_PTZ_ADVANCE_CFG) == 4356);
static_assert(sizeof(DEV_PTZ_CFG) == 4472);
#endif

#endif
