/*
 * Converts two platform records to and from XML text. Each reader lets ReadSectionInto parse the
 * text and find the outer element, then fills the record from the attributes of one named child,
 * so the settings sit one level below the section element. Each writer prints the same two-level
 * shape through BuildRecordText and returns a malloc'd text. The calls share no state, and the
 * extern "C" functions at the end forward to the converters through ApiGuard.
 */
#include "config/platform_sections.h"

#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/element_name.h"
#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// The first child element of the given name, or nullptr.
IXML_Element* FirstChildNamed(IXML_Element* element, const char* wanted) {
    // ForEachChild has no early exit, so the null test below is what keeps the first match: with
    // two children of the wanted name, the second is visited but ignored.
    IXML_Element* found = nullptr;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (found == nullptr && IsNamed(name, wanted)) found = child;
    });
    return found;
}

}  // namespace

int PlatformConfigFromXml(DEV_PLATFORM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "PlatformConfig", [](IXML_Element* e, DEV_PLATFORM_CFG& r) {
        std::memset(&r, 0, sizeof r);
        r.Enable = 0;
        // Set after the memset and before the attributes, so a text without this attribute gives 1
        // while an explicit reserved="0" still ends as 0.
        r.reserved = 1;
        // ForEachAttribute does nothing on nullptr, so a missing child still returns 0 and leaves
        // the defaults. The || chain stops at the first name that matches, and an attribute
        // matching none is dropped.
        ForEachAttribute(FirstChildNamed(e, "ZelkorConfig"), [&](const Attribute& a) {
            a.Read("Enable", r.Enable) || a.Read("Server", r.Server) || a.Read("Username", r.Username) ||
                a.Read("Password", r.Password) || a.Read("Port", r.Port) || a.Read("PlayTone", r.PlayTone) ||
                a.Read("reserved", r.reserved);
        });
    });
}

int GB28181ConfigFromXml(DEV_GB28181_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "GB28181Config", [](IXML_Element* e, DEV_GB28181_CFG& r) {
        std::memset(&r, 0, sizeof r);
        // A section without its GB28181 child also succeeds, with every field zero, so the return
        // value does not tell the caller whether the child was there.
        ForEachAttribute(FirstChildNamed(e, "GB28181"), [&](const Attribute& a) {
            a.Read("Enable", r.Enable) || a.Read("nstreams", r.nstreams) ||
                a.Read("nChannelNum", r.nChannelNum) || a.Read("hcPort", r.hcPort) ||
                a.Read("lcPort", r.lcPort) || a.Read("hcId", r.hcId) || a.Read("hcIp", r.hcIp) ||
                a.Read("hcName", r.hcName) || a.Read("hcPwd", r.hcPwd) || a.Read("lcId", r.lcId) ||
                a.Read("lcName", r.lcName) || a.Read("lcPwd", r.lcPwd) || a.Read("camId", r.camId) ||
                a.Read("alarmId", r.alarmId);
        });
    });
}

char* PlatformConfigToXml(const DEV_PLATFORM_CFG* record) {
    return BuildRecordText(record, [](SectionText& t, const DEV_PLATFORM_CFG& r) {
        // The child's start tag stays open while the attributes are appended, and the last Raw
        // closes it. The names must match those in PlatformConfigFromXml or a written value is
        // lost on reading; their order does not matter there.
        t.Raw("<PlatformConfig>\r\n<ZelkorConfig\r\n")
            .Int("Enable", r.Enable)
            .Text("Server", r.Server)
            .Uint("Port", r.Port)
            .Text("Username", r.Username)
            .Text("Password", r.Password)
            .Uint("PlayTone", r.PlayTone)
            .Uint("reserved", r.reserved)
            .Raw("/>\r\n</PlatformConfig>\r\n");
    });
}

char* GB28181ConfigToXml(const DEV_GB28181_CFG* record) {
    return BuildRecordText(record, [](SectionText& t, const DEV_GB28181_CFG& r) {
        // Text escapes its values, so a quote or ampersand in a name or password cannot end the
        // attribute early.
        t.Raw("<GB28181Config>\r\n<GB28181\r\n")
            .Int("Enable", r.Enable)
            .Int("nstreams", r.nstreams)
            .Int("nChannelNum", r.nChannelNum)
            .Text("hcId", r.hcId)
            .Text("hcIp", r.hcIp)
            .Text("hcName", r.hcName)
            .Text("hcPwd", r.hcPwd)
            .Int("hcPort", r.hcPort)
            .Text("lcId", r.lcId)
            .Text("lcName", r.lcName)
            .Text("lcPwd", r.lcPwd)
            .Int("lcPort", r.lcPort)
            .Text("camId", r.camId)
            .Text("alarmId", r.alarmId)
            .Raw("/>\r\n</GB28181Config>\r\n");
    });
}

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {

int32_t NetSdk_ParsePlatformConfig(DEV_PLATFORM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return PlatformConfigFromXml(record, text); });
}
// The caller owns the returned text and releases it with NetSdk_FreeXmlText; a null record gives
// nullptr.
char* NetSdk_BuildPlatformConfig(const DEV_PLATFORM_CFG* record) {
    return netsdk::ApiGuard([&] { return PlatformConfigToXml(record); });
}
int32_t NetSdk_ParseGB28181Config(DEV_GB28181_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return GB28181ConfigFromXml(record, text); });
}
char* NetSdk_BuildGB28181Config(const DEV_GB28181_CFG* record) {
    return netsdk::ApiGuard([&] { return GB28181ConfigToXml(record); });
}

}  // extern "C"
