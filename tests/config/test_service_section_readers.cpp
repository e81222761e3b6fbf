// The service sections' readers (server, system, PTZ, platform, alarm and record) given broken
// or hostile texts, and their writers given no record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "text_check_support.h"

using namespace sections_test;

namespace {

// Readers given broken or hostile texts: -1 and the record untouched.
struct Reader {
    const char* name;
    // Lets a test supply a raw buffer of the right length without knowing the record type.
    size_t size;
    // Takes the record as a void pointer so that readers of different record types fit in one
    // list.
    std::function<int32_t(void*, const char*)> parse;
};

// Wraps a typed reader for the list. The size and the cast both come from the R deduced from the
// function pointer, so they cannot disagree.
template <class R>
Reader R_(const char* name, int32_t (*parse)(R*, const char*)) {
    // The function pointer is captured by value, since the lambda is called after this function
    // has returned.
    return {name, sizeof(R), [parse](void* r, const char* t) { return parse(static_cast<R*>(r), t); }};
}

// Each name has to be the element its reader looks for, because the tests build their texts from
// it. PTZConfig stands twice since two entry points read that element, each with the record size
// of its own parameter type.
std::vector<Reader> Readers() {
    return {
        R_("FTPList", NetSdk_ParseFTPList),
        R_("SMTPList", NetSdk_ParseSMTPList),
        R_("ServerConfig", NetSdk_ParseServerConfig),
        R_("TimeConfig", NetSdk_ParseTimeConfig),
        R_("UserConfig", NetSdk_ParseUserConfig),
        R_("SystemLogConfig", NetSdk_ParseSystemLogConfig),
        R_("MiscConfig", NetSdk_ParseMiscConfig),
        R_("SystemConfig", NetSdk_ParseSystemConfig),
        R_("PTZConfig", NetSdk_ParsePTZConfig),
        R_("PTZConfig", NetSdk_ParsePTZConfigBase),
        R_("AdvanceConfig", NetSdk_ParseAdvanceConfig),
        R_("PlatformConfig", NetSdk_ParsePlatformConfig),
        R_("GB28181Config", NetSdk_ParseGB28181Config),
        R_("AlarmConfig", NetSdk_ParseAlarmConfig),
        R_("InputAlarm", NetSdk_ParseInputAlarm),
        R_("AlarmChannel", NetSdk_ParseAlarmChannel),
        R_("MotionDetectAlarm", NetSdk_ParseMotionDetectAlarm),
        R_("VideoLostAlarm", NetSdk_ParseVideoLostAlarm),
        R_("VideoCoverAlarm", NetSdk_ParseVideoCoverAlarm),
        R_("StorageFullAlarm", NetSdk_ParseStorageFullAlarm),
        R_("RecordConfig", NetSdk_ParseRecordConfig),
    };
}

TEST(SectionReaders, BrokenTextsLeaveTheRecordUntouched) {
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        const std::string name = reader.name;
        // The first five texts are not well-formed, so parsing itself fails. The last two parse
        // but lack the wanted element; the one with the longer name catches a search that matches
        // only the start of a name.
        const std::vector<std::string> texts = {
            "",
            "not xml at all",
            "<" + name,                                // cut short
            "<" + name + " a=\"1\"></" + name + "x>",  // mismatched end tag
            "<" + name + " a=\"1\" a=>",               // broken attribute
            "<Other><" + name + "Extra/></Other>",     // only a longer name
            "<Wrapper/>",                              // parses, lacks the element
        };
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            // The 0xAB pattern is neither zero nor a likely parsed value, so both a clearing and a
            // partial write change the buffer.
            std::vector<unsigned char> record(reader.size, 0xAB);
            const std::vector<unsigned char> before = record;
            EXPECT_EQ(reader.parse(record.data(), text.c_str()), -1);
            // FTPList alone clears its entries once the text parses, before it looks for the element.
            const bool parses = text == "<Wrapper/>" || text.rfind("<Other>", 0) == 0;
            if (name == "FTPList" && parses) {
                EXPECT_EQ(record, std::vector<unsigned char>(reader.size, 0));
            } else {
                EXPECT_EQ(record, before);
            }
        }
        // The text is well-formed and has the right element, so the null record alone accounts for
        // the failure.
        EXPECT_EQ(reader.parse(nullptr, ("<" + name + "/>").c_str()), -1);
        std::vector<unsigned char> record(reader.size, 0);
        EXPECT_EQ(reader.parse(record.data(), nullptr), -1);
    }
}

TEST(SectionReaders, HostileValuesStayInsideTheirFields) {
    const std::string huge(100000, 'x');
    // Twenty nines exceed even an unsigned 64-bit integer, so a reader that converts without a
    // limit would overflow.
    const std::string big = "99999999999999999999";
    // Large values, many children and deep nesting for the readers that loop over children.
    std::string users = "<UserConfig>";
    // Four thousand accounts are offered to a record that keeps ten, and both attributes are
    // longer than their fields.
    for (int i = 0; i < 4000; ++i)
        users += "<Account Username=\"" + huge.substr(0, 100) + "\" Status=\"" + big + "\"/>";
    users += "</UserConfig>";
    DEV_USER_CFG u{};
    ASSERT_EQ(NetSdk_ParseUserConfig(&u, users.c_str()), 0);
    // Extra accounts are dropped and the call still succeeds. The tenth is the one checked below
    // because it lies at the end of the array, where an overrun would begin.
    EXPECT_EQ(u.count, 10);
    // A length of exactly one less than the field size means the text was cut to fit and its
    // terminator kept.
    EXPECT_EQ(std::strlen(u.accounts[9].userName), sizeof u.accounts[9].userName - 1);
    EXPECT_EQ(std::strlen(u.accounts[9].status), sizeof u.accounts[9].status - 1);

    // One text combines overlong strings, numbers beyond both ends of the range, a malformed time
    // and an empty number.
    const std::string motion = "<MotionDetectAlarm BlockConfig=\"" + huge + "\" Sensitivity=\"" + big +
                               "\" AlarmThreshold=\"-" + big +
                               "\" NightStartTime=\"999:-5:abc\">"
                               "<AlarmAction><AudioPlayAction FileName=\"" +
                               huge +
                               "\" Times=\"\"/></AlarmAction>"
                               "</MotionDetectAlarm>";
    auto m = NewZeroed<DEV_MOTION_DETECT_ALARM_CFG>();
    ASSERT_EQ(NetSdk_ParseMotionDetectAlarm(m.get(), motion.c_str()), 0);
    EXPECT_EQ(std::strlen(m->BlockConfig), sizeof m->BlockConfig - 1);
    EXPECT_EQ(std::strlen(m->AudioPlayAction.FileName), sizeof m->AudioPlayAction.FileName - 1);
    // Out-of-range numbers stop at the nearest limit instead of wrapping or failing the whole
    // section; the leading minus below leads to the lower limit.
    EXPECT_EQ(m->Sensitivity, INT32_MAX);
    EXPECT_EQ(m->AlarmThreshold, INT32_MIN);
    EXPECT_EQ(m->AudioPlayAction.Times, 0);  // present but empty reads 0
    EXPECT_EQ(m->NightStartTime.hour, 99);   // two digits at most

    // Fifty lists nested in each other test the depth the parser copes with. The inner lists are
    // not taken for workdays, so the day count stays 0.
    std::string nested = "<RecordConfig><ScheduleRecord>";
    for (int i = 0; i < 50; ++i) nested += "<EnableTimeList>";
    for (int i = 0; i < 50; ++i) nested += "</EnableTimeList>";
    nested += "</ScheduleRecord></RecordConfig>";
    auto rec = NewZeroed<DEV_RECORD_CFG>();
    ASSERT_EQ(NetSdk_ParseRecordConfig(rec.get(), nested.c_str()), 0);
    EXPECT_EQ(rec->ScheduleRecord.EnableTimeList.dayCount, 0);
}

// A null record gives a null pointer rather than an empty text, so there is nothing to release.
// The MiscConfig builder is not among these because it takes the language text, not a record.
TEST(SectionWriters, NullRecordsGiveNoText) {
    EXPECT_EQ(NetSdk_BuildFTPList(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildSMTPList(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildServerConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildTimeConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildUserConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildSystemLogConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildSystemConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildPTZConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildPlatformConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildGB28181Config(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildAlarmConfig(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildInputAlarm(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildMotionDetectAlarm(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildVideoLostAlarm(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildVideoCoverAlarm(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildStorageFullAlarm(nullptr), nullptr);
    EXPECT_EQ(NetSdk_BuildRecordConfig(nullptr), nullptr);
}

}  // namespace
