/*
 * Records of the platform sections: registration with the maker's platform service
 * (PlatformConfig / ZelkorConfig) and with a GB/T 28181 platform (GB28181Config / GB28181).
 */
#ifndef NETSDK_INCLUDE_PLATFORM_RECORDS_H
#define NETSDK_INCLUDE_PLATFORM_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DEV_PLATFORM_CFG {
    int32_t Enable;
    char Server[64];
    uint16_t Port;
    char Username[40];
    char Password[40];
    uint16_t PlayTone;
    uint16_t reserved;
} DEV_PLATFORM_CFG;

typedef struct DEV_GB28181_CFG {
    int32_t Enable;
    int32_t nstreams;
    int32_t nChannelNum;
    char hcId[32];
    char hcIp[32];
    char hcName[64];
    char hcPwd[32];
    int32_t hcPort;
    char lcId[32];
    char lcName[64];
    char lcPwd[32];
    int32_t lcPort;
    char camId[32];
    char alarmId[32];
} DEV_GB28181_CFG;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_PLATFORM_CFG) == 156);
static_assert(sizeof(DEV_GB28181_CFG) == 372);
#endif

#endif
