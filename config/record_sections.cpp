/*
 * Converts the recording settings record to and from RecordConfig XML. The reader clears the
 * record once and hands each direct child of the section to the filler for its name; the writer
 * prints every part in a fixed order into one SectionText. The motion, input alarm and link-down
 * parts share one filler and one printer for records and another pair for captures, so a new field
 * in either type must be added to both its filler and its printer. The weekly time list is
 * delegated to the alarm section functions.
 */
#include "config/record_sections.h"

#include <cstring>

#include <netsdk/netsdk_config_api.h>

#include "config/alarm_sections.h"
#include "config/element_name.h"
#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

void CommonFromNode(IXML_Element* element, DEV_RECORD_COMMON_CFG& r) {
    // RecordConfigFromXml has already cleared the record, but this matters when Common occurs
    // twice: the second one replaces the first completely instead of mixing with its attributes.
    std::memset(&r, 0, sizeof r);
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("LocalEnable", r.LocalEnable) || a.Read("RemoteEnable", r.RemoteEnable) ||
            a.Read("StorageSequence", r.StorageSequence) || a.Read("MountParam", r.MountParam) ||
            a.Read("StoragePolicy", r.StoragePolicy) || a.Read("timelapseEnable", r.timelapseEnable) ||
            a.Read("RecordFileSize", r.RecordFileSize);
    });
}

void ScheduleRecordFromNode(IXML_Element* element, DEV_SCHEDULE_RECORD_CFG& r) {
    // Stream gets no preset here, so a schedule without that attribute reads as 0, whereas the
    // alarm parts read as 1.
    std::memset(&r, 0, sizeof r);
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Stream", r.Stream) || a.Read("LocalStore", r.LocalStore) ||
            a.Read("RemoteStore", r.RemoteStore) || a.Read("JpegInterval", r.JpegInterval) ||
            a.Read("FtpUpload", r.FtpUpload) || a.Read("EmailUpload", r.EmailUpload) ||
            a.Read("FileFormat", r.FileFormat) || a.Read("MediaType", r.MediaType);
    });
    // The time list is a child element, not an attribute, so it needs its own walk. It runs after
    // the memset, which would otherwise wipe the list.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (IsNamed(name, "EnableTimeList")) EnableTimeListFromNode(child, r.EnableTimeList);
    });
}

void PrintCommon(SectionText& t, const DEV_RECORD_COMMON_CFG& r) {
    // The attribute order differs from that in CommonFromNode, which is harmless because the
    // filler matches by name.
    t.Raw("<Common\r\n")
        .Int("LocalEnable", r.LocalEnable)
        .Text("StorageSequence", r.StorageSequence)
        .Int("RemoteEnable", r.RemoteEnable)
        .Text("MountParam", r.MountParam)
        .Text("StoragePolicy", r.StoragePolicy)
        .Int("RecordFileSize", r.RecordFileSize)
        .Int("timelapseEnable", r.timelapseEnable)
        .Raw("/>\r\n");
}

void PrintScheduleRecord(SectionText& t, const DEV_SCHEDULE_RECORD_CFG& r) {
    t.Raw("<ScheduleRecord\r\n")
        .Int("Stream", r.Stream)
        .Text("FileFormat", r.FileFormat)
        .Text("MediaType", r.MediaType)
        .Int("LocalStore", r.LocalStore)
        .Int("RemoteStore", r.RemoteStore)
        .Int("JpegInterval", r.JpegInterval)
        .Int("FtpUpload", r.FtpUpload)
        .Int("EmailUpload", r.EmailUpload)
        .Raw(">\r\n");
    // Part appends the returned text and frees it, so it must not be used or freed again here. If
    // the list writer gives nullptr, the schedule is written without a time list and the rest of
    // the text still goes out.
    t.Part(EnableTimeListToXml(&r.EnableTimeList));
    t.Raw("</ScheduleRecord>\r\n");
}

// The element name is a parameter because three parts share this layout. It is appended unescaped,
// so it must be a valid XML name, and it must equal the one RecordConfigFromXml tests for or the
// part is ignored on reading.
void PrintAlarmRecord(SectionText& t, const char* name, const DEV_ALARM_RECORD_CFG& r) {
    t.Raw("<")
        .Raw(name)
        .Raw("\r\n")
        .Int("Stream", r.Stream)
        .Text("FileFormat", r.FileFormat)
        .Text("MediaType", r.MediaType)
        .Int("PreRecordTime", r.PreRecordTime)
        .Int("RecordTime", r.RecordTime)
        .Int("LocalStore", r.LocalStore)
        .Int("RemoteStore", r.RemoteStore)
        .Int("FtpUpload", r.FtpUpload)
        .Int("EmailUpload", r.EmailUpload)
        .Int("StopNoAlarm", r.StopNoAlarm)
        .Raw("/>\r\n");
}

// Same scheme as PrintAlarmRecord, but with the capture timing fields and without FileFormat and
// MediaType.
void PrintAlarmCapture(SectionText& t, const char* name, const DEV_ALARM_CAPTURE_CFG& r) {
    t.Raw("<")
        .Raw(name)
        .Raw("\r\n")
        .Int("PreTakeTime", r.PreTakeTime)
        .Int("sendoutInterval", r.sendoutInterval)
        .Int("TotalTakeTime", r.TotalTakeTime)
        .Int("LocalStore", r.LocalStore)
        .Int("RemoteStore", r.RemoteStore)
        .Int("FtpUpload", r.FtpUpload)
        .Int("EmailUpload", r.EmailUpload)
        .Int("StopNoAlarm", r.StopNoAlarm)
        .Int("Stream", r.Stream)
        .Raw("/>\r\n");
}

}  // namespace

void AlarmRecordFromNode(IXML_Element* element, DEV_ALARM_RECORD_CFG& r) {
    std::memset(&r, 0, sizeof r);
    // The preset applies only when the element exists. A LinkdownRecord without Stream gives 1,
    // Stream="0" gives 0, and a text with no LinkdownRecord at all leaves the 0 from the memset in
    // RecordConfigFromXml.
    r.Stream = 1;
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Stream", r.Stream) || a.Read("PreRecordTime", r.PreRecordTime) ||
            a.Read("RecordTime", r.RecordTime) || a.Read("LocalStore", r.LocalStore) ||
            a.Read("RemoteStore", r.RemoteStore) || a.Read("FtpUpload", r.FtpUpload) ||
            a.Read("EmailUpload", r.EmailUpload) || a.Read("StopNoAlarm", r.StopNoAlarm) ||
            a.Read("FileFormat", r.FileFormat) || a.Read("MediaType", r.MediaType);
    });
}

void AlarmCaptureFromNode(IXML_Element* element, DEV_ALARM_CAPTURE_CFG& r) {
    std::memset(&r, 0, sizeof r);
    // Placed between the memset and the attribute walk: earlier it would be wiped, later it would
    // overwrite the value from the text.
    r.Stream = 1;
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("PreTakeTime", r.PreTakeTime) || a.Read("sendoutInterval", r.sendoutInterval) ||
            a.Read("TotalTakeTime", r.TotalTakeTime) || a.Read("LocalStore", r.LocalStore) ||
            a.Read("RemoteStore", r.RemoteStore) || a.Read("FtpUpload", r.FtpUpload) ||
            a.Read("EmailUpload", r.EmailUpload) || a.Read("StopNoAlarm", r.StopNoAlarm) ||
            a.Read("Stream", r.Stream);
    });
}

int RecordConfigFromXml(DEV_RECORD_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "RecordConfig", [](IXML_Element* e, DEV_RECORD_CFG& r) {
        // Covers the parts the text does not mention: their fillers never run, so without this
        // they would keep the caller's old values.
        std::memset(&r, 0, sizeof r);
        // Only direct children are looked at, in whatever order they come. Unknown names are
        // skipped, and when a name is repeated the last element wins, since each filler starts by
        // clearing its part.
        ForEachChild(e, [&](IXML_Element* child, const char* name) {
            if (IsNamed(name, "Common")) {
                CommonFromNode(child, r.Common);
            } else if (IsNamed(name, "ScheduleRecord")) {
                ScheduleRecordFromNode(child, r.ScheduleRecord);
            } else if (IsNamed(name, "MotionDetectRecord")) {
                AlarmRecordFromNode(child, r.MotionDetectRecord);
            } else if (IsNamed(name, "InputAlarmRecord")) {
                AlarmRecordFromNode(child, r.InputAlarmRecord);
            } else if (IsNamed(name, "LinkdownRecord")) {
                AlarmRecordFromNode(child, r.LinkdownRecord);
            } else if (IsNamed(name, "MotionDetectCapture")) {
                AlarmCaptureFromNode(child, r.MotionDetectCapture);
            } else if (IsNamed(name, "InputAlarmCapture")) {
                AlarmCaptureFromNode(child, r.InputAlarmCapture);
            } else if (IsNamed(name, "LinkdownCapture")) {
                AlarmCaptureFromNode(child, r.LinkdownCapture);
            }
        });
    });
}

char* RecordConfigToXml(const DEV_RECORD_CFG* record) {
    return BuildRecordText(record, [](SectionText& t, const DEV_RECORD_CFG& r) {
        // All eight parts are printed, even those that are all zero. A part that was absent on
        // reading is thus written with Stream="0" and reads back as 0 instead of picking up the
        // preset of 1.
        t.Raw("<RecordConfig>\r\n");
        PrintCommon(t, r.Common);
        PrintScheduleRecord(t, r.ScheduleRecord);
        // Each record part is followed by its capture part for the same trigger. The two types are
        // distinct, so passing a capture to the record printer does not compile, but a wrong name
        // string would go unnoticed and fill another part on reading.
        PrintAlarmRecord(t, "MotionDetectRecord", r.MotionDetectRecord);
        PrintAlarmCapture(t, "MotionDetectCapture", r.MotionDetectCapture);
        PrintAlarmRecord(t, "InputAlarmRecord", r.InputAlarmRecord);
        PrintAlarmCapture(t, "InputAlarmCapture", r.InputAlarmCapture);
        PrintAlarmRecord(t, "LinkdownRecord", r.LinkdownRecord);
        PrintAlarmCapture(t, "LinkdownCapture", r.LinkdownCapture);
        t.Raw("</RecordConfig>\r\n");
    });
}

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {

// Returns the reader's 0 or -1; a null record gives -1 before the text is parsed.
int32_t NetSdk_ParseRecordConfig(DEV_RECORD_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return RecordConfigFromXml(record, text); });
}
// The text is a separate heap copy, so the record may change or go away afterwards. The caller
// releases it with NetSdk_FreeXmlText.
char* NetSdk_BuildRecordConfig(const DEV_RECORD_CFG* record) {
    return netsdk::ApiGuard([&] { return RecordConfigToXml(record); });
}

}  // extern "C"
