/*
 * Converts network settings between fixed records and XML text, in both directions. Reading finds
 * a section's element and hands it to a FromNode function, which matches attributes and children
 * by name and fills the record; writing runs a Print function that appends the section to a
 * SectionText. The NetworkConfig bundle reuses the same per-section functions as the standalone
 * calls, so a section has one reader and one printer. Readers differ in whether they clear, preset
 * or merely overlay the record, which decides what an absent attribute leaves behind. The C
 * functions at the end wrap the conversions in ApiGuard.
 */
#include "config/network_sections.h"

#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// Clears nothing itself: both callers pass part of a record that has already been zeroed, so
// settings missing from the element read as zero or empty.
void WirelessEncryptFromNode(IXML_Element* element, DEV_WIRELESS_ENCRYPT_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        // The || chain works as a dispatch: a later Read is tried only when those before it
        // returned false. The boolean result of the whole chain is not used.
        a.Read("Enable", r.Enable) || a.Read("EncryptType", r.EncryptType);
    });
    // Both key blocks are read whichever EncryptType the parent names, so a record can hold WEP
    // and WPA settings side by side. Other child elements are ignored.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (std::strcmp(name, "WEPEncrypt") == 0) {
            // EncryptType occurs on the parent and on both children. Binding w to the nested
            // record keeps the three values in separate fields.
            DEV_WEP_ENCRYPT_CFG& w = r.WEPEncrypt;
            ForEachAttribute(child, [&](const Attribute& a) {
                a.Read("AuthMode", w.AuthMode) || a.Read("EncryptType", w.EncryptType) ||
                    a.Read("KeyIndex", w.KeyIndex) || a.Read("KeyMode", w.KeyMode) ||
                    a.Read("KeyValue", w.KeyValue);
            });
        } else if (std::strcmp(name, "WPAEncrypt") == 0) {
            DEV_WPA_ENCRYPT_CFG& w = r.WPAEncrypt;
            ForEachAttribute(child, [&](const Attribute& a) {
                a.Read("EncryptType", w.EncryptType) || a.Read("AuthMode", w.AuthMode) ||
                    a.Read("KeyValue", w.KeyValue);
            });
        }
    });
}

// The access point: read like WIFIConfig, without DHCP, Gateway, OperationMode and
// the ping watch. The record has been cleared by the caller.
void WIFIApConfigFromNode(IXML_Element* element, DEV_WIFI_AP_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Version", r.Version) || a.Read("IPAddress", r.IPAddress) ||
            a.Read("Netmask", r.Netmask) || a.Read("MacMode", r.MacMode) || a.Read("BitRate", r.BitRate) ||
            a.Read("ESSID", r.ESSID) || a.Read("Region", r.Region) ||
            a.Read("ChannelNumber", r.ChannelNumber) || a.Read("MacAddress", r.MacAddress);
    });
    // The encryption block has the same layout as in WIFIConfig, so the two share one reader.
    // Other children, PingWatchConfig included, are skipped here.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (std::strcmp(name, "WirelessEncrypt") == 0) WirelessEncryptFromNode(child, r.WirelessEncrypt);
    });
}

void P2PFromNode(IXML_Element* element, DEV_P2P_CFG& r) {
    // Presets come before the attributes so that present ones override them: an element carrying
    // only Type="2" gives Enable 1 and Type 2, whatever the record held before.
    r.Enable = 1;
    r.Type = 0;
    ForEachAttribute(element,
                     [&](const Attribute& a) { a.Read("Enable", r.Enable) || a.Read("Type", r.Type); });
}

// Overlays only the attributes present. The bundle reader zeroes the whole record first, so fields
// left out of the element end up zero or empty.
void G3FromNode(IXML_Element* element, DEV_G3_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Type", r.Type) || a.Read("DialNumber", r.DialNumber) ||
            a.Read("APN", r.APN) || a.Read("Username", r.Username) || a.Read("Password", r.Password) ||
            a.Read("DialOption", r.DialOption) || a.Read("CenterNumber", r.CenterNumber) ||
            a.Read("SMSC", r.SMSC);
    });
}

void PPTPFromNode(IXML_Element* element, DEV_PPTP_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Server", r.Server) || a.Read("Username", r.Username) ||
            a.Read("Password", r.Password) || a.Read("MTU", r.MTU);
    });
    // Runs after the attributes so that it also covers a missing MTU, which is still 0 from the
    // bundle's clearing. 1000 and 1500 are kept; 999, 1501 and 0 all become 1460. A bundle without
    // a PPTPConfig element never gets here and keeps MTU 0.
    if (r.MTU < 1000 || r.MTU > 1500) r.MTU = 1460;
}

// The section is a single number, so the record is a bare int32_t. Without an Enable attribute it
// keeps its earlier value.
void UPNPFromNode(IXML_Element* element, int32_t& enable) {
    ForEachAttribute(element, [&](const Attribute& a) { a.Read("Enable", enable); });
}

void PrintLAN(SectionText& t, const DEV_LAN_CFG& r) {
    // LANConfig is laid out on one line while the other sections break lines, so the separator is
    // switched for this section only. The old one is remembered because the bundle prints more
    // sections into the same SectionText.
    const std::string_view sep = t.separator();
    t.SetSeparator(SectionText::kBlank);
    // The attribute names differ from the field names here, for example ALLNET for
    // onvifAllnetEnable and DHCP for dhcpEnable. They must stay the same as those in
    // LANConfigFromNode, or a written text will not read back.
    t.Raw("<LANConfig ")
        .Text("MacAddress", r.MACAddress)
        .Int("DHCP", r.dhcpEnable)
        .Int("ALLNET", r.onvifAllnetEnable)
        .Text("IPAddress", r.IPAddress)
        .Text("Netmask", r.netMask)
        .Text("Gateway", r.gateWay)
        .Text("DNS1", r.DNS1)
        .Text("DNS2", r.DNS2)
        .Raw("/> ");
    // Without this, WIFIConfig and the sections after it in the bundle would be written with
    // blanks between their attributes.
    t.SetSeparator(sep);
}

// Writes both the WEP and the WPA block regardless of EncryptType, matching the reader, which
// accepts both. Shared by the station and the access point sections.
void PrintWirelessEncrypt(SectionText& t, const DEV_WIRELESS_ENCRYPT_CFG& r) {
    t.Raw("<WirelessEncrypt\r\n").Int("Enable", r.Enable).Text("EncryptType", r.EncryptType).Raw(">\r\n");
    const DEV_WEP_ENCRYPT_CFG& wep = r.WEPEncrypt;
    t.Raw("<WEPEncrypt\r\n")
        .Text("AuthMode", wep.AuthMode)
        .Int("KeyIndex", wep.KeyIndex)
        .Text("EncryptType", wep.EncryptType)
        .Text("KeyMode", wep.KeyMode)
        .Text("KeyValue", wep.KeyValue)
        .Raw("/>\r\n");
    const DEV_WPA_ENCRYPT_CFG& wpa = r.WPAEncrypt;
    t.Raw("<WPAEncrypt\r\n")
        .Text("EncryptType", wpa.EncryptType)
        .Text("AuthMode", wpa.AuthMode)
        .Text("KeyValue", wpa.KeyValue)
        .Raw("/>\r\n");
    t.Raw("</WirelessEncrypt>\r\n");
}

// Version is written as the constant 2.0 and not taken from the record, although the reader stores
// the received value in r.Version. A record read with another version is therefore written back as
// 2.0.
void PrintWIFI(SectionText& t, const DEV_WIFI_CFG& r) {
    t.Raw("<WIFIConfig\r\n")
        .Raw("Version=\"2.0\"\r\n")
        .Int("Enable", r.Enable)
        .Int("DHCP", r.DHCP)
        .Text("IPAddress", r.IPAddress)
        .Text("Netmask", r.Netmask)
        .Text("Gateway", r.Gateway)
        .Text("OperationMode", r.OperationMode)
        .Text("MacAddress", r.MacAddress)
        .Int("ChannelNumber", r.ChannelNumber)
        .Text("Region", r.Region)
        .Text("ESSID", r.ESSID)
        .Text("BitRate", r.BitRate)
        .Text("MacMode", r.MacMode)
        .Raw(">\r\n");
    // The opening tag has to be closed with ">" before this call, since the encryption block and
    // PingWatchConfig are child elements, not attributes.
    PrintWirelessEncrypt(t, r.WirelessEncrypt);
    const DEV_PING_WATCH_CFG& p = r.PingWatchConfig;
    t.Raw("<PingWatchConfig\r\n")
        .Int("Enable", p.Enable)
        .Text("PingAddress", p.PingAddress)
        .Int("Interval", p.Interval)
        .Int("MaxFail", p.MaxFail)
        .Raw("/>\r\n");
    t.Raw("</WIFIConfig>\r\n");
}

// Writes the attributes that WIFIApConfigFromNode reads, again with a constant Version. A field
// added to one of the two has to be added to the other.
void PrintWIFIAp(SectionText& t, const DEV_WIFI_AP_CFG& r) {
    t.Raw("<WIFIApConfig\r\n")
        .Raw("Version=\"2.0\"\r\n")
        .Int("Enable", r.Enable)
        .Text("IPAddress", r.IPAddress)
        .Text("Netmask", r.Netmask)
        .Text("MacAddress", r.MacAddress)
        .Int("ChannelNumber", r.ChannelNumber)
        .Text("Region", r.Region)
        .Text("ESSID", r.ESSID)
        .Text("BitRate", r.BitRate)
        .Text("MacMode", r.MacMode)
        .Raw(">\r\n");
    PrintWirelessEncrypt(t, r.WirelessEncrypt);
    t.Raw("</WIFIApConfig>\r\n");
}

void PrintADSL(SectionText& t, const DEV_ADSL_CFG& r) {
    t.Raw("<ADSLConfig\r\n")
        .Int("Enable", r.Enable)
        .Text("Username", r.Username)
        .Text("Password", r.Password)
        .Raw("/>\r\n");
}

void PrintDDNS(SectionText& t, const DEV_DDNS_CFG& r) {
    t.Raw("<DDNSConfig\r\n")
        .Int("Enable", r.Enable)
        .Text("Server", r.Server)
        .Text("Domain", r.Domain)
        .Text("Username", r.Username)
        .Text("Password", r.Password)
        .Int("FreshInterval", r.FreshInterval)
        .Raw("/>\r\n");
}

// Takes the number by value, as there is no record around it; the bundle passes its UPNPConfig
// field directly.
void PrintUPNP(SectionText& t, int32_t enable) {
    t.Raw("<UPNPConfig\r\n").Int("Enable", enable).Raw("/>\r\n");
}

void PrintP2P(SectionText& t, const DEV_P2P_CFG& r) {
    t.Raw("<P2PConfig\r\n").Int("Enable", r.Enable).Int("Type", r.Type).Raw("/>\r\n");
}

void PrintG3(SectionText& t, const DEV_G3_CFG& r) {
    t.Raw("<G3Config\r\n")
        .Int("Enable", r.Enable)
        .Int("Type", r.Type)
        .Text("DialNumber", r.DialNumber)
        .Text("APN", r.APN)
        .Text("Username", r.Username)
        .Text("Password", r.Password)
        .Int("DialOption", r.DialOption)
        .Text("CenterNumber", r.CenterNumber)
        .Text("SMSC", r.SMSC)
        .Raw("/>\r\n");
}

// MTU is written as stored, without the range check the reader applies. A zeroed record thus gives
// MTU 0 in the text, which becomes 1460 when read back.
void PrintPPTP(SectionText& t, const DEV_PPTP_CFG& r) {
    t.Raw("<PPTPConfig\r\n")
        .Int("Enable", r.Enable)
        .Text("Server", r.Server)
        .Text("Username", r.Username)
        .Text("Password", r.Password)
        .Int("MTU", r.MTU)
        .Raw("/>\r\n");
}

}  // namespace

void LANConfigFromNode(IXML_Element* element, DEV_LAN_CFG& r) {
    // Clearing first means an attribute missing from the element leaves zero or an empty text, not
    // the caller's earlier value. A partial LANConfig therefore replaces the whole record.
    std::memset(&r, 0, sizeof r);
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("MacAddress", r.MACAddress) || a.Read("DHCP", r.dhcpEnable) ||
            a.Read("ALLNET", r.onvifAllnetEnable) || a.Read("IPAddress", r.IPAddress) ||
            a.Read("Netmask", r.netMask) || a.Read("Gateway", r.gateWay) || a.Read("DNS1", r.DNS1) ||
            a.Read("DNS2", r.DNS2);
    });
}

void WIFIConfigFromNode(IXML_Element* element, DEV_WIFI_CFG& r) {
    std::memset(&r, 0, sizeof r);
    // The presets must follow the memset, which would wipe them, and precede the attribute loop,
    // which may override them. They apply only when a WIFIConfig element exists.
    r.Enable = 1;
    CopyText(r.OperationMode, "managed");
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Version", r.Version) || a.Read("DHCP", r.DHCP) ||
            a.Read("IPAddress", r.IPAddress) || a.Read("Netmask", r.Netmask) ||
            a.Read("Gateway", r.Gateway) || a.Read("OperationMode", r.OperationMode) ||
            a.Read("MacMode", r.MacMode) || a.Read("BitRate", r.BitRate) || a.Read("ESSID", r.ESSID) ||
            a.Read("Region", r.Region) || a.Read("ChannelNumber", r.ChannelNumber) ||
            a.Read("MacAddress", r.MacAddress);
    });
    // Attributes and children are separate passes over the element, so the nested blocks are
    // filled after the section's own fields. Both nested blocks were zeroed by the memset above.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (std::strcmp(name, "WirelessEncrypt") == 0) {
            WirelessEncryptFromNode(child, r.WirelessEncrypt);
        } else if (std::strcmp(name, "PingWatchConfig") == 0) {
            DEV_PING_WATCH_CFG& p = r.PingWatchConfig;
            ForEachAttribute(child, [&](const Attribute& a) {
                a.Read("Enable", p.Enable) || a.Read("PingAddress", p.PingAddress) ||
                    a.Read("Interval", p.Interval) || a.Read("MaxFail", p.MaxFail);
            });
        }
    });
}

// Does not clear, so a standalone read merges into what the caller's record holds: an element with
// only Enable changes Enable and keeps Username and Password. Inside the bundle it starts from
// zeros.
void ADSLConfigFromNode(IXML_Element* element, DEV_ADSL_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Username", r.Username) || a.Read("Password", r.Password);
    });
}

// Merges in the same way as the ADSL reader: an absent FreshInterval, for instance, keeps the
// value already in the record.
void DDNSConfigFromNode(IXML_Element* element, DEV_DDNS_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Server", r.Server) || a.Read("Domain", r.Domain) ||
            a.Read("Username", r.Username) || a.Read("Password", r.Password) ||
            a.Read("FreshInterval", r.FreshInterval);
    });
}

int NetworkConfigFromXml(DEV_NETWORK_CFG* record, const char* text) {
    // Checked here because the callback below dereferences record itself instead of going through
    // ReadSectionInto.
    if (record == nullptr) return -1;
    return ReadSection(text, "NetworkConfig", [&](IXML_Element* element) {
        DEV_NETWORK_CFG& r = *record;
        // Done inside the callback, which needs the element, so that a text without NetworkConfig
        // leaves the caller's record as it was.
        std::memset(&r, 0, sizeof r);
        // P2P gets its defaults even when the bundle has no P2PConfig child. WIFIConfig is
        // different: without its element, Enable stays 0 and OperationMode stays empty, because
        // its presets live in its own reader.
        r.P2PConfig.Enable = 1;
        r.P2PConfig.Type = 0;
        // Children are dispatched by exact, case-sensitive name, so their order does not matter
        // and unknown ones are passed over.
        ForEachChild(element, [&](IXML_Element* child, const char* name) {
            if (std::strcmp(name, "LANConfig") == 0) {
                LANConfigFromNode(child, r.LANConfig);
            } else if (std::strcmp(name, "WIFIConfig") == 0) {
                WIFIConfigFromNode(child, r.WIFIConfig);
            } else if (std::strcmp(name, "WIFIApConfig") == 0) {
                // The access point reader expects a cleared record. The outer memset covers the
                // first occurrence; this one makes a repeated WIFIApConfig replace the earlier
                // one, whereas a repeated ADSLConfig or DDNSConfig is merged.
                std::memset(&r.WIFIApConfig, 0, sizeof r.WIFIApConfig);
                WIFIApConfigFromNode(child, r.WIFIApConfig);
            } else if (std::strcmp(name, "ADSLConfig") == 0) {
                ADSLConfigFromNode(child, r.ADSLConfig);
            } else if (std::strcmp(name, "DDNSConfig") == 0) {
                DDNSConfigFromNode(child, r.DDNSConfig);
            } else if (std::strcmp(name, "UPNPConfig") == 0) {
                UPNPFromNode(child, r.UPNPConfig);
            } else if (std::strcmp(name, "P2PConfig") == 0) {
                P2PFromNode(child, r.P2PConfig);
            } else if (std::strcmp(name, "G3Config") == 0) {
                G3FromNode(child, r.G3Config);
            } else if (std::strcmp(name, "PPTPConfig") == 0) {
                PPTPFromNode(child, r.PPTPConfig);
            }
        });
    });
}

int LANConfigFromXml(DEV_LAN_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "LANConfig", LANConfigFromNode);
}

int WIFIConfigFromXml(DEV_WIFI_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "WIFIConfig", WIFIConfigFromNode);
}

int ADSLConfigFromXml(DEV_ADSL_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "ADSLConfig", ADSLConfigFromNode);
}

int DDNSConfigFromXml(DEV_DDNS_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "DDNSConfig", DDNSConfigFromNode);
}

int UPNPConfigFromXml(int32_t* enable, const char* text) {
    // The caller's int32_t serves as the record, so the generic helper works with UPNPFromNode
    // unchanged.
    return ReadSectionInto(enable, text, "UPNPConfig", UPNPFromNode);
}

int P2PConfigFromXml(DEV_P2P_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "P2PConfig", P2PFromNode);
}

char* NetworkConfigToXml(const DEV_NETWORK_CFG* record) {
    // The sections are appended to one SectionText in a fixed order, with P2PConfig last.
    // LANConfig ends in a blank and not a line break, so the WIFIConfig tag starts on the same
    // line.
    return BuildRecordText(record, [](SectionText& t, const DEV_NETWORK_CFG& r) {
        t.Raw("<NetworkConfig>\r\n");
        PrintLAN(t, r.LANConfig);
        PrintWIFI(t, r.WIFIConfig);
        PrintWIFIAp(t, r.WIFIApConfig);
        PrintADSL(t, r.ADSLConfig);
        PrintDDNS(t, r.DDNSConfig);
        PrintUPNP(t, r.UPNPConfig);
        PrintG3(t, r.G3Config);
        PrintPPTP(t, r.PPTPConfig);
        PrintP2P(t, r.P2PConfig);
        t.Raw("</NetworkConfig>\r\n");
    });
}

// Uses the printer the bundle uses, so a LANConfig written alone has the same layout as the one
// inside NetworkConfig.
static char* WriteLANConfigXml(const DEV_LAN_CFG* record) { return BuildRecordText(record, PrintLAN); }
char* LANConfigToXml(const DEV_LAN_CFG* record) { return WriteLANConfigXml(record); }
static char* WriteWIFIConfigXml(const DEV_WIFI_CFG* record) { return BuildRecordText(record, PrintWIFI); }
char* WIFIConfigToXml(const DEV_WIFI_CFG* record) { return WriteWIFIConfigXml(record); }
static char* WriteADSLConfigXml(const DEV_ADSL_CFG* record) { return BuildRecordText(record, PrintADSL); }
char* ADSLConfigToXml(const DEV_ADSL_CFG* record) { return WriteADSLConfigXml(record); }
static char* WriteDDNSConfigXml(const DEV_DDNS_CFG* record) { return BuildRecordText(record, PrintDDNS); }
char* DDNSConfigToXml(const DEV_DDNS_CFG* record) { return WriteDDNSConfigXml(record); }
char* UPNPConfigToXml(const int32_t* enable) { return BuildRecordText(enable, PrintUPNP); }
char* P2PConfigToXml(const DEV_P2P_CFG* record) { return BuildRecordText(record, PrintP2P); }

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {
// The only C function here that reaches the access point, G3 and PPTP settings, which have no
// parse or build call of their own.
int32_t NetSdk_ParseNetworkConfig(DEV_NETWORK_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return NetworkConfigFromXml(record, text); });
}
char* NetSdk_BuildNetworkConfig(const DEV_NETWORK_CFG* record) {
    return netsdk::ApiGuard([&] { return NetworkConfigToXml(record); });
}
int32_t NetSdk_ParseLANConfig(DEV_LAN_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return LANConfigFromXml(record, text); });
}
char* NetSdk_BuildLANConfig(const DEV_LAN_CFG* record) {
    return netsdk::ApiGuard([&] { return LANConfigToXml(record); });
}
int32_t NetSdk_ParseWIFIConfig(DEV_WIFI_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return WIFIConfigFromXml(record, text); });
}
char* NetSdk_BuildWIFIConfig(const DEV_WIFI_CFG* record) {
    return netsdk::ApiGuard([&] { return WIFIConfigToXml(record); });
}
// Initialise the record before calling: fields whose attributes are absent keep what was there,
// even when the call returns 0.
int32_t NetSdk_ParseADSLConfig(DEV_ADSL_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return ADSLConfigFromXml(record, text); });
}
char* NetSdk_BuildADSLConfig(const DEV_ADSL_CFG* record) {
    return netsdk::ApiGuard([&] { return ADSLConfigToXml(record); });
}
// As with ADSL, the record is input as well as output, so it needs defined contents beforehand.
int32_t NetSdk_ParseDDNSConfig(DEV_DDNS_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return DDNSConfigFromXml(record, text); });
}
char* NetSdk_BuildDDNSConfig(const DEV_DDNS_CFG* record) {
    return netsdk::ApiGuard([&] { return DDNSConfigToXml(record); });
}
// A result of 0 means the element was found, not that *enable was set; an element without Enable
// leaves the number alone.
int32_t NetSdk_ParseUPNPConfig(int32_t* enable, const char* text) {
    return netsdk::ApiGuard([&] { return UPNPConfigFromXml(enable, text); });
}
char* NetSdk_BuildUPNPConfig(const int32_t* enable) {
    return netsdk::ApiGuard([&] { return UPNPConfigToXml(enable); });
}
// Unlike the ADSL and DDNS calls this does not depend on earlier contents: an element without
// attributes still sets Enable to 1 and Type to 0.
int32_t NetSdk_ParseP2PConfig(DEV_P2P_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return P2PConfigFromXml(record, text); });
}
char* NetSdk_BuildP2PConfig(const DEV_P2P_CFG* record) {
    return netsdk::ApiGuard([&] { return P2PConfigToXml(record); });
}
}
