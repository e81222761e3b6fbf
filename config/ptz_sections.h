// PTZ sections: PTZConfig (serial line settings of the pan-tilt-zoom head) with its
// AdvanceConfig table of up to 64 advanced functions.
#pragma once

#include <ixml.h>

#include <netsdk/ptz_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element (record untouched).
// PTZConfigFromXml: the attributes of the first PTZConfig and every AdvanceConfig child of it.
int PTZConfigFromXml(DEV_PTZ_CFG* record, const char* text);
// PTZConfigBaseFromXml: the attributes of the first PTZConfig only.
int PTZConfigBaseFromXml(DEV_PTZ_CFG* record, const char* text);
// AdvanceConfigFromXml: the first AdvanceConfig anywhere in the text.
int AdvanceConfigFromXml(DEV_PTZ_ADVANCE_CFG* record, const char* text);

// Element fillers. PTZConfigFromNode reads the eight attribute fields only (absent ones stay);
// AdvanceConfigFromNode fills count and entries from the FunctionConfig children.
void PTZConfigFromNode(IXML_Element* element, DEV_PTZ_CFG& record);
void AdvanceConfigFromNode(IXML_Element* element, DEV_PTZ_ADVANCE_CFG& record);
// A whole PTZConfig element: attributes, then each AdvanceConfig child in turn (a later one
// replaces the table an earlier one filled). Also used by SystemConfig.
void PTZConfigElementFromNode(IXML_Element* element, DEV_PTZ_CFG& record);

// Writer: PTZConfig with its AdvanceConfig; the count is clamped to 0..64.
char* PTZConfigToXml(const DEV_PTZ_CFG* record);
char* WritePTZConfigXml(const DEV_PTZ_CFG* record);

}  // namespace netsdk::config
