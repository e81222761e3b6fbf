// Alarm sections and their shared schedule and action elements.
#include <gtest/gtest.h>

#include <string>

#include "config/alarm_sections.h"
#include "text_check_support.h"

using namespace netsdk::config;
using namespace sections_test;

namespace {

// Gives an empty string for a count of zero or less, which the zero-channel case of
// InputAlarmReader relies on.
std::string Repeat(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// The list holds 1 + 1 + 7 = 9 Workday elements with a foreign element between the first two. Day
// 2 landing in slot 1 shows that the foreign element is skipped and takes up no slot.
TEST(EnableTimeListReader, DayAndSpanLimits) {
    const std::string spans30 = Repeat("<TimeSpan StartTime=\"08:30:00\" EndTime=\"17:00:00\"/>", 30);
    const std::string text = "<InputAlarm><AlarmChannel><EnableTimeList>" +
                             Repeat("<Workday Day=\"1\"/>", 1) + "<Other/><Workday Day=\"2\">" + spans30 +
                             "</Workday>" + Repeat("<Workday Day=\"3\"/>", 7) +
                             "</EnableTimeList></AlarmChannel></InputAlarm>";
    // The day list has no reader call of its own in these tests, so it is reached through the
    // first channel of a whole InputAlarm section.
    auto r = NewZeroed<DEV_INPUT_ALARM_CFG>();
    ASSERT_EQ(InputAlarmFromXml(r.get(), text.c_str()), 0);
    const DEV_ENABLE_TIME_LIST& list = r->AlarmChannel[0].EnableTimeList;
    EXPECT_EQ(list.dayCount, 8);  // nine Workday children, eight read
    EXPECT_EQ(list.Workday[0].Day, 1);
    EXPECT_EQ(list.Workday[1].Day, 2);
    EXPECT_EQ(list.Workday[1].spanCount, 24);
    // Index 23 is the last of the 24 spans kept out of 30, so this checks that the final slot is
    // really filled and not only counted.
    EXPECT_EQ(list.Workday[1].TimeSpan[23].StartTime.hour, 8);
    EXPECT_EQ(list.Workday[1].TimeSpan[23].StartTime.minute, 30);
    EXPECT_EQ(list.Workday[1].TimeSpan[23].EndTime.hour, 17);
    // Slots 2 to 7 take six of the seven Day 3 elements. Slot 7 is the last one, and the ninth
    // Workday must be dropped without changing it.
    EXPECT_EQ(list.Workday[7].Day, 3);
}

// Pins the time format byte for byte: each part is padded to two places with a blank, not a zero,
// so {8, 30, 0} becomes " 8:30: 0" and {23, 5, 59} becomes "23: 5:59". The reader therefore has to
// accept blanks inside a time, which the second half proves.
TEST(EnableTimeListWriter, BlankPaddedTimesReadBack) {
    DEV_ENABLE_TIME_LIST list{};
    list.dayCount = 1;
    list.Workday[0].Day = 2;
    list.Workday[0].spanCount = 1;
    list.Workday[0].TimeSpan[0].StartTime = {8, 30, 0};
    list.Workday[0].TimeSpan[0].EndTime = {23, 5, 59};
    OwnedText t(EnableTimeListToXml(&list));
    EXPECT_EQ(Str(t),
              "<EnableTimeList>\r\n<Workday\r\nDay=\"2\"\r\n>\r\n<TimeSpan\r\nStartTime=\" 8:30: 0\"\r\n"
              "EndTime=\"23: 5:59\"\r\n/>\r\n</Workday>\r\n</EnableTimeList>\r\n");

    // Read back through a channel: 08:30:00 again.
    const std::string channel = "<AlarmChannel>" + Str(t) + "</AlarmChannel>";
    DEV_ALARM_CHANNEL_CFG back{};
    ASSERT_EQ(AlarmChannelFromXml(&back, channel.c_str()), 0);
    // Compares the whole span, so hour, minute and second of both the start and the end must
    // survive the round trip.
    EXPECT_TRUE(SameBytes(back.EnableTimeList.Workday[0].TimeSpan[0], list.Workday[0].TimeSpan[0]));

    // Counts beyond the arrays write at most 8 days of at most 24 spans; negative counts none.
    list.dayCount = 100;
    // Each day gets the oversized count because dayCount is now too large as well: with both
    // limits applied, 8 days of 24 spans give 192 TimeSpan elements.
    for (DEV_WORKDAY& d : list.Workday) d.spanCount = 1000;
    OwnedText big(EnableTimeListToXml(&list));
    ASSERT_TRUE(WellFormedXml(big.get()));
    const std::string s = Str(big);
    size_t days = 0, spans = 0;
    // Searching again from p + 1 steps past the current hit. Closing tags are not counted, since
    // they begin with "</".
    for (size_t p = s.find("<Workday"); p != std::string::npos; p = s.find("<Workday", p + 1)) ++days;
    for (size_t p = s.find("<TimeSpan"); p != std::string::npos; p = s.find("<TimeSpan", p + 1)) ++spans;
    EXPECT_EQ(days, 8u);
    EXPECT_EQ(spans, 8u * 24u);
    // A negative count still yields the empty element with its opening and closing tags, not a
    // null text.
    list.dayCount = -1;
    OwnedText none(EnableTimeListToXml(&list));
    EXPECT_EQ(Str(none), "<EnableTimeList>\r\n</EnableTimeList>\r\n");
}

// The record has no field of its own for every attribute, so the meaning of interval and duration
// depends on ActionType. A preset stores its PositionIndex in interval; a loop stores Interval and
// Duration; a walk stores Interval and puts WalkCount in duration.
TEST(PTZActionReader, VariantsByActionType) {
    struct Case {
        const char* name;
        const char* text;
        // Expected values after reading; -1 means that the reader must not have touched the field.
        int32_t interval, duration, positions, firstPosition;
    };
    // The preset row reads 3 and then 9 into the same field, so 9 remains, and the position list
    // stays untouched. The loop without children shows that finding the variant element sets the
    // count to 0, while its absent Interval and Duration leave the old values in place.
    const Case cases[] = {
        {"preset keeps the last PositionIndex",
         "<PTZAction Enable=\"1\" ActionType=\"PresetPosition\"><PresetPosition><PTZPosition "
         "PositionIndex=\"3\"/>"
         "<PTZPosition PositionIndex=\"9\"/></PresetPosition></PTZAction>",
         9, -1, -1, -1},
        {"loop",
         "<PTZAction ActionType=\"PositionLoop\"><PositionLoop Interval=\"5\" Duration=\"60\">"
         "<PTZPosition PositionIndex=\"4\"/><PTZPosition PositionIndex=\"6\"/></PositionLoop></PTZAction>",
         5, 60, 2, 4},
        {"loop without children", "<PTZAction ActionType=\"PositionLoop\"><PositionLoop/></PTZAction>", -1,
         -1, 0, -1},
        {"walk",
         "<PTZAction ActionType=\"PositionWalk\"><PositionWalk Interval=\"2\" WalkCount=\"3\">"
         "<PTZPosition PositionIndex=\"8\"/></PositionWalk></PTZAction>",
         2, 3, 1, 8},
        {"only the child named like the type is read",
         "<PTZAction ActionType=\"PositionWalk\"><PositionLoop Interval=\"7\"/></PTZAction>", -1, -1, -1, -1},
        {"unknown type reads no child",
         "<PTZAction ActionType=\"Spin\"><Spin Interval=\"7\"/><PositionLoop Interval=\"7\"/></PTZAction>",
         -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            std::string("<MotionDetectAlarm><AlarmAction>") + c.text + "</AlarmAction></MotionDetectAlarm>";
        auto r = NewZeroed<DEV_MOTION_DETECT_ALARM_CFG>();
        // Marks the fields with -1 so that "not read" differs from "read as 0". This works only
        // because the motion section is filled without being cleared first; if its reader cleared
        // the record, the rows that expect -1 would fail.
        r->PTZAction.interval = r->PTZAction.duration = r->PTZAction.positionCount = -1;
        r->PTZAction.PositionIndex[0] = -1;
        ASSERT_EQ(MotionDetectAlarmFromXml(r.get(), text.c_str()), 0);
        EXPECT_EQ(r->PTZAction.interval, c.interval);
        EXPECT_EQ(r->PTZAction.duration, c.duration);
        EXPECT_EQ(r->PTZAction.positionCount, c.positions);
        EXPECT_EQ(r->PTZAction.PositionIndex[0], c.firstPosition);
    }

    // At most 20 positions are read and counted.
    const std::string many =
        "<AlarmChannel><AlarmAction><PTZAction ActionType=\"PositionLoop\"><PositionLoop>" +
        Repeat("<PTZPosition PositionIndex=\"1\"/>", 25) +
        "</PositionLoop></PTZAction></AlarmAction></AlarmChannel>";
    // A separate channel record is used here, so the 25 positions in the text also go through the
    // channel reader's path to the PTZ action.
    DEV_ALARM_CHANNEL_CFG ch{};
    ASSERT_EQ(AlarmChannelFromXml(&ch, many.c_str()), 0);
    EXPECT_EQ(ch.PTZAction.positionCount, 20);
}

// The counterpart of the reader's mapping: for a preset, interval is written as the PositionIndex,
// and for a walk, duration is written as WalkCount.
TEST(PTZActionWriter, ExactTextPerVariant) {
    struct Case {
        const char* type;
        int32_t interval, duration, positions;
        const char* expected;  // nullptr: no text
    };
    // The preset row sets duration 1 and three positions on purpose, and none of them may appear
    // in its text. The last two rows yield no text at all: an empty type, and "positionloop",
    // because the type is matched with regard to case.
    const Case cases[] = {
        {"PresetPosition", 7, 1, 3,
         "<PTZAction\r\nEnable=\"1\"\r\nActionType=\"PresetPosition\"\r\n>\r\n<PresetPosition>\r\n<"
         "PTZPosition\r\n"
         "PositionIndex=\"7\"\r\n/>\r\n</PresetPosition>\r\n</PTZAction>\r\n"},
        {"PositionLoop", 5, 60, 2,
         "<PTZAction\r\nEnable=\"1\"\r\nActionType=\"PositionLoop\"\r\n>\r\n<PositionLoop\r\nInterval="
         "\"5\"\r\n"
         "Duration=\"60\"\r\n>\r\n<PTZPosition\r\nPositionIndex=\"11\"\r\n/"
         ">\r\n<PTZPosition\r\nPositionIndex=\"12\"\r\n"
         "/>\r\n</PositionLoop>\r\n</PTZAction>\r\n"},
        {"PositionWalk", 2, 3, 1,
         "<PTZAction\r\nEnable=\"1\"\r\nActionType=\"PositionWalk\"\r\n>\r\n<PositionWalk\r\nInterval="
         "\"2\"\r\n"
         "WalkCount=\"3\"\r\n>\r\n<PTZPosition\r\nPositionIndex=\"11\"\r\n/>\r\n</PositionWalk>\r\n</"
         "PTZAction>\r\n"},
        {"", 0, 0, 0, nullptr},
        {"positionloop", 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DEV_PTZ_ACTION a{};
        a.Enable = 1;
        Set(a.ActionType, c.type);
        a.interval = c.interval;
        a.duration = c.duration;
        a.positionCount = c.positions;
        // Fills the whole array with values that differ from every interval in the table, so the
        // text shows which field a number came from. Only positionCount decides how many are
        // written: a count of 2 gives 11 and 12.
        for (int i = 0; i < DEV_MAX_PTZ_POSITIONS; ++i) a.PositionIndex[i] = 11 + i;
        OwnedText t(PTZActionToXml(&a));
        // No text means a null pointer here, not an empty string, so callers of the writer have to
        // check for it.
        if (c.expected == nullptr) {
            EXPECT_EQ(t.get(), nullptr);
        } else {
            EXPECT_EQ(Str(t), c.expected);
        }
    }
}

// ActionType stays empty in the zeroed record, so the PTZ writer has no text to give; the channel
// must then leave that element out and still write the actions around it.
TEST(AlarmChannel, EmptyActionTypeLeavesPTZActionOutAndFileNameIsEscaped) {
    auto r = NewZeroed<DEV_INPUT_ALARM_CFG>();
    r->channelCount = 1;
    DEV_ALARM_CHANNEL_CFG& c = r->AlarmChannel[0];
    c.PortIndex = 2;
    c.AlarmOutputAction.PortIndex = 9;
    // Sets Enable to 1 and Times to 3 by member order; the file name follows separately because it
    // is a character array.
    c.AudioPlayAction = {1, 3, {}};
    Set(c.AudioPlayAction.FileName, "a\"b<c>&.wav");
    OwnedText t(InputAlarmToXml(r.get()));
    const std::string s = Str(t);
    EXPECT_TRUE(WellFormedXml(t.get())) << s;
    // The exact text also fixes the layout: AudioPlayAction stands on one line with blanks between
    // its attributes, while the elements around it put each attribute on a line of its own.
    EXPECT_EQ(s,
              "<InputAlarm>\r\n<AlarmChannel\r\nPortIndex=\"2\"\r\nChannelType=\"\"\r\nTriggerType="
              "\"\"\r\nEnable=\"0\"\r\n"
              ">\r\n<EnableTimeList>\r\n</"
              "EnableTimeList>\r\n<AlarmAction>\r\n<AlarmOutputAction\r\nEnable=\"0\"\r\n"
              "PortIndex=\"9\"\r\nChannelType=\"\"\r\nTriggerType=\"\"\r\nDuration=\"0\"\r\n/>\r\n"
              "<AudioPlayAction Enable=\"1\" Times=\"3\" FileName=\"a&quot;b&lt;c&gt;&amp;.wav\" />\r\n"
              "</AlarmAction>\r\n</AlarmChannel>\r\n</InputAlarm>\r\n");
    // The escaped name has to resolve to the original in two ways, here through libxml and below
    // through the section's own reader. An escaping mistake shared by writer and reader would pass
    // the second check but not this one.
    EXPECT_EQ(LibxmlAttribute(t.get(), "AudioPlayAction", "FileName"), "a\"b<c>&.wav");

    auto back = NewZeroed<DEV_INPUT_ALARM_CFG>();
    ASSERT_EQ(InputAlarmFromXml(back.get(), t.get()), 0);
    EXPECT_STREQ(back->AlarmChannel[0].AudioPlayAction.FileName, "a\"b<c>&.wav");
    EXPECT_EQ(back->AlarmChannel[0].AlarmOutputAction.PortIndex, 9);
}

// Six channels are cut to four, while none and two are counted as they are. An AudioPlayAction
// without attributes gets Times 1 although the record was zeroed, so the 1 is a default set by the
// reader.
TEST(InputAlarmReader, ChannelLimitsAndAudioDefaults) {
    struct Case {
        int channels;
        int count;
    };
    for (const Case c : {Case{6, 4}, Case{0, 0}, Case{2, 2}}) {
        SCOPED_TRACE(c.channels);
        const std::string text =
            "<InputAlarm>" +
            Repeat("<AlarmChannel Enable=\"1\"><AlarmAction><AudioPlayAction/></AlarmAction></AlarmChannel>",
                   c.channels) +
            "</InputAlarm>";
        auto r = NewZeroed<DEV_INPUT_ALARM_CFG>();
        // Starts from a count that no case expects, so the reader must store the count itself,
        // including the 0 for a section without channels.
        r->channelCount = 3;
        ASSERT_EQ(InputAlarmFromXml(r.get(), text.c_str()), 0);
        EXPECT_EQ(r->channelCount, c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(r->AlarmChannel[i].AudioPlayAction.Times, 1);
    }
}

// Sets the two behaviours side by side: the video-lost and storage-full readers overlay the text
// on the record, while the channel reader starts from zero. Callers that reuse a record depend on
// which of the two they get.
TEST(SectionFillers, AbsentFieldsKeptWhereTheSectionIsNotCleared) {
    DEV_VIDEO_LOST_ALARM_CFG lost{};
    lost.AlarmOutputAction.Duration = 30;
    lost.EnableTimeList.dayCount = 0;
    ASSERT_EQ(
        VideoLostAlarmFromXml(&lost,
                              "<VideoLostAlarm Enable=\"1\"><AlarmAction><AlarmOutputAction Enable=\"1\"/>"
                              "<AudioPlayAction Enable=\"1\"/></AlarmAction></VideoLostAlarm>"),
        0);
    EXPECT_EQ(lost.Enable, 1);
    EXPECT_EQ(lost.AlarmOutputAction.Enable, 1);
    // The AlarmOutputAction element is present but has no Duration, so old values are kept per
    // attribute and not just per element.
    EXPECT_EQ(lost.AlarmOutputAction.Duration, 30);

    DEV_STORAGE_FULL_ALARM_CFG full{};
    full.Threshold = 90;
    ASSERT_EQ(StorageFullAlarmFromXml(&full, "<StorageFullAlarm Enable=\"1\"/>"), 0);
    EXPECT_EQ(full.Threshold, 90);

    DEV_ALARM_CHANNEL_CFG ch{};
    ch.Enable = 1;
    ch.AudioPlayAction.Times = 5;
    ASSERT_EQ(AlarmChannelFromXml(&ch, "<AlarmChannel PortIndex=\"3\"/>"), 0);  // a channel is cleared
    EXPECT_EQ(ch.Enable, 0);
    EXPECT_EQ(ch.PortIndex, 3);
    // Times is 0 and not 1 here, because the default of 1 comes only with an AudioPlayAction
    // element, and this channel has none.
    EXPECT_EQ(ch.AudioPlayAction.Times, 0);
}

// The whole-config reader clears first, so parts missing from the text end up as zero. That
// differs from the single-section readers: Threshold goes from 80 to 0 here, whereas
// StorageFullAlarmFromXml on its own keeps the old value.
TEST(AlarmConfigReader, ClearsTheRecordAndReadsEveryPart) {
    auto r = NewZeroed<DEV_ALARM_CFG>();
    r->VideoGate.Sensitivity = 5;
    r->StorageFullAlarm.Threshold = 80;
    const char* text =
        "<AlarmConfig><AudioAlarm enable_lsd=\"1\" sensity_lsd=\"4\"/>"
        "<MotionDetectAlarm Enable=\"1\" NightStartTime=\"20:00:00\" BlockConfig=\"ff00\"/>"
        "<VideoCoverAlarm Enable=\"1\"/></AlarmConfig>";
    ASSERT_EQ(AlarmConfigFromXml(r.get(), text), 0);
    DEV_VIDEO_GATE_CFG zeroGate{};
    // Compares the gate as a whole, so no field of a part missing from the text may keep an old
    // value.
    EXPECT_TRUE(SameBytes(r->VideoGate, zeroGate));
    EXPECT_EQ(r->StorageFullAlarm.Threshold, 0);
    EXPECT_EQ(r->AudioAlarm.enable_lsd, 1);
    EXPECT_EQ(r->AudioAlarm.sensity_lsd, 4);
    EXPECT_EQ(r->MotionDetectAlarm.NightStartTime.hour, 20);
    EXPECT_STREQ(r->MotionDetectAlarm.BlockConfig, "ff00");
    EXPECT_EQ(r->VideoCoverAlarm.Enable, 1);
    EXPECT_EQ(r->VideoLostAlarm.Enable, 0);
}

// Each output action gets its own port number from 11 to 16, so an action that is left out or
// written from the wrong part shows up as a missing number.
TEST(AlarmConfigWriter, GateLinesAudioAlarmAndPortIndexOfEveryAction) {
    auto r = NewZeroed<DEV_ALARM_CFG>();
    r->InputAlarm.channelCount = 1;
    r->InputAlarm.AlarmChannel[0].PortIndex = 1;
    r->InputAlarm.AlarmChannel[0].AlarmOutputAction.PortIndex = 11;
    r->MotionDetectAlarm.AlarmOutputAction.PortIndex = 12;
    r->VideoLostAlarm.AlarmOutputAction.PortIndex = 13;
    r->VideoCoverAlarm.AlarmOutputAction.PortIndex = 14;
    r->StorageFullAlarm.AlarmOutputAction.PortIndex = 15;
    r->VideoGate.AlarmOutputAction.PortIndex = 16;
    r->VideoGate.Enable = 1;
    r->VideoGate.Sensitivity = 50;
    r->VideoGate.Line1 = {1, 2, 3, 4};
    r->VideoGate.Line2 = {5, 6, 7, 8};
    // Filled by member order, which the text checked below spells out: babycry enable and
    // sensitivity, then lsd enable and sensitivity.
    r->AudioAlarm = {1, 2, 3, 4};
    r->MotionDetectAlarm.NightStartTime = {20, 0, 0};
    Set(r->MotionDetectAlarm.PTZAction.ActionType, "PresetPosition");
    r->MotionDetectAlarm.PTZAction.interval = 3;
    OwnedText t(AlarmConfigToXml(r.get()));
    ASSERT_TRUE(t);
    const std::string s = t.get();
    EXPECT_TRUE(WellFormedXml(t.get()));
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(s.rfind("<AlarmConfig>\r\n<InputAlarm>\r\n", 0), 0u);
    const size_t input = s.find("<InputAlarm>"), motion = s.find("<MotionDetectAlarm"),
                 lost = s.find("<VideoLostAlarm"), cover = s.find("<VideoCoverAlarm"),
                 full = s.find("<StorageFullAlarm"), audio = s.find("<AudioAlarm"),
                 gate = s.find("<VideoGate");
    // A part that is missing gives npos, the largest value, and fails the comparison in which it
    // stands on the left. The gate never stands on the left; its exact text is checked further
    // down.
    EXPECT_LT(input, motion);
    EXPECT_LT(motion, lost);
    EXPECT_LT(lost, cover);
    EXPECT_LT(cover, full);
    EXPECT_LT(full, audio);
    EXPECT_LT(audio, gate);
    // Including the closing quote and the ChannelType that follows ties the match to a full port
    // number: the channel's own PortIndex of 1 cannot pass for 11.
    for (int port = 11; port <= 16; ++port) {
        EXPECT_NE(s.find("PortIndex=\"" + std::to_string(port) + "\"\r\nChannelType"), std::string::npos)
            << port;
    }
    EXPECT_NE(s.find("NightStartTime=\"20: 0: 0\"\r\n"), std::string::npos);
    EXPECT_NE(s.find("<PresetPosition>\r\n<PTZPosition\r\nPositionIndex=\"3\"\r\n/>"), std::string::npos);
    EXPECT_NE(s.find("<AudioAlarm\r\nenable_babycry=\"1\"\r\nsensity_babycry=\"2\"\r\nenable_lsd=\"3\"\r\n"
                     "sensity_lsd=\"4\"\r\n/>\r\n"),
              std::string::npos);
    EXPECT_NE(s.find("<VideoGate Enable=\"1\" Sensitivity=\"50\">\r\n"
                     "<Line1 fromx=\"1\" fromy=\"2\" tox=\"3\" toy=\"4\"/>\r\n"
                     "<Line2 fromx=\"5\" fromy=\"6\" tox=\"7\" toy=\"8\"/>\r\n<AlarmAction>\r\n"),
              std::string::npos);
    // VideoLost, VideoCover and StorageFull carry only the alarm output action.
    const std::string lostPart = s.substr(lost, cover - lost);
    EXPECT_EQ(lostPart.find("PTZAction"), std::string::npos);
    EXPECT_EQ(lostPart.find("AudioPlayAction"), std::string::npos);
    // Cuts out the text from the StorageFullAlarm tag up to the AudioAlarm tag, which is valid
    // only because the order was checked above.
    EXPECT_EQ(s.substr(full, audio - full).find("EnableTimeList"), std::string::npos);
    // The closing tag has 14 characters and the line end 2, together 16. The size is tested first
    // because size() - 16 would wrap around on a shorter text.
    EXPECT_TRUE(s.size() >= 16 && s.compare(s.size() - 16, 16, "</AlarmConfig>\r\n") == 0);
}

}  // namespace
