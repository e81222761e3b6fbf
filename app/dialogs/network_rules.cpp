#include "app/dialogs/network_rules.h"

#include <arpa/inet.h>

#include "app/dialogs/field_text.h"

namespace dialogs {
namespace {

// A DNS field may be empty (a device without a first or second DNS server); any other text
// must be a dotted IPv4 address.
bool IsDnsText(std::string_view text) { return text.empty() || IsDottedIPv4(text); }

// The LAN texts of a field set, in the order the refusals name them.
NetworkRefusal FirstBadText(const LanTexts& lan) {
    if (!IsDottedIPv4(lan.ip)) return NetworkRefusal::Address;
    if (!IsDottedIPv4(lan.netmask)) return NetworkRefusal::Netmask;
    if (!IsDottedIPv4(lan.gateway)) return NetworkRefusal::Gateway;
    if (!IsDnsText(lan.dns1)) return NetworkRefusal::Dns1;
    if (!IsDnsText(lan.dns2)) return NetworkRefusal::Dns2;
    return NetworkRefusal::None;
}

IPC_ENTRY_QE DhcpRequest(const NetworkDevice& device) {
    IPC_ENTRY_QE e = device.entry;
    e.lanCfg.dhcpEnable = 1;
    return e;
}

IPC_ENTRY_QE StaticRequest(const NetworkDevice& device, const LanTexts& lan) {
    IPC_ENTRY_QE e = device.entry;
    e.lanCfg.dhcpEnable = 0;
    CopyToField(e.lanCfg.IPAddress, lan.ip);
    CopyToField(e.lanCfg.netMask, lan.netmask);
    CopyToField(e.lanCfg.gateWay, lan.gateway);
    CopyToField(e.lanCfg.DNS1, lan.dns1);
    CopyToField(e.lanCfg.DNS2, lan.dns2);
    return e;
}

// The address without its last part ("a.b.c") and the last part's value; the text must be a
// dotted IPv4 address.
void SplitLast(const std::string& address, std::string& network, int& last) {
    size_t dot = address.rfind('.');
    network = address.substr(0, dot);
    last = LeadingInt(std::string_view(address).substr(dot + 1));
}

}  // namespace

bool IsDottedIPv4(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    // inet_pton takes exactly four decimal parts 0..255 and refuses leading zeros and blanks.
    char buf[16] = {};
    text.copy(buf, text.size());
    in_addr addr{};
    return inet_pton(AF_INET, buf, &addr) == 1;
}

std::string ProposedBatchAddress(const std::string& firstAddress) {
    if (!IsDottedIPv4(firstAddress)) return firstAddress;
    std::string network;
    int last = 0;
    SplitLast(firstAddress, network, last);
    return network + ".160";
}

NetworkLoad NetworkLoadFor(const std::vector<NetworkDevice>& rows) {
    NetworkLoad load;
    if (rows.empty() || !rows[0].exists) return load;
    load.fill = true;
    load.lan = rows[0].lan;
    if (rows.size() == 1) {
        load.setDhcp = true;
        load.dhcp = rows[0].dhcp == 1;
    } else {
        load.lan.ip = ProposedBatchAddress(rows[0].lan.ip);
    }
    return load;
}

NetworkSavePlan PlanNetworkSave(const std::vector<NetworkDevice>& rows, const NetworkEdit& edit) {
    NetworkSavePlan plan;
    const int state = edit.dhcp ? 1 : 0;
    if (rows.size() == 1) {
        const NetworkDevice& d = rows[0];
        if (!d.exists) {
            plan.close = true;
            return plan;
        }
        if (edit.lan == d.lan && state == d.dhcp) return plan;
        if (edit.dhcp) {
            if (d.dhcp == 1) return plan;
            plan.requests.push_back(DhcpRequest(d));
            plan.close = true;
            return plan;
        }
        plan.refusal = FirstBadText(edit.lan);
        if (plan.refusal != NetworkRefusal::None) return plan;
        plan.requests.push_back(StaticRequest(d, edit.lan));
        plan.confirm = true;
        plan.close = true;
        return plan;
    }

    std::string network;
    int base = 0;
    if (!edit.dhcp) {
        plan.refusal = FirstBadText(edit.lan);
        if (plan.refusal != NetworkRefusal::None) return plan;
        SplitLast(edit.lan.ip, network, base);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const NetworkDevice& d = rows[i];
        // Row i counts whether or not it has a device; one without is skipped before its
        // number is looked at.
        if (!d.exists) continue;
        if (edit.dhcp) {
            if (d.dhcp != 1) plan.requests.push_back(DhcpRequest(d));
            continue;
        }
        const int64_t last = base + static_cast<int64_t>(i);
        if (last > 255) {
            // The save stops here: this device and the later ones get nothing, the devices
            // before have their requests, and the dialog stays open to say so.
            for (size_t j = i; j < rows.size(); ++j)
                if (rows[j].exists) plan.notSent.push_back(j);
            return plan;
        }
        LanTexts lan = edit.lan;
        lan.ip = network + "." + std::to_string(last);
        if (lan == d.lan && d.dhcp == 0) continue;
        plan.requests.push_back(StaticRequest(d, lan));
    }
    plan.close = true;
    return plan;
}

}  // namespace dialogs
