/*
 * Converts the PTZ record and its table of advanced functions to and from XML text. Small element
 * fillers do the reading, and the public readers differ in which filler they hand to
 * ReadSectionInto: attributes alone, attributes plus table, or the table alone. The fillers do not
 * clear the whole record, so what the text leaves out keeps the caller's earlier value.
 * ReserveValue is bounded on reading and written for two function names, which both directions
 * compare through the same constants.
 */
#include "config/ptz_sections.h"

#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/element_name.h"
#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

constexpr const char kScanOn[] = "ScanOn";
constexpr const char kOrbit[] = "Orbit";

// The reserve value only means something for the scan and orbit functions; out-of-range
// values (compared unsigned, so negatives are out too) get the function's default.
void BoundReserveValue(DEV_PTZ_FUNCTION_CFG& f) {
    // The cast lets one comparison catch negatives: -1 becomes 4294967295, which is above either
    // limit.
    const auto v = static_cast<uint32_t>(f.ReserveValue);
    if (FieldText(f.FunctionName) == kScanOn) {
        // Valid range 1..100: 100 stays, while 0 and 101 both become 50.
        if (v < 1 || v > 100) f.ReserveValue = 50;
    } else if (FieldText(f.FunctionName) == kOrbit) {
        // Zero is valid here, unlike for ScanOn: 0 and 60 stay, 61 becomes 10.
        if (v > 60) f.ReserveValue = 10;
    }
}

// Must name the same functions as BoundReserveValue, so that a value bounded on reading is also
// written back.
bool WritesReserveValue(const DEV_PTZ_FUNCTION_CFG& f) {
    return FieldText(f.FunctionName) == kScanOn || FieldText(f.FunctionName) == kOrbit;
}

}  // namespace

// There is no memset here: a caller that wants absent attributes to read as zero must clear the
// record first.
void PTZConfigFromNode(IXML_Element* element, DEV_PTZ_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Protocol", r.Protocol) || a.Read("ComPort", r.ComPort) || a.Read("BaudRate", r.BaudRate) ||
            a.Read("DataBits", r.DataBits) || a.Read("StopBits", r.StopBits) || a.Read("Verify", r.Verify) ||
            a.Read("FlowControl", r.FlowControl) || a.Read("BootAction", r.BootAction);
    });
}

void AdvanceConfigFromNode(IXML_Element* element, DEV_PTZ_ADVANCE_CFG& r) {
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // The return skips this child only, so the walk goes on. Once the table is full, further
        // FunctionConfig children are dropped without an error.
        if (n >= DEV_PTZ_MAX_FUNCTIONS || !IsNamed(name, "FunctionConfig")) return;
        DEV_PTZ_FUNCTION_CFG& f = r.FunctionConfig[n++];
        std::memset(&f, 0, sizeof f);
        // Marks an absent attribute. For ScanOn and Orbit the bounding below turns it into 50 or
        // 10; for other functions -1 stays in the record.
        f.ReserveValue = -1;
        ForEachAttribute(child, [&](const Attribute& a) {
            a.Read("FunctionName", f.FunctionName) || a.Read("PresetNumber", f.PresetNumber) ||
                a.Read("Function", f.Function) || a.Read("ReserveValue", f.ReserveValue);
        });
        // Has to wait until all attributes are read, because the limits depend on FunctionName,
        // which may come after ReserveValue in the element.
        BoundReserveValue(f);
    });
    // An AdvanceConfig without functions sets the count to 0. Entries from n onwards are not
    // cleared, so old data may remain there and count must be respected.
    r.count = n;
}

void PTZConfigElementFromNode(IXML_Element* element, DEV_PTZ_CFG& r) {
    PTZConfigFromNode(element, r);
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // Without an AdvanceConfig child this never runs, and the earlier table and count stay as
        // they were.
        if (IsNamed(name, "AdvanceConfig")) AdvanceConfigFromNode(child, r.AdvanceConfig);
    });
}

int PTZConfigFromXml(DEV_PTZ_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "PTZConfig", PTZConfigElementFromNode);
}

int PTZConfigBaseFromXml(DEV_PTZ_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "PTZConfig", PTZConfigFromNode);
}

int AdvanceConfigFromXml(DEV_PTZ_ADVANCE_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "AdvanceConfig", AdvanceConfigFromNode);
}

char* WritePTZConfigXml(const DEV_PTZ_CFG* record) {
    return BuildRecordText(record, [](SectionText& t, const DEV_PTZ_CFG& r) {
        t.Raw("<PTZConfig\r\n")
            .Text("Protocol", r.Protocol)
            .Int("ComPort", r.ComPort)
            .Int("BaudRate", r.BaudRate)
            .Int("DataBits", r.DataBits)
            .Int("StopBits", r.StopBits)
            .Text("Verify", r.Verify)
            .Text("FlowControl", r.FlowControl)
            .Int("BootAction", r.BootAction)
            .Raw(">\r\n");
        t.Raw("<AdvanceConfig>\r\n");
        // The clamp keeps the loop inside the array: a count of -3 prints no entries, and one
        // above the capacity prints a full table.
        const int count = ClampCount(r.AdvanceConfig.count, DEV_PTZ_MAX_FUNCTIONS);
        for (int i = 0; i < count; ++i) {
            const DEV_PTZ_FUNCTION_CFG& f = r.AdvanceConfig.FunctionConfig[i];
            t.Raw("<FunctionConfig\r\n")
                .Text("FunctionName", f.FunctionName)
                .Int("PresetNumber", f.PresetNumber)
                .Text("Function", f.Function);
            // The value goes out as stored, without bounding. For any other function it is left
            // out, so it reads back as -1 whatever the record held.
            if (WritesReserveValue(f)) t.Int("ReserveValue", f.ReserveValue);
            t.Raw("/>\r\n");
        }
        // AdvanceConfig is written even when empty, so reading the text back sets count to 0
        // instead of leaving an old table in place.
        t.Raw("</AdvanceConfig>\r\n</PTZConfig>\r\n");
    });
}

char* PTZConfigToXml(const DEV_PTZ_CFG* record) { return WritePTZConfigXml(record); }

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {

int32_t NetSdk_ParsePTZConfig(DEV_PTZ_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return PTZConfigFromXml(record, text); });
}
int32_t NetSdk_ParsePTZConfigBase(DEV_PTZ_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return PTZConfigBaseFromXml(record, text); });
}
int32_t NetSdk_ParseAdvanceConfig(DEV_PTZ_ADVANCE_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return AdvanceConfigFromXml(record, text); });
}
char* NetSdk_BuildPTZConfig(const DEV_PTZ_CFG* record) {
    return netsdk::ApiGuard([&] { return PTZConfigToXml(record); });
}

}  // extern "C"
