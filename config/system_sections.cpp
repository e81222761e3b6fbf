/*
 * Converts the system settings between XML text and records, section by section or as one
 * SystemConfig bundle. Reading goes from a FromXml function through ReadSectionInto to a filler
 * that copies attributes by name; the bundle's reader zeroes the whole record first and then picks
 * a filler for each child by its element name. Writing goes through Print functions that add to
 * one SectionText. Its separator setting outlives each printer, so one that switches to blanks has
 * to set the line separator again before the next printer runs. The maintenance, allowed-address
 * and alarm-clock parts are read and written through the bundle alone.
 */
#include "config/system_sections.h"

#include <cstdio>
#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/element_name.h"
#include "config/ptz_sections.h"
#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// One-line elements of the time and alarm-clock parts, byte for byte as devices expect them
// (note the blank before ">" and "/>").
constexpr const char kSummerTimeLine[] = "<SummerTime enable=\"%d\" auto=\"%d\" offset=\"%d\" >\r\n";
// Takes the numbers in the order month, week, weekday, hour, as does the end line. The values 3,
// 2, 0, 2 give month="3" week="2" weekday="0" hour="2".
constexpr const char kStartLine[] = "<start month=\"%d\" week=\"%d\" weekday=\"%d\" hour=\"%d\" />\r\n";
constexpr const char kEndLine[] = "<end month=\"%d\" week=\"%d\" weekday=\"%d\" hour=\"%d\" />\r\n";
// Pads with a blank, not a zero: 8 hours, 5 minutes, 0 seconds is written as " 8: 5: 0".
constexpr const char kMaintainTimeFormat[] = "%2d:%2d:%2d";

// 8-bit fields keep the low 8 bits of the integer.
bool ReadU8(const Attribute& a, const char* name, uint8_t& field) {
    // False lets the caller's || chain go on to the next field. A match returns true whatever the
    // value, so a stored 0 also ends the chain.
    if (!a.Is(name)) return false;
    // 300 is 0x12C, so 44 is stored, and -1 becomes 255. The values are not checked against a
    // range, so an hour of 30 is kept as 30.
    field = static_cast<uint8_t>(static_cast<uint32_t>(ToInt32(a.value)) & 0xFFu);
    return true;
}

// Writes one line from a fixed format. The fourth number has a default because the SummerTime line
// takes three; printf-style functions ignore arguments beyond those the format uses.
void Appendf(SectionText& t, const char* format, int a, int b, int c, int d = 0) {
    // Each of the formats has fewer than 50 characters of fixed text, and four ints add at most 11
    // characters each, so the line fits. A longer format would be cut off by snprintf and lose its
    // closing characters.
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    t.Raw(line);
}

void SummerTimePointFromNode(IXML_Element* element, DEV_SUMMER_TIME_POINT& p) {
    ForEachAttribute(element, [&](const Attribute& a) {
        ReadU8(a, "month", p.month) || ReadU8(a, "week", p.week) || ReadU8(a, "weekday", p.weekday) ||
            ReadU8(a, "hour", p.hour);
    });
}

void SummerTimeFromNode(IXML_Element* element, DEV_TIME_CFG& r) {
    // The summer-time fields lie directly in the time record beside the clock and NTP fields, so
    // they are reset one by one. Clearing the whole record here would wipe the TimeMode, TimeZone
    // and NTP values already read.
    r.enable = 0;
    r.auto_ = 0;
    r.offset = 0;
    r.start = DEV_SUMMER_TIME_POINT{};
    r.end = DEV_SUMMER_TIME_POINT{};
    ForEachAttribute(element, [&](const Attribute& a) {
        ReadU8(a, "enable", r.enable) || ReadU8(a, "auto", r.auto_) || a.Read("offset", r.offset);
    });
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // A point whose element is missing stays as reset above, so it does not keep a date from
        // an earlier read.
        if (IsNamed(name, "start")) {
            SummerTimePointFromNode(child, r.start);
        } else if (IsNamed(name, "end")) {
            SummerTimePointFromNode(child, r.end);
        }
    });
}

void MaintainConfigFromNode(IXML_Element* element, DEV_MAINTAIN_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        if (a.Read("Enable", r.Enable)) return;
        if (a.Read("Day", r.Day)) {
            // Values outside 0..6 are all stored as 7, so -1 and 9 both end as 7. Without a Day
            // attribute this check does not run and the field keeps its value, which is 0 in a
            // bundle read.
            if (r.Day < 0 || r.Day > 6) r.Day = 7;
            return;
        }
        if (a.Is("Time")) {
            // Numbers the text does not supply are 0.
            const DEV_TIME_HMS t = ToTime(a.value);
            // The record keeps the time as three separate fields, so the one attribute is split
            // here; PrintMaintainConfig puts them together again.
            r.hour = t.hour;
            r.minute = t.minute;
            r.second = t.second;
        }
    });
}

void AlowIpConfigFromNode(IXML_Element* element, DEV_ALOW_IP_CFG& r) {
    // An address the element does not mention ends up reset instead of keeping its former value.
    r = DEV_ALOW_IP_CFG{};
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("ipaddr1", r.ipaddr1) || a.Read("ipaddr2", r.ipaddr2) ||
            a.Read("ipaddr3", r.ipaddr3) || a.Read("ipaddr4", r.ipaddr4) || a.Read("ipaddr5", r.ipaddr5);
    });
}

// AlarmOnEveryHour clears the whole part, clocks included, so clocks read before it are lost.
void AlarmClockConfigFromNode(IXML_Element* element, DEV_ALARM_CLOCK_CFG& r) {
    r = DEV_ALARM_CLOCK_CFG{};
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (IsNamed(name, "AlarmOnEveryHour")) {
            // An alarmclock element that comes first is therefore dropped. PrintAlarmClockConfig
            // writes AlarmOnEveryHour first, so its own output reads back complete; keep that
            // order when changing the printer.
            r = DEV_ALARM_CLOCK_CFG{};
            DEV_ALARM_ON_EVERY_HOUR& h = r.AlarmOnEveryHour;
            ForEachAttribute(child, [&](const Attribute& a) {
                ReadU8(a, "enable", h.enable) || ReadU8(a, "from_hour", h.from_hour) ||
                    ReadU8(a, "from_minute", h.from_minute) || ReadU8(a, "from_second", h.from_second) ||
                    ReadU8(a, "to_hour", h.to_hour) || ReadU8(a, "to_minute", h.to_minute) ||
                    ReadU8(a, "to_second", h.to_second);
            });
        } else if (IsNamed(name, "alarmclock")) {
            // Resets the clocks alone, so the hourly part read before them stays.
            for (DEV_ALARM_CLOCK_ENTRY& c : r.clock) c = DEV_ALARM_CLOCK_ENTRY{};
            int n = 0;
            // Entries are taken by position, whatever their element name. Those beyond
            // DEV_ALARM_CLOCK_COUNT are skipped, and slots without an entry stay reset.
            ForEachChild(child, [&](IXML_Element* entry, const char*) {
                if (n >= DEV_ALARM_CLOCK_COUNT) return;
                DEV_ALARM_CLOCK_ENTRY& c = r.clock[n++];
                ForEachAttribute(entry, [&](const Attribute& a) {
                    ReadU8(a, "enable", c.enable) || ReadU8(a, "hour", c.hour) ||
                        ReadU8(a, "minute", c.minute) || ReadU8(a, "second", c.second);
                });
            });
        }
    });
}

// Takes the character array and not a record, because the language is a member of two record
// types: DEV_MISC_CFG and the SystemConfig bundle. Without a Language attribute the array is left
// as it is.
void MiscConfigFromNode(IXML_Element* element, char (&language)[32]) {
    ForEachAttribute(element, [&](const Attribute& a) { a.Read("Language", language); });
}

void PrintTimeConfig(SectionText& t, const DEV_TIME_CFG& r) {
    // The start tag is closed after TimeZone, because the NTP and summer-time settings follow as
    // child elements.
    t.Raw("<TimeConfig\r\n").Text("TimeMode", r.TimeMode).Int("TimeZone", r.TimeZone).Raw(">\r\n");
    t.Raw("<NTPConfig\r\n")
        .Text("ServerIP", r.ServerIP)
        .Uint("ServerPort", r.ServerPort)
        .Int("RefreshInterval", r.RefreshInterval)
        .Raw("/>\r\n");
    // Opens SummerTime and leaves it open for the start and end lines; the last Raw call closes it
    // together with TimeConfig.
    Appendf(t, kSummerTimeLine, r.enable, r.auto_, r.offset);
    Appendf(t, kStartLine, r.start.month, r.start.week, r.start.weekday, r.start.hour);
    Appendf(t, kEndLine, r.end.month, r.end.week, r.end.weekday, r.end.hour);
    t.Raw("</SummerTime>\r\n</TimeConfig>\r\n");
}

void PrintUserConfig(SectionText& t, const DEV_USER_CFG& r) {
    t.Raw("<UserConfig>\r\n");
    // Keeps a wrong count in the caller's record from running past the accounts array: 25 prints
    // ten accounts, and -3 prints none.
    const int count = ClampCount(r.count, DEV_USER_MAX_ACCOUNTS);
    // Puts the attributes of an account on one line instead of one line each.
    t.SetSeparator(SectionText::kBlank);
    for (int i = 0; i < count; ++i) {
        const DEV_USER_ACCOUNT& a = r.accounts[i];
        t.Raw("<Account ")
            .Text("Username", a.userName)
            .Text("Password", a.password)
            .Text("Group", a.group.groupName)
            .Text("Status", a.status)
            .Raw("/>\r\n");
    }
    // The printers that follow in the bundle do not choose a separator themselves; without this,
    // SystemLogConfig and the parts after it would come out joined by blanks.
    t.SetSeparator(SectionText::kLine);
    t.Raw("</UserConfig>\r\n");
}

void PrintSystemLogConfig(SectionText& t, const DEV_SYSTEM_LOG_CFG& r) {
    t.Raw("<SystemLogConfig\r\n")
        .Text("LogLevel", r.LogLevel)
        .Int("MaxDay", r.MaxDay)
        .Text("StoreMedia", r.StoreMedia)
        .Text("StorePolicy", r.StorePolicy)
        .Int("AutoBackup", r.AutoBackup)
        .Text("BackupWay", r.BackupWay)
        .Raw("/>\r\n");
}

// A string_view accepts both sources of the language: the caller's C string in MiscConfigToXml and
// the fixed array of the system record.
void PrintMiscConfig(SectionText& t, std::string_view language) {
    t.Raw("<MiscConfig\r\n").Text("Language", language).Raw("/>\r\n");
}

void PrintMaintainConfig(SectionText& t, const DEV_MAINTAIN_CFG& r) {
    // Time prints a DEV_TIME_HMS, so the three fields are packed into one. The format passed along
    // gives the blank-padded form.
    const DEV_TIME_HMS time{r.hour, r.minute, r.second};
    t.Raw("<MaintainConfig\r\n")
        .Int("Enable", r.Enable)
        .Int("Day", r.Day)
        .Time("Time", time, kMaintainTimeFormat)
        .Raw("/>\r\n");
}

void PrintAlowIpConfig(SectionText& t, const DEV_ALOW_IP_CFG& r) {
    // The addresses go out as single unsigned numbers, not as dotted text.
    t.Raw("<AlowIpConfig\r\n")
        .Int("Enable", r.Enable)
        .Uint("ipaddr1", r.ipaddr1)
        .Uint("ipaddr2", r.ipaddr2)
        .Uint("ipaddr3", r.ipaddr3)
        .Uint("ipaddr4", r.ipaddr4)
        .Uint("ipaddr5", r.ipaddr5)
        .Raw("/>\r\n");
}

void PrintAlarmClockConfig(SectionText& t, const DEV_ALARM_CLOCK_CFG& r) {
    const DEV_ALARM_ON_EVERY_HOUR& h = r.AlarmOnEveryHour;
    t.Raw("<AlarmClockConfig>\r\n");
    // Stays in force for the hourly line and the clocks, and is set back to the line separator
    // after the loop.
    t.SetSeparator(SectionText::kBlank);
    t.Raw("<AlarmOnEveryHour ")
        .Int("enable", h.enable)
        .Int("from_hour", h.from_hour)
        .Int("from_minute", h.from_minute)
        .Int("from_second", h.from_second)
        .Int("to_hour", h.to_hour)
        .Int("to_minute", h.to_minute)
        .Int("to_second", h.to_second)
        .Raw("/>\r\n");
    t.Raw("<alarmclock>\r\n");
    // Disabled clocks are written as well, since the reader assigns slots by position and leaving
    // one out would move the later ones up.
    for (const DEV_ALARM_CLOCK_ENTRY& c : r.clock) {
        t.Raw("<clock ")
            .Int("enable", c.enable)
            .Int("hour", c.hour)
            .Int("minute", c.minute)
            .Int("second", c.second)
            .Raw("/>\r\n");
    }
    t.SetSeparator(SectionText::kLine);
    t.Raw("</alarmclock>\r\n</AlarmClockConfig>\r\n");
}

}  // namespace

void TimeConfigFromNode(IXML_Element* element, DEV_TIME_CFG& r) {
    // Absent attributes leave their fields as they were, so a text with just a TimeZone changes
    // the zone and keeps the stored mode.
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("TimeMode", r.TimeMode) || a.Read("TimeZone", r.TimeZone);
    });
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (IsNamed(name, "NTPConfig")) {
            ForEachAttribute(child, [&](const Attribute& a) {
                a.Read("ServerIP", r.ServerIP) || a.Read("ServerPort", r.ServerPort) ||
                    a.Read("RefreshInterval", r.RefreshInterval);
            });
        } else if (IsNamed(name, "SummerTime")) {
            SummerTimeFromNode(child, r);
        }
    });
    // Comes last, so it also corrects a negative zone that was already in the record when the text
    // gives none. -1 and -480 both become 1200; zero and positive values stay.
    if (r.TimeZone < 0) r.TimeZone = 1200;
}

void UserConfigFromNode(IXML_Element* element, DEV_USER_CFG& r) {
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // A child with another name takes no slot, so it does not shift the accounts after it.
        // Accounts beyond the limit are ignored and the read still succeeds.
        if (n >= DEV_USER_MAX_ACCOUNTS || !IsNamed(name, "Account")) return;
        // The slot is not cleared, so an attribute missing from the element leaves the slot's
        // earlier value. A caller that wants a fresh start zeroes the record first, as
        // SystemConfigFromXml does.
        DEV_USER_ACCOUNT& acc = r.accounts[n++];
        ForEachAttribute(child, [&](const Attribute& a) {
            a.Read("Username", acc.userName) || a.Read("Password", acc.password) ||
                a.Read("Group", acc.group.groupName) || a.Read("Status", acc.status);
        });
    });
    // Set on each run, to 0 when there is no Account. Slots at or above count may still hold older
    // data, so readers of the record have to stop at count, as PrintUserConfig does.
    r.count = n;
}

void SystemLogConfigFromNode(IXML_Element* element, DEV_SYSTEM_LOG_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("LogLevel", r.LogLevel) || a.Read("MaxDay", r.MaxDay) || a.Read("StoreMedia", r.StoreMedia) ||
            a.Read("StorePolicy", r.StorePolicy) || a.Read("AutoBackup", r.AutoBackup) ||
            a.Read("BackupWay", r.BackupWay);
    });
}

int TimeConfigFromXml(DEV_TIME_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "TimeConfig", TimeConfigFromNode);
}

int UserConfigFromXml(DEV_USER_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "UserConfig", UserConfigFromNode);
}

int SystemLogConfigFromXml(DEV_SYSTEM_LOG_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "SystemLogConfig", SystemLogConfigFromNode);
}

int MiscConfigFromXml(DEV_MISC_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "MiscConfig",
                           [](IXML_Element* e, auto& r) { MiscConfigFromNode(e, r.Language); });
}

int SystemConfigFromXml(DEV_SYSTEM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "SystemConfig", [](IXML_Element* e, DEV_SYSTEM_CFG& r) {
        // Done after the element is found, so a failed read changes nothing. Most fillers below
        // leave absent fields alone and rely on these zeros.
        std::memset(&r, 0, sizeof r);
        ForEachChild(e, [&](IXML_Element* child, const char* name) {
            // Children may come in any order, and unknown names are skipped. A section missing
            // from the text stays all zero and its filler does not run, nor do that filler's
            // corrections.
            if (IsNamed(name, "PTZConfig")) {
                PTZConfigElementFromNode(child, r.PTZConfig);
            } else if (IsNamed(name, "TimeConfig")) {
                TimeConfigFromNode(child, r.TimeConfig);
            } else if (IsNamed(name, "UserConfig")) {
                UserConfigFromNode(child, r.UserConfig);
            } else if (IsNamed(name, "SystemLogConfig")) {
                SystemLogConfigFromNode(child, r.SystemLogConfig);
            } else if (IsNamed(name, "MiscConfig")) {
                // The language lies directly in the system record, with no misc record around it.
                MiscConfigFromNode(child, r.Language);
            } else if (IsNamed(name, "MaintainConfig")) {
                MaintainConfigFromNode(child, r.MaintainConfig);
            } else if (IsNamed(name, "AlowIpConfig")) {
                AlowIpConfigFromNode(child, r.AlowIpConfig);
            } else if (IsNamed(name, "AlarmClockConfig")) {
                AlarmClockConfigFromNode(child, r.AlarmClockConfig);
            }
        });
    });
}

static char* WriteTimeConfigXml(const DEV_TIME_CFG* record) {
    return BuildRecordText(record, PrintTimeConfig);
}
char* TimeConfigToXml(const DEV_TIME_CFG* record) { return WriteTimeConfigXml(record); }

char* SetTimeParamToXml(const DEV_SET_TIME_PARAM* param) {
    // BuildText is given no record, just a lambda that reads param, so null is turned away here.
    if (param == nullptr) return nullptr;
    return BuildText([&](SectionText& t) {
        t.Raw("<REQUEST_PARAM \r\n").Text("Time", param->Time).Int("TimeZone", param->TimeZone).Raw("/>\r\n");
    });
}

static char* WriteUserConfigXml(const DEV_USER_CFG* record) {
    return BuildRecordText(record, PrintUserConfig);
}
char* UserConfigToXml(const DEV_USER_CFG* record) { return WriteUserConfigXml(record); }

static char* WriteSystemLogConfigXml(const DEV_SYSTEM_LOG_CFG* record) {
    return BuildRecordText(record, PrintSystemLogConfig);
}
char* SystemLogConfigToXml(const DEV_SYSTEM_LOG_CFG* record) { return WriteSystemLogConfigXml(record); }

static char* WriteMiscConfigXml(const char* language) {
    return BuildText([&](SectionText& t) {
        // Building a string_view from a null pointer is undefined behaviour, so null becomes an
        // empty view.
        PrintMiscConfig(t, language != nullptr ? std::string_view(language) : std::string_view());
    });
}
char* MiscConfigToXml(const char* language) { return WriteMiscConfigXml(language); }

char* SystemConfigToXml(const DEV_SYSTEM_CFG* record) {
    return BuildRecordText(record, [](SectionText& t, const DEV_SYSTEM_CFG& r) {
        t.Raw("<SystemConfig>\r\n");
        // The PTZ part is built as a separate text and then added. The parts after it print
        // straight into t and share its separator setting.
        t.Part(WritePTZConfigXml(&r.PTZConfig));
        PrintTimeConfig(t, r.TimeConfig);
        PrintUserConfig(t, r.UserConfig);
        PrintSystemLogConfig(t, r.SystemLogConfig);
        // FieldText turns the fixed Language array into the view that PrintMiscConfig takes.
        PrintMiscConfig(t, FieldText(r.Language));
        PrintMaintainConfig(t, r.MaintainConfig);
        PrintAlowIpConfig(t, r.AlowIpConfig);
        PrintAlarmClockConfig(t, r.AlarmClockConfig);
        t.Raw("</SystemConfig>\r\n");
    });
}

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {

int32_t NetSdk_ParseTimeConfig(DEV_TIME_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return TimeConfigFromXml(record, text); });
}
char* NetSdk_BuildTimeConfig(const DEV_TIME_CFG* record) {
    return netsdk::ApiGuard([&] { return TimeConfigToXml(record); });
}
int32_t NetSdk_ParseUserConfig(DEV_USER_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return UserConfigFromXml(record, text); });
}
char* NetSdk_BuildUserConfig(const DEV_USER_CFG* record) {
    return netsdk::ApiGuard([&] { return UserConfigToXml(record); });
}
int32_t NetSdk_ParseSystemLogConfig(DEV_SYSTEM_LOG_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return SystemLogConfigFromXml(record, text); });
}
char* NetSdk_BuildSystemLogConfig(const DEV_SYSTEM_LOG_CFG* record) {
    return netsdk::ApiGuard([&] { return SystemLogConfigToXml(record); });
}
int32_t NetSdk_ParseMiscConfig(DEV_MISC_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return MiscConfigFromXml(record, text); });
}
// Takes the language text itself, not the record that NetSdk_ParseMiscConfig fills. The text's
// length is found from its closing zero, so it must have one.
char* NetSdk_BuildMiscConfig(const char* language) {
    return netsdk::ApiGuard([&] { return MiscConfigToXml(language); });
}
int32_t NetSdk_ParseSystemConfig(DEV_SYSTEM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return SystemConfigFromXml(record, text); });
}
char* NetSdk_BuildSystemConfig(const DEV_SYSTEM_CFG* record) {
    return netsdk::ApiGuard([&] { return SystemConfigToXml(record); });
}

}  // extern "C"
