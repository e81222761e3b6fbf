// The per-section set operations: the section's writer prints the record, the text goes to
// the device as a configuration set request under the section's set code, and the text is
// freed again. NetSdk_SetTime sends the set-time body as control 1005.
#include <cstring>
#include <memory>

#include <netsdk/netsdk.h>

#include "config/system_sections.h"
#include "core/api_guard.h"
#include "sdk/device_manager.h"

namespace {

// Lets a unique_ptr free the text with the SDK's own function instead of delete, which would not
// have to match the way it was allocated. A unique_ptr holding null does not call its deleter.
struct XmlTextDeleter {
    void operator()(char* text) const { NetSdk_FreeXmlText(text); }
};
using XmlText = std::unique_ptr<char, XmlTextDeleter>;

// Sends a writer's text with the set code: NETSDK_ERR_INVALID_PARAM when there is none.
int32_t SendSection(LOGIN_HANDLE handle, int setCode, char* built) {
    // Takes ownership first, so the text is freed on every way out, an exception from SetConfig
    // included. The caller must not free built.
    XmlText text(built);
    // Two cases meet here: the caller had no record and passed null, or the writer returned null.
    if (!text) return NETSDK_ERR_INVALID_PARAM;
    // The length leaves out the terminating zero: "<a/>" is sent with 4.
    return DeviceManager().SetConfig(handle, setCode, text.get(), std::strlen(text.get()));
}

}  // namespace

extern "C" {

// X is pasted into two names, so the LANConfig entry defines NetSdk_SetLANConfig and calls
// NetSdk_BuildLANConfig; an entry compiles only if that writer accepts its Record. With a null
// record the writer is not called at all. The writer runs inside the guard, so its exceptions are
// held back too.
#define NETSDK_SET_OPERATION(X, Record, code)                                                       \
    int32_t NetSdk_Set##X(LOGIN_HANDLE handle, const Record* record) {                              \
        return netsdk::ApiGuard(                                                                    \
            [&] { return SendSection(handle, code, record ? NetSdk_Build##X(record) : nullptr); }); \
    }
NETSDK_SET_OPERATION(NetworkConfig, DEV_NETWORK_CFG, NETSDK_CFG_SET_NETWORK)
NETSDK_SET_OPERATION(LANConfig, DEV_LAN_CFG, NETSDK_CFG_SET_LAN)
NETSDK_SET_OPERATION(WIFIConfig, DEV_WIFI_CFG, NETSDK_CFG_SET_WIFI)
NETSDK_SET_OPERATION(TimeConfig, DEV_TIME_CFG, NETSDK_CFG_SET_TIME)
NETSDK_SET_OPERATION(UserConfig, DEV_USER_CFG, NETSDK_CFG_SET_USER)
NETSDK_SET_OPERATION(PlatformConfig, DEV_PLATFORM_CFG, NETSDK_CFG_SET_PLATFORM)
NETSDK_SET_OPERATION(GB28181Config, DEV_GB28181_CFG, NETSDK_CFG_SET_GB28181)
NETSDK_SET_OPERATION(Video, DEV_VIDEO_CFG, NETSDK_CFG_SET_VIDEO)
NETSDK_SET_OPERATION(VideoCapture, DEV_VIDEO_CAPTURE_CFG, NETSDK_CFG_SET_VIDEO_CAPTURE)
NETSDK_SET_OPERATION(VideoEncode, DEV_VIDEO_ENCODE_CFG, NETSDK_CFG_SET_VIDEO_ENCODE)
NETSDK_SET_OPERATION(Overlay, DEV_OVERLAY_CFG, NETSDK_CFG_SET_OVERLAY)
NETSDK_SET_OPERATION(Mask, DEV_MASK_CFG, NETSDK_CFG_SET_MASK)
NETSDK_SET_OPERATION(Audio, DEV_AUDIO_CFG, NETSDK_CFG_SET_AUDIO)
NETSDK_SET_OPERATION(AudioCapture, DEV_AUDIO_CAPTURE_CFG, NETSDK_CFG_SET_AUDIO_CAPTURE)
NETSDK_SET_OPERATION(AudioEncode, DEV_AUDIO_ENCODE_CFG, NETSDK_CFG_SET_AUDIO_ENCODE)
NETSDK_SET_OPERATION(MediaConfig, DEV_MEDIA_CFG, NETSDK_CFG_SET_MEDIA)
NETSDK_SET_OPERATION(MediaStreamConfig, DEV_MEDIA_STREAM_CFG, NETSDK_CFG_SET_MEDIA_STREAM)
NETSDK_SET_OPERATION(AlarmConfig, DEV_ALARM_CFG, NETSDK_CFG_SET_ALARM)
NETSDK_SET_OPERATION(MotionDetectAlarm, DEV_MOTION_DETECT_ALARM_CFG, NETSDK_CFG_SET_MOTION_DETECT_ALARM)
NETSDK_SET_OPERATION(VideoCoverAlarm, DEV_VIDEO_COVER_ALARM_CFG, NETSDK_CFG_SET_VIDEO_COVER_ALARM)
#undef NETSDK_SET_OPERATION

int32_t NetSdk_SetMiscConfig(LOGIN_HANDLE handle, const char* language) {
    // Written out by hand because its input is a text, not a record. A null from the writer
    // becomes NETSDK_ERR_INVALID_PARAM in SendSection.
    return netsdk::ApiGuard(
        [&] { return SendSection(handle, NETSDK_CFG_SET_MISC, NetSdk_BuildMiscConfig(language)); });
}

int32_t NetSdk_SetTime(LOGIN_HANDLE handle, const DEV_SET_TIME_PARAM* param) {
    return netsdk::ApiGuard([&] {
        // This text is released by the same deleter, so SetTimeParamToXml must allocate as the
        // section writers do. SendSection does not fit here, as it always sends a configuration
        // set request.
        XmlText text(param ? netsdk::config::SetTimeParamToXml(param) : nullptr);
        if (!text) return NETSDK_ERR_INVALID_PARAM;
        return DeviceManager().SystemControl(handle, NETSDK_CTRL_SET_TIME, 0, text.get());
    });
}

}  // extern "C"
