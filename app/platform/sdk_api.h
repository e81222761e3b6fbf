// The front end's seam to the SDK: one virtual method per flat-API function it calls (the name
// without the NetSdk_ prefix, the same arguments and result) and the section parse and build
// functions its dialogs and callbacks use. Sdk() is the installed instance: by default the one
// that forwards to libnetsdk.so; tests install a recording fake.
#pragma once

#include "app/platform/netsdk_headers.h"

class SdkApi {
  public:
    virtual ~SdkApi() = default;

    // Lifecycle and callbacks
    virtual int Init() = 0;
    virtual int Cleanup() = 0;
    virtual int SetAutoReconnect(LOGIN_HANDLE handle, unsigned enable) = 0;
    virtual int SetMessageCallback(MessageCallback fn, void* user) = 0;
    virtual int SetConfigCallback(ConfigReplyCallback fn, void* user) = 0;
    virtual int SetSearchCallback(SearchResultCallback fn, void* user) = 0;
    virtual int SetStreamInfoCallback(StreamInfoCallback fn, void* user) = 0;

    // Login
    virtual LOGIN_HANDLE Login(const char* ip, unsigned long port, const char* userName,
                               const char* password) = 0;
    virtual int Logout(LOGIN_HANDLE handle) = 0;

    // Live streams
    virtual REALPLAY_HANDLE RealPlay(int stream, const char* ip, const char* userName, const char* password,
                                     int mode, int port, StreamDataCallback fn, void* user) = 0;
    virtual int StopRealPlay(REALPLAY_HANDLE handle) = 0;

    // Control
    virtual int Reboot(LOGIN_HANDLE handle) = 0;
    virtual int SystemControl(LOGIN_HANDLE handle, unsigned long code, int flag, const char* body) = 0;

    // Search channel (the SDK's one-shot sends)
    virtual int RestoreDefaultBySerial(const char* serialNumber) = 0;
    virtual int RestoreDefaultByIndex(long index, const void* entry) = 0;
    virtual int ModifyDeviceNetwork(long index, const void* entry) = 0;

    // Configuration
    virtual int GetConfig(LOGIN_HANDLE handle, int code) = 0;
    virtual int SetConfig(LOGIN_HANDLE handle, int code, const char* text, unsigned long len) = 0;

    // Files
    virtual int UpgradeDevice(LOGIN_HANDLE handle, const char* path) = 0;
    virtual int GetUpgradeProgress(LOGIN_HANDLE handle) = 0;
    virtual int DownloadFile(LOGIN_HANDLE handle, unsigned long type, const char* remoteName,
                             const char* localDir) = 0;

    // Section texts
    virtual int32_t FreeXmlText(char* text) = 0;
    virtual int32_t ParseLANConfig(DEV_LAN_CFG* record, const char* text) = 0;
    virtual char* BuildLANConfig(const DEV_LAN_CFG* record) = 0;
    virtual int32_t ParseVideoCapture(DEV_VIDEO_CAPTURE_CFG* record, const char* text) = 0;
    virtual char* BuildVideoCapture(const DEV_VIDEO_CAPTURE_CFG* record) = 0;
    virtual int32_t ParseVideoEncode(DEV_VIDEO_ENCODE_CFG* record, const char* text) = 0;
    virtual char* BuildVideoEncode(const DEV_VIDEO_ENCODE_CFG* record) = 0;
    virtual int32_t ParseAudioCapture(DEV_AUDIO_CAPTURE_CFG* record, const char* text) = 0;
    virtual char* BuildAudioCapture(const DEV_AUDIO_CAPTURE_CFG* record) = 0;
    virtual int32_t ParseAudioEncode(DEV_AUDIO_ENCODE_CFG* record, const char* text) = 0;
    virtual char* BuildAudioEncode(const DEV_AUDIO_ENCODE_CFG* record) = 0;
};

// The installed SDK (the real library unless a test installed another).
SdkApi& Sdk();

// Installs sdk for the calls that follow (nullptr: the real library again). The caller keeps
// ownership; install before anything runs that may call the SDK from another thread.
void SetSdkForTesting(SdkApi* sdk);

// The instance that forwards to libnetsdk.so.
SdkApi& RealSdk();
