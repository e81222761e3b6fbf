// Round trips through the per-section API for the service sections (server, system, PTZ,
// platform, alarm and record; the network, video, audio and media sections have theirs in
// test_section_round_trips.cpp): every record built, checked by libxml2, parsed back byte for
// byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "text_check_support.h"

using namespace sections_test;

namespace {

// Test data: every text field holds characters that need escaping, every number differs.
template <size_t N>
void Fill(char (&field)[N], int k) {
    // The prefix holds the five characters XML escapes, and padding then brings the text to N - 1
    // characters so the field is full up to its terminator. With k = 4 and N = 16 the prefix takes
    // 11 characters and the letters P, Q, R and S follow. A field too short for the prefix gets no
    // padding, and fitting it is left to Set.
    std::string s = "<a&b\"c'd>" + std::to_string(k) + "-";
    while (s.size() < N - 1) s += static_cast<char>('A' + (s.size() + k) % 26);
    Set(field, s.c_str());
}
// Multiples of 3 give negative numbers and the others positive ones: V(3) is -23757 and V(4) is
// 418916. The positive ones exceed 16 bits, so a narrowed field would show. V(0) is 0 and looks
// like an unset field. Results stay inside 32 bits for k up to about 20000.
int32_t V(int k) { return (k % 3 == 0) ? -k * 7919 : k * 104729; }

// The modulos keep the hour below 24 and the other parts below 60, so no part needs more than two
// digits. Hms(7) is 7:49:31.
DEV_TIME_HMS Hms(int k) { return DEV_TIME_HMS{k % 24, (k * 7) % 60, (k * 13) % 60}; }

void FillSchedule(DEV_ENABLE_TIME_LIST& l, int k) {
    // At least one day and at most the maximum, so the loop below stays inside Workday.
    l.dayCount = 1 + k % DEV_MAX_WORKDAYS;
    for (int d = 0; d < l.dayCount; ++d) {
        l.Workday[d].Day = d;
        // Runs from 0 up to and including the maximum, so both a day without spans and a full one
        // can occur.
        l.Workday[d].spanCount = (k + d) % (DEV_MAX_TIME_SPANS + 1);
        for (int s = 0; s < l.Workday[d].spanCount; ++s) {
            l.Workday[d].TimeSpan[s].StartTime = Hms(k + s);
            // The end may fall before the start: for k + s = 20 the span runs from 20:20:20 to
            // 1:55:25. The round trip must carry it unchanged, not reorder or drop it.
            l.Workday[d].TimeSpan[s].EndTime = Hms(k + s + 5);
        }
    }
}

void FillOutput(DEV_ALARM_OUTPUT_ACTION& a, int k) {
    // An even k leaves the action disabled while its other fields are filled, so a writer that
    // skipped the details of a disabled output would fail the comparison.
    a.Enable = k % 2;
    a.PortIndex = V(k);
    Fill(a.ChannelType, k);
    // The seed is one higher than for ChannelType, so swapping the two texts on the way would be
    // noticed.
    Fill(a.TriggerType, k + 1);
    a.Duration = V(k + 2);
}

void FillPTZ(DEV_PTZ_ACTION& a, int k) {
    static const char* const kTypes[] = {"PresetPosition", "PositionLoop", "PositionWalk"};
    a.Enable = 1;
    // The seed picks the type, which in turn decides the fields below: k = 24 gives
    // PresetPosition, 19 gives PositionLoop and 20 gives PositionWalk.
    Set(a.ActionType, kTypes[k % 3]);
    a.interval = V(k);
    // Values set here for a preset would not be in the text, would come back as zero and would
    // fail the comparison.
    if (k % 3 == 0) return;  // a preset has no duration and no position list
    a.duration = V(k + 1);
    // May be 0, which covers a loop or walk without positions.
    a.positionCount = k % (DEV_MAX_PTZ_POSITIONS + 1);
    for (int i = 0; i < a.positionCount; ++i) a.PositionIndex[i] = V(k + i);
}

void FillAudio(DEV_AUDIO_PLAY_ACTION& a, int k) {
    // Fixed at 1, unlike in FillOutput, so no trip combines a disabled audio action with filled
    // fields.
    a.Enable = 1;
    a.Times = V(k);
    Fill(a.FileName, k);
}

// Neighbouring fields of one kind take consecutive seeds, so a value read into the wrong one of
// them shows up as a difference.
void FillRecord(DEV_ALARM_RECORD_CFG& r, int k) {
    r.Stream = V(k);
    Fill(r.FileFormat, k);
    Fill(r.MediaType, k + 1);
    r.PreRecordTime = V(k + 1);
    r.RecordTime = V(k + 2);
    r.LocalStore = V(k + 3);
    r.RemoteStore = V(k + 4);
    r.FtpUpload = V(k + 5);
    r.EmailUpload = V(k + 6);
    r.StopNoAlarm = V(k + 7);
}

void FillCapture(DEV_ALARM_CAPTURE_CFG& r, int k) {
    // The first two fields are cast to 16 bits and V would not fit: V(2) is already 209458. The
    // product with 300 fits for k up to 109, and the calls here use 2, 4 and 6.
    r.PreTakeTime = static_cast<int16_t>(-k);
    r.sendoutInterval = static_cast<int16_t>(k * 300);
    r.TotalTakeTime = V(k);
    r.LocalStore = V(k + 1);
    r.RemoteStore = V(k + 2);
    r.FtpUpload = V(k + 3);
    r.EmailUpload = V(k + 4);
    r.StopNoAlarm = V(k + 5);
    r.Stream = V(k + 6);
}

// The caller keeps count within FunctionConfig. Functions cycle through two known names and one
// free text, because the name decides whether ReserveValue travels in the text.
void FillPTZConfig(DEV_PTZ_CFG& r, int count) {
    Fill(r.Protocol, 1);
    r.ComPort = V(2);
    r.BaudRate = V(3);
    r.DataBits = V(4);
    r.StopBits = V(5);
    Fill(r.Verify, 6);
    Fill(r.FlowControl, 7);
    r.BootAction = V(8);
    r.AdvanceConfig.count = count;
    for (int i = 0; i < count; ++i) {
        DEV_PTZ_FUNCTION_CFG& f = r.AdvanceConfig.FunctionConfig[i];
        switch (i % 3) {
            case 0:
                // ScanOn values stay between 1 and 100 and Orbit values between 0 and 60.
                Set(f.FunctionName, "ScanOn"), f.ReserveValue = 1 + i % 100;
                break;
            case 1:
                Set(f.FunctionName, "Orbit"), f.ReserveValue = i % 61;
                break;
            default:
                // The reader itself must set -1 for such a name, since the record it fills starts
                // out zeroed. Any other value here would fail the comparison.
                Fill(f.FunctionName, i), f.ReserveValue = -1;
                break;  // not written, reads back -1
        }
        f.PresetNumber = V(i);
        Fill(f.Function, i);
    }
}

void FillTime(DEV_TIME_CFG& r) {
    Fill(r.TimeMode, 1);
    r.TimeZone = 28800;
    Fill(r.ServerIP, 2);
    // Above 32767, so passing the port through a signed 16-bit number would change it; the 255
    // below does the same for a signed byte.
    r.ServerPort = 65000;
    r.RefreshInterval = V(3);
    r.enable = 1;
    r.auto_ = 255;
    r.offset = -120;
    r.start = {3, 5, 0, 2};
    r.end = {10, 255, 6, 3};
}

// The count must not exceed the size of accounts. Within an account the four texts take four
// consecutive seeds, so mixing up two of them is noticed.
void FillUsers(DEV_USER_CFG& r, int count) {
    r.count = count;
    for (int i = 0; i < count; ++i) {
        Fill(r.accounts[i].userName, i);
        Fill(r.accounts[i].password, i + 1);
        Fill(r.accounts[i].group.groupName, i + 2);
        Fill(r.accounts[i].status, i + 3);
    }
}

void FillLog(DEV_SYSTEM_LOG_CFG& r) {
    Fill(r.LogLevel, 1);
    r.MaxDay = V(2);
    Fill(r.StoreMedia, 3);
    Fill(r.StorePolicy, 4);
    r.AutoBackup = V(5);
    Fill(r.BackupWay, 6);
}

// One round trip: fill a zeroed record, build, check with libxml2, parse into a zeroed record,
// compare bytes.
struct RoundTrip {
    const char* name;
    // Hides the record type, so that sections with different records can share one vector.
    std::function<void()> run;
};

// Ties a record type to its filler, builder and parser; no work is done until run is called. The
// closure copies its captures because it outlives this call, but name is copied as a pointer, so
// it must refer to lasting text such as the literals passed below.
template <class R, class Filler, class Build, class Parse>
RoundTrip Make(const char* name, Filler fill, Build build, Parse parse) {
    return {name, [=] {
                // Both records start zeroed because the comparison covers their bytes: leftovers
                // behind a text's terminator or in unused array entries would otherwise count as
                // differences.
                auto r = NewZeroed<R>();
                fill(*r);
                OwnedText t(build(r.get()));
                // A failed ASSERT returns from this lambda alone, so the remaining sections still
                // run. The null check comes first because the text is handed on right after it.
                ASSERT_TRUE(t) << name;
                // An independent parser checks the text before our own reader sees it, so a
                // mistake shared by writer and reader cannot hide malformed output.
                ASSERT_TRUE(WellFormedXml(t.get())) << t.get();
                auto back = NewZeroed<R>();
                ASSERT_EQ(parse(back.get(), t.get()), 0);
                EXPECT_TRUE(SameBytes(*back, *r)) << t.get();
            }};
}

TEST(SectionRoundTrip, EverySectionComesBackByteForByte) {
    const std::vector<RoundTrip> cases = {
        Make<DEV_FTP_LIST_CFG>(
            "FTPList",
            [](DEV_FTP_LIST_CFG& r) {
                for (int i = 0; i < DEV_FTP_MAX_ENTRIES; ++i) {
                    DEV_FTP_CFG& e = r.FTPConfig[i];
                    // FTP entries keep their stored Index, so values such as V(3) = -23757 must
                    // come back, unlike the recipients in the next case.
                    e.Index = V(i);
                    Fill(e.ServerIP, i);
                    e.ServerPort = V(i + 1);
                    Fill(e.Username, i + 2);
                    Fill(e.Password, i + 3);
                    Fill(e.FilePath, i + 4);
                    e.FileSize = V(i + 5);
                }
            },
            NetSdk_BuildFTPList, NetSdk_ParseFTPList),
        Make<DEV_SERVER_CFG>(
            "ServerConfig",
            [](DEV_SERVER_CFG& r) {
                // Entries 0 and 2 stay zero, which checks that empty entries between filled ones
                // hold their position.
                Fill(r.FTPList.FTPConfig[1].FilePath, 9);
                r.FTPList.FTPConfig[3].FileSize = -1;
                DEV_SMTP_LIST_CFG& s = r.SMTPList;
                Fill(s.ServerIP, 1);
                s.ServerPort = 587;
                s.Auth = 1;
                Fill(s.Username, 2);
                Fill(s.Password, 3);
                Fill(s.FromEmail, 4);
                for (int i = 0; i < DEV_SMTP_MAX_RECIPIENTS; ++i) {
                    s.SMTPConfig[i].Index = i;  // written as the position
                    Fill(s.SMTPConfig[i].ToEmail, i);
                    Fill(s.SMTPConfig[i].CcEmail, i + 1);
                    Fill(s.SMTPConfig[i].Subject, i + 2);
                }
            },
            NetSdk_BuildServerConfig, NetSdk_ParseServerConfig),
        Make<DEV_TIME_CFG>("TimeConfig", FillTime, NetSdk_BuildTimeConfig, NetSdk_ParseTimeConfig),
        Make<DEV_USER_CFG>(
            "UserConfig full", [](DEV_USER_CFG& r) { FillUsers(r, DEV_USER_MAX_ACCOUNTS); },
            NetSdk_BuildUserConfig, NetSdk_ParseUserConfig),
        Make<DEV_USER_CFG>(
            "UserConfig three", [](DEV_USER_CFG& r) { FillUsers(r, 3); }, NetSdk_BuildUserConfig,
            NetSdk_ParseUserConfig),
        Make<DEV_SYSTEM_LOG_CFG>("SystemLogConfig", FillLog, NetSdk_BuildSystemLogConfig,
                                 NetSdk_ParseSystemLogConfig),
        Make<DEV_MISC_CFG>(
            "MiscConfig", [](DEV_MISC_CFG& r) { Fill(r.Language, 4); },
            [](const DEV_MISC_CFG* r) { return NetSdk_BuildMiscConfig(r->Language); },
            NetSdk_ParseMiscConfig),
        Make<DEV_PTZ_CFG>(
            "PTZConfig", [](DEV_PTZ_CFG& r) { FillPTZConfig(r, DEV_PTZ_MAX_FUNCTIONS); },
            NetSdk_BuildPTZConfig, NetSdk_ParsePTZConfig),
        Make<DEV_SYSTEM_CFG>(
            "SystemConfig",
            [](DEV_SYSTEM_CFG& r) {
                // Five functions reach all three name cases, the free text being at i = 2.
                FillPTZConfig(r.PTZConfig, 5);
                FillTime(r.TimeConfig);
                FillUsers(r.UserConfig, 2);
                FillLog(r.SystemLogConfig);
                Fill(r.Language, 8);
                // The brace lists assign by position, so reordering the members of these structs
                // would silently change which field gets which value.
                r.MaintainConfig = {1, 6, 23, 59, 9};
                // 0xFFFFFFFF and 0x80000000 lie above INT32_MAX, so limiting them as signed
                // numbers would lose them.
                r.AlowIpConfig = {1, 0xFFFFFFFFu, 0x0100007Fu, 3, 0x80000000u, 5};
                r.AlarmClockConfig.AlarmOnEveryHour = {1, 2, 3, 4, 5, 6, 255};
                for (int i = 0; i < DEV_ALARM_CLOCK_COUNT; ++i) {
                    // The casts are required: a brace list does not accept narrowing from a
                    // non-constant int.
                    r.AlarmClockConfig.clock[i] = {1, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 10),
                                                   59};
                }
            },
            NetSdk_BuildSystemConfig, NetSdk_ParseSystemConfig),
        Make<DEV_PLATFORM_CFG>(
            "PlatformConfig",
            [](DEV_PLATFORM_CFG& r) {
                r.Enable = -1;
                Fill(r.Server, 1);
                r.Port = 65535;
                Fill(r.Username, 2);
                Fill(r.Password, 3);
                r.PlayTone = 40000;
                // This field must travel in the text too; otherwise it would come back as 0.
                r.reserved = 7;
            },
            NetSdk_BuildPlatformConfig, NetSdk_ParsePlatformConfig),
        Make<DEV_GB28181_CFG>(
            "GB28181Config",
            [](DEV_GB28181_CFG& r) {
                r.Enable = 1;
                r.nstreams = 2;
                r.nChannelNum = V(3);
                Fill(r.hcId, 1);
                Fill(r.hcIp, 2);
                Fill(r.hcName, 3);
                Fill(r.hcPwd, 4);
                r.hcPort = 5060;
                Fill(r.lcId, 5);
                Fill(r.lcName, 6);
                Fill(r.lcPwd, 7);
                // V(8) is 837832, beyond the range of a port, so the section has to carry it as a
                // plain number without limiting it.
                r.lcPort = V(8);
                Fill(r.camId, 9);
                Fill(r.alarmId, 10);
            },
            NetSdk_BuildGB28181Config, NetSdk_ParseGB28181Config),
        Make<DEV_INPUT_ALARM_CFG>(
            "InputAlarm",
            [](DEV_INPUT_ALARM_CFG& r) {
                // Uses all channels, so the last array element is written and read as well.
                r.channelCount = DEV_MAX_ALARM_CHANNELS;
                for (int i = 0; i < DEV_MAX_ALARM_CHANNELS; ++i) {
                    DEV_ALARM_CHANNEL_CFG& c = r.AlarmChannel[i];
                    c.Enable = 1;
                    c.PortIndex = V(i);
                    Fill(c.ChannelType, i);
                    Fill(c.TriggerType, i + 1);
                    FillSchedule(c.EnableTimeList, i + 5);
                    FillOutput(c.AlarmOutputAction, i);
                    // Channel 0 starts with 19 % 3 = 1, PositionLoop, and the following channels
                    // move on to the other types.
                    FillPTZ(c.PTZAction, i + 19);
                    FillAudio(c.AudioPlayAction, i);
                }
            },
            NetSdk_BuildInputAlarm, NetSdk_ParseInputAlarm),
        Make<DEV_MOTION_DETECT_ALARM_CFG>(
            "MotionDetectAlarm",
            [](DEV_MOTION_DETECT_ALARM_CFG& r) {
                r.Enable = 1;
                FillSchedule(r.EnableTimeList, 7);
                r.BlockCount = 396;
                Fill(r.BlockConfig, 1);
                r.Sensitivity = V(1);
                r.AlarmThreshold = V(2);
                r.DayNightSwitch = V(3);
                r.NightSensitivity = V(4);
                r.NightAlarmThreshold = V(5);
                r.NightStartTime = Hms(20);
                r.NightEndTime = Hms(7);
                FillOutput(r.AlarmOutputAction, 3);
                FillPTZ(r.PTZAction, 20);
                FillAudio(r.AudioPlayAction, 4);
            },
            NetSdk_BuildMotionDetectAlarm, NetSdk_ParseMotionDetectAlarm),
        Make<DEV_VIDEO_LOST_ALARM_CFG>(
            "VideoLostAlarm",
            [](DEV_VIDEO_LOST_ALARM_CFG& r) {
                r.Enable = 1;
                FillSchedule(r.EnableTimeList, 31);
                FillOutput(r.AlarmOutputAction, 5);
            },
            NetSdk_BuildVideoLostAlarm, NetSdk_ParseVideoLostAlarm),
        Make<DEV_VIDEO_COVER_ALARM_CFG>(
            "VideoCoverAlarm",
            [](DEV_VIDEO_COVER_ALARM_CFG& r) {
                // Neither 0 nor 1, so turning the flag into a plain yes or no on the way would be
                // caught.
                r.Enable = 2;
                FillSchedule(r.EnableTimeList, 2);
                FillOutput(r.AlarmOutputAction, 6);
            },
            NetSdk_BuildVideoCoverAlarm, NetSdk_ParseVideoCoverAlarm),
        Make<DEV_STORAGE_FULL_ALARM_CFG>(
            "StorageFullAlarm",
            [](DEV_STORAGE_FULL_ALARM_CFG& r) {
                r.Enable = 1;
                r.Threshold = 95;
                FillOutput(r.AlarmOutputAction, 7);
            },
            NetSdk_BuildStorageFullAlarm, NetSdk_ParseStorageFullAlarm),
        Make<DEV_ALARM_CFG>(
            "AlarmConfig",
            [](DEV_ALARM_CFG& r) {
                // Many fields are left zero on purpose of coverage: half-filled subsections must
                // come back as exactly as full ones.
                r.InputAlarm.channelCount = 2;
                for (int i = 0; i < 2; ++i) {
                    FillSchedule(r.InputAlarm.AlarmChannel[i].EnableTimeList, 23 + i);
                    FillPTZ(r.InputAlarm.AlarmChannel[i].PTZAction, 22 + i);
                    FillAudio(r.InputAlarm.AlarmChannel[i].AudioPlayAction, i);
                }
                r.MotionDetectAlarm.Enable = 1;
                FillSchedule(r.MotionDetectAlarm.EnableTimeList, 15);
                FillPTZ(r.MotionDetectAlarm.PTZAction, 24);
                r.MotionDetectAlarm.NightEndTime = Hms(6);
                FillSchedule(r.VideoLostAlarm.EnableTimeList, 3);
                FillOutput(r.VideoCoverAlarm.AlarmOutputAction, 8);
                r.StorageFullAlarm.Threshold = 90;
                r.AudioAlarm = {1, 50, 1, 70};
                r.VideoGate.Enable = 1;
                r.VideoGate.Sensitivity = 3;
                // The negative coordinates at either end of the two lines check that the sign is
                // kept.
                r.VideoGate.Line1 = {-1, 2, 3, 4};
                r.VideoGate.Line2 = {5, 6, 7, -8};
                FillOutput(r.VideoGate.AlarmOutputAction, 9);
                FillAudio(r.VideoGate.AudioPlayAction, 9);
            },
            NetSdk_BuildAlarmConfig, NetSdk_ParseAlarmConfig),
        Make<DEV_RECORD_CFG>(
            "RecordConfig",
            [](DEV_RECORD_CFG& r) {
                r.Common.LocalEnable = 1;
                r.Common.RemoteEnable = V(2);
                Fill(r.Common.StorageSequence, 1);
                Fill(r.Common.MountParam, 2);
                Fill(r.Common.StoragePolicy, 3);
                r.Common.timelapseEnable = -1;
                r.Common.RecordFileSize = 32767;
                DEV_SCHEDULE_RECORD_CFG& s = r.ScheduleRecord;
                s.Stream = 2;
                Fill(s.FileFormat, 4);
                Fill(s.MediaType, 5);
                s.LocalStore = 1;
                s.RemoteStore = V(6);
                FillSchedule(s.EnableTimeList, 39);
                s.JpegInterval = V(7);
                s.FtpUpload = V(8);
                s.EmailUpload = V(9);
                // Three records and three captures share two types, so each gets its own seed;
                // storing one event's settings under another would fail the comparison.
                FillRecord(r.MotionDetectRecord, 1);
                FillCapture(r.MotionDetectCapture, 2);
                FillRecord(r.InputAlarmRecord, 3);
                FillCapture(r.InputAlarmCapture, 4);
                FillRecord(r.LinkdownRecord, 5);
                FillCapture(r.LinkdownCapture, 6);
            },
            NetSdk_BuildRecordConfig, NetSdk_ParseRecordConfig),
    };
    for (const RoundTrip& c : cases) {
        // Names the section in any failure reported while its closure runs.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

}  // namespace
