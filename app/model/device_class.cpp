#include "app/model/device_class.h"

#include <QDebug>
#include <chrono>
#include <cstring>

#include "app/platform/user_defaults.h"

namespace {

// Equal texts of two fixed-size fields (each read up to its width).
template <size_t N>
bool SameField(const char (&a)[N], const char (&b)[N]) {
    return strnlen(a, N) == strnlen(b, N) && std::memcmp(a, b, strnlen(a, N)) == 0;
}

template <size_t N>
QString FieldText(const char (&field)[N]) {
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

}  // namespace

int64_t DeviceClass::getDeviceCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<int64_t>(deviceDic_.size());
}

std::shared_ptr<DeviceBase> DeviceClass::getDeviceBySn(const QString& sn) const {
    if (sn.isEmpty()) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = deviceDic_.find(sn);
    return it == deviceDic_.end() ? nullptr : it->second;
}

std::shared_ptr<DeviceBase> DeviceClass::getDeviceByUserID(int64_t handle) const {
    if (handle <= 0) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& [sn, device] : deviceDic_)
        if (device->lUserID() == handle) return device;
    return nullptr;
}

std::vector<std::shared_ptr<DeviceBase>> DeviceClass::allDevices() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::shared_ptr<DeviceBase>> out;
    out.reserve(deviceDic_.size());
    for (const auto& [sn, device] : deviceDic_) out.push_back(device);
    return out;
}

bool DeviceClass::LoginAllDevice() {
    bool changed = false;
    // The logins run on a copy: the SDK is never called under the dictionary lock.
    for (const auto& device : allDevices()) {
        const QString before = device->status();
        device->Login();
        if (device->status() != before) changed = true;
    }
    return changed;
}

bool DeviceClass::InsertDeviceToDic(const std::shared_ptr<DeviceBase>& device) {
    if (!device) return false;
    const QString sn = device->devSn();
    if (sn.isEmpty()) return false;
    if (!device->senderMismatch()) device->setLastAnswerMs(NowMs());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = deviceDic_.find(sn);
    if (it != deviceDic_.end()) {
        it->second = device;
        return true;
    }
    if (deviceDic_.size() >= static_cast<size_t>(kMaxDevices)) {
        if (!fullLogged_)
            qWarning().noquote() << QString(
                                        "The device list is full (%1 devices): further devices are not "
                                        "listed until a refresh")
                                        .arg(kMaxDevices);
        fullLogged_ = true;
        return false;
    }
    deviceDic_.emplace(sn, device);
    return true;
}

int64_t DeviceClass::NowMs() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool DeviceClass::ModifyDevcieInfo(const std::shared_ptr<DeviceBase>& device, const IPC_ENTRY_QE* entry,
                                   const QString& sender) {
    if (!device || !entry) return false;
    if (device->devSn() != FieldText(entry->ipc_sn)) return false;

    const int64_t now = NowMs();
    const QString named = FieldText(entry->lanCfg.IPAddress);
    const bool loggedIn = device->lUserID() > 0 || device->bOnline();
    bool redraw = false;
    if (named == device->devIP()) {
        if (sender.isEmpty() || sender == named) {
            // The address the device is at answers.
            device->setLastAnswerMs(now);
            redraw = device->EndClaimIfStale(now, kFollowAfterMs);
        } else if (loggedIn) {
            // A second address of the same host answers with the same record: the session at
            // the address the record names goes on, and so does its status.
            return false;
        }
    } else if (loggedIn && now - device->lastAnswerMs() < kFollowAfterMs) {
        // Another sender names another address for this serial while the device still answers
        // at the address it is logged in to: the row stays, and says so.
        return device->NoteClaim(now);
    }

    const IPC_ENTRY_QE known = device->GetDeviceEntry();
    const bool senderChanged = !sender.isEmpty() && sender != device->replySender();
    if (SameField(known.platform_id, entry->platform_id) && SameField(known.p2p_id, entry->p2p_id) &&
        std::memcmp(&known.lanCfg, &entry->lanCfg, sizeof known.lanCfg) == 0) {
        if (!senderChanged) return redraw;
        // A device that is not logged in now answers from another address: log in once the
        // address it names is the one it answers from.
        const bool wasMismatched = device->senderMismatch();
        device->setReplySender(sender);
        if (wasMismatched && !device->senderMismatch()) {
            if (!loggedIn) device->setStatus(devstatus::kOffline);
            device->Login();
        } else if (device->senderMismatch()) {
            device->Login();  // only sets the status text that says why it is not logged in
        }
        return true;
    }

    // The account compared is the one the device would log in with (a reply without an account
    // means the fallback), so an account-less reply is no change of credentials.
    const DeviceBase::LoginAccount account =
        DeviceBase::LoginAccountOf(*entry, defaults::DefaultDevicePassword());
    const bool reconnect =
        device->devIP() != FieldText(entry->lanCfg.IPAddress) || device->devAccount() != account.user ||
        device->devPassword() != account.password || device->devPtzPort() != entry->streamCfg.ptzPort;
    device->SetDeviceEntry(entry);
    if (!sender.isEmpty()) device->setReplySender(sender);
    if (sender.isEmpty() || sender == named) device->setLastAnswerMs(now);
    if (reconnect) {
        // The logout waits for the device's SDK threads: it runs on the device's queue, and the
        // new login after it, so the GUI thread that reads the replies goes on at once.
        std::shared_ptr<DeviceBase> d = device;
        d->device_queue_t().Async([d] {
            d->Logout();
            d->Login();
        });
    }
    return true;
}

void DeviceClass::ClearDevice() {
    DeviceDic dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        dropped.swap(deviceDic_);
        fullLogged_ = false;
    }
    // Each logout waits for the device's SDK threads: on the device's own queue, off the GUI
    // thread and off the dictionary lock; the caller goes on at once.
    for (auto& [sn, device] : dropped) {
        std::shared_ptr<DeviceBase> d = device;
        d->device_queue_t().Async([d] { d->Logout(); });
    }
}

DeviceClass::DeviceDic DeviceClass::deviceDic() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return deviceDic_;
}

void DeviceClass::setDeviceDic(const DeviceDic& dic) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    deviceDic_ = dic;
}
