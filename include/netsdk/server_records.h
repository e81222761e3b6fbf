/*
 * Records of the server sections: FTP destinations (FTPList) and the SMTP account with its
 * recipients (SMTPList), bundled in ServerConfig. Plain C layouts that cross the flat API.
 */
#ifndef NETSDK_INCLUDE_SERVER_RECORDS_H
#define NETSDK_INCLUDE_SERVER_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEV_FTP_MAX_ENTRIES 4
#define DEV_SMTP_MAX_RECIPIENTS 3

typedef struct DEV_FTP_CFG {
    int32_t Index;
    char ServerIP[64];
    int32_t ServerPort;
    char Username[128];
    char Password[128];
    char FilePath[256];
    int32_t FileSize;
} DEV_FTP_CFG;

/* Exactly four entries, no count; an entry not in use is all zeros. */
typedef struct DEV_FTP_LIST_CFG {
    DEV_FTP_CFG FTPConfig[DEV_FTP_MAX_ENTRIES];
} DEV_FTP_LIST_CFG;

typedef struct DEV_SMTP_CFG {
    int32_t Index;
    char ToEmail[256];
    char CcEmail[256];
    char Subject[256];
} DEV_SMTP_CFG;

typedef struct DEV_SMTP_LIST_CFG {
    char ServerIP[64];
    int32_t ServerPort;
    int32_t Auth;
    char Username[128];
    char Password[128];
    char FromEmail[256];
    DEV_SMTP_CFG SMTPConfig[DEV_SMTP_MAX_RECIPIENTS];
} DEV_SMTP_LIST_CFG;

typedef struct DEV_SERVER_CFG {
    DEV_FTP_LIST_CFG FTPList;
    DEV_SMTP_LIST_CFG SMTPList;
} DEV_SERVER_CFG;

#ifdef __cplusplus
}
static_assert(sizeof(DEV_FTP_CFG) == 588);
static_assert(sizeof(DEV_FTP_LIST_CFG) == 2352);
static_assert(sizeof(DEV_SMTP_CFG) == 772);
static_assert(sizeof(DEV_SMTP_LIST_CFG) == 2900);
static_assert(sizeof(DEV_SERVER_CFG) == 5252);
#endif

#endif
