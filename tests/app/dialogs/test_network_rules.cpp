// Rules of the network settings dialog: what the fields show for one or several devices and
// which LAN modify requests a save sends, for one device, for batches with address numbering
// and for DHCP; every text is checked before anything is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/dialogs/network_rules.h"

namespace {

using namespace dialogs;

// Builds device records and edited field values in memory, hands them to NetworkLoadFor or
// PlanNetworkSave, and checks the value that comes back; no dialog, socket or device takes part. A
// plan holds everything a save would do: the requests in sending order, whether the dialog closes,
// a refusal, a confirmation and the rows left unsent. Device keeps each setting twice, as text in
// lan and in the record in entry, and both copies must agree. Edit repeats Device's netmask,
// gateway and DNS texts, so a case differs from the device only in what it passes. The tests share
// no state and can run in any order.
NetworkDevice Device(const std::string& sn, const std::string& ip, int dhcp = 0) {
    NetworkDevice d;
    // Separates a real device from a default-built NetworkDevice, which the tests use as a
    // selected row without device.
    d.exists = true;
    d.lan = {ip, "255.255.255.0", "10.0.0.1", "10.0.0.2", "8.8.8.8"};
    d.dhcp = dhcp;
    // The strcpy calls check no length, so the texts passed in have to fit their fields together
    // with the terminator.
    std::strcpy(d.entry.ipc_sn, sn.c_str());
    std::strcpy(d.entry.lanCfg.MACAddress, "00:11:22:33:44:55");
    std::strcpy(d.entry.lanCfg.IPAddress, ip.c_str());
    std::strcpy(d.entry.lanCfg.netMask, d.lan.netmask.c_str());
    std::strcpy(d.entry.lanCfg.gateWay, d.lan.gateway.c_str());
    std::strcpy(d.entry.lanCfg.DNS1, d.lan.dns1.c_str());
    std::strcpy(d.entry.lanCfg.DNS2, d.lan.dns2.c_str());
    d.entry.lanCfg.dhcpEnable = static_cast<int16_t>(dhcp);
    // The dialog edits neither this flag nor the port below. They are set so that the byte
    // comparisons in OneDevice fail if a request is built from an empty record and not from the
    // device's own entry.
    d.entry.lanCfg.onvifAllnetEnable = 1;
    d.entry.streamCfg.ptzPort = 8091;
    return d;
}

// With the device's own address and DHCP state this equals what the device already has, so
// PlanNetworkSave finds nothing to send.
NetworkEdit Edit(const std::string& ip, bool dhcp = false) {
    return {{ip, "255.255.255.0", "10.0.0.1", "10.0.0.2", "8.8.8.8"}, dhcp};
}

TEST(NetworkRules, DottedIPv4Only) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"192.168.1.160", true},   {"0.0.0.0", true},
        {"255.255.255.255", true}, {"192.168.1", false},
        {"192.168.1.256", false},  {"192.168.1.1.1", false},
        {"192.168.01.1", false},   {" 192.168.1.1", false},
        {"192.168.1.1 ", false},   {"", false},
        {"a.b.c.d", false},        {"1111.1.1.1", false},
        {"192.168.1.1\n", false},  {std::string(70, '1'), false},
    };
    // The quotes make leading and trailing blanks visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(IsDottedIPv4(c.text), c.ok) << '"' << c.text << '"';
}

TEST(NetworkRules, LoadShowsOneDeviceOrProposesDotOneSixtyForSeveral) {
    // DHCP is on for the first device only, so the single load has to take the check box state
    // from the record and cannot pass on a default of off.
    NetworkDevice a = Device("SN1", "192.168.1.23", 1), b = Device("SN2", "192.168.1.50");
    NetworkDevice gone;

    NetworkLoad one = NetworkLoadFor({a});
    EXPECT_TRUE(one.fill);
    EXPECT_EQ(one.lan, a.lan);
    EXPECT_TRUE(one.setDhcp);
    EXPECT_TRUE(one.dhcp);

    NetworkLoad several = NetworkLoadFor({a, b});
    EXPECT_TRUE(several.fill);
    EXPECT_EQ(several.lan.ip, "192.168.1.160");
    EXPECT_EQ(several.lan.netmask, a.lan.netmask);
    EXPECT_EQ(several.lan.dns2, a.lan.dns2);
    EXPECT_FALSE(several.setDhcp);  // the check box keeps the layout's state

    // The first row decides: when it has no device the fields stay unfilled, although the second
    // row has one. An empty selection gives the same result.
    EXPECT_FALSE(NetworkLoadFor({gone, b}).fill);
    EXPECT_FALSE(NetworkLoadFor({}).fill);

    // A first address that is no dotted IPv4 address is shown as it is; no part is made up.
    EXPECT_EQ(ProposedBatchAddress("10.1"), "10.1");
    EXPECT_EQ(ProposedBatchAddress(""), "");
    EXPECT_EQ(ProposedBatchAddress("10.0.7.9"), "10.0.7.160");
}

TEST(NetworkRules, OneDevice) {
    const NetworkDevice dev = Device("SN1", "192.168.1.23");
    // Same texts as dev with only the DHCP state different, so the case that switches it off shows
    // that this state alone counts as a change.
    const NetworkDevice dhcpDev = Device("SN1", "192.168.1.23", 1);
    struct Case {
        const char* name;
        NetworkDevice device;
        NetworkEdit edit;
        size_t requests;
        // Independent of the number of requests: with none to send, an unchanged device keeps the
        // dialog open while a row without device closes it.
        bool close;
        NetworkRefusal refusal;
    } cases[] = {
        {"unchanged: nothing, stays open", dev, Edit("192.168.1.23"), 0, false, NetworkRefusal::None},
        {"address changed", dev, Edit("192.168.1.99"), 1, true, NetworkRefusal::None},
        {"DHCP on", dev, Edit("192.168.1.23", true), 1, true, NetworkRefusal::None},
        {"DHCP already on", dhcpDev, Edit("192.168.1.99", true), 0, false, NetworkRefusal::None},
        {"DHCP switched off, same texts", dhcpDev, Edit("192.168.1.23"), 1, true, NetworkRefusal::None},
        {"no device: closes", NetworkDevice{}, Edit("192.168.1.99"), 0, true, NetworkRefusal::None},
        {"bad address", dev, Edit("192.168.1.300"), 0, false, NetworkRefusal::Address},
        {"address too long", dev, Edit(std::string(64, '1')), 0, false, NetworkRefusal::Address},
    };
    for (const auto& c : cases) {
        const NetworkSavePlan plan = PlanNetworkSave({c.device}, c.edit);
        EXPECT_EQ(plan.requests.size(), c.requests) << c.name;
        EXPECT_EQ(plan.close, c.close) << c.name;
        EXPECT_EQ(plan.refusal, c.refusal) << c.name;
        // "Success" is shown for a static change of one device only, not for DHCP.
        EXPECT_EQ(plan.confirm, c.requests == 1 && !c.edit.dhcp) << c.name;
    }

    // The request of a static change: the entry with DHCP 0 and the five texts, nothing else.
    NetworkEdit edit{{"192.168.2.5", "255.255.0.0", "192.168.2.1", "1.1.1.1", "9.9.9.9"}, false};
    // The device starts with DHCP on, so the request has to turn the flag from 1 to 0 as well as
    // carry the new texts.
    NetworkSavePlan plan = PlanNetworkSave({dhcpDev}, edit);
    ASSERT_EQ(plan.requests.size(), 1u);
    IPC_ENTRY_QE want = dhcpDev.entry;
    want.lanCfg.dhcpEnable = 0;
    std::memset(want.lanCfg.IPAddress, 0, 64);
    std::strcpy(want.lanCfg.IPAddress, "192.168.2.5");
    std::memset(want.lanCfg.netMask, 0, 64);
    std::strcpy(want.lanCfg.netMask, "255.255.0.0");
    std::memset(want.lanCfg.gateWay, 0, 64);
    std::strcpy(want.lanCfg.gateWay, "192.168.2.1");
    std::memset(want.lanCfg.DNS1, 0, 64);
    std::strcpy(want.lanCfg.DNS1, "1.1.1.1");
    std::memset(want.lanCfg.DNS2, 0, 64);
    std::strcpy(want.lanCfg.DNS2, "9.9.9.9");
    // Compares the complete record, so a request that alters anything beyond the DHCP flag and the
    // five texts fails here.
    EXPECT_EQ(std::memcmp(&plan.requests[0], &want, sizeof want), 0);

    // Switching DHCP on sends the entry as it is with DHCP 1.
    plan = PlanNetworkSave({dev}, Edit("ignored", true));
    // The address text "ignored" would be refused in a static change; with DHCP on it is not
    // checked, and the request is still made.
    ASSERT_EQ(plan.requests.size(), 1u);
    want = dev.entry;
    // The address fields of the expected record stay the device's own, since typed texts are not
    // written when DHCP goes on.
    want.lanCfg.dhcpEnable = 1;
    EXPECT_EQ(std::memcmp(&plan.requests[0], &want, sizeof want), 0);
}

// Each case spoils one text and leaves the ones before it valid, so the refusal has to name that
// field. A blank second DNS text is refused, whereas the empty first one beside it is accepted.
TEST(NetworkRules, EveryTextIsCheckedBeforeAnythingIsSent) {
    const NetworkDevice dev = Device("SN1", "192.168.1.23");
    struct Case {
        const char* name;
        LanTexts lan;
        NetworkRefusal refusal;
    } cases[] = {
        {"netmask",
         {"192.168.1.9", "255.255.255", "10.0.0.1", "10.0.0.2", "8.8.8.8"},
         NetworkRefusal::Netmask},
        {"gateway", {"192.168.1.9", "255.255.255.0", "gw", "10.0.0.2", "8.8.8.8"}, NetworkRefusal::Gateway},
        {"dns1", {"192.168.1.9", "255.255.255.0", "10.0.0.1", "10.0.0", "8.8.8.8"}, NetworkRefusal::Dns1},
        {"empty netmask", {"192.168.1.9", "", "10.0.0.1", "", ""}, NetworkRefusal::Netmask},
        {"empty gateway", {"192.168.1.9", "255.255.255.0", "", "", ""}, NetworkRefusal::Gateway},
        {"blank dns2", {"192.168.1.9", "255.255.255.0", "10.0.0.1", "", " "}, NetworkRefusal::Dns2},
        {"dns2",
         {"192.168.1.9", "255.255.255.0", "10.0.0.1", "10.0.0.2", "8.8.8.8\"/>"},
         NetworkRefusal::Dns2},
    };
    for (const auto& c : cases) {
        // One row and three rows take the same check. For three, a single wrong text must stop the
        // whole batch and not just the first device.
        for (size_t n : {1u, 3u}) {
            const NetworkSavePlan plan = PlanNetworkSave(std::vector<NetworkDevice>(n, dev), {c.lan, false});
            EXPECT_TRUE(plan.requests.empty()) << c.name << n;
            EXPECT_FALSE(plan.close) << c.name << n;
            EXPECT_EQ(plan.refusal, c.refusal) << c.name << n;
        }
    }
}

// A device without a first or second DNS server is normal: an empty DNS field goes out as
// typed, for one device and for a batch.
TEST(NetworkRules, EmptyDnsFieldsAreSentAsTyped) {
    // Both devices differ from the edited .160, so each row needs a request; in the batch they
    // would be numbered .160 and .161.
    const NetworkDevice dev = Device("SN1", "192.168.1.23"), dev2 = Device("SN2", "192.168.1.24");
    struct Case {
        const char* name;
        std::string dns1, dns2;
    } cases[] = {{"no second", "10.0.0.2", ""}, {"no first", "", "8.8.8.8"}, {"none", "", ""}};
    for (const auto& c : cases) {
        for (const auto& rows : {std::vector<NetworkDevice>{dev}, std::vector<NetworkDevice>{dev, dev2}}) {
            const NetworkSavePlan plan = PlanNetworkSave(
                rows, {{"192.168.1.160", "255.255.255.0", "10.0.0.1", c.dns1, c.dns2}, false});
            EXPECT_EQ(plan.refusal, NetworkRefusal::None) << c.name << rows.size();
            ASSERT_EQ(plan.requests.size(), rows.size()) << c.name << rows.size();
            for (const auto& e : plan.requests) {
                EXPECT_EQ(std::string(e.lanCfg.DNS1), c.dns1) << c.name;
                EXPECT_EQ(std::string(e.lanCfg.DNS2), c.dns2) << c.name;
            }
            EXPECT_TRUE(plan.close) << c.name;
        }
    }
}

// Keeps the order of the requests, so position i here and in Serials describes the same request.
// Comparing both lists shows which device gets which number, not only that the numbers occur.
std::vector<std::string> Addresses(const NetworkSavePlan& plan) {
    std::vector<std::string> out;
    for (const auto& e : plan.requests) out.push_back(e.lanCfg.IPAddress);
    return out;
}

std::vector<std::string> Serials(const NetworkSavePlan& plan) {
    std::vector<std::string> out;
    for (const auto& e : plan.requests) out.push_back(e.ipc_sn);
    return out;
}

// A row's address is the last part of the base plus the row's index. Base 254 gives row 0 .254 and
// row 1 .255; row 2 would need 256 and is not sent.
TEST(NetworkRules, SeveralDevicesAreNumberedUpwardsInRowOrder) {
    const NetworkDevice a = Device("SN1", "192.168.1.23"), b = Device("SN2", "192.168.1.24"),
                        c = Device("SN3", "192.168.1.25");
    struct Case {
        const char* name;
        std::vector<NetworkDevice> rows;
        std::string base;
        std::vector<std::string> serials, addresses;
        // True only when no text was refused and no device was left past .255; a row skipped for
        // having no device or no change does not keep the dialog open.
        bool close;
        NetworkRefusal refusal;
        // Row indexes counted from 0, not serials or addresses. The default lets the cases that
        // send everything leave it out.
        std::vector<size_t> notSent = {};
    } cases[] = {
        {"three from .160",
         {a, b, c},
         "192.168.1.160",
         {"SN1", "SN2", "SN3"},
         {"192.168.1.160", "192.168.1.161", "192.168.1.162"},
         true,
         NetworkRefusal::None},
        // The devices up to .255 are sent to; the save stops at the first one past it and the
        // dialog stays open, naming the rows not sent.
        {"base 254 with three",
         {a, b, c},
         "192.168.1.254",
         {"SN1", "SN2"},
         {"192.168.1.254", "192.168.1.255"},
         false,
         NetworkRefusal::None,
         {2}},
        {"base 255 with three",
         {a, b, c},
         "192.168.1.255",
         {"SN1"},
         {"192.168.1.255"},
         false,
         NetworkRefusal::None,
         {1, 2}},
        // Every selected row counts for the numbering, also one without device; such a row is
        // skipped before its number is looked at.
        {"base 254, second row without device",
         {a, NetworkDevice{}, c},
         "192.168.1.254",
         {"SN1"},
         {"192.168.1.254"},
         false,
         NetworkRefusal::None,
         {2}},
        {"base 254, last row past .255 without device",
         {a, b, NetworkDevice{}},
         "192.168.1.254",
         {"SN1", "SN2"},
         {"192.168.1.254", "192.168.1.255"},
         true,
         NetworkRefusal::None},
        {"base 255, first rows without device",
         {NetworkDevice{}, NetworkDevice{}, c},
         "192.168.1.255",
         {},
         {},
         false,
         NetworkRefusal::None,
         {2}},
        {"base 253 with three ends at .255",
         {a, b, c},
         "192.168.1.253",
         {"SN1", "SN2", "SN3"},
         {"192.168.1.253", "192.168.1.254", "192.168.1.255"},
         true,
         NetworkRefusal::None},
        // The second already has .31 and the other values: skipped, the batch goes on.
        {"second already has its values",
         {a, Device("SN2", "192.168.1.31"), c},
         "192.168.1.30",
         {"SN1", "SN3"},
         {"192.168.1.30", "192.168.1.32"},
         true,
         NetworkRefusal::None},
        // A row without device keeps its number.
        {"row without device",
         {a, NetworkDevice{}, c},
         "192.168.1.160",
         {"SN1", "SN3"},
         {"192.168.1.160", "192.168.1.162"},
         true,
         NetworkRefusal::None},
        {"address field with three parts", {a, b}, "192.168.1", {}, {}, false, NetworkRefusal::Address},
    };
    for (const auto& k : cases) {
        const NetworkSavePlan plan = PlanNetworkSave(k.rows, Edit(k.base));
        EXPECT_EQ(Serials(plan), k.serials) << k.name;
        EXPECT_EQ(Addresses(plan), k.addresses) << k.name;
        EXPECT_EQ(plan.close, k.close) << k.name;
        EXPECT_EQ(plan.refusal, k.refusal) << k.name;
        // Lists only devices whose number ran past .255. Rows without device and rows that already
        // have their values are absent, although no request exists for them either.
        EXPECT_EQ(plan.notSent, k.notSent) << k.name;
        EXPECT_FALSE(plan.confirm) << k.name;  // no "Success" for a batch
        // These values must hold in each request of the batch; only the address differs between
        // devices. The MAC address comes from the device's own entry, as the edit has no field for
        // it.
        for (const auto& e : plan.requests) {
            EXPECT_EQ(e.lanCfg.dhcpEnable, 0) << k.name;
            EXPECT_STREQ(e.lanCfg.netMask, "255.255.255.0") << k.name;
            EXPECT_STREQ(e.lanCfg.MACAddress, "00:11:22:33:44:55") << k.name;
        }
    }
}

TEST(NetworkRules, SeveralDevicesSwitchedToDhcp) {
    // The second device already has DHCP on, so it needs no request and its serial is missing from
    // the expected list.
    const NetworkDevice a = Device("SN1", "192.168.1.23"), b = Device("SN2", "192.168.1.24", 1),
                        c = Device("SN3", "192.168.1.25");
    // The fields do not matter with DHCP on (they are disabled): no numbering, no range check.
    const NetworkSavePlan plan = PlanNetworkSave({a, b, c}, Edit("192.168.1.254", true));
    EXPECT_EQ(Serials(plan), (std::vector<std::string>{"SN1", "SN3"}));
    for (const auto& e : plan.requests) EXPECT_EQ(e.lanCfg.dhcpEnable, 1);
    // The device's own address stays in the request, not the typed 192.168.1.254. In a static save
    // that base would leave the third row past .255 and keep the dialog open; here the dialog
    // closes.
    EXPECT_STREQ(plan.requests[0].lanCfg.IPAddress, "192.168.1.23");
    EXPECT_TRUE(plan.close);
}

}  // namespace
