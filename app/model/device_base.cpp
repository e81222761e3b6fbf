#include "app/model/device_base.h"

#include <QDebug>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "app/model/descriptor_budget.h"
#include "app/platform/sdk_api.h"
#include "app/platform/string_table.h"
#include "app/platform/string_utils.h"
#include "app/platform/user_defaults.h"

namespace {

// The prefix that model texts carry and the table does not show.
constexpr const char kModelPrefix[] = "DAR-EVADA-";
constexpr const char kDefaultAccount[] = "admin";
constexpr int kRestorePasses = 10;

// Logins were held back for want of descriptors (logged once until a login goes ahead again).
std::atomic<bool> g_loginsHeldBack{false};

// A fixed-size field of a record as text: at most its width, up to its first NUL, as UTF-8.
template <size_t N>
QString FieldText(const char (&field)[N]) {
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// Devices by the id their live streams carry as user value: a stream callback that comes after
// the device has gone finds nothing instead of a dangling pointer.
class Registry {
  public:
    uint64_t Add(const std::weak_ptr<DeviceBase>& device) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids start at 1, which leaves 0 for a device that was never added, and are not reused, so
        // a late callback cannot reach a newer device.
        uint64_t id = ++last_;
        map_[id] = device;
        return id;
    }
    void Remove(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        map_.erase(id);
    }
    std::shared_ptr<DeviceBase> Find(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(id);
        // lock() gives null once the last owner has gone, even if the destructor has not removed
        // the entry yet; otherwise the result keeps the device alive while the caller uses it.
        return it == map_.end() ? nullptr : it->second.lock();
    }

  private:
    std::mutex mutex_;
    uint64_t last_ = 0;
    std::unordered_map<uint64_t, std::weak_ptr<DeviceBase>> map_;
};

Registry& Devices() {
    static Registry* registry = new Registry;  // outlives every device and stream callback
    return *registry;
}

}  // namespace

// What a stop still needs after the mutex is released. viewing, not the handle, says whether there
// was a stream to stop.
struct DeviceBase::StopParts {
    int64_t handle = 0;
    std::shared_ptr<IVideoFrameDecoder> video;
    std::shared_ptr<IAudioFrameDecoder> audio;
    bool viewing = false;
};

DeviceBase::DeviceBase() = default;

DeviceBase::~DeviceBase() {
    if (id_) Devices().Remove(id_);
}

std::shared_ptr<DeviceBase> DeviceBase::initWithDevcieInfo(const IPC_ENTRY_QE* entry, const QString& sender) {
    if (!entry) return nullptr;
    std::shared_ptr<DeviceBase> device(new DeviceBase);
    // The registry needs a weak pointer, which exists only once a shared_ptr owns the device, so
    // the id is given here and not in the constructor.
    device->id_ = Devices().Add(device);
    const QString fallbackPassword = defaults::DefaultDevicePassword();  // read before the lock
    std::lock_guard<std::mutex> lock(device->mutex_);
    device->ApplyEntryLocked(*entry, fallbackPassword);
    device->iViewStream_ = -1;
    device->lUserID_ = device->lRealHandle_main_ = device->lRealHandle_sub_ = 0;
    device->bOnline_ = false;
    device->status_ = devstatus::kOffline;
    device->replySender_ = sender;
    return device;
}

// Name and password fall back separately: an entry with the name "user1" and no password gives
// "user1" with the fallback password.
DeviceBase::LoginAccount DeviceBase::LoginAccountOf(const IPC_ENTRY_QE& entry,
                                                    const QString& fallbackPassword) {
    LoginAccount account{FieldText(entry.userCfg.accounts[0].userName),
                         FieldText(entry.userCfg.accounts[0].password)};
    if (account.user.isEmpty()) account.user = kDefaultAccount;
    if (account.password.isEmpty()) account.password = fallbackPassword;
    return account;
}

// Derived fields and raw entry change under one hold of the mutex, so they agree for whoever takes
// it next. The model prefix is cut out of the text: "DAR-EVADA-X1" becomes "X1".
void DeviceBase::ApplyEntryLocked(const IPC_ENTRY_QE& entry, const QString& fallbackPassword) {
    devSn_ = FieldText(entry.ipc_sn);
    devIP_ = FieldText(entry.lanCfg.IPAddress);
    // Texts that are only shown (in the table, the QR code) drop control characters; the
    // serial, the address and the account stay as the device sent them.
    devModel_ = strutil::ShownText(FieldText(entry.deviceType).remove(kModelPrefix));
    devVersion_ = strutil::ShownText(FieldText(entry.version));
    devP2pID_ = strutil::ShownText(FieldText(entry.p2p_id));
    devPlatformid_ = strutil::ShownText(FieldText(entry.platform_id));
    LoginAccount account = LoginAccountOf(entry, fallbackPassword);
    devAccount_ = std::move(account.user);
    devPassword_ = std::move(account.password);
    devMacAddress_ = strutil::ShownText(FieldText(entry.lanCfg.MACAddress));
    devGateway_ = FieldText(entry.lanCfg.gateWay);
    devNetmask_ = FieldText(entry.lanCfg.netMask);
    devDns1_ = FieldText(entry.lanCfg.DNS1);
    devDns2_ = FieldText(entry.lanCfg.DNS2);
    devDhcp_ = entry.lanCfg.dhcpEnable;
    devPtzPort_ = entry.streamCfg.ptzPort;
    devVideoPort_ = entry.streamCfg.videoPort;
    devHttpPort_ = entry.streamCfg.webPort;
    devRuntime_ = entry.runnedtime;
    devP2pStatus_ = entry.p2pStatus;
    std::memcpy(&entry_t_, &entry, sizeof entry_t_);
}

void DeviceBase::SetDeviceEntry(const IPC_ENTRY_QE* entry) {
    if (!entry) return;
    const QString fallbackPassword = defaults::DefaultDevicePassword();  // read before the lock
    std::lock_guard<std::mutex> lock(mutex_);
    ApplyEntryLocked(*entry, fallbackPassword);
}

// Replaces the raw record only; the derived fields, such as the address and the account, keep
// their values until SetDeviceEntry runs.
void DeviceBase::setEntry_t(const IPC_ENTRY_QE& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(&entry_t_, &entry, sizeof entry_t_);
}

IPC_ENTRY_QE DeviceBase::GetDeviceEntry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry_t_;
}

void DeviceBase::SetDeviceStreamParam(const STREAM_AV_PARAM* param) {
    if (!param) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(&avParam_, param, sizeof avParam_);
}

STREAM_AV_PARAM DeviceBase::GetDeviceStreamParam() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return avParam_;
}

bool DeviceBase::senderMismatch() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !replySender_.isEmpty() && replySender_ != devIP_;
}

bool DeviceBase::EndSession(const QString& offlineText) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!bOnline_) return false;
    bOnline_ = false;
    if (upgradeStatus_ == 0) status_ = offlineText;
    return true;
}

bool DeviceBase::NoteClaim(int64_t now) {
    const QString text = Loc(devstatus::kSerialClaimedKey);
    std::lock_guard<std::mutex> lock(mutex_);
    lastClaimMs_ = now;
    // A repeated claim only moves the time of the last one. Going on here would save the claim
    // text itself as the status to give back.
    if (claimed_ && status_ == text) return false;
    statusBeforeClaim_ = status_;  // the status before the claims, or one written since
    claimed_ = true;
    status_ = text;
    return true;
}

bool DeviceBase::EndClaimIfStale(int64_t now, int64_t quietMs) {
    const QString text = Loc(devstatus::kSerialClaimedKey);
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts from the newest claim: with the last one at 5000 and quietMs 3000, a call at 7999
    // changes nothing and one at 8000 ends the claim.
    if (!claimed_ || now - lastClaimMs_ < quietMs) return false;
    claimed_ = false;
    // A status written meanwhile (a link event) stays.
    if (status_ != text) return false;
    status_ = statusBeforeClaim_;
    return true;
}

void DeviceBase::HoldBackLocked(const QString& text) {
    if (status_ != text) statusBeforeHoldBack_ = status_;
    status_ = text;
}

void DeviceBase::GoAheadLocked(const QString& text) {
    // A status written meanwhile (a link event) stays.
    if (status_ == text) status_ = statusBeforeHoldBack_;
}

// The byte arrays own their text, so the pointers handed to the SDK stay valid after the mutex is
// released, even if a new entry changes the fields meanwhile.
DeviceBase::Credentials DeviceBase::CredentialsLocked() const {
    return {devIP_.toUtf8(), devAccount_.toUtf8(), devPassword_.toUtf8()};
}

int64_t DeviceBase::Login() {
    Credentials c;
    int32_t port = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lUserID_ > 0 || bOnline_ || loginInFlight_) return 0;
        // No credentials go to an address that only the text of a datagram named.
        if (!replySender_.isEmpty() && replySender_ != devIP_) {
            status_ = Loc(devstatus::kSenderMismatchKey);
            return 0;
        }
        // The device stays listed without a session while the process has no descriptors to
        // spare; a later login (the re-login loop, a refresh) tries again.
        if (!fdbudget::Allows(fdbudget::kPerLogin)) {
            HoldBackLocked(Loc(devstatus::kLoginHeldBackKey));
            if (!g_loginsHeldBack.exchange(true))
                qWarning() << "Too few file descriptors left: logins are held back";
            return 0;
        }
        GoAheadLocked(Loc(devstatus::kLoginHeldBackKey));
        loginInFlight_ = true;
        c = CredentialsLocked();
        port = devPtzPort_;
    }
    LOGIN_HANDLE handle =
        Sdk().Login(c.ip.constData(), static_cast<unsigned long>(static_cast<uint32_t>(port)),
                    c.user.constData(), c.password.constData());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loginInFlight_ = false;
        if (handle > 0) lUserID_ = handle;
    }
    if (handle > 0) g_loginsHeldBack = false;
    if (handle > 0) qInfo().noquote() << QString("Device:%1 Loging").arg(QString::fromUtf8(c.ip));
    return handle;
}

int32_t DeviceBase::Logout() {
    int64_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle = lUserID_;
    }
    if (handle > 0) {
        StopRealPlay();
        Sdk().Logout(handle);
        fdbudget::CountAfresh();  // the session's descriptors are closed
        std::lock_guard<std::mutex> lock(mutex_);
        if (lUserID_ == handle) lUserID_ = 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    bOnline_ = false;
    status_ = devstatus::kLoggedOut;
    upgradeStatus_ = 0;
    return 0;
}

int32_t DeviceBase::RealPlay(int32_t stream, std::shared_ptr<IVideoFrameDecoder> decoder) {
    Credentials c;
    int32_t port = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lUserID_ <= 0 && !bOnline_ && !decoder) return -1;
        const int64_t slot = stream != 0 ? lRealHandle_sub_ : lRealHandle_main_;
        if (slot > 0) {
            iViewStream_ = stream;
            return 0;
        }
        // A stream that would eat into the descriptor reserve is not started.
        if (!fdbudget::Allows(fdbudget::kPerLiveView)) {
            HoldBackLocked(Loc(devstatus::kLiveViewHeldBackKey));
            return -1;
        }
        // Set before the call, so that the first callback finds it.
        videoDecoder_ = decoder;
        c = CredentialsLocked();
        port = devVideoPort_;
    }
    REALPLAY_HANDLE handle =
        Sdk().RealPlay(stream, c.ip.constData(), c.user.constData(), c.password.constData(), 0, port,
                       &OnRealPlayData, reinterpret_cast<void*>(static_cast<uintptr_t>(id_)));
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle <= 0) {
        if (videoDecoder_ == decoder) videoDecoder_.reset();
        return -1;
    }
    (stream != 0 ? lRealHandle_sub_ : lRealHandle_main_) = handle;
    iViewStream_ = stream;
    GoAheadLocked(Loc(devstatus::kLiveViewHeldBackKey));
    return 0;
}

// Empties the device's stream state in one hold of the mutex, so of two concurrent stops only the
// first gets viewing set. The slot is chosen by iViewStream_, which therefore must not be reset
// before the handle is taken.
DeviceBase::StopParts DeviceBase::TakeStreamLocked() {
    StopParts parts;
    if (iViewStream_ < 0) return parts;
    parts.viewing = true;
    int64_t& slot = iViewStream_ != 0 ? lRealHandle_sub_ : lRealHandle_main_;
    parts.handle = slot;
    slot = 0;
    parts.video = std::move(videoDecoder_);
    videoDecoder_.reset();
    parts.audio = std::move(audioDecoder_);
    audioDecoder_.reset();
    std::memset(&avParam_, 0, sizeof avParam_);
    iViewStream_ = -1;
    return parts;
}

int32_t DeviceBase::StopRealPlay() {
    StopParts parts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parts = TakeStreamLocked();
    }
    if (!parts.viewing) return 0;
    // Outside the lock: the stop waits for the pull thread, whose callback takes the lock.
    Sdk().StopRealPlay(parts.handle);
    if (parts.video) parts.video->CloseDecoder();
    if (parts.audio) parts.audio->CloseDecoder();
    fdbudget::CountAfresh();  // the stream's descriptors and its sound output's are closed
    return 0;
}

// Runs on an SDK thread. The device and decoder pointers are owning copies, so both last through
// the call, and decoding runs without the device's mutex. An unknown id or a missing decoder drops
// the data.
long DeviceBase::OnRealPlayData(CRtspPullClass*, long type, void* data, long length, FRAME_INFO* info) {
    if (!info || !info->user) return 0;
    std::shared_ptr<DeviceBase> device = Devices().Find(reinterpret_cast<uintptr_t>(info->user));
    if (!device) return 0;
    switch (type) {
        case STREAM_DATA_VIDEO: {
            std::shared_ptr<IVideoFrameDecoder> video = device->videoDecoder();
            if (video) video->DecodeFrame(static_cast<const uint8_t*>(data), length, info->bKeyFrame);
            break;
        }
        case STREAM_DATA_AUDIO: {
            std::shared_ptr<IAudioFrameDecoder> audio = device->audioDecoder();
            if (audio) audio->DecodeFrame(static_cast<const uint8_t*>(data), length);
            break;
        }
        case STREAM_DATA_AV_PARAM: {
            std::shared_ptr<IVideoFrameDecoder> video = device->videoDecoder();
            // The length is checked before the block is read as a STREAM_AV_PARAM; a shorter one
            // would be read past its end.
            if (!video || !data || length < static_cast<long>(sizeof(STREAM_AV_PARAM))) break;
            const auto* param = static_cast<const STREAM_AV_PARAM*>(data);
            device->SetDeviceStreamParam(param);
            // One byte longer than the field and zeroed, so the name ends in a NUL even when it
            // fills the field completely.
            char codec[sizeof param->videoParam.codec + 1] = {};
            std::memcpy(codec, param->videoParam.codec, sizeof param->videoParam.codec);
            video->SetupDecoder(codec);
            break;
        }
        default:
            break;
    }
    return 0;
}

int32_t DeviceBase::Reboot(std::function<void()> statusSet) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lUserID_ <= 0 || !bOnline_) return 0;
    }
    std::shared_ptr<DeviceBase> self = shared_from_this();
    queue_.Async([self, statusSet = std::move(statusSet)] {
        const int64_t handle = self->lUserID();
        if (handle <= 0) return;
        if (Sdk().Reboot(handle) != 0) return;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->bOnline_ = false;
            self->status_ = devstatus::kRebooting;
        }
        if (statusSet) statusSet();
    });
    return 0;
}

// The serial is copied into the task, so a later entry does not change the target, and no login
// handle is needed by the time the task runs. Unlike Reboot, the status changes at once, without
// waiting for the queued calls.
int32_t DeviceBase::Restore() {
    QByteArray sn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lUserID_ <= 0 || !bOnline_) return 0;
        sn = devSn_.toUtf8();
    }
    std::shared_ptr<DeviceBase> self = shared_from_this();
    // The device is addressed by its serial number only.
    queue_.Async([self, sn] {
        for (int pass = 0; pass < kRestorePasses; ++pass) Sdk().RestoreDefaultBySerial(sn.constData());
    });
    std::lock_guard<std::mutex> lock(mutex_);
    bOnline_ = false;
    status_ = devstatus::kRebooting;
    return 0;
}
