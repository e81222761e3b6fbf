// Rules of the network settings dialog: what its fields show for the selected devices, and
// which LAN modify requests a save sends. Every text is checked before anything goes out; with
// several devices the addresses are numbered upwards and the batch stops before the first
// device whose address would pass .255.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <netsdk/search_records.h>

namespace dialogs {

// The five texts of the dialog, or of a device.
struct LanTexts {
    std::string ip, netmask, gateway, dns1, dns2;
    bool operator==(const LanTexts&) const = default;
};

// A selected row's device as the dialog reads it.
struct NetworkDevice {
    bool exists = false;   // the row's serial has a device object
    LanTexts lan;          // devIP, devNetmask, devGateway, devDns1, devDns2
    int32_t dhcp = 0;      // devDhcp, 1 = DHCP on
    IPC_ENTRY_QE entry{};  // the device's search entry: serial number, MAC and the rest go out unchanged
};

// What the dialog's controls hold at save time.
struct NetworkEdit {
    LanTexts lan;
    bool dhcp = false;  // check box state
};

// The fields at load time.
struct NetworkLoad {
    bool fill = false;  // false: the fields keep the layout's contents
    LanTexts lan;
    bool setDhcp = false;  // the check box takes `dhcp` (one device only)
    bool dhcp = false;
};
NetworkLoad NetworkLoadFor(const std::vector<NetworkDevice>& rows);

// The first address of a batch: the first device's network with 160 as its last part, or its
// address unchanged when that is not a dotted IPv4 address.
std::string ProposedBatchAddress(const std::string& firstAddress);

// A dotted IPv4 address: four decimal parts 0..255 without leading zeros, nothing else.
bool IsDottedIPv4(std::string_view text);

enum class NetworkRefusal {
    None,
    Address,  // the address text is no dotted IPv4 address
    Netmask,  // likewise for the netmask
    Gateway,  // the gateway
    Dns1,     // the first DNS server (empty is allowed)
    Dns2,     // the second DNS server (empty is allowed)
};

struct NetworkSavePlan {
    std::vector<IPC_ENTRY_QE> requests;             // LAN modify requests, in row order
    bool close = false;                             // the dialog closes after sending
    NetworkRefusal refusal = NetworkRefusal::None;  // nothing is sent, the dialog stays open
    // Several rows: the selected rows (counted from 0) whose devices get nothing because their
    // address would pass .255; the devices before them are sent to and the dialog stays open.
    std::vector<size_t> notSent;
    bool confirm = false;  // the static change of one device: "Success" once it is handed on
};

// One selected row: unchanged values (or DHCP already on) send nothing and keep the dialog
// open; a missing device closes it. Several rows: addresses are numbered upwards from the
// address field's last part, row by row (row i gets base + i); a device that already has its
// values is skipped; the first device whose number would pass 255 ends the save (notSent).
NetworkSavePlan PlanNetworkSave(const std::vector<NetworkDevice>& rows, const NetworkEdit& edit);

}  // namespace dialogs
