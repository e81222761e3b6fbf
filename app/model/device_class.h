// All devices the search found, in a dictionary keyed by serial number. Every operation that
// reads or changes the dictionary holds its lock, and none calls the SDK while it holds it.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/model/device_base.h"

class DeviceClass {
  public:
    using DeviceDic = std::map<QString, std::shared_ptr<DeviceBase>>;

    DeviceClass() = default;
    ~DeviceClass() = default;
    DeviceClass(const DeviceClass&) = delete;
    DeviceClass& operator=(const DeviceClass&) = delete;

    int64_t getDeviceCount() const;
    // Null for an empty serial or one not in the dictionary.
    std::shared_ptr<DeviceBase> getDeviceBySn(const QString& sn) const;
    // Null for a handle <= 0; else the first device whose lUserID is the handle.
    std::shared_ptr<DeviceBase> getDeviceByUserID(int64_t handle) const;
    // Login on every device (off the dictionary lock); true when a device's status changed
    // meanwhile (a login held back, or going ahead again), so that the table is redrawn.
    bool LoginAllDevice();
    // The list holds at most this many devices: a peer whose replies carry a new serial each
    // time would otherwise add a row and a login for every reply.
    static constexpr int kMaxDevices = 1000;

    // Stores the device under its devSn, replacing an older one; true when it is stored. A null
    // device or empty serial is ignored, and so is a new serial while the list holds
    // kMaxDevices (one log line until ClearDevice empties the list).
    bool InsertDeviceToDic(const std::shared_ptr<DeviceBase>& device);
    // Refreshes a known device from a newer search entry; true when the table must be redrawn.
    // When the address, account, password or login port changed, the device is logged out and
    // in again on its serial queue (the call does not wait for that). sender: the address the
    // entry's datagram came from (empty when unknown). A logged-in device keeps its address and
    // status against replies of the same record from another sender, and against replies that
    // name another address while its own address answered within kFollowAfterMs (its status
    // then says that another sender claims its serial).
    bool ModifyDevcieInfo(const std::shared_ptr<DeviceBase>& device, const IPC_ENTRY_QE* entry,
                          const QString& sender = QString());
    // Empties the dictionary; every dropped device is logged out on its own serial queue (the
    // caller does not wait).
    void ClearDevice();

    // A copy of the dictionary, and its replacement.
    DeviceDic deviceDic() const;
    void setDeviceDic(const DeviceDic& dic);
    // The devices in serial order.
    std::vector<std::shared_ptr<DeviceBase>> allDevices() const;

    // A logged-in device follows a reply that names another address only when its own address
    // has not answered for this long (about ten search cycles); until then the other sender's
    // replies are claims that change nothing but the status.
    static constexpr int64_t kFollowAfterMs = 2000;

    // Milliseconds of a monotonic clock; tests set their own.
    using Clock = std::function<int64_t()>;
    void setClockForTesting(Clock clock) { clock_ = std::move(clock); }

  private:
    int64_t NowMs() const;

    Clock clock_;
    mutable std::recursive_mutex mutex_;
    DeviceDic deviceDic_;      // guarded by mutex_
    bool fullLogged_ = false;  // guarded by mutex_
};
