/*
 * Records of the LAN search: the device entry a search reply is turned into (the front end's
 * IPC_ENTRY_QE and the SDK's shorter IPC_SEARCH_ENTRY), and the SDK's search-result callback.
 * Plain C layouts with 4-byte alignment: they cross the flat API byte for byte.
 */
#ifndef NETSDK_INCLUDE_SEARCH_RECORDS_H
#define NETSDK_INCLUDE_SEARCH_RECORDS_H

#include <stdint.h>

#include <netsdk/device_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Entry of one found device, as the front end keeps it. */
typedef struct IPC_ENTRY_QE {
    char ipc_sn[32]; /* serial number: the device's identity on the search channel */
    char platform_id[32];
    char p2p_id[128];
    char deviceType[32]; /* model text */
    char version[128];   /* firmware version */
    char title[256];     /* on-screen title, UTF-8 */
    DEV_USER_CFG userCfg;
    DEV_MEDIA_STREAM_CFG streamCfg;
    DEV_LAN_CFG lanCfg;
    int32_t p2pStatus;
    int32_t runnedtime; /* run time reported by the device */
    int32_t bChanged;   /* a parsed reply leaves it 0 */
    char p2pNetCfgCode[64];
} IPC_ENTRY_QE;

/* The SDK's entry: the same fields without title and p2pNetCfgCode. */
typedef struct IPC_SEARCH_ENTRY {
    char ipc_sn[32];
    char platform_id[32];
    char p2p_id[128];
    char deviceType[32];
    char version[128];
    DEV_USER_CFG userCfg;
    DEV_MEDIA_STREAM_CFG streamCfg;
    DEV_LAN_CFG lanCfg;
    int32_t p2pStatus;
    int32_t runnedtime;
    int32_t bChanged;
} IPC_SEARCH_ENTRY;

/* Called on the SDK search thread: kind 1 for a device added at list position index, kind 2
 * for a known device whose entry at index was replaced; record is that entry. The result is
 * not used. */
typedef long (*SearchResultCallback)(long kind, long index, const void* record, void* user);

#define NETSDK_SEARCH_KIND_NEW 1
#define NETSDK_SEARCH_KIND_CHANGED 2

#ifdef __cplusplus
}
static_assert(sizeof(IPC_ENTRY_QE) == 2268, "IPC_ENTRY_QE layout");
static_assert(sizeof(IPC_SEARCH_ENTRY) == 1948, "IPC_SEARCH_ENTRY layout");
static_assert(alignof(IPC_ENTRY_QE) == 4 && alignof(IPC_SEARCH_ENTRY) == 4, "4-byte alignment");
#endif

#endif
