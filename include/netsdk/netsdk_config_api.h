/*
 * Per-section configuration API: NetSdk_Parse{X} (record, text) -> 0 or -1,
 * NetSdk_Build{X} (record) -> malloc'd text or NULL, released with NetSdk_FreeXmlText.
 * The NetSdk_Set{X} operations live with the device manager.
 *
 * Each group of sections adds its own block below; edits are additive only.
 */
#ifndef NETSDK_INCLUDE_NETSDK_CONFIG_API_H
#define NETSDK_INCLUDE_NETSDK_CONFIG_API_H

#include <stdint.h>

#include <netsdk/config_codes.h>
#include <netsdk/device_records.h>
#include <netsdk/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Releases a text returned by a build operation or a section writer:
 * -1 for a null text, else 0. */
NETSDK_API int32_t NetSdk_FreeXmlText(char* text);

#ifdef __cplusplus
}
#endif

/* ---- Network, video, audio, media and stream-access sections ---- */
#include <netsdk/audio_records.h>
#include <netsdk/network_records.h>
#include <netsdk/video_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calls pair up with the requests in netsdk.h: NetSdk_GetNetworkConfig only queues the question,
   and the answer comes to ConfigReplyCallback as xml text whose code tells which parser fits. Read
   the record only after a return of 0. The names have C linkage and carry no parameter types, so a
   program built with another record layout still links and then works on wrong offsets; a layout
   change means rebuilding the library and its callers together. */
NETSDK_API int32_t NetSdk_ParseNetworkConfig(DEV_NETWORK_CFG* record, const char* text);
/* The caller owns the returned text and releases it once, through NetSdk_FreeXmlText, so that it
   goes back to the allocator it came from. A NULL result may be handed to that function too, which
   then just returns -1. */
NETSDK_API char* NetSdk_BuildNetworkConfig(const DEV_NETWORK_CFG* record);
/* DEV_LAN_CFG is also the type of the LANConfig member of DEV_NETWORK_CFG, so the address of that
   member can be passed here to fill this part of the bundle alone. */
NETSDK_API int32_t NetSdk_ParseLANConfig(DEV_LAN_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildLANConfig(const DEV_LAN_CFG* record);
NETSDK_API int32_t NetSdk_ParseWIFIConfig(DEV_WIFI_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildWIFIConfig(const DEV_WIFI_CFG* record);
NETSDK_API int32_t NetSdk_ParseADSLConfig(DEV_ADSL_CFG* record, const char* text);
/* In this group netsdk.h has set functions for NetworkConfig, LANConfig and WIFIConfig only. Text
   built for ADSL, DDNS, UPNP or P2P goes to NetSdk_SetConfig with a code and a length, and stays
   the caller's to release. */
NETSDK_API char* NetSdk_BuildADSLConfig(const DEV_ADSL_CFG* record);
NETSDK_API int32_t NetSdk_ParseDDNSConfig(DEV_DDNS_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildDDNSConfig(const DEV_DDNS_CFG* record);
/* UPNPConfig: one int32, Enable. */
NETSDK_API int32_t NetSdk_ParseUPNPConfig(int32_t* enable, const char* text);
/* Takes a pointer so that the UPNPConfig member of DEV_NETWORK_CFG, a bare int32, can be passed by
   address. */
NETSDK_API char* NetSdk_BuildUPNPConfig(const int32_t* enable);
NETSDK_API int32_t NetSdk_ParseP2PConfig(DEV_P2P_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildP2PConfig(const DEV_P2P_CFG* record);

NETSDK_API int32_t NetSdk_ParseVideo(DEV_VIDEO_CFG* record, const char* text);
/* NetSdk_SetVideo reports NETSDK_ERR_INVALID_PARAM when the section's writer gives no text. Code
   that builds the text itself needs the same NULL check before it calls NetSdk_SetConfig. */
NETSDK_API char* NetSdk_BuildVideo(const DEV_VIDEO_CFG* record);
NETSDK_API int32_t NetSdk_ParseVideoCapture(DEV_VIDEO_CAPTURE_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildVideoCapture(const DEV_VIDEO_CAPTURE_CFG* record);
NETSDK_API int32_t NetSdk_ParseVideoEncode(DEV_VIDEO_ENCODE_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildVideoEncode(const DEV_VIDEO_ENCODE_CFG* record);
/* Parse only: this block declares no build for DEV_JPEG_CFG, so a changed record cannot be turned
   back into text here. */
NETSDK_API int32_t NetSdk_ParseJpegConfig(DEV_JPEG_CFG* record, const char* text);
NETSDK_API int32_t NetSdk_ParseOverlay(DEV_OVERLAY_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildOverlay(const DEV_OVERLAY_CFG* record);
NETSDK_API int32_t NetSdk_ParseMask(DEV_MASK_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildMask(const DEV_MASK_CFG* record);

NETSDK_API int32_t NetSdk_ParseAudio(DEV_AUDIO_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildAudio(const DEV_AUDIO_CFG* record);
NETSDK_API int32_t NetSdk_ParseAudioCapture(DEV_AUDIO_CAPTURE_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildAudioCapture(const DEV_AUDIO_CAPTURE_CFG* record);
NETSDK_API int32_t NetSdk_ParseAudioEncode(DEV_AUDIO_ENCODE_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildAudioEncode(const DEV_AUDIO_ENCODE_CFG* record);
NETSDK_API int32_t NetSdk_ParseMediaConfig(DEV_MEDIA_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildMediaConfig(const DEV_MEDIA_CFG* record);
NETSDK_API int32_t NetSdk_ParseMediaStreamConfig(DEV_MEDIA_STREAM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildMediaStreamConfig(const DEV_MEDIA_STREAM_CFG* record);

#ifdef __cplusplus
}
#endif

/* ---- Server, system, PTZ, platform, alarm and record sections ---- */
#include <netsdk/alarm_records.h>
#include <netsdk/platform_records.h>
#include <netsdk/ptz_records.h>
#include <netsdk/record_schedule_records.h>
#include <netsdk/server_records.h>
#include <netsdk/system_records.h>

#ifdef __cplusplus
extern "C" {
#endif

NETSDK_API int32_t NetSdk_ParseFTPList(DEV_FTP_LIST_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildFTPList(const DEV_FTP_LIST_CFG* record);
/* Fills the SMTPList member of the server record; the build takes the SMTP list itself. */
NETSDK_API int32_t NetSdk_ParseSMTPList(DEV_SERVER_CFG* record, const char* text);
/* After NetSdk_ParseSMTPList, pass the address of the server record's SMTPList member, not the
   server record itself. */
NETSDK_API char* NetSdk_BuildSMTPList(const DEV_SMTP_LIST_CFG* record);
NETSDK_API int32_t NetSdk_ParseServerConfig(DEV_SERVER_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildServerConfig(const DEV_SERVER_CFG* record);

/* This is the time section's configuration. Setting the device clock is a separate control
   request, NetSdk_SetTime, which takes a DEV_SET_TIME_PARAM. */
NETSDK_API int32_t NetSdk_ParseTimeConfig(DEV_TIME_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildTimeConfig(const DEV_TIME_CFG* record);
NETSDK_API int32_t NetSdk_ParseUserConfig(DEV_USER_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildUserConfig(const DEV_USER_CFG* record);
NETSDK_API int32_t NetSdk_ParseSystemLogConfig(DEV_SYSTEM_LOG_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildSystemLogConfig(const DEV_SYSTEM_LOG_CFG* record);
/* MiscConfig: the parse fills the 32-byte Language record; the build takes a zero-terminated
 * Language text (NULL writes an empty value). */
NETSDK_API int32_t NetSdk_ParseMiscConfig(DEV_MISC_CFG* record, const char* text);
/* The 32-byte Language field of DEV_MISC_CFG can be passed only if it holds a terminating zero,
   which leaves 31 characters of text; otherwise the read runs past the field. */
NETSDK_API char* NetSdk_BuildMiscConfig(const char* language);
NETSDK_API int32_t NetSdk_ParseSystemConfig(DEV_SYSTEM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildSystemConfig(const DEV_SYSTEM_CFG* record);

/* DEV_PTZ_CFG is 4472 bytes, 4356 of them the function table (a 4-byte count and 64 entries of
   68), which matters when parsing on a small callback thread stack. */
NETSDK_API int32_t NetSdk_ParsePTZConfig(DEV_PTZ_CFG* record, const char* text);
NETSDK_API int32_t NetSdk_ParsePTZConfigBase(DEV_PTZ_CFG* record, const char* text);
/* Takes the nested table type, so the address of a DEV_PTZ_CFG's AdvanceConfig member fits. */
NETSDK_API int32_t NetSdk_ParseAdvanceConfig(DEV_PTZ_ADVANCE_CFG* record, const char* text);
/* AdvanceConfig.count must be within 0..64, the size of the table, before the record is passed.
   The table has no build of its own. */
NETSDK_API char* NetSdk_BuildPTZConfig(const DEV_PTZ_CFG* record);

/* Port here is a uint16_t, while the GB28181 record keeps hcPort and lcPort as int32_t. Check the
   range before copying between them: 65536 would become 0. */
NETSDK_API int32_t NetSdk_ParsePlatformConfig(DEV_PLATFORM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildPlatformConfig(const DEV_PLATFORM_CFG* record);
NETSDK_API int32_t NetSdk_ParseGB28181Config(DEV_GB28181_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildGB28181Config(const DEV_GB28181_CFG* record);

/* DEV_ALARM_CFG is about 36 KB: callers keep it on the heap, not on a small thread stack. */
NETSDK_API int32_t NetSdk_ParseAlarmConfig(DEV_ALARM_CFG* record, const char* text);
/* The record is only read and is passed by pointer, so the same heap copy can serve the parse, the
   edit and the build. */
NETSDK_API char* NetSdk_BuildAlarmConfig(const DEV_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_ParseInputAlarm(DEV_INPUT_ALARM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildInputAlarm(const DEV_INPUT_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_ParseAlarmChannel(DEV_ALARM_CHANNEL_CFG* record, const char* text);
NETSDK_API int32_t NetSdk_ParseMotionDetectAlarm(DEV_MOTION_DETECT_ALARM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildMotionDetectAlarm(const DEV_MOTION_DETECT_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_ParseVideoLostAlarm(DEV_VIDEO_LOST_ALARM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildVideoLostAlarm(const DEV_VIDEO_LOST_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_ParseVideoCoverAlarm(DEV_VIDEO_COVER_ALARM_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildVideoCoverAlarm(const DEV_VIDEO_COVER_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_ParseStorageFullAlarm(DEV_STORAGE_FULL_ALARM_CFG* record, const char* text);
/* Among the alarm sections, netsdk.h has set functions for AlarmConfig, MotionDetectAlarm and
   VideoCoverAlarm. Text from the input, video lost and storage full builds goes out through
   NetSdk_SetConfig. */
NETSDK_API char* NetSdk_BuildStorageFullAlarm(const DEV_STORAGE_FULL_ALARM_CFG* record);

NETSDK_API int32_t NetSdk_ParseRecordConfig(DEV_RECORD_CFG* record, const char* text);
NETSDK_API char* NetSdk_BuildRecordConfig(const DEV_RECORD_CFG* record);

#ifdef __cplusplus
}
#endif

#endif
