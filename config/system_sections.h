// System sections: TimeConfig (clock, NTP, summer time), UserConfig (accounts, also read from
// LAN search replies), SystemLogConfig, MiscConfig (language), the set-time request body and
// the SystemConfig bundle with its maintenance, allowed-address and alarm-clock parts.
#pragma once

#include <ixml.h>

#include <netsdk/device_records.h>
#include <netsdk/system_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element (record untouched).
int TimeConfigFromXml(DEV_TIME_CFG* record, const char* text);
int UserConfigFromXml(DEV_USER_CFG* record, const char* text);
int SystemLogConfigFromXml(DEV_SYSTEM_LOG_CFG* record, const char* text);
int MiscConfigFromXml(DEV_MISC_CFG* record, const char* text);
int SystemConfigFromXml(DEV_SYSTEM_CFG* record, const char* text);

// Element fillers; none clears its record first (SummerTime clears its own fields).
void TimeConfigFromNode(IXML_Element* element, DEV_TIME_CFG& record);
// The n-th Account child fills slot n (at most ten); count becomes the number read.
void UserConfigFromNode(IXML_Element* element, DEV_USER_CFG& record);
void SystemLogConfigFromNode(IXML_Element* element, DEV_SYSTEM_LOG_CFG& record);

// Writers: a new text for NetSdk_FreeXmlText, or nullptr.
char* TimeConfigToXml(const DEV_TIME_CFG* record);
char* SetTimeParamToXml(const DEV_SET_TIME_PARAM* param);
// Writes the first count accounts, count clamped to 0..10.
char* UserConfigToXml(const DEV_USER_CFG* record);
char* SystemLogConfigToXml(const DEV_SYSTEM_LOG_CFG* record);
// language: a zero-terminated text; nullptr writes an empty value.
char* MiscConfigToXml(const char* language);
char* SystemConfigToXml(const DEV_SYSTEM_CFG* record);

}  // namespace netsdk::config
