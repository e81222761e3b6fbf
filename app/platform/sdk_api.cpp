/*
 * Routes SDK calls through one replaceable object. A caller asks Sdk() for the current instance,
 * which is the one stored in g_installed or, while that is null, the forwarding object from
 * RealSdk(). The forwarding class holds no state: arguments, handles and results pass through
 * unchanged, so error codes reach the caller exactly as the library gave them. The atomic pointer
 * is the one piece of shared state, and it never owns what it points to.
 */
#include "app/platform/sdk_api.h"

#include <atomic>

namespace {

// Every method is the flat function of the same name.
class RealSdkApi final : public SdkApi {
  public:
    int Init() override { return NetSdk_Init(); }
    int Cleanup() override { return NetSdk_Cleanup(); }
    int SetAutoReconnect(LOGIN_HANDLE handle, unsigned enable) override {
        return NetSdk_SetAutoReconnect(handle, enable);
    }
    // Neither fn nor user is stored or checked in this class; keeping user valid for as long as
    // callbacks may arrive is up to the caller.
    int SetMessageCallback(MessageCallback fn, void* user) override {
        return NetSdk_SetMessageCallback(fn, user);
    }
    int SetConfigCallback(ConfigReplyCallback fn, void* user) override {
        return NetSdk_SetConfigCallback(fn, user);
    }
    int SetSearchCallback(SearchResultCallback fn, void* user) override {
        return NetSdk_SetSearchCallback(fn, user);
    }
    int SetStreamInfoCallback(StreamInfoCallback fn, void* user) override {
        return NetSdk_SetStreamInfoCallback(fn, user);
    }
    LOGIN_HANDLE Login(const char* ip, unsigned long port, const char* userName,
                       const char* password) override {
        return NetSdk_Login(ip, port, userName, password);
    }
    int Logout(LOGIN_HANDLE handle) override { return NetSdk_Logout(handle); }
    // Unlike in Login, the port comes last of the connection values, after mode. Both are int, so
    // swapping them compiles without complaint.
    REALPLAY_HANDLE RealPlay(int stream, const char* ip, const char* userName, const char* password, int mode,
                             int port, StreamDataCallback fn, void* user) override {
        return NetSdk_RealPlay(stream, ip, userName, password, mode, port, fn, user);
    }
    int StopRealPlay(REALPLAY_HANDLE handle) override { return NetSdk_StopRealPlay(handle); }
    int Reboot(LOGIN_HANDLE handle) override { return NetSdk_Reboot(handle); }
    int SystemControl(LOGIN_HANDLE handle, unsigned long code, int flag, const char* body) override {
        return NetSdk_SystemControl(handle, code, flag, body);
    }
    int RestoreDefaultBySerial(const char* serialNumber) override {
        return NetSdk_RestoreDefaultBySerial(serialNumber);
    }
    // entry is an untyped pointer, so the compiler cannot catch a wrong record type passed here or
    // to ModifyDeviceNetwork.
    int RestoreDefaultByIndex(long index, const void* entry) override {
        return NetSdk_RestoreDefaultByIndex(index, entry);
    }
    int ModifyDeviceNetwork(long index, const void* entry) override {
        return NetSdk_ModifyDeviceNetwork(index, entry);
    }
    int GetConfig(LOGIN_HANDLE handle, int code) override { return NetSdk_GetConfig(handle, code); }
    // len is forwarded as given and never measured from text, so the caller has to keep the two in
    // step.
    int SetConfig(LOGIN_HANDLE handle, int code, const char* text, unsigned long len) override {
        return NetSdk_SetConfig(handle, code, text, len);
    }
    int UpgradeDevice(LOGIN_HANDLE handle, const char* path) override {
        return NetSdk_UpgradeDevice(handle, path);
    }
    int GetUpgradeProgress(LOGIN_HANDLE handle) override { return NetSdk_GetUpgradeProgress(handle); }
    int DownloadFile(LOGIN_HANDLE handle, unsigned long type, const char* remoteName,
                     const char* localDir) override {
        return NetSdk_DownloadFile(handle, type, remoteName, localDir);
    }
    int32_t FreeXmlText(char* text) override { return NetSdk_FreeXmlText(text); }
    // As in the other Parse methods, the record to fill comes first and the text second; the
    // result is passed on unchecked.
    int32_t ParseLANConfig(DEV_LAN_CFG* record, const char* text) override {
        return NetSdk_ParseLANConfig(record, text);
    }
    char* BuildLANConfig(const DEV_LAN_CFG* record) override { return NetSdk_BuildLANConfig(record); }
    int32_t ParseVideoCapture(DEV_VIDEO_CAPTURE_CFG* record, const char* text) override {
        return NetSdk_ParseVideoCapture(record, text);
    }
    char* BuildVideoCapture(const DEV_VIDEO_CAPTURE_CFG* record) override {
        return NetSdk_BuildVideoCapture(record);
    }
    int32_t ParseVideoEncode(DEV_VIDEO_ENCODE_CFG* record, const char* text) override {
        return NetSdk_ParseVideoEncode(record, text);
    }
    char* BuildVideoEncode(const DEV_VIDEO_ENCODE_CFG* record) override {
        return NetSdk_BuildVideoEncode(record);
    }
    int32_t ParseAudioCapture(DEV_AUDIO_CAPTURE_CFG* record, const char* text) override {
        return NetSdk_ParseAudioCapture(record, text);
    }
    char* BuildAudioCapture(const DEV_AUDIO_CAPTURE_CFG* record) override {
        return NetSdk_BuildAudioCapture(record);
    }
    int32_t ParseAudioEncode(DEV_AUDIO_ENCODE_CFG* record, const char* text) override {
        return NetSdk_ParseAudioEncode(record, text);
    }
    char* BuildAudioEncode(const DEV_AUDIO_ENCODE_CFG* record) override {
        return NetSdk_BuildAudioEncode(record);
    }
};

// Null stands for the real library, so nothing has to be installed at startup.
std::atomic<SdkApi*> g_installed{nullptr};

}  // namespace

// The function-local static is built on first use, and C++ makes that initialization thread-safe,
// so several threads may arrive here first at once.
SdkApi& RealSdk() {
    static RealSdkApi real;
    return real;
}

// The acquire load pairs with the release store in SetSdkForTesting: a thread that sees the new
// pointer also sees the object as it was fully built before the store. The pointer is read anew on
// each call, so a reference kept from earlier still names the former instance.
SdkApi& Sdk() {
    SdkApi* sdk = g_installed.load(std::memory_order_acquire);
    return sdk ? *sdk : RealSdk();
}

// Swaps the pointer without waiting for calls already running on the former instance, so that
// object must outlive them.
void SetSdkForTesting(SdkApi* sdk) { g_installed.store(sdk, std::memory_order_release); }
