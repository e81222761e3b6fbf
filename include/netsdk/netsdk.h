/*
 * The SDK's flat API: plain C functions that drive the device manager, the LAN
 * search object and the RTSP manager. Results: 0 or a positive value (handle,
 * count, percentage) for success, a negative NETSDK_ERR_ code or -1 for failure.
 * A 0 from a request only means that it was queued on the device link; the
 * device's answer arrives later through the registered callbacks.
 *
 * The per-section parse and build functions (NetSdk_Parse{X}, NetSdk_Build{X},
 * NetSdk_FreeXmlText) are declared in netsdk/netsdk_config_api.h, which this header
 * includes; the set functions (NetSdk_Set{X}, NetSdk_SetTime) are at the end of this one.
 *
 * Every function may be called from any thread. Callbacks run on the SDK's threads
 * (a device's link or file-transfer thread), one device's callbacks in order; no SDK
 * lock is held while they run, so a callback may register callbacks or call any
 * function here, NetSdk_Logout of its own device included. NetSdk_Logout,
 * NetSdk_CloseAllDevices and NetSdk_Cleanup never wait for a running callback without
 * limit (but for the cases that NetSdk_Cleanup below names); once NetSdk_Cleanup has
 * returned no new callback is started (for the callbacks of live streams see NetSdk_Cleanup
 * below).
 */
#ifndef NETSDK_INCLUDE_NETSDK_H
#define NETSDK_INCLUDE_NETSDK_H

#include <netsdk/alarm_report.h>
#include <netsdk/event_codes.h>
#include <netsdk/export.h>
#include <netsdk/netsdk_config_api.h>
#include <netsdk/result_codes.h>
#include <netsdk/search_records.h>
#include <netsdk/stream_records.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A long greater than 0 that names one device session: an id from an increasing
 * counter, never reused while the process runs. (REALPLAY_HANDLE, the handle of one
 * live stream, comes with netsdk/stream_records.h.) */
typedef long LOGIN_HANDLE;

#define NETSDK_CFG_GET_1020 1020
/* Alarm_code of the alarm items that go to the alarm callbacks (all others reach the
 * message callbacks as NETSDK_EVENT_ALARM_REPORT). */
#define NETSDK_ALARM_CODE_ALARM_CALLBACK 24

/* Status events (NETSDK_EVENT_ codes), control replies and alarm items other than code 24. */
typedef long (*MessageCallback)(long loginHandle, long code, void* data, void* user);
/* Configuration replies and most system-control replies. */
typedef long (*ConfigReplyCallback)(long loginHandle, unsigned long code, const char* xml, void* user);
/* Alarm items whose Alarm_code is NETSDK_ALARM_CODE_ALARM_CALLBACK; size is 168. */
typedef long (*AlarmCallback)(long loginHandle, void* record, long size, void* user);
/* Stream parameter records and replayed media arriving over the device link;
 * info->user holds the registering user pointer. */
typedef long (*StreamInfoCallback)(long loginHandle, long type, void* data, long len, FRAME_INFO* info);

/* ---- Lifecycle ---- */
/* NetSdk_Init and NetSdk_Cleanup are counted. Every Cleanup closes the SDK: from then on the
 * functions that reach a device, a live stream or the search answer NETSDK_ERR_SDK_CLOSING and
 * start nothing, until the count is back at 0 and NetSdk_Init opens the SDK again. The Cleanup
 * that brings the count to 0 also removes the message, configuration, alarm, stream-information
 * and search callbacks, asks every device session to stop, stops the search and stops every
 * live stream: before it returns every stream is asked to stop and none starts a new callback;
 * it then waits for running callbacks and for the streams to end, for about one second at most. A
 * stream callback still running by then (one that waits for the caller of Cleanup) may go on
 * after Cleanup has returned, and its stream ends once it has returned. Called from a callback
 * of a stream (its stream-data or notify callback), Cleanup does not wait for that stream:
 * it waits only for the other streams and callbacks, within the same bound, and that stream
 * ends once the callback has returned. Cleanup waits without limit in two cases: for the search
 * thread to end, so a search callback must not wait for the caller of Cleanup; and, when no
 * thread can be made for waiting for the streams (the system is out of threads), for the
 * streams. */
NETSDK_API int NetSdk_Init(void);
NETSDK_API int NetSdk_Cleanup(void);
NETSDK_API int NetSdk_CloseAllDevices(void);
NETSDK_API int NetSdk_CheckState(void);

/* ---- Callbacks ---- */
NETSDK_API int NetSdk_SetMessageCallback(MessageCallback fn, void* user);
NETSDK_API int NetSdk_SetConfigCallback(ConfigReplyCallback fn, void* user);
NETSDK_API int NetSdk_SetStreamInfoCallback(StreamInfoCallback fn, void* user);
NETSDK_API int NetSdk_SetAlarmCallback(LOGIN_HANDLE handle, AlarmCallback fn, void* user);
NETSDK_API int NetSdk_SetSearchCallback(SearchResultCallback fn, void* user);
NETSDK_API int NetSdk_SetRealPlayNotifyCallback(RealPlayNotifyCallback fn, void* user);

/* ---- LAN search (the SDK's search thread) ---- */
NETSDK_API int NetSdk_StartSearch(void);
NETSDK_API int NetSdk_SendSearch(void);
NETSDK_API int NetSdk_StopSearch(void);
NETSDK_API int NetSdk_GetSearchCount(void);
NETSDK_API int NetSdk_GetSearchDevice(long index, void* dst);
NETSDK_API int NetSdk_ModifyDeviceNetwork(long index, const void* entry);
NETSDK_API int NetSdk_SearchNoOp(const void* p, unsigned len);
NETSDK_API int NetSdk_GetLocalAddress(long index, char* out, int outLen);
NETSDK_API int NetSdk_RestoreDefaultByIndex(long index, const void* entry);
NETSDK_API int NetSdk_RestoreDefaultBySerial(const char* serialNumber);

/* ---- Login and link options ---- */
/* The longest account a login carries: the user name and the password together, counted after
 * XML escaping (& is 5 bytes, " is 6, < and > are 4 each, every other byte 1). */
#define NETSDK_LOGIN_ACCOUNT_MAX 700

/* The handle comes back at once; the outcome arrives as NETSDK_EVENT_LOGIN_OK,
 * NETSDK_EVENT_LOGIN_FAILED or NETSDK_EVENT_AUTH_REJECTED on the message callbacks.
 * NETSDK_ERR_INVALID_PARAM for an account longer than NETSDK_LOGIN_ACCOUNT_MAX (no handle is
 * made); NETSDK_ERR_THREAD_START when the link thread cannot start (no handle is made). */
NETSDK_API LOGIN_HANDLE NetSdk_Login(const char* ip, unsigned long port, const char* userName,
                                     const char* password);
NETSDK_API LOGIN_HANDLE NetSdk_LoginEx(const char* ip, unsigned long port, const char* userName,
                                       const char* password, const char* randomData);
NETSDK_API int NetSdk_Logout(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_SetAutoReconnect(LOGIN_HANDLE handle, unsigned enable);
NETSDK_API int NetSdk_StartLink(LOGIN_HANDLE handle);

/* ---- Real play ---- */
NETSDK_API REALPLAY_HANDLE NetSdk_RealPlay(int stream, const char* ip, const char* userName,
                                           const char* password, int mode, int port, StreamDataCallback fn,
                                           void* user);
NETSDK_API REALPLAY_HANDLE NetSdk_RealPlayByUrl(const char* url, const char* userName, const char* password,
                                                int mode, StreamDataCallback fn, void* user);
NETSDK_API REALPLAY_HANDLE NetSdk_RealPlayEx(const char* ip, const char* userName, const char* password,
                                             StreamDataCallback fn, int type, int port, int mode, void* user);
/* A stream's callbacks (its stream-data callback and the real-play notify callback for it) run
 * on that stream's own thread. Unlike NetSdk_Logout, NetSdk_CloseAllDevices and NetSdk_Cleanup,
 * NetSdk_StopRealPlay and NetSdk_StopAllRealPlay wait without limit until a running callback of
 * each stream they stop has returned, so that none runs after they return: do not call them
 * while holding a lock that such a callback takes. NetSdk_StopAllRealPlay asks every stream to
 * stop before it waits for the first, so it waits as long as the slowest stream. Called
 * from a callback of a stream itself they do not wait for that stream: NetSdk_StopRealPlay
 * with its handle returns at once, and NetSdk_StopAllRealPlay waits only for the other streams;
 * no further callback of that stream starts, and it is torn down once the callback has
 * returned. While the SDK is closed (after any NetSdk_Cleanup, with nested NetSdk_Init calls
 * also after one that was not the last, until NetSdk_Init opens it again) both answer
 * NETSDK_ERR_SDK_CLOSING and stop nothing; the streams still open then are stopped by the
 * Cleanup that brings the count to 0. */
NETSDK_API int NetSdk_StopRealPlay(REALPLAY_HANDLE handle);
NETSDK_API int NetSdk_StopAllRealPlay(void);

/* ---- Two-way talk ---- */
NETSDK_API int NetSdk_SetTalkMode(int mode, int audioType, int sampleRate, int bitsPerSample, int channels);
NETSDK_API int NetSdk_ResetTalk(void);
NETSDK_API int NetSdk_AddTalkDevice(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_RemoveTalkDevice(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_StartTalk(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_StopTalk(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_SendAudioData(unsigned type, void* data, int len);
NETSDK_API int NetSdk_CheckTalkParam(int sampleRate, int bitsPerSample, int channels, void* unused1,
                                     void* unused2);

/* ---- Configuration (the reply reaches ConfigReplyCallback with the same code) ---- */
NETSDK_API int NetSdk_GetConfig(LOGIN_HANDLE handle, int code);
NETSDK_API int NetSdk_GetConfigByCode(LOGIN_HANDLE handle, int code);
NETSDK_API int NetSdk_SetConfig(LOGIN_HANDLE handle, int code, const char* text, unsigned long len);
NETSDK_API int NetSdk_SetConfigByCode(LOGIN_HANDLE handle, int code, const char* text, unsigned long len);
NETSDK_API int NetSdk_GetConfig1020(LOGIN_HANDLE handle);

NETSDK_API int NetSdk_GetMediaStreamConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetMediaConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetVideo(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetVideoCapture(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetVideoEncode(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetAudio(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetAudioCapture(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetAudioEncode(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetAlarmConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetMotionDetectAlarm(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig801(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig804(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetVideoCoverAlarm(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig805(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig200(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig201(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetUserConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig204(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetTimeConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig205(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig700(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetOverlay(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetPlatformConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig680(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetNetworkConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetLANConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetWIFIConfig(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig310(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig311(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig312(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig315(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig400(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig401(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetConfig402(LOGIN_HANDLE handle);

/* ---- Control ---- */
NETSDK_API int NetSdk_SystemControl(LOGIN_HANDLE handle, unsigned long code, int flag, const char* body);
NETSDK_API int NetSdk_Reboot(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_Command1002(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_SelectStream(LOGIN_HANDLE handle, int stream);
NETSDK_API int NetSdk_StorageCommand(LOGIN_HANDLE handle, unsigned long type);
NETSDK_API int NetSdk_GetUserDevData(LOGIN_HANDLE handle, char* buf, int* len);
NETSDK_API int NetSdk_SetUserDevData(LOGIN_HANDLE handle, unsigned char* data, int len);
NETSDK_API int NetSdk_SendGrantedCommand(LOGIN_HANDLE handle, long ignored, const char* xml);
NETSDK_API int NetSdk_ReleaseGrant(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_AnswerChannel1085(LOGIN_HANDLE handle, int channelNo);
NETSDK_API int NetSdk_AnswerChannel1086(LOGIN_HANDLE handle, int channelNo);
NETSDK_API int NetSdk_ListAudioFiles(LOGIN_HANDLE handle, int page);
NETSDK_API int NetSdk_PlayAudioFile(LOGIN_HANDLE handle, const char* fileName, int times);
NETSDK_API int NetSdk_Command1084(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_Command1087(LOGIN_HANDLE handle);

/* ---- PTZ ---- */
NETSDK_API int NetSdk_PTZControl(LOGIN_HANDLE handle, unsigned long type, int tiltSpeed, int panSpeed);
NETSDK_API int NetSdk_PTZControlXml(LOGIN_HANDLE handle, const char* xml);
NETSDK_API int NetSdk_PTZPreset(LOGIN_HANDLE handle, unsigned long op, unsigned long preset);

/* ---- Files ---- */
NETSDK_API int NetSdk_UpgradeDevice(LOGIN_HANDLE handle, const char* path);
NETSDK_API int NetSdk_UploadFile(LOGIN_HANDLE handle, const char* path);
NETSDK_API int NetSdk_UploadFileType97(LOGIN_HANDLE handle, const char* path);
NETSDK_API int NetSdk_UploadFileType98(LOGIN_HANDLE handle, const char* path);
NETSDK_API int NetSdk_UploadFileType99(LOGIN_HANDLE handle, const char* path);
NETSDK_API int NetSdk_GetUpgradeProgress(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetDownloadProgress(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetUpgradeState(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_GetDownloadState(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_StopTransfer(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_ForceStopTransfer(LOGIN_HANDLE handle);
NETSDK_API int NetSdk_DownloadFile(LOGIN_HANDLE handle, unsigned long type, const char* remoteName,
                                   const char* localDir);
NETSDK_API int NetSdk_DownloadConfigFile(LOGIN_HANDLE handle, const char* localPath);
NETSDK_API const char* NetSdk_GetFileName(const char* path);

/* ---- Replay ---- */
NETSDK_API int NetSdk_ReplayControl(LOGIN_HANDLE handle, int code, unsigned long mode, unsigned long param);
NETSDK_API int NetSdk_ReplayByFile(LOGIN_HANDLE handle, const char* fileName);
NETSDK_API int NetSdk_ReplayByTime(LOGIN_HANDLE handle, int seconds);

/* ---- Per-section set operations: the section's writer, then a configuration set
 * request with the section's set code. 0 when queued, NETSDK_ERR_INVALID_PARAM when
 * the writer gave no text, else the device manager's code. ---- */
NETSDK_API int32_t NetSdk_SetNetworkConfig(LOGIN_HANDLE handle, const DEV_NETWORK_CFG* record);
NETSDK_API int32_t NetSdk_SetLANConfig(LOGIN_HANDLE handle, const DEV_LAN_CFG* record);
NETSDK_API int32_t NetSdk_SetWIFIConfig(LOGIN_HANDLE handle, const DEV_WIFI_CFG* record);
NETSDK_API int32_t NetSdk_SetTimeConfig(LOGIN_HANDLE handle, const DEV_TIME_CFG* record);
NETSDK_API int32_t NetSdk_SetUserConfig(LOGIN_HANDLE handle, const DEV_USER_CFG* record);
/* MiscConfig takes the Language text (NULL sends an empty value). */
NETSDK_API int32_t NetSdk_SetMiscConfig(LOGIN_HANDLE handle, const char* language);
NETSDK_API int32_t NetSdk_SetPlatformConfig(LOGIN_HANDLE handle, const DEV_PLATFORM_CFG* record);
NETSDK_API int32_t NetSdk_SetGB28181Config(LOGIN_HANDLE handle, const DEV_GB28181_CFG* record);
NETSDK_API int32_t NetSdk_SetVideo(LOGIN_HANDLE handle, const DEV_VIDEO_CFG* record);
NETSDK_API int32_t NetSdk_SetVideoCapture(LOGIN_HANDLE handle, const DEV_VIDEO_CAPTURE_CFG* record);
NETSDK_API int32_t NetSdk_SetVideoEncode(LOGIN_HANDLE handle, const DEV_VIDEO_ENCODE_CFG* record);
NETSDK_API int32_t NetSdk_SetOverlay(LOGIN_HANDLE handle, const DEV_OVERLAY_CFG* record);
NETSDK_API int32_t NetSdk_SetMask(LOGIN_HANDLE handle, const DEV_MASK_CFG* record);
NETSDK_API int32_t NetSdk_SetAudio(LOGIN_HANDLE handle, const DEV_AUDIO_CFG* record);
NETSDK_API int32_t NetSdk_SetAudioCapture(LOGIN_HANDLE handle, const DEV_AUDIO_CAPTURE_CFG* record);
NETSDK_API int32_t NetSdk_SetAudioEncode(LOGIN_HANDLE handle, const DEV_AUDIO_ENCODE_CFG* record);
NETSDK_API int32_t NetSdk_SetMediaConfig(LOGIN_HANDLE handle, const DEV_MEDIA_CFG* record);
NETSDK_API int32_t NetSdk_SetMediaStreamConfig(LOGIN_HANDLE handle, const DEV_MEDIA_STREAM_CFG* record);
NETSDK_API int32_t NetSdk_SetAlarmConfig(LOGIN_HANDLE handle, const DEV_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_SetMotionDetectAlarm(LOGIN_HANDLE handle,
                                               const DEV_MOTION_DETECT_ALARM_CFG* record);
NETSDK_API int32_t NetSdk_SetVideoCoverAlarm(LOGIN_HANDLE handle, const DEV_VIDEO_COVER_ALARM_CFG* record);
/* The device clock: control NETSDK_CTRL_SET_TIME with the set-time body. */
NETSDK_API int32_t NetSdk_SetTime(LOGIN_HANDLE handle, const DEV_SET_TIME_PARAM* param);

#ifdef __cplusplus
}
#endif

#endif
