// The four SDK callbacks of the main window. They run on SDK threads (a device's link thread,
// its file-transfer thread): they change device fields, which are read and written whole, call
// the SDK where the reply asks for it, and reach the GUI thread only by posting to it. None of
// them waits for the GUI thread: the SDK may be inside a call of its own meanwhile, and the GUI
// thread may be in a logout waiting for this very thread.
#include <QDir>
#include <cstring>

#include <netsdk/alarm_report.h>
#include <netsdk/event_codes.h>

#include "app/main/app_log.h"
#include "app/main/batch_settings.h"
#include "app/main/device_paths.h"
#include "app/main/device_table_model.h"
#include "app/main/main_window_controller.h"
#include "app/main/number_texts.h"
#include "app/model/descriptor_budget.h"
#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "app/platform/sdk_api.h"
#include "app/platform/string_table.h"

namespace {

// Alarm_code of the alarm record that announces a finished snapshot file.
constexpr int32_t kAlarmCodeSnapshot = 23;

// The record of a configuration section parsed from a reply into a zeroed record.
template <typename Record>
Record Parse(int32_t (SdkApi::*parse)(Record*, const char*), const char* xml) {
    Record record;
    std::memset(&record, 0, sizeof record);
    (Sdk().*parse)(&record, xml);
    return record;
}

// Owns a text built by a section writer.
struct XmlText {
    char* text = nullptr;
    ~XmlText() {
        if (text) Sdk().FreeXmlText(text);
    }
};

// Writes a changed section back and shows whether the request went out.
void SendSection(DeviceBase& device, int setCode, char* built, const char* sentKey, const char* failedKey) {
    XmlText text{built};
    int rc = -1;
    if (text.text) rc = Sdk().SetConfig(device.lUserID(), setCode, text.text, std::strlen(text.text));
    device.setStatus(Loc(rc == 0 ? sentKey : failedKey));
}

QString FixedText(const char* field, size_t size) { return QString::fromUtf8(field, strnlen(field, size)); }

}  // namespace

long MainWindowController::OnSdkMessage(long handle, long code, void* data, void* user) {
    if (handle == -1) {
        AppLog("NetSdkLog:%s", data ? static_cast<const char*>(data) : "");
        return 0;
    }
    if (code == NETSDK_EVENT_LOG) AppLog("%s", data ? static_cast<const char*>(data) : "");
    if (!user) return 0;
    return static_cast<MainWindowController*>(user)->HandleMessage(handle, code, data);
}

long MainWindowController::HandleMessage(long handle, long code, void* data) {
    std::shared_ptr<DeviceBase> device = deviceClass_ ? deviceClass_->getDeviceByUserID(handle) : nullptr;
    if (!device) return 0;
    const QByteArray ip = device->devIP().toUtf8();
    bool redraw = false;
    switch (code) {
        case NETSDK_EVENT_OFFLINE:
            device->setStatus(Loc("Offline"));
            device->setBOnline(false);
            AppLog("%s 断开链接", ip.constData());
            redraw = true;
            break;
        case NETSDK_EVENT_LOGIN_OK:
            device->setStatus(Loc("Online"));
            device->setBOnline(true);
            device->setUpgradeStatus(0);
            AppLog("%s is Login Ok", ip.constData());
            redraw = true;
            break;
        case NETSDK_EVENT_RECONNECTING:
            // The session ended and the SDK reconnects by itself; the next login brings the
            // device back.
            if (!device->EndSession(Loc("Offline"))) break;
            AppLog("%s 断开链接", ip.constData());
            redraw = true;
            break;
        case NETSDK_EVENT_LOGIN_FAILED:
            device->setStatus(Loc("Offline"));
            device->setBOnline(false);
            AppLog("%s is Login Failed", ip.constData());
            redraw = true;
            break;
        case NETSDK_EVENT_UPLOAD_DONE:
            device->setStatus(Loc("UpgreadeStatus_2"));
            device->setUpgradeStatus(2);
            redraw = true;
            break;
        case NETSDK_EVENT_UPLOAD_FAILED:  // the upgrade ends instead of showing progress forever
            if (device->upgradeStatus() == 1) {
                device->setStatus(Loc("UpgradeFailed"));
                device->setUpgradeStatus(0);
                redraw = true;
            }
            break;
        case NETSDK_EVENT_DOWNLOAD_FAILED:  // the only downloads started here are snapshots
            device->setStatus(Loc("SnapshotFailed"));
            redraw = true;
            break;
        case NETSDK_EVENT_ALARM_REPORT: {
            if (!data) break;
            const auto* record = static_cast<const ALARM_REPORT_RECORD*>(data);
            if (record->Alarm_code != kAlarmCodeSnapshot || !device->bOnline() || !device->isSnapping())
                break;
            device->setIsSnapping(false);
            AppLog("%ld", static_cast<long>(
                              DownloadSnapshot(*device, record->Alarm_data, sizeof record->Alarm_data)));
            break;
        }
        case NETSDK_EVENT_UPLOAD_PROGRESS: {
            const int64_t userId = device->lUserID();
            if (device->bOnline() && userId > 0 && device->upgradeStatus() == 1) {
                const int p = Sdk().GetUpgradeProgress(userId);
                device->setStatus(UpgradeProgressText(p));
            }
            redraw = true;
            break;
        }
        default:
            break;
    }
    if (redraw && model_) model_->RequestRedraw();
    return 0;
}

int MainWindowController::DownloadSnapshot(DeviceBase& device, const char* remote, size_t size) {
    const QString remoteName = FixedText(remote, size);
    const QString folder = SnapshotFolder(documents_, device.devIP());
    // The device names the file; only its plain base name may land in the device's folder.
    if (folder.isEmpty() || SnapshotBaseName(remoteName).isEmpty()) {
        device.setStatus(Loc("SnapshotFailed"));
        if (model_) model_->RequestRedraw();
        return -1;
    }
    // A download that would eat into the descriptor reserve is not started.
    if (!fdbudget::Allows(fdbudget::kPerTransfer)) {
        device.setStatus(Loc("SnapshotHeldBack"));
        if (model_) model_->RequestRedraw();
        return -1;
    }
    QDir().mkpath(folder);
    const QByteArray remoteBytes = remoteName.toUtf8();
    const QByteArray folderBytes = QDir::toNativeSeparators(folder).toUtf8();
    return Sdk().DownloadFile(device.lUserID(), 1, remoteBytes.constData(), folderBytes.constData());
}

long MainWindowController::OnSdkConfigReply(long handle, unsigned long code, const char* xml, void* user) {
    if (!user) return 0;
    return static_cast<MainWindowController*>(user)->HandleConfigReply(handle, code, xml);
}

long MainWindowController::HandleConfigReply(long handle, unsigned long code, const char* xml) {
    std::shared_ptr<DeviceBase> device = deviceClass_ ? deviceClass_->getDeviceByUserID(handle) : nullptr;
    if (!device || !device->bOnline()) return 0;
    if (!xml) xml = "";
    const int64_t userId = device->lUserID();
    // The code is compared whole: a reply with a non-zero flag byte matches no case.
    switch (code) {
        case NETSDK_CFG_GET_VIDEO_ENCODE:
            PostToDialog(userId, static_cast<int>(code), Parse(&SdkApi::ParseVideoEncode, xml));
            break;
        case NETSDK_CFG_GET_AUDIO_CAPTURE:
            PostToDialog(userId, static_cast<int>(code), Parse(&SdkApi::ParseAudioCapture, xml));
            break;
        case NETSDK_CFG_GET_AUDIO_ENCODE:
            PostToDialog(userId, static_cast<int>(code), Parse(&SdkApi::ParseAudioEncode, xml));
            break;
        default:
            break;
    }
    if (const BatchSetting* setting = FindBatchSetting(code)) ApplyPendingSetting(*device, *setting, xml);
    return 0;
}

void MainWindowController::ApplyPendingSetting(DeviceBase& device, const BatchSetting& setting,
                                               const char* xml) {
    const std::optional<QVariant> wanted = device.pendingSetting(static_cast<int>(setting.getCode));
    if (!wanted) return;
    char* text = nullptr;
    switch (setting.apply(xml, *wanted, &text)) {
        case BatchOutcome::kNotParsed:
            return;  // a reply that does not parse changes nothing
        case BatchOutcome::kUnchanged:
            device.setStatus(Loc(setting.unchangedKey));
            break;
        case BatchOutcome::kChanged:
            SendSection(device, setting.setCode, text, setting.sentKey, setting.failedKey);
            break;
    }
    device.clearPendingSetting(static_cast<int>(setting.getCode));
    if (model_) model_->RequestRedraw();
}

long MainWindowController::OnSdkSearchResult(long, long, const void* record, void*) {
    if (!record) return 0;
    const auto* entry = static_cast<const IPC_SEARCH_ENTRY*>(record);
    AppLog("SearchCallBack ip = %s",
           FixedText(entry->lanCfg.IPAddress, sizeof entry->lanCfg.IPAddress).toUtf8().constData());
    return 0;
}

long MainWindowController::OnSdkStreamInfo(long, long type, void* data, long len, FRAME_INFO*) {
    if (type != STREAM_DATA_AV_PARAM || !data || len < static_cast<long>(sizeof(STREAM_AV_PARAM))) return 0;
    const auto* param = static_cast<const STREAM_AV_PARAM*>(data);
    if (param->bHaveVideo)
        AppLog("Video Code = %s",
               FixedText(param->videoParam.codec, sizeof param->videoParam.codec).toUtf8().constData());
    if (param->bHaveAudio)
        AppLog("Audio Code = %s",
               FixedText(param->audioParam.codec, sizeof param->audioParam.codec).toUtf8().constData());
    return 0;
}
