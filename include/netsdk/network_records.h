/*
 * Records of the network sections: wireless client and access point, ADSL, dynamic
 * DNS, P2P, 3G modem, PPTP and the NetworkConfig bundle. DEV_LAN_CFG is in
 * device_records.h. Field names are those of the XML attributes that fill them.
 */
#ifndef NETSDK_INCLUDE_NETWORK_RECORDS_H
#define NETSDK_INCLUDE_NETWORK_RECORDS_H

#include <stdint.h>

#include <netsdk/device_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 260 bytes: four 64-byte texts, then KeyIndex at offset 256. */
typedef struct DEV_WEP_ENCRYPT_CFG {
    char AuthMode[64];
    char EncryptType[64];
    char KeyMode[64];
    char KeyValue[64];
    int32_t KeyIndex;
} DEV_WEP_ENCRYPT_CFG;

typedef struct DEV_WPA_ENCRYPT_CFG {
    char EncryptType[64];
    char AuthMode[64];
    /* A WPA passphrase has at most 63 characters, so it fits with its zero; a key written as 64
       hex digits would leave no room for one. */
    char KeyValue[64];
} DEV_WPA_ENCRYPT_CFG;

/* The WEP and WPA parts lie side by side, not in a union, so filling one leaves the other's old
   content in place. */
typedef struct DEV_WIRELESS_ENCRYPT_CFG {
    int32_t Enable;
    char EncryptType[64];
    DEV_WEP_ENCRYPT_CFG WEPEncrypt;
    DEV_WPA_ENCRYPT_CFG WPAEncrypt;
} DEV_WIRELESS_ENCRYPT_CFG;

typedef struct DEV_PING_WATCH_CFG {
    int32_t Enable;
    char PingAddress[64];
    int32_t Interval;
    int32_t MaxFail;
} DEV_PING_WATCH_CFG;

typedef struct DEV_WIFI_CFG {
    int32_t Enable;
    /* Ten bytes here end at offset 14, so two padding bytes precede DHCP at 16. Zero the record
       before comparing copies with memcmp. */
    char Version[10];
    int32_t DHCP;
    char IPAddress[64];
    char Netmask[64];
    char Gateway[64];
    char OperationMode[32];
    char MacMode[64];
    char BitRate[10];
    char ESSID[64];
    char Region[64];
    int32_t ChannelNumber;
    /* Room for six hex pairs, five separators and the zero: 12 + 5 + 1 = 18. */
    char MacAddress[18];
    DEV_WIRELESS_ENCRYPT_CFG WirelessEncrypt;
    DEV_PING_WATCH_CFG PingWatchConfig;
} DEV_WIFI_CFG;

/* Not a prefix of DEV_WIFI_CFG: without DHCP, IPAddress starts at offset 14 instead of 20, so the
   two must never be cast to each other. */
typedef struct DEV_WIFI_AP_CFG {
    int32_t Enable;
    char Version[10];
    char IPAddress[64];
    char Netmask[64];
    char MacMode[64];
    char BitRate[10];
    char ESSID[64];
    char Region[64];
    int32_t ChannelNumber;
    char MacAddress[18];
    DEV_WIRELESS_ENCRYPT_CFG WirelessEncrypt;
} DEV_WIFI_AP_CFG;

typedef struct DEV_ADSL_CFG {
    int32_t Enable;
    /* Only 31 characters plus the zero, against 255 in the DDNS and PPTP records; check lengths
       when copying between them. */
    char Username[32];
    char Password[32];
} DEV_ADSL_CFG;

typedef struct DEV_DDNS_CFG {
    int32_t Enable;
    char Server[256];
    char Domain[256];
    char Username[256];
    char Password[256];
    int32_t FreshInterval;
} DEV_DDNS_CFG;

typedef struct DEV_P2P_CFG {
    int32_t Enable;
    int32_t Type;
} DEV_P2P_CFG;

typedef struct DEV_G3_CFG {
    int32_t Enable;
    int32_t Type;
    char DialNumber[32];
    char APN[256];
    char Username[32];
    char Password[32];
    int32_t DialOption;
    char CenterNumber[256];
    char SMSC[256];
} DEV_G3_CFG;

typedef struct DEV_PPTP_CFG {
    int32_t Enable;
    char Server[256];
    char Username[256];
    char Password[256];
    int32_t MTU;
} DEV_PPTP_CFG;

/* Members are embedded by value, so growing one shifts all that follow it. The 3G, PPTP and access
   point parts have no parse or build of their own in netsdk_config_api.h. */
typedef struct DEV_NETWORK_CFG {
    DEV_LAN_CFG LANConfig;
    DEV_WIFI_CFG WIFIConfig;
    DEV_ADSL_CFG ADSLConfig;
    DEV_DDNS_CFG DDNSConfig;
    int32_t UPNPConfig; /* Enable */
    DEV_G3_CFG G3Config;
    DEV_PPTP_CFG PPTPConfig;
    DEV_P2P_CFG P2PConfig;
    DEV_WIFI_AP_CFG WIFIApConfig;
} DEV_NETWORK_CFG;

#ifdef __cplusplus
}
#endif

#endif
