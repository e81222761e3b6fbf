// The search entry of the i-th emulated device, for the front end's benchmarks that list many
// devices offscreen.
#pragma once

#include <cstdio>

#include "app/platform/netsdk_headers.h"

inline IPC_ENTRY_QE BenchEntry(int i) {
    IPC_ENTRY_QE e{};
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "EMUP2P%016d", i);
    std::snprintf(e.p2p_id, sizeof e.p2p_id, "EMUP2P%016d-ABCDE", i);
    std::snprintf(e.deviceType, sizeof e.deviceType, "IPC-DAR-EVADA-X1");
    std::snprintf(e.version, sizeof e.version, "V1.0.0.%d-20240101", i);
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "10.200.%d.%d", i / 250, i % 250 + 1);
    std::snprintf(e.lanCfg.MACAddress, sizeof e.lanCfg.MACAddress, "02:00:00:00:%02x:%02x", (i / 256) & 0xff,
                  i & 0xff);
    std::snprintf(e.lanCfg.netMask, sizeof e.lanCfg.netMask, "255.255.0.0");
    std::snprintf(e.userCfg.accounts[0].userName, sizeof e.userCfg.accounts[0].userName, "admin");
    e.userCfg.count = 1;
    e.streamCfg.ptzPort = 8091;
    e.runnedtime = 90061 + i;
    return e;
}
