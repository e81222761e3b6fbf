// Network sections: LANConfig, WIFIConfig (and the access point WIFIApConfig inside
// NetworkConfig), ADSLConfig, DDNSConfig, UPNPConfig, P2PConfig, and the NetworkConfig
// bundle, which also carries G3Config and PPTPConfig.
#pragma once

#include <ixml.h>

#include <netsdk/device_records.h>
#include <netsdk/network_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element (the record is
// then untouched).
int NetworkConfigFromXml(DEV_NETWORK_CFG* record, const char* text);
// Clears the record, then reads the attributes.
int LANConfigFromXml(DEV_LAN_CFG* record, const char* text);
// Clears the record, presets Enable 1 and OperationMode "managed", then reads.
int WIFIConfigFromXml(DEV_WIFI_CFG* record, const char* text);
// ADSL and DDNS replace only the fields whose attributes are present.
int ADSLConfigFromXml(DEV_ADSL_CFG* record, const char* text);
int DDNSConfigFromXml(DEV_DDNS_CFG* record, const char* text);
// The Enable attribute, when present.
int UPNPConfigFromXml(int32_t* enable, const char* text);
// Presets Enable 1 and Type 0, then reads.
int P2PConfigFromXml(DEV_P2P_CFG* record, const char* text);

void LANConfigFromNode(IXML_Element* element, DEV_LAN_CFG& record);
void WIFIConfigFromNode(IXML_Element* element, DEV_WIFI_CFG& record);
void ADSLConfigFromNode(IXML_Element* element, DEV_ADSL_CFG& record);
void DDNSConfigFromNode(IXML_Element* element, DEV_DDNS_CFG& record);

// Writers: a malloc'd text (free with NetSdk_FreeXmlText), or nullptr.
char* NetworkConfigToXml(const DEV_NETWORK_CFG* record);
// One line: "<LANConfig " attr="v" ... "/> ".
char* LANConfigToXml(const DEV_LAN_CFG* record);
char* WIFIConfigToXml(const DEV_WIFI_CFG* record);
char* ADSLConfigToXml(const DEV_ADSL_CFG* record);
char* DDNSConfigToXml(const DEV_DDNS_CFG* record);
char* UPNPConfigToXml(const int32_t* enable);
char* P2PConfigToXml(const DEV_P2P_CFG* record);

}  // namespace netsdk::config
