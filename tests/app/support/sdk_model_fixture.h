// Device model against the real SDK and the device emulator: the SDK initialised with a message
// callback that marks a model's devices online and offline as the main window does, and entries
// that point at emulated devices on the loopback address.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "app/model/device_class.h"
#include "app/platform/sdk_api.h"
#include "tests/support/device_emulator.h"
#include "tests/support/wait_until.h"

namespace apptest {

class SdkModel {
  public:
    SdkModel() {
        Sdk().Init();
        Sdk().SetMessageCallback(&SdkModel::OnMessage, this);
    }
    ~SdkModel() {
        Sdk().SetMessageCallback(nullptr, nullptr);
        Sdk().Cleanup();
        NetSdk_CloseAllDevices();
    }

    // Login events per handle (on link threads).
    static long OnMessage(long handle, long code, void*, void* user) {
        auto* self = static_cast<SdkModel*>(user);
        if (auto d = self->model.getDeviceByUserID(handle)) {
            if (code == NETSDK_EVENT_LOGIN_OK) d->setBOnline(true);
            if (code == NETSDK_EVENT_LOGIN_FAILED || code == NETSDK_EVENT_AUTH_REJECTED ||
                code == NETSDK_EVENT_CONNECT_FAILED)
                d->setBOnline(false);
        }
        if (code == NETSDK_EVENT_LOGIN_OK) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->loggedIn_.insert(handle);
        }
        return 0;
    }
    bool WaitLoggedIn(long handle, int timeoutMs = 15000) {
        return netsdk::test::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return loggedIn_.count(handle) != 0;
            },
            timeoutMs);
    }

    DeviceClass model;

  private:
    std::mutex mutex_;
    std::set<long> loggedIn_;
};

// An entry of an emulated device at ip:port with the account admin/admin.
inline IPC_ENTRY_QE EmulatedEntry(const char* sn, const char* ip, int port) {
    IPC_ENTRY_QE e{};
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "%s", sn);
    std::snprintf(e.deviceType, sizeof e.deviceType, "NVS");
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "%s", ip);
    std::snprintf(e.userCfg.accounts[0].userName, sizeof e.userCfg.accounts[0].userName, "admin");
    std::snprintf(e.userCfg.accounts[0].password, sizeof e.userCfg.accounts[0].password, "admin");
    e.userCfg.count = 1;
    e.streamCfg.ptzPort = port;
    return e;
}

}  // namespace apptest
