// Platform sections: PlatformConfig (the maker's platform service, on its ZelkorConfig child)
// and GB28181Config (GB/T 28181 registration, on its GB28181 child).
#pragma once

#include <netsdk/platform_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the outer element (record
// untouched). Once the element is found the record is cleared (PlatformConfig: reserved 1).
int PlatformConfigFromXml(DEV_PLATFORM_CFG* record, const char* text);
int GB28181ConfigFromXml(DEV_GB28181_CFG* record, const char* text);

char* PlatformConfigToXml(const DEV_PLATFORM_CFG* record);
char* GB28181ConfigToXml(const DEV_GB28181_CFG* record);

}  // namespace netsdk::config
