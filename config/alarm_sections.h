// Alarm sections (InputAlarm with its AlarmChannel elements, MotionDetectAlarm, VideoLostAlarm,
// VideoCoverAlarm, StorageFullAlarm, and the AlarmConfig bundle that adds AudioAlarm and
// VideoGate) and their shared sub-elements: the weekly schedule EnableTimeList and the
// AlarmOutputAction, PTZAction and AudioPlayAction actions.
#pragma once

#include <ixml.h>

#include <netsdk/alarm_records.h>

namespace netsdk::config {

// Readers: 0, or -1 when the text does not parse or lacks the element. Only AlarmConfig and
// AlarmChannel clear their record once the element is found; the others keep what the text
// does not name.
int AlarmConfigFromXml(DEV_ALARM_CFG* record, const char* text);
int InputAlarmFromXml(DEV_INPUT_ALARM_CFG* record, const char* text);
int AlarmChannelFromXml(DEV_ALARM_CHANNEL_CFG* record, const char* text);
int MotionDetectAlarmFromXml(DEV_MOTION_DETECT_ALARM_CFG* record, const char* text);
int VideoLostAlarmFromXml(DEV_VIDEO_LOST_ALARM_CFG* record, const char* text);
int VideoCoverAlarmFromXml(DEV_VIDEO_COVER_ALARM_CFG* record, const char* text);
int StorageFullAlarmFromXml(DEV_STORAGE_FULL_ALARM_CFG* record, const char* text);

// Element fillers.
void AlarmChannelFromNode(IXML_Element* element, DEV_ALARM_CHANNEL_CFG& record);
void MotionDetectAlarmFromNode(IXML_Element* element, DEV_MOTION_DETECT_ALARM_CFG& record);
void VideoLostAlarmFromNode(IXML_Element* element, DEV_VIDEO_LOST_ALARM_CFG& record);
void VideoCoverAlarmFromNode(IXML_Element* element, DEV_VIDEO_COVER_ALARM_CFG& record);
void StorageFullAlarmFromNode(IXML_Element* element, DEV_STORAGE_FULL_ALARM_CFG& record);
// Schedule: Workday children fill days (at most 8), their TimeSpan children spans (at most 24).
void EnableTimeListFromNode(IXML_Element* element, DEV_ENABLE_TIME_LIST& list);
void AlarmOutputActionFromNode(IXML_Element* element, DEV_ALARM_OUTPUT_ACTION& action);
// Reads only the child named like the ActionType: PresetPosition, PositionLoop or PositionWalk.
void PTZActionFromNode(IXML_Element* element, DEV_PTZ_ACTION& action);
// Clears the action and presets Times to 1.
void AudioPlayActionFromNode(IXML_Element* element, DEV_AUDIO_PLAY_ACTION& action);

// Writers: a new text for NetSdk_FreeXmlText, or nullptr. Counts are clamped to the arrays.
char* AlarmConfigToXml(const DEV_ALARM_CFG* record);
char* InputAlarmToXml(const DEV_INPUT_ALARM_CFG* record);
char* MotionDetectAlarmToXml(const DEV_MOTION_DETECT_ALARM_CFG* record);
char* VideoLostAlarmToXml(const DEV_VIDEO_LOST_ALARM_CFG* record);
char* VideoCoverAlarmToXml(const DEV_VIDEO_COVER_ALARM_CFG* record);
char* StorageFullAlarmToXml(const DEV_STORAGE_FULL_ALARM_CFG* record);
char* EnableTimeListToXml(const DEV_ENABLE_TIME_LIST* list);
// No text for an ActionType other than the three known ones (the empty one included).
char* PTZActionToXml(const DEV_PTZ_ACTION* action);

}  // namespace netsdk::config
