// Helpers of the dialog tests: search entries of their devices, the set requests the fake SDK
// recorded and the texts the section writers print.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/netsdk_headers.h"
#include "tests/app/support/fake_sdk.h"

namespace dialogtest {

// An entry with a serial number, the MAC 00:11:22:33:44:55 and the given LAN settings.
inline IPC_ENTRY_QE LanEntry(const std::string& sn, const std::string& ip, const std::string& netmask,
                             const std::string& gateway, const std::string& dns1, const std::string& dns2,
                             int dhcp = 0) {
    IPC_ENTRY_QE e{};
    std::strncpy(e.ipc_sn, sn.c_str(), sizeof e.ipc_sn - 1);
    std::strcpy(e.deviceType, "NVS");
    std::strcpy(e.lanCfg.MACAddress, "00:11:22:33:44:55");
    std::strncpy(e.lanCfg.IPAddress, ip.c_str(), sizeof e.lanCfg.IPAddress - 1);
    std::strncpy(e.lanCfg.netMask, netmask.c_str(), sizeof e.lanCfg.netMask - 1);
    std::strncpy(e.lanCfg.gateWay, gateway.c_str(), sizeof e.lanCfg.gateWay - 1);
    std::strncpy(e.lanCfg.DNS1, dns1.c_str(), sizeof e.lanCfg.DNS1 - 1);
    std::strncpy(e.lanCfg.DNS2, dns2.c_str(), sizeof e.lanCfg.DNS2 - 1);
    e.lanCfg.dhcpEnable = static_cast<int16_t>(dhcp);
    return e;
}

// The SetConfig calls as (handle, code, text).
inline std::vector<apptest::Args> Sets(const apptest::FakeSdk& sdk) {
    std::vector<apptest::Args> out;
    for (const auto& c : sdk.CallsOf("SetConfig")) out.push_back({c.args[0], c.args[1], c.args[2]});
    return out;
}

// The text a section writer prints for a record.
template <typename Record>
std::string Built(char* (*build)(const Record*), const Record& r) {
    char* text = build(&r);
    std::string s = text ? text : "";
    NetSdk_FreeXmlText(text);
    return s;
}

}  // namespace dialogtest
