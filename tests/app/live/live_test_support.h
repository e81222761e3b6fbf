// Devices for the live-view tests: a device object for a serial and an RTSP address/port.
#pragma once

#include <cstdio>
#include <memory>

#include "app/model/device_base.h"

namespace livetest {

inline std::shared_ptr<DeviceBase> MakeDevice(const char* sn, int videoPort = 554,
                                              const char* ip = "127.0.0.1") {
    IPC_ENTRY_QE e{};
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "%s", sn);
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "%s", ip);
    e.streamCfg.videoPort = videoPort;
    return DeviceBase::initWithDevcieInfo(&e);
}

}  // namespace livetest
