// The flat C API: every NetSdk_ function forwards to the global device manager, its search
// object or the RTSP manager, sometimes after building a small request body. No exception
// crosses this boundary: each body runs inside the C API's one guard (core/api_guard.h).
#include <cstdio>
#include <cstring>
#include <string>

#include <netsdk/netsdk.h>

#include "core/api_guard.h"
#include "link/file_transport_thread.h"
#include "media/rtsp_manager.h"
#include "sdk/device_manager.h"

namespace {

using netsdk::ApiGuard;

CPTZObjectList& DM() { return DeviceManager(); }

// A null or empty text.
bool NoText(const char* text) { return text == nullptr || *text == '\0'; }

// Calls op on the session of handle through the manager's one lookup-and-lock helper; the
// guard names the API function that called this one.
template <class Op>
int OnSession(LOGIN_HANDLE handle, Op&& op, const char* where = __builtin_FUNCTION()) {
    // A default argument is evaluated at the call site, so where holds the name of the API
    // function, such as NetSdk_StartLink, and not OnSession. It has to be passed on to the guard
    // by hand. A further helper placed between an API function and this one would put its own name
    // there unless it hands where through as well.
    return ApiGuard([&] { return DM().WithSession(handle, op); }, where);
}

// The real-play and LAN search functions: while the SDK is closed (NetSdk_Cleanup has run and no
// Init has opened it again) they answer NETSDK_ERR_SDK_CLOSING and start nothing, as the
// device functions do; otherwise op runs inside the guard.
template <class Op>
auto WhileOpen(Op&& op, const char* where = __builtin_FUNCTION()) {
    return ApiGuard(
        [&]() -> decltype(op()) {
            if (int rc = DM().CheckState()) return rc;
            return op();
        },
        where);
}

}  // namespace

extern "C" {

// ---- Lifecycle ----
int NetSdk_Init(void) {
    return ApiGuard([] { return DM().Init(); });
}
int NetSdk_Cleanup(void) {
    return ApiGuard([] { return DM().Cleanup(); });
}
int NetSdk_CloseAllDevices(void) {
    return ApiGuard([] { return DM().CloseAllDevices(); });
}
int NetSdk_CheckState(void) {
    return ApiGuard([] { return DM().CheckState(); });
}

// ---- Callbacks ----
int NetSdk_SetMessageCallback(MessageCallback fn, void* user) {
    return ApiGuard([&] { return DM().SetMessageCallback(fn, user); });
}
int NetSdk_SetConfigCallback(ConfigReplyCallback fn, void* user) {
    return ApiGuard([&] { return DM().SetConfigCallback(fn, user); });
}
int NetSdk_SetStreamInfoCallback(StreamInfoCallback fn, void* user) {
    return ApiGuard([&] { return DM().SetStreamInfoCallback(fn, user); });
}
int NetSdk_SetAlarmCallback(LOGIN_HANDLE handle, AlarmCallback fn, void* user) {
    // The callback is stored before the request goes out, so an alarm that follows the request
    // already finds it. It is registered on the manager and without the handle, which serves the
    // control request alone. The result of the registration is dropped: the caller sees the result
    // of the request, and this function does not take the callback back when that fails.
    return ApiGuard([&] {
        DM().SetAlarmCallback(fn, user);
        return DM().SystemControl(handle, NETSDK_CTRL_REQUEST_GRANT, 0, "");
    });
}
int NetSdk_SetSearchCallback(SearchResultCallback fn, void* user) {
    // The result callback belongs to the search object, not to a session. The 0 says only that the
    // call came back without an exception, since no result of SetResultCallback is looked at.
    return ApiGuard([&] {
        DM().Search().SetResultCallback(fn, user);
        return 0;
    });
}
int NetSdk_SetRealPlayNotifyCallback(RealPlayNotifyCallback fn, void* user) {
    // Notices about live streams are registered on the RTSP manager, apart from the callbacks
    // above, which go to the device manager or its search object.
    return ApiGuard([&] { return RtspManager().SetNotifyCallback(fn, user); });
}

// ---- LAN search ----
int NetSdk_StartSearch(void) {
    return WhileOpen([] { return DM().Search().StartThread(); });
}
int NetSdk_SendSearch(void) {
    return WhileOpen([] {
        DM().Search().SendSearchRequest();
        return 0;
    });
}
int NetSdk_StopSearch(void) {
    return WhileOpen([] {
        DM().Search().StopThread();
        return 0;
    });
}
int NetSdk_GetSearchCount(void) {
    return WhileOpen([] { return static_cast<int>(DM().Search().GetCount()); });
}
int NetSdk_GetSearchDevice(long index, void* dst) {
    return WhileOpen([&] { return dst ? DM().Search().GetDevice(index, dst) : NETSDK_ERR_INVALID_PARAM; });
}
int NetSdk_ModifyDeviceNetwork(long index, const void* entry) {
    return WhileOpen([&] {
        return entry ? DM().Search().ModifyNetwork(index, static_cast<const IPC_SEARCH_ENTRY*>(entry))
                     : NETSDK_ERR_INVALID_PARAM;
    });
}
int NetSdk_SearchNoOp(const void* p, unsigned len) {
    return WhileOpen([&] { return DM().Search().NoOp(p, len); });
}
int NetSdk_GetLocalAddress(long index, char* out, int outLen) {
    return WhileOpen([&] { return DM().Search().GetLocalAddress(index, out, outLen); });
}
int NetSdk_RestoreDefaultByIndex(long index, const void* entry) {
    return WhileOpen([&] {
        return entry ? DM().Search().RestoreByIndex(index, static_cast<const IPC_SEARCH_ENTRY*>(entry))
                     : NETSDK_ERR_INVALID_PARAM;
    });
}
int NetSdk_RestoreDefaultBySerial(const char* serialNumber) {
    return WhileOpen([&] { return DM().Search().RestoreBySerial(serialNumber); });
}

// ---- Login and link options ----
LOGIN_HANDLE NetSdk_Login(const char* ip, unsigned long port, const char* userName, const char* password) {
    // Both logins end in the same five-argument Login of the manager. A null randomData is how
    // this one differs from NetSdk_LoginEx, so a caller passing null there gets exactly this call.
    return ApiGuard([&] { return DM().Login(ip, port, userName, password, nullptr); });
}
LOGIN_HANDLE NetSdk_LoginEx(const char* ip, unsigned long port, const char* userName, const char* password,
                            const char* randomData) {
    return ApiGuard([&] { return DM().Login(ip, port, userName, password, randomData); });
}
int NetSdk_Logout(LOGIN_HANDLE handle) {
    return ApiGuard([&] { return DM().Logout(handle); });
}
int NetSdk_SetAutoReconnect(LOGIN_HANDLE handle, unsigned enable) {
    return ApiGuard([&] { return DM().SetAutoReconnect(handle, enable); });
}
int NetSdk_StartLink(LOGIN_HANDLE handle) {
    return OnSession(handle, [](CPTZControlClass& s) { return s.StartLink(); });
}

// ---- Real play ----
REALPLAY_HANDLE NetSdk_RealPlay(int stream, const char* ip, const char* userName, const char* password,
                                int mode, int port, StreamDataCallback fn, void* user) {
    return WhileOpen([&]() -> REALPLAY_HANDLE {
        // Without an address (or URL), null or empty, there is nothing to pull: no stream is made
        // that would only retry "rtsp://:554/..." for ever.
        if (NoText(ip)) return NETSDK_ERR_INVALID_PARAM;
        return RtspManager().OpenStream(stream, ip, userName, password, mode, port, fn, user);
    });
}
REALPLAY_HANDLE NetSdk_RealPlayByUrl(const char* url, const char* userName, const char* password, int mode,
                                     StreamDataCallback fn, void* user) {
    return WhileOpen([&]() -> REALPLAY_HANDLE {
        if (NoText(url)) return NETSDK_ERR_INVALID_PARAM;
        return RtspManager().OpenUrl(url, userName, password, mode, fn, user);
    });
}
REALPLAY_HANDLE NetSdk_RealPlayEx(const char* ip, const char* userName, const char* password,
                                  StreamDataCallback fn, int type, int port, int mode, void* user) {
    return WhileOpen([&]() -> REALPLAY_HANDLE {
        if (NoText(ip)) return NETSDK_ERR_INVALID_PARAM;
        return RtspManager().OpenStreamEx(ip, userName, password, fn, type, port, mode, user);
    });
}
int NetSdk_StopRealPlay(REALPLAY_HANDLE handle) {
    return WhileOpen([&] { return RtspManager().CloseStream(handle); });
}
int NetSdk_StopAllRealPlay(void) {
    return WhileOpen([] {
        RtspManager().CloseAllStreams();
        return 0;
    });
}

// ---- Two-way talk ----
int NetSdk_SetTalkMode(int mode, int audioType, int sampleRate, int bitsPerSample, int channels) {
    // The talk format is set on the manager without a handle, so it is not a setting of one
    // session.
    return ApiGuard([&] { return DM().SetTalkMode(mode, audioType, sampleRate, bitsPerSample, channels); });
}
int NetSdk_ResetTalk(void) {
    return ApiGuard([] { return DM().ResetTalk(); });
}
int NetSdk_AddTalkDevice(LOGIN_HANDLE handle) {
    return ApiGuard([&] { return DM().AddTalkDevice(handle); });
}
int NetSdk_RemoveTalkDevice(LOGIN_HANDLE handle) {
    return ApiGuard([&] { return DM().RemoveTalkDevice(handle); });
}
int NetSdk_StartTalk(LOGIN_HANDLE handle) {
    return ApiGuard([&] { return DM().StartTalk(handle); });
}
int NetSdk_StopTalk(LOGIN_HANDLE handle) {
    // Stopping goes straight to the one session, while starting, adding and removing a device go
    // through the manager with the handle. Code added to the manager's StartTalk therefore has no
    // counterpart on this path by itself.
    return OnSession(handle, [](CPTZControlClass& s) { return s.StopTalk(); });
}
int NetSdk_SendAudioData(unsigned type, void* data, int len) {
    // There is no handle among the arguments: which devices get the audio has to be settled by the
    // manager, not by this call.
    return ApiGuard([&] { return DM().SendAudioData(type, data, len); });
}
int NetSdk_CheckTalkParam(int sampleRate, int bitsPerSample, int channels, void* unused1, void* unused2) {
    return ApiGuard(
        [&] { return DM().CheckTalkParam(sampleRate, bitsPerSample, channels, unused1, unused2); });
}

// ---- Configuration ----
int NetSdk_GetConfig(LOGIN_HANDLE handle, int code) {
    // The int is the status of the request only. The signature has no room for the configuration
    // itself, so the caller needs another way to get it, such as the callback of
    // NetSdk_SetConfigCallback.
    return OnSession(handle, [&](CPTZControlClass& s) { return s.GetConfig(code); });
}
// A second name for the same call. As OnSession is called inside NetSdk_GetConfig, the guard is
// given that name and not this one; the same holds for the getters made by the macro below.
int NetSdk_GetConfigByCode(LOGIN_HANDLE handle, int code) { return NetSdk_GetConfig(handle, code); }
int NetSdk_SetConfig(LOGIN_HANDLE handle, int code, const char* text, unsigned long len) {
    // Takes the manager's own SetConfig with the handle, where the getters run an operation on the
    // session. The per-section set functions end in the same manager call and pass strlen of their
    // text, so there len leaves out the terminating zero.
    return ApiGuard([&] { return DM().SetConfig(handle, code, text, len); });
}
int NetSdk_SetConfigByCode(LOGIN_HANDLE handle, int code, const char* text, unsigned long len) {
    return NetSdk_SetConfig(handle, code, text, len);
}
int NetSdk_GetConfig1020(LOGIN_HANDLE handle) { return NetSdk_GetConfig(handle, NETSDK_CFG_GET_1020); }

// Turns a name and a code into one whole function: NETSDK_FIXED_GETTER(NetSdk_GetConfig804, 804)
// gives NetSdk_GetConfig804(handle), which returns NetSdk_GetConfig(handle, 804). The lines using
// it need no semicolon, as each expands to a function definition, and they must stay inside the
// extern "C" block to keep C linkage.
#define NETSDK_FIXED_GETTER(name, code) \
    int name(LOGIN_HANDLE handle) { return NetSdk_GetConfig(handle, code); }
NETSDK_FIXED_GETTER(NetSdk_GetMediaStreamConfig, NETSDK_CFG_GET_MEDIA_STREAM)
NETSDK_FIXED_GETTER(NetSdk_GetMediaConfig, NETSDK_CFG_GET_MEDIA)
NETSDK_FIXED_GETTER(NetSdk_GetVideo, NETSDK_CFG_GET_VIDEO)
NETSDK_FIXED_GETTER(NetSdk_GetVideoCapture, NETSDK_CFG_GET_VIDEO_CAPTURE)
NETSDK_FIXED_GETTER(NetSdk_GetVideoEncode, NETSDK_CFG_GET_VIDEO_ENCODE)
NETSDK_FIXED_GETTER(NetSdk_GetAudio, NETSDK_CFG_GET_AUDIO)
NETSDK_FIXED_GETTER(NetSdk_GetAudioCapture, NETSDK_CFG_GET_AUDIO_CAPTURE)
NETSDK_FIXED_GETTER(NetSdk_GetAudioEncode, NETSDK_CFG_GET_AUDIO_ENCODE)
NETSDK_FIXED_GETTER(NetSdk_GetAlarmConfig, NETSDK_CFG_GET_ALARM)
NETSDK_FIXED_GETTER(NetSdk_GetMotionDetectAlarm, NETSDK_CFG_GET_MOTION_DETECT_ALARM)
NETSDK_FIXED_GETTER(NetSdk_GetConfig801, 801)
NETSDK_FIXED_GETTER(NetSdk_GetConfig804, 804)
NETSDK_FIXED_GETTER(NetSdk_GetVideoCoverAlarm, NETSDK_CFG_GET_VIDEO_COVER_ALARM)
NETSDK_FIXED_GETTER(NetSdk_GetConfig805, 805)
NETSDK_FIXED_GETTER(NetSdk_GetConfig200, 200)
NETSDK_FIXED_GETTER(NetSdk_GetConfig201, 201)
NETSDK_FIXED_GETTER(NetSdk_GetUserConfig, NETSDK_CFG_GET_USER)
NETSDK_FIXED_GETTER(NetSdk_GetConfig204, 204)
NETSDK_FIXED_GETTER(NetSdk_GetTimeConfig, NETSDK_CFG_GET_TIME)
NETSDK_FIXED_GETTER(NetSdk_GetConfig205, 205)
NETSDK_FIXED_GETTER(NetSdk_GetConfig700, 700)
NETSDK_FIXED_GETTER(NetSdk_GetOverlay, NETSDK_CFG_GET_OVERLAY)
NETSDK_FIXED_GETTER(NetSdk_GetPlatformConfig, NETSDK_CFG_GET_PLATFORM)
NETSDK_FIXED_GETTER(NetSdk_GetConfig680, 680)
NETSDK_FIXED_GETTER(NetSdk_GetNetworkConfig, NETSDK_CFG_GET_NETWORK)
NETSDK_FIXED_GETTER(NetSdk_GetLANConfig, NETSDK_CFG_GET_LAN)
NETSDK_FIXED_GETTER(NetSdk_GetWIFIConfig, NETSDK_CFG_GET_WIFI)
NETSDK_FIXED_GETTER(NetSdk_GetConfig310, 310)
NETSDK_FIXED_GETTER(NetSdk_GetConfig311, 311)
NETSDK_FIXED_GETTER(NetSdk_GetConfig312, 312)
NETSDK_FIXED_GETTER(NetSdk_GetConfig315, 315)
NETSDK_FIXED_GETTER(NetSdk_GetConfig400, 400)
NETSDK_FIXED_GETTER(NetSdk_GetConfig401, 401)
NETSDK_FIXED_GETTER(NetSdk_GetConfig402, 402)
#undef NETSDK_FIXED_GETTER

// ---- Control ----
int NetSdk_SystemControl(LOGIN_HANDLE handle, unsigned long code, int flag, const char* body) {
    // The general form behind the fixed commands. Those that need no body, such as NetSdk_Reboot,
    // pass flag 0 and an empty text rather than null.
    return ApiGuard([&] { return DM().SystemControl(handle, code, flag, body); });
}
int NetSdk_Reboot(LOGIN_HANDLE handle) { return NetSdk_SystemControl(handle, NETSDK_CTRL_REBOOT, 0, ""); }
int NetSdk_Command1002(LOGIN_HANDLE handle) {
    return NetSdk_SystemControl(handle, NETSDK_CTRL_CMD_1002, 0, "");
}
int NetSdk_SelectStream(LOGIN_HANDLE handle, int stream) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.SelectStream(stream); });
}
int NetSdk_StorageCommand(LOGIN_HANDLE handle, unsigned long type) {
    // The body is a temporary string that lives until the end of this full expression, that is,
    // until NetSdk_SystemControl has returned. The pointer from c_str() is good for the call but
    // must not be kept by anything behind it.
    return NetSdk_SystemControl(handle, NETSDK_CTRL_STORAGE_COMMAND, 0,
                                CPTZControlClass::BuildStorageBody(type).c_str());
}
int NetSdk_GetUserDevData(LOGIN_HANDLE handle, char* buf, int* len) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.GetUserDevData(buf, len); });
}
int NetSdk_SetUserDevData(LOGIN_HANDLE handle, unsigned char* data, int len) {
    // Checked before the session lookup, so null data gives -1 even when the handle is bad too.
    if (data == nullptr) return -1;
    return OnSession(handle, [&](CPTZControlClass& s) { return s.SetUserDevData(data, len); });
}
int NetSdk_SendGrantedCommand(LOGIN_HANDLE handle, long ignored, const char* xml) {
    (void)ignored;
    // The second parameter has no effect, but it holds its place in the C signature: dropping it
    // would shift xml for callers already built against the header.
    return ApiGuard([&] { return DM().SendGrantedCommand(handle, xml); });
}
int NetSdk_ReleaseGrant(LOGIN_HANDLE handle) {
    // The counterpart of the grant request that NetSdk_SetAlarmCallback sends, with the same flag
    // 0 and empty body.
    return NetSdk_SystemControl(handle, NETSDK_CTRL_RELEASE_GRANT, 0, "");
}
int NetSdk_AnswerChannel1085(LOGIN_HANDLE handle, int channelNo) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.AnswerChannel1085(channelNo); });
}
int NetSdk_AnswerChannel1086(LOGIN_HANDLE handle, int channelNo) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.AnswerChannel1086(channelNo); });
}
int NetSdk_ListAudioFiles(LOGIN_HANDLE handle, int page) {
    // The body is built inside the operation, so an exception from building the string ends in the
    // guard as well. The temporary lives until the session's SystemControl has returned.
    return OnSession(handle, [&](CPTZControlClass& s) {
        return s.SystemControl(NETSDK_CTRL_LIST_AUDIO_FILES, 0,
                               CPTZControlClass::BuildListAudioFilesBody(page).c_str());
    });
}
int NetSdk_PlayAudioFile(LOGIN_HANDLE handle, const char* fileName, int times) {
    // Null stops here, so the body builder is never given a null name. An empty name is let
    // through.
    if (fileName == nullptr) return NETSDK_ERR_INVALID_PARAM;
    return OnSession(handle, [&](CPTZControlClass& s) {
        return s.SystemControl(NETSDK_CTRL_PLAY_AUDIO_FILE, 0,
                               CPTZControlClass::BuildPlayAudioFileBody(fileName, times).c_str());
    });
}
int NetSdk_Command1084(LOGIN_HANDLE handle) {
    // This uses the session's own SystemControl, whereas NetSdk_Command1002 goes through the
    // manager's. Both send flag 0 and an empty body.
    return OnSession(handle,
                     [](CPTZControlClass& s) { return s.SystemControl(NETSDK_CTRL_CMD_1084, 0, ""); });
}
int NetSdk_Command1087(LOGIN_HANDLE handle) {
    return OnSession(handle,
                     [](CPTZControlClass& s) { return s.SystemControl(NETSDK_CTRL_CMD_1087, 0, ""); });
}

// ---- PTZ ----
int NetSdk_PTZControl(LOGIN_HANDLE handle, unsigned long type, int tiltSpeed, int panSpeed) {
    std::string xml;
    // The builder fills xml and returns 0, or returns an error code that goes straight to the
    // caller. Since this comes before the session lookup, a type the builder refuses gives the
    // builder's code even when the handle is bad. The string belongs to this frame, so its c_str()
    // stays valid for the whole session call.
    if (int rc = CPTZControlClass::BuildPtzMoveXml(type, tiltSpeed, panSpeed, xml)) return rc;
    return OnSession(handle, [&](CPTZControlClass& s) { return s.PtzControl(xml.c_str()); });
}
int NetSdk_PTZControlXml(LOGIN_HANDLE handle, const char* xml) {
    // For callers that bring their own XML: it meets the same PtzControl as the texts built by
    // NetSdk_PTZControl and NetSdk_PTZPreset, but no builder sees it first.
    return OnSession(handle, [&](CPTZControlClass& s) { return s.PtzControl(xml); });
}
int NetSdk_PTZPreset(LOGIN_HANDLE handle, unsigned long op, unsigned long preset) {
    std::string xml;
    // Same pattern as NetSdk_PTZControl: a non-zero code from the builder ends the call before the
    // session is looked up. Both op and preset are unsigned long, so the compiler does not notice
    // when they are swapped.
    if (int rc = CPTZControlClass::BuildPtzPresetXml(op, preset, xml)) return rc;
    return OnSession(handle, [&](CPTZControlClass& s) { return s.PtzControl(xml.c_str()); });
}

// ---- Files ----
int NetSdk_UpgradeDevice(LOGIN_HANDLE handle, const char* path) {
    if (path == nullptr) return NETSDK_ERR_FILE_OPEN;
    // The file is opened only to find out whether it can be read, and closed at once. That way a
    // wrong path gives NETSDK_ERR_FILE_OPEN before the session is looked up. UploadFile gets the
    // path, not this FILE.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return NETSDK_ERR_FILE_OPEN;
    std::fclose(file);
    return OnSession(handle, [&](CPTZControlClass& s) { return s.UploadFile(1, path); });
}
int NetSdk_UploadFile(LOGIN_HANDLE handle, const char* path) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.UploadFile(0, path); });
}
int NetSdk_UploadFileType97(LOGIN_HANDLE handle, const char* path) {
    // Unlike NetSdk_UpgradeDevice there is no trial open here: what the caller learns about a bad
    // path is whatever UploadFile returns. The other plain uploads differ from this one only in
    // the type number.
    return OnSession(handle, [&](CPTZControlClass& s) { return s.UploadFile(97, path); });
}
int NetSdk_UploadFileType98(LOGIN_HANDLE handle, const char* path) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.UploadFile(98, path); });
}
int NetSdk_UploadFileType99(LOGIN_HANDLE handle, const char* path) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.UploadFile(99, path); });
}
int NetSdk_GetUpgradeProgress(LOGIN_HANDLE handle) {
    // Asks with 1, the number NetSdk_UpgradeDevice gives to UploadFile, so the two have to change
    // together. NetSdk_GetDownloadProgress makes the same call with 0, and the two state functions
    // below follow the same split.
    return OnSession(handle, [](CPTZControlClass& s) { return s.GetTransferProgress(1); });
}
int NetSdk_GetDownloadProgress(LOGIN_HANDLE handle) {
    return OnSession(handle, [](CPTZControlClass& s) { return s.GetTransferProgress(0); });
}
int NetSdk_GetUpgradeState(LOGIN_HANDLE handle) {
    return OnSession(handle, [](CPTZControlClass& s) { return s.GetTransferState(1); });
}
int NetSdk_GetDownloadState(LOGIN_HANDLE handle) {
    return OnSession(handle, [](CPTZControlClass& s) { return s.GetTransferState(0); });
}
int NetSdk_StopTransfer(LOGIN_HANDLE handle) {
    // Both stop functions end in ControlDownload and differ only in its two numbers: 0 and 1 here,
    // -1 and -2 in NetSdk_ForceStopTransfer.
    return OnSession(handle, [](CPTZControlClass& s) { return s.ControlDownload(0, 1); });
}
int NetSdk_ForceStopTransfer(LOGIN_HANDLE handle) {
    return OnSession(handle, [](CPTZControlClass& s) { return s.ControlDownload(-1, -2); });
}
int NetSdk_DownloadFile(LOGIN_HANDLE handle, unsigned long type, const char* remoteName,
                        const char* localDir) {
    if (remoteName == nullptr || localDir == nullptr) return NETSDK_ERR_INVALID_PARAM;
    return ApiGuard([&] {
        // The local name comes from the device: only a plain base name, and only a path that
        // fits, is used (netsdk::MakeDownloadPath).
        std::string local;
        // A non-zero code means the local path was refused, and the call ends before the session
        // is looked up, so nothing is asked of the device. Only the local side uses the built
        // path; the device is still sent remoteName unchanged.
        if (int rc = netsdk::MakeDownloadPath(localDir, remoteName, local)) return rc;
        // WithSession is called directly because this code already runs inside a guard; OnSession
        // would put a second one around it. The string local lives until WithSession returns, so a
        // transfer that runs on after that needs its own copy of the path.
        return DM().WithSession(
            handle, [&](CPTZControlClass& s) { return s.DownloadFile(type, remoteName, local.c_str()); });
    });
}
int NetSdk_DownloadConfigFile(LOGIN_HANDLE handle, const char* localPath) {
    // The remote file is fixed, so no local name has to be derived from it. Here localPath names
    // the target file itself, while NetSdk_DownloadFile takes a directory.
    return OnSession(
        handle, [&](CPTZControlClass& s) { return s.DownloadFile(1, "/mnt/nand/config.xml", localPath); });
}
const char* NetSdk_GetFileName(const char* path) {
    if (path == nullptr) return nullptr;
    return ApiGuard([&]() -> const char* {
        // The base name is a suffix of the path: point at where it starts.
        const std::string_view whole(path);
        // For "/mnt/nand/config.xml" the whole is 20 characters and the base name 10, so the
        // result is path + 10, which reads "config.xml". The pointer leads into the caller's own
        // buffer: it must not be freed and is good only as long as path is. With an empty base
        // name it points at the terminating zero, not at null.
        return path + (whole.size() - netsdk::TransferBaseName(whole).size());
    });
}

// ---- Replay ----
int NetSdk_ReplayControl(LOGIN_HANDLE handle, int code, unsigned long mode, unsigned long param) {
    return OnSession(handle, [&](CPTZControlClass& s) {
        // The public signature and the session's method have the types of code and mode crosswise,
        // hence the two casts. A negative code turns into a very large unsigned value, -1 into
        // ULONG_MAX, and a mode beyond the range of int does not keep its value.
        return s.ReplayControl(static_cast<unsigned long>(code), static_cast<int>(mode), param);
    });
}
int NetSdk_ReplayByFile(LOGIN_HANDLE handle, const char* fileName) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.ReplayByFile(fileName); });
}
int NetSdk_ReplayByTime(LOGIN_HANDLE handle, int seconds) {
    return OnSession(handle, [&](CPTZControlClass& s) { return s.ReplayByTime(seconds); });
}

}  // extern "C"
