// Record schedule section: RecordConfig with its Common storage settings, the weekly
// ScheduleRecord and the record and capture parts for motion, alarm input and link-down.
#pragma once

#include <ixml.h>

#include <netsdk/record_schedule_records.h>

namespace netsdk::config {

// 0, or -1 when the text does not parse or lacks RecordConfig (record untouched); once the
// element is found the whole record is cleared.
int RecordConfigFromXml(DEV_RECORD_CFG* record, const char* text);
// Written text of the record; StopNoAlarm of the six alarm parts is written back as read.
char* RecordConfigToXml(const DEV_RECORD_CFG* record);

// Fillers of the six alarm parts: every field cleared, Stream preset to 1, then the attributes.
void AlarmRecordFromNode(IXML_Element* element, DEV_ALARM_RECORD_CFG& part);
void AlarmCaptureFromNode(IXML_Element* element, DEV_ALARM_CAPTURE_CFG& part);

}  // namespace netsdk::config
