/*
 * Converts the alarm sections of a device configuration between XML text and plain C records. When
 * reading, an exported Parse function calls a FromXml function, ReadSectionInto is given the
 * element name and a FromNode filler, and the fillers walk attributes and children down to the
 * shared schedule and action elements. When writing, a Build function calls a ToXml function, and
 * BuildRecordText is given a printer that appends to one SectionText. Printers share that object's
 * separator setting, so one that changes it must put the line separator back before returning.
 * Array counts are limited in both directions.
 */
#include "config/alarm_sections.h"

#include <cstring>
#include <string_view>

#include <netsdk/netsdk_config_api.h>

#include "config/element_name.h"
#include "config/section_io.h"
#include "core/api_guard.h"

namespace netsdk::config {
namespace {

// Schedule and night times are printed blank-padded, as devices write them.
constexpr const char kBlankPaddedTime[] = "%2d:%2d:%2d";

// These three strings serve both as values of the ActionType attribute and as names of the child
// element that holds the details, so reader and printer must keep using the same spelling.
constexpr std::string_view kPresetPosition = "PresetPosition";
constexpr std::string_view kPositionLoop = "PositionLoop";
constexpr std::string_view kPositionWalk = "PositionWalk";

// Fills one day of the schedule. The day is not cleared first: a missing Day attribute leaves the
// old value, and spans beyond the new count keep old contents that spanCount hides.
void WorkdayFromNode(IXML_Element* element, DEV_WORKDAY& day) {
    ForEachAttribute(element, [&](const Attribute& a) { a.Read("Day", day.Day); });
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // The limit is tested before the slot is taken, so surplus spans are dropped and the array
        // is not overrun: with 25 TimeSpan children, 24 are stored and spanCount becomes 24. The
        // return only skips this child; the walk goes on.
        if (n >= DEV_MAX_TIME_SPANS || !IsNamed(name, "TimeSpan")) return;
        DEV_TIME_SPAN& span = day.TimeSpan[n++];
        // The || chain stops at the first Read that returns true, so the names after a hit are not
        // tried. The result itself is not used. The other fillers follow the same pattern.
        ForEachAttribute(child, [&](const Attribute& a) {
            a.Read("StartTime", span.StartTime) || a.Read("EndTime", span.EndTime);
        });
    });
    day.spanCount = n;
}

// PTZPosition children of a loop or walk fill the position list in order.
void PTZPositionsFromNode(IXML_Element* element, DEV_PTZ_ACTION& action) {
    // Counts only the PTZPosition children that were stored, so other elements in between do not
    // leave gaps in the list.
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (n >= DEV_MAX_PTZ_POSITIONS || !IsNamed(name, "PTZPosition")) return;
        // The slot is taken before its attribute is read. A PTZPosition without PositionIndex
        // therefore still counts, and its slot keeps the value it had.
        int32_t& slot = action.PositionIndex[n++];
        ForEachAttribute(child, [&](const Attribute& a) { a.Read("PositionIndex", slot); });
    });
    action.positionCount = n;
}

// The children of an AlarmAction element; a null action pointer means the section has none.
void AlarmActionFromNode(IXML_Element* element, DEV_ALARM_OUTPUT_ACTION* output, DEV_PTZ_ACTION* ptz,
                         DEV_AUDIO_PLAY_ACTION* audio) {
    // Because each null test is part of its condition, an action the section does not support
    // matches no branch and is skipped. A PTZAction inside a VideoGate, for instance, is ignored.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (output != nullptr && IsNamed(name, "AlarmOutputAction")) {
            AlarmOutputActionFromNode(child, *output);
        } else if (ptz != nullptr && IsNamed(name, "PTZAction")) {
            PTZActionFromNode(child, *ptz);
        } else if (audio != nullptr && IsNamed(name, "AudioPlayAction")) {
            AudioPlayActionFromNode(child, *audio);
        }
    });
}

// The EnableTimeList and AlarmAction children shared by several sections.
void ScheduleAndActionsFromNode(IXML_Element* element, DEV_ENABLE_TIME_LIST* schedule,
                                DEV_ALARM_OUTPUT_ACTION* output, DEV_PTZ_ACTION* ptz,
                                DEV_AUDIO_PLAY_ACTION* audio) {
    // A null schedule makes an EnableTimeList child fall through without effect, as for
    // StorageFullAlarm. Both elements may come in either order.
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (schedule != nullptr && IsNamed(name, "EnableTimeList")) {
            EnableTimeListFromNode(child, *schedule);
        } else if (IsNamed(name, "AlarmAction")) {
            AlarmActionFromNode(child, output, ptz, audio);
        }
    });
}

// Fills channels in document order and sets channelCount to the number stored, which is 0 when
// there are none. Each slot used is cleared by AlarmChannelFromNode, while slots past the count
// are left as they were.
void InputAlarmFromNode(IXML_Element* element, DEV_INPUT_ALARM_CFG& r) {
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // The count is tested first, so n++ is evaluated only for an AlarmChannel that still has
        // room.
        if (n < DEV_MAX_ALARM_CHANNELS && IsNamed(name, "AlarmChannel"))
            AlarmChannelFromNode(child, r.AlarmChannel[n++]);
    });
    r.channelCount = n;
}

void AudioAlarmFromNode(IXML_Element* element, DEV_AUDIO_ALARM_CFG& r) {
    // A repeated AudioAlarm element replaces the earlier one completely, since attributes it does
    // not name go back to their initial values instead of being merged.
    r = DEV_AUDIO_ALARM_CFG{};
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("enable_babycry", r.enable_babycry) || a.Read("sensity_babycry", r.sensity_babycry) ||
            a.Read("enable_lsd", r.enable_lsd) || a.Read("sensity_lsd", r.sensity_lsd);
    });
}

// Coordinates are stored as read, with no check of their range or of the order of the two end
// points.
void GateLineFromNode(IXML_Element* element, DEV_GATE_LINE& l) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("fromx", l.fromx) || a.Read("fromy", l.fromy) || a.Read("tox", l.tox) || a.Read("toy", l.toy);
    });
}

void VideoGateFromNode(IXML_Element* element, DEV_VIDEO_GATE_CFG& r) {
    // Clears the whole record, nested lines and actions included, so a gate without a Line2 child
    // ends up with a zero line. This relies on the record being plain data, as do the other memset
    // calls here.
    std::memset(&r, 0, sizeof r);
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("Sensitivity", r.Sensitivity);
    });
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (IsNamed(name, "Line1")) {
            GateLineFromNode(child, r.Line1);
        } else if (IsNamed(name, "Line2")) {
            GateLineFromNode(child, r.Line2);
        } else if (IsNamed(name, "AlarmAction")) {
            // The null pointer stands for the PTZ action, which this section does not have. There
            // is no schedule here either, so AlarmActionFromNode is called directly.
            AlarmActionFromNode(child, &r.AlarmOutputAction, nullptr, &r.AudioPlayAction);
        }
    });
}

// ---------------------------------------------------------------------------
// Printers

void PrintEnableTimeList(SectionText& t, const DEV_ENABLE_TIME_LIST& list) {
    // Writes one Workday element for each counted day and nests its TimeSpan elements inside. An
    // empty list still gives the opening and closing EnableTimeList tags.
    t.Raw("<EnableTimeList>\r\n");
    // The count comes from the caller's record and may exceed the array: a dayCount of 20 prints 8
    // days. The same limit is applied to spanCount for each day.
    const int days = ClampCount(list.dayCount, DEV_MAX_WORKDAYS);
    for (int d = 0; d < days; ++d) {
        const DEV_WORKDAY& day = list.Workday[d];
        // The first Raw leaves the tag open so that attributes can be added, and the last one
        // closes it. The printers below build their tags in the same way.
        t.Raw("<Workday\r\n").Int("Day", day.Day).Raw(">\r\n");
        const int spans = ClampCount(day.spanCount, DEV_MAX_TIME_SPANS);
        for (int s = 0; s < spans; ++s) {
            // The blank-padded format turns 8, 5 and 0 into " 8: 5: 0", with no leading zeros.
            t.Raw("<TimeSpan\r\n")
                .Time("StartTime", day.TimeSpan[s].StartTime, kBlankPaddedTime)
                .Time("EndTime", day.TimeSpan[s].EndTime, kBlankPaddedTime)
                .Raw("/>\r\n");
        }
        t.Raw("</Workday>\r\n");
    }
    t.Raw("</EnableTimeList>\r\n");
}

// Writes a single element without children. AlarmOutputActionFromNode looks attributes up by name,
// so the order here does not matter to it.
void PrintAlarmOutputAction(SectionText& t, const DEV_ALARM_OUTPUT_ACTION& a) {
    t.Raw("<AlarmOutputAction\r\n")
        .Int("Enable", a.Enable)
        .Int("PortIndex", a.PortIndex)
        .Text("ChannelType", a.ChannelType)
        .Text("TriggerType", a.TriggerType)
        .Int("Duration", a.Duration)
        .Raw("/>\r\n");
}

// Tells whether PrintPTZAction has a layout for this action. An empty type is not known. A new
// type needs an entry here as well as a branch in the printer and in PTZActionFromNode.
bool KnownPTZActionType(const DEV_PTZ_ACTION& a) {
    const std::string_view type = FieldText(a.ActionType);
    return type == kPresetPosition || type == kPositionLoop || type == kPositionWalk;
}

// Shared by loop and walk, and the counterpart of PTZPositionsFromNode. The caller must have
// opened the enclosing element.
void PrintPositions(SectionText& t, const DEV_PTZ_ACTION& a) {
    const int count = ClampCount(a.positionCount, DEV_MAX_PTZ_POSITIONS);
    for (int i = 0; i < count; ++i)
        t.Raw("<PTZPosition\r\n").Int("PositionIndex", a.PositionIndex[i]).Raw("/>\r\n");
}

// Prints nothing for an action type it does not know: the section leaves the action out.
void PrintPTZAction(SectionText& t, const DEV_PTZ_ACTION& a) {
    // With unknown types gone at this point, the final else below can only mean PositionWalk.
    // Without this test any other type would be printed as a walk.
    if (!KnownPTZActionType(a)) return;
    const std::string_view type = FieldText(a.ActionType);
    t.Raw("<PTZAction\r\n").Int("Enable", a.Enable).Text("ActionType", a.ActionType).Raw(">\r\n");
    // The record's interval and duration fields change meaning with the type. A loop writes
    // duration as Duration, a walk writes it as WalkCount, and a preset uses interval as its
    // position and ignores duration and the position list.
    if (type == kPositionLoop) {
        t.Raw("<PositionLoop\r\n").Int("Interval", a.interval).Int("Duration", a.duration).Raw(">\r\n");
        PrintPositions(t, a);
        t.Raw("</PositionLoop>\r\n");
    } else if (type == kPresetPosition) {
        // An interval of 7 comes out here as PositionIndex 7, matching where PTZActionFromNode
        // stores it.
        t.Raw("<PresetPosition>\r\n<PTZPosition\r\n")
            .Int("PositionIndex", a.interval)
            .Raw("/>\r\n</PresetPosition>\r\n");
    } else {
        t.Raw("<PositionWalk\r\n").Int("Interval", a.interval).Int("WalkCount", a.duration).Raw(">\r\n");
        PrintPositions(t, a);
        t.Raw("</PositionWalk>\r\n");
    }
    t.Raw("</PTZAction>\r\n");
}

// One line, each attribute followed by a blank. The file name is escaped like every text.
void PrintAudioPlayAction(SectionText& t, const DEV_AUDIO_PLAY_ACTION& a) {
    t.SetSeparator(SectionText::kBlank);
    t.Raw("<AudioPlayAction ").Int("Enable", a.Enable).Int("Times", a.Times).Text("FileName", a.FileName);
    // The separator belongs to the shared text object. Left at a blank, it would also change the
    // attributes of every element printed afterwards.
    t.SetSeparator(SectionText::kLine);
    t.Raw("/>\r\n");
}

// Writes the actions in a fixed order: output, PTZ, audio. A null pointer leaves its action out,
// and a PTZ action of unknown type disappears as well, but the AlarmOutputAction is present in
// every case.
void PrintAlarmActions(SectionText& t, const DEV_ALARM_OUTPUT_ACTION& output, const DEV_PTZ_ACTION* ptz,
                       const DEV_AUDIO_PLAY_ACTION* audio) {
    t.Raw("<AlarmAction>\r\n");
    PrintAlarmOutputAction(t, output);
    if (ptz != nullptr) PrintPTZAction(t, *ptz);
    if (audio != nullptr) PrintAudioPlayAction(t, *audio);
    t.Raw("</AlarmAction>\r\n");
}

// Writes the channels one after another; with a count of 0 only the empty InputAlarm element
// remains.
void PrintInputAlarm(SectionText& t, const DEV_INPUT_ALARM_CFG& r) {
    t.Raw("<InputAlarm>\r\n");
    const int count = ClampCount(r.channelCount, DEV_MAX_ALARM_CHANNELS);
    for (int i = 0; i < count; ++i) {
        const DEV_ALARM_CHANNEL_CFG& c = r.AlarmChannel[i];
        t.Raw("<AlarmChannel\r\n")
            .Int("PortIndex", c.PortIndex)
            .Text("ChannelType", c.ChannelType)
            .Text("TriggerType", c.TriggerType)
            .Int("Enable", c.Enable)
            .Raw(">\r\n");
        // The schedule and the actions are children, so they must come after the channel's opening
        // tag is closed and before its end tag.
        PrintEnableTimeList(t, c.EnableTimeList);
        PrintAlarmActions(t, c.AlarmOutputAction, &c.PTZAction, &c.AudioPlayAction);
        t.Raw("</AlarmChannel>\r\n");
    }
    t.Raw("</InputAlarm>\r\n");
}

// Puts the detection settings and the night times into attributes, then the schedule and all three
// actions as children. Values are written as they stand in the record, without a range check.
void PrintMotionDetectAlarm(SectionText& t, const DEV_MOTION_DETECT_ALARM_CFG& r) {
    t.Raw("<MotionDetectAlarm\r\n")
        .Int("Enable", r.Enable)
        .Int("BlockCount", r.BlockCount)
        .Text("BlockConfig", r.BlockConfig)
        .Int("Sensitivity", r.Sensitivity)
        .Int("AlarmThreshold", r.AlarmThreshold)
        .Int("DayNightSwitch", r.DayNightSwitch)
        .Int("NightSensitivity", r.NightSensitivity)
        .Int("NightAlarmThreshold", r.NightAlarmThreshold)
        .Time("NightStartTime", r.NightStartTime, kBlankPaddedTime)
        .Time("NightEndTime", r.NightEndTime, kBlankPaddedTime)
        .Raw(">\r\n");
    PrintEnableTimeList(t, r.EnableTimeList);
    PrintAlarmActions(t, r.AlarmOutputAction, &r.PTZAction, &r.AudioPlayAction);
    t.Raw("</MotionDetectAlarm>\r\n");
}

// VideoLostAlarm and VideoCoverAlarm share their layout and differ only in the name.
void PrintVideoSignalAlarm(SectionText& t, const char* name, const DEV_VIDEO_LOST_ALARM_CFG& r) {
    // The name is used for both the opening and the closing tag, and goes out through Raw, so
    // callers must pass a valid element name.
    t.Raw("<").Raw(name).Raw("\r\n").Int("Enable", r.Enable).Raw(">\r\n");
    PrintEnableTimeList(t, r.EnableTimeList);
    // The null pointers leave out PTZ and audio, matching VideoLostAlarmFromNode, which does not
    // read them.
    PrintAlarmActions(t, r.AlarmOutputAction, nullptr, nullptr);
    t.Raw("</").Raw(name).Raw(">\r\n");
}

// Unlike the other alarms with an Enable attribute and an output action, this one has no schedule,
// so an AlarmAction is its only child.
void PrintStorageFullAlarm(SectionText& t, const DEV_STORAGE_FULL_ALARM_CFG& r) {
    t.Raw("<StorageFullAlarm\r\n").Int("Enable", r.Enable).Int("Threshold", r.Threshold).Raw(">\r\n");
    PrintAlarmActions(t, r.AlarmOutputAction, nullptr, nullptr);
    t.Raw("</StorageFullAlarm>\r\n");
}

// All four settings are attributes, so the element is closed at once and the line separator stays
// in force throughout.
void PrintAudioAlarm(SectionText& t, const DEV_AUDIO_ALARM_CFG& r) {
    t.Raw("<AudioAlarm\r\n")
        .Int("enable_babycry", r.enable_babycry)
        .Int("sensity_babycry", r.sensity_babycry)
        .Int("enable_lsd", r.enable_lsd)
        .Int("sensity_lsd", r.sensity_lsd)
        .Raw("/>\r\n");
}

// "<Line1 fromx=\"..\" fromy=\"..\" tox=\"..\" toy=\"..\"/>\r\n": blanks between, none after toy.
void PrintGateLine(SectionText& t, const char* name, const DEV_GATE_LINE& l) {
    t.SetSeparator(SectionText::kBlank);
    t.Raw("<").Raw(name).Raw(" ").Int("fromx", l.fromx).Int("fromy", l.fromy).Int("tox", l.tox);
    // The separator follows each attribute, so it is emptied before the last one to let "/>" come
    // directly after toy's closing quote.
    t.SetSeparator("");
    t.Int("toy", l.toy).Raw("/>\r\n");
    t.SetSeparator(SectionText::kLine);
}

void PrintVideoGate(SectionText& t, const DEV_VIDEO_GATE_CFG& r) {
    // Enable is followed by a blank and Sensitivity by nothing, which gives a one-line opening tag
    // ending in ">".
    t.SetSeparator(SectionText::kBlank);
    t.Raw("<VideoGate ").Int("Enable", r.Enable);
    t.SetSeparator("");
    t.Int("Sensitivity", r.Sensitivity).Raw(">\r\n");
    // The line separator has to be back before PrintAlarmActions, whose AlarmOutputAction
    // attributes depend on it.
    t.SetSeparator(SectionText::kLine);
    PrintGateLine(t, "Line1", r.Line1);
    PrintGateLine(t, "Line2", r.Line2);
    PrintAlarmActions(t, r.AlarmOutputAction, nullptr, &r.AudioPlayAction);
    t.Raw("</VideoGate>\r\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// Fillers

void EnableTimeListFromNode(IXML_Element* element, DEV_ENABLE_TIME_LIST& list) {
    // Stores at most 8 days and sets dayCount to the number stored. Days are placed in document
    // order, not by their Day value, so index 0 need not be day 0. Nothing is cleared beforehand.
    int n = 0;
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        if (n < DEV_MAX_WORKDAYS && IsNamed(name, "Workday")) WorkdayFromNode(child, list.Workday[n++]);
    });
    list.dayCount = n;
}

// Overwrites only the fields whose attributes are present. Callers that need zeros for the rest
// must clear the action first, as AlarmChannelFromNode does with its whole record.
void AlarmOutputActionFromNode(IXML_Element* element, DEV_ALARM_OUTPUT_ACTION& a) {
    ForEachAttribute(element, [&](const Attribute& at) {
        at.Read("Enable", a.Enable) || at.Read("PortIndex", a.PortIndex) || at.Read("Duration", a.Duration) ||
            at.Read("ChannelType", a.ChannelType) || at.Read("TriggerType", a.TriggerType);
    });
}

void PTZActionFromNode(IXML_Element* element, DEV_PTZ_ACTION& a) {
    // The attributes must be read before the children, because ActionType decides which child is
    // used.
    ForEachAttribute(element, [&](const Attribute& at) {
        at.Read("Enable", a.Enable) || at.Read("ActionType", a.ActionType);
    });
    // If the element has no ActionType, the type already in the record decides. The view refers to
    // the record's own text, which the steps below do not change.
    const std::string_view type = FieldText(a.ActionType);
    ForEachChild(element, [&](IXML_Element* child, const char* name) {
        // With an ActionType of PositionLoop, a PresetPosition or PositionWalk child is skipped
        // even if present. An unknown type may pass this test when a child has the same name, but
        // then no branch below takes it.
        if (type.empty() || type != name) return;
        if (type == kPresetPosition) {
            // A preset keeps its position in the interval field; the last PTZPosition wins.
            ForEachChild(child, [&](IXML_Element* pos, const char* posName) {
                if (!IsNamed(posName, "PTZPosition")) return;
                ForEachAttribute(pos, [&](const Attribute& at) { at.Read("PositionIndex", a.interval); });
            });
        } else if (type == kPositionLoop) {
            // Interval and Duration are attributes of the PositionLoop child, not of PTZAction
            // itself.
            ForEachAttribute(child, [&](const Attribute& at) {
                at.Read("Interval", a.interval) || at.Read("Duration", a.duration);
            });
            PTZPositionsFromNode(child, a);
        } else if (type == kPositionWalk) {
            // A walk has no Duration; its WalkCount goes into the same field that holds a loop's
            // duration.
            ForEachAttribute(child, [&](const Attribute& at) {
                at.Read("Interval", a.interval) || at.Read("WalkCount", a.duration);
            });
            PTZPositionsFromNode(child, a);
        }
    });
}

void AudioPlayActionFromNode(IXML_Element* element, DEV_AUDIO_PLAY_ACTION& a) {
    std::memset(&a, 0, sizeof a);
    // Must follow the memset. The preset survives only if the element has no Times attribute; an
    // explicit Times of 0 is kept as 0.
    a.Times = 1;
    ForEachAttribute(element, [&](const Attribute& at) {
        at.Read("Enable", a.Enable) || at.Read("Times", a.Times) || at.Read("FileName", a.FileName);
    });
}

void AlarmChannelFromNode(IXML_Element* element, DEV_ALARM_CHANNEL_CFG& r) {
    // InputAlarmFromNode fills array slots that may hold an earlier channel, so without this
    // clearing the old schedule and actions could show through wherever the new element is silent.
    std::memset(&r, 0, sizeof r);
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("PortIndex", r.PortIndex) || a.Read("ChannelType", r.ChannelType) ||
            a.Read("TriggerType", r.TriggerType) || a.Read("Enable", r.Enable);
    });
    ScheduleAndActionsFromNode(element, &r.EnableTimeList, &r.AlarmOutputAction, &r.PTZAction,
                               &r.AudioPlayAction);
}

// Does not clear the record, so a partial element updates only what it names. When called through
// AlarmConfigFromXml the record has already been zeroed, and missing values stay 0.
void MotionDetectAlarmFromNode(IXML_Element* element, DEV_MOTION_DETECT_ALARM_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) {
        a.Read("Enable", r.Enable) || a.Read("BlockCount", r.BlockCount) ||
            a.Read("BlockConfig", r.BlockConfig) || a.Read("Sensitivity", r.Sensitivity) ||
            a.Read("AlarmThreshold", r.AlarmThreshold) || a.Read("DayNightSwitch", r.DayNightSwitch) ||
            a.Read("NightSensitivity", r.NightSensitivity) ||
            a.Read("NightAlarmThreshold", r.NightAlarmThreshold) ||
            a.Read("NightStartTime", r.NightStartTime) || a.Read("NightEndTime", r.NightEndTime);
    });
    ScheduleAndActionsFromNode(element, &r.EnableTimeList, &r.AlarmOutputAction, &r.PTZAction,
                               &r.AudioPlayAction);
}

// Reads Enable, the schedule and the output action; PTZAction and AudioPlayAction children are
// ignored because their pointers are null.
void VideoLostAlarmFromNode(IXML_Element* element, DEV_VIDEO_LOST_ALARM_CFG& r) {
    ForEachAttribute(element, [&](const Attribute& a) { a.Read("Enable", r.Enable); });
    ScheduleAndActionsFromNode(element, &r.EnableTimeList, &r.AlarmOutputAction, nullptr, nullptr);
}

// Works because a cover record can be bound to a reference to the lost record. If the two types
// ever diverge, this needs a filler of its own.
void VideoCoverAlarmFromNode(IXML_Element* element, DEV_VIDEO_COVER_ALARM_CFG& r) {
    VideoLostAlarmFromNode(element, r);
}

// The null schedule means an EnableTimeList child is skipped; only Enable, Threshold and the
// output action are taken.
void StorageFullAlarmFromNode(IXML_Element* element, DEV_STORAGE_FULL_ALARM_CFG& r) {
    ForEachAttribute(
        element, [&](const Attribute& a) { a.Read("Enable", r.Enable) || a.Read("Threshold", r.Threshold); });
    ScheduleAndActionsFromNode(element, nullptr, &r.AlarmOutputAction, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Section readers

int AlarmConfigFromXml(DEV_ALARM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "AlarmConfig", [](IXML_Element* e, DEV_ALARM_CFG& r) {
        // Clearing happens inside the filler, not before ReadSectionInto, so it takes place only
        // once the element has been found. Sections missing from the text then stay zero.
        std::memset(&r, 0, sizeof r);
        // Sections are matched by name, so their order is free and unknown ones are skipped. A new
        // section needs a branch here and a call in AlarmConfigToXml.
        ForEachChild(e, [&](IXML_Element* child, const char* name) {
            if (IsNamed(name, "InputAlarm")) {
                InputAlarmFromNode(child, r.InputAlarm);
            } else if (IsNamed(name, "MotionDetectAlarm")) {
                MotionDetectAlarmFromNode(child, r.MotionDetectAlarm);
            } else if (IsNamed(name, "VideoLostAlarm")) {
                VideoLostAlarmFromNode(child, r.VideoLostAlarm);
            } else if (IsNamed(name, "VideoCoverAlarm")) {
                VideoCoverAlarmFromNode(child, r.VideoCoverAlarm);
            } else if (IsNamed(name, "StorageFullAlarm")) {
                StorageFullAlarmFromNode(child, r.StorageFullAlarm);
            } else if (IsNamed(name, "AudioAlarm")) {
                AudioAlarmFromNode(child, r.AudioAlarm);
            } else if (IsNamed(name, "VideoGate")) {
                VideoGateFromNode(child, r.VideoGate);
            }
        });
    });
}

// Uses the same filler as the InputAlarm child of AlarmConfig, but on a record that nobody has
// cleared first.
int InputAlarmFromXml(DEV_INPUT_ALARM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "InputAlarm", InputAlarmFromNode);
}

int AlarmChannelFromXml(DEV_ALARM_CHANNEL_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "AlarmChannel", AlarmChannelFromNode);
}

int MotionDetectAlarmFromXml(DEV_MOTION_DETECT_ALARM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "MotionDetectAlarm", MotionDetectAlarmFromNode);
}

int VideoLostAlarmFromXml(DEV_VIDEO_LOST_ALARM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "VideoLostAlarm", VideoLostAlarmFromNode);
}

int VideoCoverAlarmFromXml(DEV_VIDEO_COVER_ALARM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "VideoCoverAlarm", VideoCoverAlarmFromNode);
}

int StorageFullAlarmFromXml(DEV_STORAGE_FULL_ALARM_CFG* record, const char* text) {
    return ReadSectionInto(record, text, "StorageFullAlarm", StorageFullAlarmFromNode);
}

// ---------------------------------------------------------------------------
// Writers

char* EnableTimeListToXml(const DEV_ENABLE_TIME_LIST* list) {
    return BuildRecordText(list, PrintEnableTimeList);
}

char* PTZActionToXml(const DEV_PTZ_ACTION* action) {
    // PrintPTZAction would add nothing for an unknown type, so the type is checked up front. The
    // null test has to come first because the type is read through the pointer.
    if (action == nullptr || !KnownPTZActionType(*action)) return nullptr;
    return BuildRecordText(action, PrintPTZAction);
}

static char* WriteInputAlarmXml(const DEV_INPUT_ALARM_CFG* record) {
    return BuildRecordText(record, PrintInputAlarm);
}
char* InputAlarmToXml(const DEV_INPUT_ALARM_CFG* record) { return WriteInputAlarmXml(record); }

static char* WriteMotionDetectAlarmXml(const DEV_MOTION_DETECT_ALARM_CFG* record) {
    return BuildRecordText(record, PrintMotionDetectAlarm);
}
char* MotionDetectAlarmToXml(const DEV_MOTION_DETECT_ALARM_CFG* record) {
    return WriteMotionDetectAlarmXml(record);
}

static char* WriteVideoLostAlarmXml(const DEV_VIDEO_LOST_ALARM_CFG* record) {
    // PrintVideoSignalAlarm takes the element name as an extra argument, so a lambda supplies it
    // and gives BuildRecordText a printer with two parameters.
    return BuildRecordText(record, [](SectionText& t, const DEV_VIDEO_LOST_ALARM_CFG& r) {
        PrintVideoSignalAlarm(t, "VideoLostAlarm", r);
    });
}
char* VideoLostAlarmToXml(const DEV_VIDEO_LOST_ALARM_CFG* record) { return WriteVideoLostAlarmXml(record); }

static char* WriteVideoCoverAlarmXml(const DEV_VIDEO_COVER_ALARM_CFG* record) {
    // Uses the same printer as VideoLostAlarm; only the name passed in differs.
    return BuildRecordText(record, [](SectionText& t, const DEV_VIDEO_COVER_ALARM_CFG& r) {
        PrintVideoSignalAlarm(t, "VideoCoverAlarm", r);
    });
}
char* VideoCoverAlarmToXml(const DEV_VIDEO_COVER_ALARM_CFG* record) {
    return WriteVideoCoverAlarmXml(record);
}

static char* WriteStorageFullAlarmXml(const DEV_STORAGE_FULL_ALARM_CFG* record) {
    return BuildRecordText(record, PrintStorageFullAlarm);
}
char* StorageFullAlarmToXml(const DEV_STORAGE_FULL_ALARM_CFG* record) {
    return WriteStorageFullAlarmXml(record);
}

char* AlarmConfigToXml(const DEV_ALARM_CFG* record) {
    // All seven sections are written in this fixed order, including those that are disabled or
    // still zero.
    return BuildRecordText(record, [](SectionText& t, const DEV_ALARM_CFG& r) {
        t.Raw("<AlarmConfig>\r\n");
        PrintInputAlarm(t, r.InputAlarm);
        PrintMotionDetectAlarm(t, r.MotionDetectAlarm);
        PrintVideoSignalAlarm(t, "VideoLostAlarm", r.VideoLostAlarm);
        PrintVideoSignalAlarm(t, "VideoCoverAlarm", r.VideoCoverAlarm);
        PrintStorageFullAlarm(t, r.StorageFullAlarm);
        PrintAudioAlarm(t, r.AudioAlarm);
        PrintVideoGate(t, r.VideoGate);
        t.Raw("</AlarmConfig>\r\n");
    });
}

}  // namespace netsdk::config

using namespace netsdk::config;

extern "C" {

// The C entry points hold no logic of their own: each wraps one FromXml or ToXml call in
// netsdk::ApiGuard and returns its result. The lambda captures by reference, so it must run before
// the function returns.
int32_t NetSdk_ParseAlarmConfig(DEV_ALARM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return AlarmConfigFromXml(record, text); });
}
// The returned text belongs to the caller, who releases it with NetSdk_FreeXmlText; the same goes
// for the other Build functions.
char* NetSdk_BuildAlarmConfig(const DEV_ALARM_CFG* record) {
    return netsdk::ApiGuard([&] { return AlarmConfigToXml(record); });
}
int32_t NetSdk_ParseInputAlarm(DEV_INPUT_ALARM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return InputAlarmFromXml(record, text); });
}
char* NetSdk_BuildInputAlarm(const DEV_INPUT_ALARM_CFG* record) {
    return netsdk::ApiGuard([&] { return InputAlarmToXml(record); });
}
// Reads one channel by itself, clearing the record first. The printers here write a channel only
// as part of InputAlarm.
int32_t NetSdk_ParseAlarmChannel(DEV_ALARM_CHANNEL_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return AlarmChannelFromXml(record, text); });
}
int32_t NetSdk_ParseMotionDetectAlarm(DEV_MOTION_DETECT_ALARM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return MotionDetectAlarmFromXml(record, text); });
}
char* NetSdk_BuildMotionDetectAlarm(const DEV_MOTION_DETECT_ALARM_CFG* record) {
    return netsdk::ApiGuard([&] { return MotionDetectAlarmToXml(record); });
}
int32_t NetSdk_ParseVideoLostAlarm(DEV_VIDEO_LOST_ALARM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return VideoLostAlarmFromXml(record, text); });
}
char* NetSdk_BuildVideoLostAlarm(const DEV_VIDEO_LOST_ALARM_CFG* record) {
    return netsdk::ApiGuard([&] { return VideoLostAlarmToXml(record); });
}
int32_t NetSdk_ParseVideoCoverAlarm(DEV_VIDEO_COVER_ALARM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return VideoCoverAlarmFromXml(record, text); });
}
char* NetSdk_BuildVideoCoverAlarm(const DEV_VIDEO_COVER_ALARM_CFG* record) {
    return netsdk::ApiGuard([&] { return VideoCoverAlarmToXml(record); });
}
// Updates the record in place: fields the text does not mention keep the caller's values.
int32_t NetSdk_ParseStorageFullAlarm(DEV_STORAGE_FULL_ALARM_CFG* record, const char* text) {
    return netsdk::ApiGuard([&] { return StorageFullAlarmFromXml(record, text); });
}
char* NetSdk_BuildStorageFullAlarm(const DEV_STORAGE_FULL_ALARM_CFG* record) {
    return netsdk::ApiGuard([&] { return StorageFullAlarmToXml(record); });
}

}  // extern "C"
