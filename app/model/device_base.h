// One device the LAN search reported: its search entry and the texts and numbers derived from
// it, the SDK login handle, the live-view handles and decoders, the status text of the device
// table and the pending values of batch settings that wait for a configuration reply. It wraps
// the flat-API calls that act on one device.
//
// Every field is read and written whole under the device's own mutex: writers run on the GUI
// thread, on SDK callback threads and on the device's serial queue, and a reader never sees a
// half-written text or handle. Devices are held as std::shared_ptr<DeviceBase>.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "app/platform/netsdk_headers.h"
#include "app/platform/serial_queue.h"
#include "player/frame_decoder.h"

class DeviceBase : public std::enable_shared_from_this<DeviceBase> {
  public:
    // A device built from a search entry; null for a null entry. sender is the address the
    // entry's datagram came from (empty when unknown).
    static std::shared_ptr<DeviceBase> initWithDevcieInfo(const IPC_ENTRY_QE* entry,
                                                          const QString& sender = QString());
    ~DeviceBase();
    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;

    // Refreshes the derived fields and entry_t from a newer entry; changes no handle, flag or
    // status. An empty first account gives "admin" and the default password, as for a new
    // device: a device whose reply names no account keeps logging in with them.
    void SetDeviceEntry(const IPC_ENTRY_QE* entry);

    // The user name and password a device logs in with: the entry's first account, or "admin"
    // and fallbackPassword (the default-password setting) for an empty name or password.
    struct LoginAccount {
        QString user, password;
    };
    static LoginAccount LoginAccountOf(const IPC_ENTRY_QE& entry, const QString& fallbackPassword);
    // A copy of entry_t.
    IPC_ENTRY_QE GetDeviceEntry() const;
    void SetDeviceStreamParam(const STREAM_AV_PARAM* param);
    // A copy of avParam.
    STREAM_AV_PARAM GetDeviceStreamParam() const;

    // SDK login: the handle, 0 when nothing was done (already logged in or online, a login in
    // flight, a device whose address differs from its reply's sender, or too few descriptors
    // left: the status then says why), or a negative code.
    int64_t Login();
    // Ends the SDK session (stops the live stream first); 0.
    int32_t Logout();
    // Starts live stream 0 (main) or 1 (sub) into decoder; 0, or -1 when refused or failed. A
    // stream that would eat into the descriptor reserve is not started (the status says so).
    int32_t RealPlay(int32_t stream, std::shared_ptr<IVideoFrameDecoder> decoder);
    // Stops the viewed stream and closes both decoders; 0.
    int32_t StopRealPlay();
    // Queues a reboot on the device's serial queue (only when logged in and online); 0. Once the
    // SDK has accepted it and the status says so, statusSet runs on that queue (to ask for a
    // redraw: the caller's own one may come first).
    int32_t Reboot(std::function<void()> statusSet = {});
    // Queues ten factory-restore broadcasts for the device's serial (only when logged in and
    // online); 0.
    int32_t Restore();

    // The stream-data callback handed to NetSdk_RealPlay; info->user names the device.
    static long OnRealPlayData(CRtspPullClass* pull, long type, void* data, long length, FRAME_INFO* info);

    // The session of the device ended (the SDK reconnects by itself): a device that is online goes
    // offline, and its status becomes offlineText unless an upgrade's status shows (its device
    // restarts when it is done). A device already offline keeps its status (a reboot or restore
    // says so). Checked and set in one step, so that a status written meanwhile stays. True when
    // the device was online.
    bool EndSession(const QString& offlineText);

    // True when the reply's sender is known and differs from the address the entry names.
    bool senderMismatch() const;

    // Another sender claims this device's serial (at now, ms): the status says so, the status
    // before the first claim is kept. True when the status changed.
    bool NoteClaim(int64_t now);
    // Gives the kept status back when no claim came for quietMs; true when the status changed.
    bool EndClaimIfStale(int64_t now, int64_t quietMs);

    // ---- Fields ----
    IPC_ENTRY_QE entry_t() const { return GetDeviceEntry(); }
    void setEntry_t(const IPC_ENTRY_QE& entry);
    STREAM_AV_PARAM avParam() const { return GetDeviceStreamParam(); }
    void setAvParam(const STREAM_AV_PARAM& param) { SetDeviceStreamParam(&param); }
    SerialQueue& device_queue_t() { return queue_; }

#define DEVICE_FIELD(Type, name, setter)          \
    Type name() const {                           \
        std::lock_guard<std::mutex> lock(mutex_); \
        return name##_;                           \
    }                                             \
    void setter(const Type& v) {                  \
        std::lock_guard<std::mutex> lock(mutex_); \
        name##_ = v;                              \
    }
    DEVICE_FIELD(std::shared_ptr<IVideoFrameDecoder>, videoDecoder, setVideoDecoder)
    DEVICE_FIELD(QString, devSn, setDevSn)
    DEVICE_FIELD(QString, devIP, setDevIP)
    DEVICE_FIELD(QString, devModel, setDevModel)
    DEVICE_FIELD(QString, devVersion, setDevVersion)
    DEVICE_FIELD(QString, devP2pID, setDevP2pID)
    DEVICE_FIELD(QString, devPlatformid, setDevPlatformid)
    DEVICE_FIELD(QString, devAccount, setDevAccount)
    DEVICE_FIELD(QString, devPassword, setDevPassword)
    DEVICE_FIELD(QString, devMacAddress, setDevMacAddress)
    DEVICE_FIELD(QString, devNetmask, setDevNetmask)
    DEVICE_FIELD(QString, devGateway, setDevGateway)
    DEVICE_FIELD(QString, devDns1, setDevDns1)
    DEVICE_FIELD(QString, devDns2, setDevDns2)
    DEVICE_FIELD(QString, devOsd, setDevOsd)
    DEVICE_FIELD(int32_t, devDhcp, setDevDhcp)
    DEVICE_FIELD(int32_t, devPtzPort, setDevPtzPort)
    DEVICE_FIELD(int32_t, devVideoPort, setDevVideoPort)
    DEVICE_FIELD(int32_t, devHttpPort, setDevHttpPort)
    DEVICE_FIELD(int32_t, devP2pStatus, setDevP2pStatus)
    DEVICE_FIELD(int64_t, devRuntime, setDevRuntime)
    DEVICE_FIELD(int32_t, iSearchIndex, setISearchIndex)
    DEVICE_FIELD(int64_t, lUserID, setLUserID)
    DEVICE_FIELD(int64_t, lRealHandle_main, setLRealHandle_main)
    DEVICE_FIELD(int64_t, lRealHandle_sub, setLRealHandle_sub)
    DEVICE_FIELD(bool, bOnline, setBOnline)
    DEVICE_FIELD(int32_t, iViewStream, setIViewStream)
    DEVICE_FIELD(int32_t, upgradeStatus, setUpgradeStatus)
    DEVICE_FIELD(std::shared_ptr<IAudioFrameDecoder>, audioDecoder, setAudioDecoder)
    DEVICE_FIELD(bool, isSnapping, setIsSnapping)
    DEVICE_FIELD(QString, status, setStatus)
    // Address the last search reply of this device came from (empty when unknown).
    DEVICE_FIELD(QString, replySender, setReplySender)
    // Monotonic time (ms) of the last reply from the address the device is at.
    DEVICE_FIELD(int64_t, lastAnswerMs, setLastAnswerMs)
#undef DEVICE_FIELD

    // Batch settings waiting for the device's current section, one per section (keyed by its
    // get code): the wanted value. Set once the get request was queued, cleared once a reply of
    // the section was handled.
    void setPendingSetting(int getCode, const QVariant& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        pendingSettings_[getCode] = value;
    }
    std::optional<QVariant> pendingSetting(int getCode) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = pendingSettings_.find(getCode);
        if (it == pendingSettings_.end()) return std::nullopt;
        return it->second;
    }
    void clearPendingSetting(int getCode) {
        std::lock_guard<std::mutex> lock(mutex_);
        pendingSettings_.erase(getCode);
    }

  private:
    DeviceBase();
    // The derived fields of an entry (the account as LoginAccountOf gives it). mutex_ held.
    void ApplyEntryLocked(const IPC_ENTRY_QE& entry, const QString& fallbackPassword);
    // Takes the handle of the viewed stream, the decoders and resets the view; mutex_ held.
    struct StopParts;
    StopParts TakeStreamLocked();
    // An action held back for want of descriptors: the status says why (text), the status before
    // is kept. Once the action goes ahead, a status that still says why gets the kept one back.
    // mutex_ held.
    void HoldBackLocked(const QString& text);
    void GoAheadLocked(const QString& text);
    // Address, account and password as UTF-8 for an SDK call; mutex_ held.
    struct Credentials {
        QByteArray ip, user, password;
    };
    Credentials CredentialsLocked() const;

    mutable std::mutex mutex_;
    uint64_t id_ = 0;  // the user value of the stream-data callback
    bool loginInFlight_ = false;
    SerialQueue queue_{"com.qe.device"};

    IPC_ENTRY_QE entry_t_{};
    STREAM_AV_PARAM avParam_{};
    std::shared_ptr<IVideoFrameDecoder> videoDecoder_;
    QString devSn_, devIP_, devModel_, devVersion_, devP2pID_, devPlatformid_, devAccount_, devPassword_;
    QString devMacAddress_, devNetmask_, devGateway_, devDns1_, devDns2_, devOsd_;
    int32_t devDhcp_ = 0, devPtzPort_ = 0, devVideoPort_ = 0, devHttpPort_ = 0, devP2pStatus_ = 0;
    int64_t devRuntime_ = 0;
    int32_t iSearchIndex_ = 0;
    int64_t lUserID_ = 0, lRealHandle_main_ = 0, lRealHandle_sub_ = 0;
    bool bOnline_ = false;
    int32_t iViewStream_ = -1;
    int32_t upgradeStatus_ = 0;
    std::shared_ptr<IAudioFrameDecoder> audioDecoder_;
    std::map<int, QVariant> pendingSettings_;
    bool isSnapping_ = false;
    QString status_;
    QString replySender_;
    int64_t lastAnswerMs_ = 0;
    int64_t lastClaimMs_ = 0;
    bool claimed_ = false;
    QString statusBeforeClaim_;
    QString statusBeforeHoldBack_;
};

// Fixed status texts of the device table.
namespace devstatus {
inline constexpr const char* kOffline = "离线";
inline constexpr const char* kOnline = "在线";
inline constexpr const char* kLoggedOut = "登出设备";
inline constexpr const char* kRebooting = "设备正在重启...";
// Localisation key of the status of a device whose reply came from another address than the
// one it names: it is listed but not logged in.
inline constexpr const char* kSenderMismatchKey = "SenderMismatch";
// Localisation key of the status of a logged-in device whose serial another address claims in
// its replies while the device's own address still answers.
inline constexpr const char* kSerialClaimedKey = "SerialClaimed";
// Localisation key of the status of a device whose login is held back: the process has too few
// descriptors to spare for its session.
inline constexpr const char* kLoginHeldBackKey = "LoginHeldBack";
// Localisation key of the status of a device whose live stream was not started: the process has
// too few descriptors to spare for it.
inline constexpr const char* kLiveViewHeldBackKey = "LiveViewHeldBack";
}  // namespace devstatus
