/*
 * Records shared by the LAN search (device entry) and the configuration sections
 * LANConfig, UserConfig and MediaStreamConfig. Plain C layouts: they cross the flat
 * API and are copied byte for byte between the search and the configuration code.
 */
#ifndef NETSDK_INCLUDE_DEVICE_RECORDS_H
#define NETSDK_INCLUDE_DEVICE_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DEV_USER_GROUP {
    char groupName[32];
} DEV_USER_GROUP;

typedef struct DEV_USER_ACCOUNT {
    char userName[40];
    char password[40];
    DEV_USER_GROUP group;
    char status[8];
} DEV_USER_ACCOUNT;

#define DEV_USER_MAX_ACCOUNTS 10

typedef struct DEV_USER_CFG {
    int32_t count; /* account slots in use */
    DEV_USER_ACCOUNT accounts[DEV_USER_MAX_ACCOUNTS];
} DEV_USER_CFG;

typedef struct DEV_STREAM_MULTICAST {
    int16_t enable;
    uint16_t Port;
    uint32_t Ip;
} DEV_STREAM_MULTICAST;

typedef struct DEV_MEDIA_STREAM_CFG {
    int16_t rtsp_auth;
    int16_t onvif_auth;
    int32_t videoPort;
    int32_t rtpoverrtsp;
    int32_t ptzPort;
    int32_t webPort;
    DEV_STREAM_MULTICAST StreamMulticast[2];
} DEV_MEDIA_STREAM_CFG;

typedef struct DEV_LAN_CFG {
    char MACAddress[18];
    int16_t dhcpEnable;
    int16_t onvifAllnetEnable;
    char IPAddress[64];
    char netMask[64];
    char gateWay[64];
    char DNS1[64];
    char DNS2[64];
} DEV_LAN_CFG;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_USER_ACCOUNT) == 120);
static_assert(sizeof(DEV_USER_CFG) == 1204);
static_assert(sizeof(DEV_MEDIA_STREAM_CFG) == 36);
static_assert(sizeof(DEV_LAN_CFG) == 342);
#endif

#endif
