// System sections: TimeConfig, UserConfig, SystemLogConfig, MiscConfig, the set-time body and
// SystemConfig with its maintenance, allowed-address and alarm-clock parts.
#include <gtest/gtest.h>

#include <string>

#include "config/system_sections.h"
#include "text_check_support.h"

using namespace netsdk::config;
using namespace sections_test;

namespace {

// The name of each account carries its position in the text, so a test can tell which account
// landed in a slot: Accounts(12) runs from u0 to u11. With n at zero or below the loop does not
// run and an empty UserConfig element comes back.
std::string Accounts(int n) {
    std::string s = "<UserConfig>";
    for (int i = 0; i < n; ++i) s += "<Account Username=\"u" + std::to_string(i) + "\" Password=\"p\"/>";
    return s + "</UserConfig>";
}

// Every case parses one text into a fresh record and then checks the count and a single slot.
// Slots are handed out by position among the Account children.
TEST(UserConfigReader, FillsSlotsByAccountPosition) {
    struct Case {
        const char* name;
        std::string text;
        int count;
        int slot;              // slot to check
        const char* userName;  // expected in that slot
    };
    // Twelve accounts leave u9 in slot 9 and a count of 10, so u10 and u11 are dropped. In the
    // second case the Group element between the two accounts takes no slot, which puts b in slot 1
    // and not in slot 2. The last case wraps the section in a message envelope with line breaks
    // between the attributes, and the same function must still find it.
    const Case cases[] = {
        {"twelve accounts fill ten", Accounts(12), 10, 9, "u9"},
        {"other children do not count",
         "<UserConfig><Account Username=\"a\"/><Group Username=\"x\"/><Account Username=\"b\"/></UserConfig>",
         2, 1, "b"},
        {"entities are resolved", "<UserConfig><Account Username=\"a&amp;b&lt;\"/></UserConfig>", 1, 0,
         "a&b<"},
        {"long name cut to 39",
         "<UserConfig><Account Username=\"" + std::string(50, 'n') + "\"/></UserConfig>", 1, 0,
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"no account gives count 0", "<UserConfig></UserConfig>", 0, 0, "old"},
        {"search reply with the envelope",
         "<?xml version=\"1.0\" encoding=\"GB2312\" "
         "?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_"
         "MESSAGE\"\nMsg_code=\"3\"\nMsg_flag=\"0\"\n/"
         ">\n<MESSAGE_BODY>\n<UserConfig>\r\n<Account\r\nUsername=\"admin\"\r\n"
         "Password=\"\"\r\nGroup=\"Administrators\"\r\nStatus=\"1\"\r\n/>\r\n</UserConfig>\r\n</"
         "MESSAGE_BODY>\n</XML_ZELKOR>",
         1, 0, "admin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEV_USER_CFG r{};
        // The seed serves the case without accounts: count becomes 0 while slot 0 still reads
        // "old", so the reader does not wipe slots it has no account for. Where an account does
        // land in slot 0, its name must replace the seed.
        Set(r.accounts[0].userName, "old");
        // A failed ASSERT leaves the test function, so the cases after it do not run; a failed
        // EXPECT lets the loop go on.
        ASSERT_EQ(UserConfigFromXml(&r, c.text.c_str()), 0);
        EXPECT_EQ(r.count, c.count);
        EXPECT_STREQ(r.accounts[c.slot].userName, c.userName);
    }
}

// An absent attribute and an empty one are different things to the reader: the first leaves the
// slot as it was, the second writes an empty string. A caller that reuses a record therefore sees
// old passwords unless it clears them first.
TEST(UserConfigReader, AbsentAttributesKeepTheSlotsOldValues) {
    DEV_USER_CFG r{};
    Set(r.accounts[0].password, "secret");
    Set(r.accounts[0].status, "9");
    // Password is missing from this text, so "secret" must survive, while the empty Status must
    // replace "9".
    ASSERT_EQ(UserConfigFromXml(&r, "<UserConfig><Account Username=\"bob\" Status=\"\"/></UserConfig>"), 0);
    EXPECT_STREQ(r.accounts[0].userName, "bob");
    EXPECT_STREQ(r.accounts[0].password, "secret");
    EXPECT_STREQ(r.accounts[0].status, "");  // present but empty: cleared
}

TEST(UserConfigWriter, ExactTextAndClampedCount) {
    auto r = NewZeroed<DEV_USER_CFG>();
    // With count 0 the section is still written as an opening and a closing tag, not as an empty
    // string.
    OwnedText empty(UserConfigToXml(r.get()));
    EXPECT_EQ(Str(empty), "<UserConfig>\r\n</UserConfig>\r\n");

    r->count = 1;
    Set(r->accounts[0].userName, "a\"b");
    Set(r->accounts[0].password, "p&w");
    Set(r->accounts[0].group.groupName, "Admin");
    Set(r->accounts[0].status, "1");
    // The quote in the name and the ampersand in the password would break the attribute syntax if
    // copied as they are, so they must come out as entities. The Group attribute is taken from the
    // nested group.groupName.
    OwnedText one(UserConfigToXml(r.get()));
    EXPECT_EQ(
        Str(one),
        "<UserConfig>\r\n<Account Username=\"a&quot;b\" Password=\"p&amp;w\" Group=\"Admin\" Status=\"1\" "
        "/>\r\n</UserConfig>\r\n");

    // A count beyond the array writes ten accounts; a negative one writes none.
    for (int i = 0; i < DEV_USER_MAX_ACCOUNTS; ++i) Set(r->accounts[i].userName, "x");
    struct Case {
        int32_t count;
        int written;
    };
    // The number written is measured by parsing the text back: a count of 1000000 must come back
    // as 10 and -3 as 0. The writer has to bound the count itself, since it would otherwise index
    // past the accounts array.
    for (const Case c : {Case{11, 10}, Case{1000000, 10}, Case{-3, 0}, Case{10, 10}}) {
        SCOPED_TRACE(c.count);
        r->count = c.count;
        OwnedText t(UserConfigToXml(r.get()));
        // Checked before the read back, so that broken markup is reported as such and not as a
        // parse error.
        ASSERT_TRUE(WellFormedXml(t.get()));
        DEV_USER_CFG back{};
        ASSERT_EQ(UserConfigFromXml(&back, t.get()), 0);
        EXPECT_EQ(back.count, c.written);
    }
}

// The two halves cover the time zone, which keeps the record's value when absent, and the summer
// time fields, which do not.
TEST(TimeConfigReader, TimeZoneSummerTimeAndPortBounds) {
    struct Case {
        const char* name;
        const char* text;
        int32_t zoneBefore;
        int32_t zone;
    };
    // The replacement by 1200 applies to the final value, wherever it came from: -60 in the text
    // and -1 already in the record both end as 1200. In the last case the leading blank is skipped
    // and the number ends at the x, giving 28800.
    const Case cases[] = {
        {"negative zone becomes 1200", "<TimeConfig TimeZone=\"-60\"/>", 5, 1200},
        {"absent zone keeps the record's", "<TimeConfig TimeMode=\"NTP\"/>", 480, 480},
        {"negative zone already in the record", "<TimeConfig TimeMode=\"NTP\"/>", -1, 1200},
        {"zone read", "<TimeConfig TimeZone=\" 28800x\"/>", 0, 28800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEV_TIME_CFG r{};
        r.TimeZone = c.zoneBefore;
        ASSERT_EQ(TimeConfigFromXml(&r, c.text), 0);
        EXPECT_EQ(r.TimeZone, c.zone);
    }

    // The summer time fields start out non-zero so that a reset can be seen. The SummerTime
    // element below has just an enable attribute, and auto_, offset, start and end must all drop
    // to zero instead of keeping these values.
    DEV_TIME_CFG r{};
    r.auto_ = 1;
    r.offset = 60;
    r.start = {3, 2, 0, 2};
    r.end = {10, 5, 0, 3};
    ASSERT_EQ(TimeConfigFromXml(
                  &r,
                  "<TimeConfig><NTPConfig ServerIP=\"pool\" ServerPort=\"70000\" RefreshInterval=\"7\"/>"
                  "<SummerTime enable=\"257\"/></TimeConfig>"),
              0);
    // The port is reduced to its low 16 bits, not clamped or refused: 70000 - 65536 = 4464.
    EXPECT_EQ(r.ServerPort, 4464);
    EXPECT_EQ(r.RefreshInterval, 7);
    EXPECT_STREQ(r.ServerIP, "pool");
    EXPECT_EQ(r.enable, 1);  // low 8 bits of 257
    EXPECT_EQ(r.auto_, 0);
    EXPECT_EQ(r.offset, 0);
    EXPECT_EQ(r.start.month, 0);
    EXPECT_EQ(r.end.hour, 0);
}

// The expected text fixes the attribute order, the CRLF line ends and the order of the three
// elements.
TEST(TimeConfigWriter, ExactText) {
    DEV_TIME_CFG r{};
    Set(r.TimeMode, "NTP");
    r.TimeZone = 1200;
    Set(r.ServerIP, "time.example");
    // The largest 16-bit value must print as 65535, which a signed 16-bit conversion would turn
    // into -1.
    r.ServerPort = 65535;
    r.RefreshInterval = 24;
    r.enable = 1;
    r.auto_ = 0;
    r.offset = -60;
    // The initialiser order is month, week, weekday, hour, as the start element in the expected
    // text shows.
    r.start = {3, 5, 0, 2};
    r.end = {10, 5, 0, 3};
    OwnedText t(TimeConfigToXml(&r));
    EXPECT_EQ(
        Str(t),
        "<TimeConfig\r\nTimeMode=\"NTP\"\r\nTimeZone=\"1200\"\r\n>\r\n"
        "<NTPConfig\r\nServerIP=\"time.example\"\r\nServerPort=\"65535\"\r\nRefreshInterval=\"24\"\r\n/>\r\n"
        "<SummerTime enable=\"1\" auto=\"0\" offset=\"-60\" >\r\n"
        "<start month=\"3\" week=\"5\" weekday=\"0\" hour=\"2\" />\r\n"
        "<end month=\"10\" week=\"5\" weekday=\"0\" hour=\"3\" />\r\n"
        "</SummerTime>\r\n</TimeConfig>\r\n");
}

// The angle brackets in Time must be escaped, and the negative zone is written unchanged as -480.
// That differs from the TimeConfig reader, which turns a negative zone into 1200.
TEST(SetTimeParam, ExactEscapedText) {
    DEV_SET_TIME_PARAM p{};
    Set(p.Time, "2026-12-18 22:10:00 <x>");
    p.TimeZone = -480;
    OwnedText t(SetTimeParamToXml(&p));
    EXPECT_EQ(Str(t),
              "<REQUEST_PARAM \r\nTime=\"2026-12-18 22:10:00 &lt;x&gt;\"\r\nTimeZone=\"-480\"\r\n/>\r\n");
    EXPECT_TRUE(WellFormedXml(t.get()));
    // A null parameter gives a null result, so a caller has to test the pointer before using the
    // text.
    EXPECT_EQ(SetTimeParamToXml(nullptr), nullptr);
}

TEST(SystemLogAndMisc, ReadersKeepAbsentFieldsAndWritersPrintExactly) {
    DEV_SYSTEM_LOG_CFG log{};
    Set(log.BackupWay, "ftp");
    log.MaxDay = 3;
    // The text carries just LogLevel and AutoBackup; BackupWay and MaxDay must keep the values set
    // above.
    ASSERT_EQ(SystemLogConfigFromXml(&log, "<SystemLogConfig LogLevel=\"all\" AutoBackup=\"1\"/>"), 0);
    EXPECT_STREQ(log.LogLevel, "all");
    EXPECT_EQ(log.AutoBackup, 1);
    EXPECT_STREQ(log.BackupWay, "ftp");
    EXPECT_EQ(log.MaxDay, 3);
    // The merged record goes straight to the writer. StoreMedia and StorePolicy were never set and
    // still appear, as empty attributes, so the set of attributes does not depend on the values.
    OwnedText lt(SystemLogConfigToXml(&log));
    EXPECT_EQ(
        Str(lt),
        "<SystemLogConfig\r\nLogLevel=\"all\"\r\nMaxDay=\"3\"\r\nStoreMedia=\"\"\r\nStorePolicy=\"\"\r\n"
        "AutoBackup=\"1\"\r\nBackupWay=\"ftp\"\r\n/>\r\n");

    DEV_MISC_CFG misc{};
    Set(misc.Language, "en");
    // An element without Language is still a valid MiscConfig: the call returns 0 and "en" stays.
    ASSERT_EQ(MiscConfigFromXml(&misc, "<MiscConfig Other=\"1\"/>"), 0);
    EXPECT_STREQ(misc.Language, "en");
    const std::string longLanguage = "<MiscConfig Language=\"" + std::string(40, 'L') + "\"/>";
    ASSERT_EQ(MiscConfigFromXml(&misc, longLanguage.c_str()), 0);
    // Forty letters are cut to 31 characters, and the result is still a terminated string.
    EXPECT_EQ(std::string(misc.Language), std::string(31, 'L'));

    // This writer takes the language string itself, not the record, and a null pointer is written
    // as an empty Language.
    OwnedText mt(MiscConfigToXml("zh-Hans"));
    EXPECT_EQ(Str(mt), "<MiscConfig\r\nLanguage=\"zh-Hans\"\r\n/>\r\n");
    OwnedText none(MiscConfigToXml(nullptr));
    EXPECT_EQ(Str(none), "<MiscConfig\r\nLanguage=\"\"\r\n/>\r\n");
}

// The parts that exist only inside SystemConfig.
std::string System(const std::string& children) { return "<SystemConfig>" + children + "</SystemConfig>"; }

// These parts are read through SystemConfigFromXml, so each case is wrapped in a SystemConfig
// element first.
TEST(SystemConfigReader, MaintainDayAndTime) {
    struct Case {
        const char* name;
        std::string text;
        int32_t day, hour, minute, second;
    };
    // A day of 9 or -1 becomes 7, while 0 and 6 stand. Time accepts fields padded with a blank in
    // place of a zero, the form the writer produces, and fields left out count as zero: "3:5"
    // gives 3, 5, 0.
    const Case cases[] = {
        {"day 9 becomes 7", System("<MaintainConfig Day=\"9\" Time=\"03:05:00\"/>"), 7, 3, 5, 0},
        {"day -1 becomes 7", System("<MaintainConfig Day=\"-1\"/>"), 7, 0, 0, 0},
        {"day 6 stands, blank-padded time", System("<MaintainConfig Day=\"6\" Time=\" 3: 5: 0\"/>"), 6, 3, 5,
         0},
        {"hour and minute only", System("<MaintainConfig Day=\"0\" Time=\"3:5\"/>"), 0, 3, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = NewZeroed<DEV_SYSTEM_CFG>();
        ASSERT_EQ(SystemConfigFromXml(r.get(), c.text.c_str()), 0);
        EXPECT_EQ(r->MaintainConfig.Day, c.day);
        EXPECT_EQ(r->MaintainConfig.hour, c.hour);
        EXPECT_EQ(r->MaintainConfig.minute, c.minute);
        EXPECT_EQ(r->MaintainConfig.second, c.second);
    }
}

// Unlike the single section readers, which keep what the text leaves out, the bundle reader starts
// from a cleared record.
TEST(SystemConfigReader, ClearsFirstAndReadsChildrenInAnyOrder) {
    auto r = NewZeroed<DEV_SYSTEM_CFG>();
    Set(r->Language, "old");
    // The text has an AlowIpConfig without ipaddr5, so 77 must turn into 0; that proves the
    // clearing.
    r->AlowIpConfig.ipaddr5 = 77;
    // The children stand in a different order from the one SystemConfigToXml writes, so the reader
    // must go by element name.
    const std::string text = System(
        "<AlowIpConfig Enable=\"1\" ipaddr1=\"4294967295\" ipaddr2=\"16777343\"/>"
        "<MiscConfig Language=\"fr\"/>"
        "<UserConfig><Account Username=\"root\"/></UserConfig>"
        "<PTZConfig Protocol=\"PELCO-D\"><AdvanceConfig><FunctionConfig "
        "FunctionName=\"Orbit\"/></AdvanceConfig>"
        "</PTZConfig>"
        "<TimeConfig TimeZone=\"8\"/>");
    ASSERT_EQ(SystemConfigFromXml(r.get(), text.c_str()), 0);
    EXPECT_EQ(r->AlowIpConfig.Enable, 1);
    // The address needs all 32 bits; read as a signed 32-bit number, 4294967295 would not fit.
    EXPECT_EQ(r->AlowIpConfig.ipaddr1, 4294967295u);
    EXPECT_EQ(r->AlowIpConfig.ipaddr2, 16777343u);
    EXPECT_EQ(r->AlowIpConfig.ipaddr5, 0u);
    EXPECT_STREQ(r->Language, "fr");
    EXPECT_EQ(r->UserConfig.count, 1);
    EXPECT_STREQ(r->PTZConfig.Protocol, "PELCO-D");
    EXPECT_EQ(r->PTZConfig.AdvanceConfig.count, 1);
    // The text has no attribute for ReserveValue; the reader supplies the 10 itself.
    EXPECT_EQ(r->PTZConfig.AdvanceConfig.FunctionConfig[0].ReserveValue, 10);
    EXPECT_EQ(r->TimeConfig.TimeZone, 8);
}

TEST(SystemConfigReader, AlarmClockOrderMatters) {
    // Six children, the second under another name. The sixth has hour 23, so a value of 23 in any
    // slot would show that the limit of five was missed.
    const char* clocks =
        "<alarmclock><clock enable=\"1\" hour=\"7\"/><x enable=\"1\" hour=\"8\"/><clock/><clock/><clock/>"
        "<clock enable=\"1\" hour=\"23\"/></alarmclock>";
    const char* hourly = "<AlarmOnEveryHour enable=\"1\" from_hour=\"8\" to_hour=\"264\"/>";

    auto r = NewZeroed<DEV_SYSTEM_CFG>();
    ASSERT_EQ(
        SystemConfigFromXml(
            r.get(),
            System(std::string("<AlarmClockConfig>") + hourly + clocks + "</AlarmClockConfig>").c_str()),
        0);
    EXPECT_EQ(r->AlarmClockConfig.AlarmOnEveryHour.from_hour, 8);
    EXPECT_EQ(r->AlarmClockConfig.AlarmOnEveryHour.to_hour, 8);  // low 8 bits of 264
    EXPECT_EQ(r->AlarmClockConfig.clock[0].hour, 7);
    EXPECT_EQ(r->AlarmClockConfig.clock[1].hour, 8);  // entries are taken by position, any name
    EXPECT_EQ(r->AlarmClockConfig.clock[4].hour, 0);  // the sixth child is ignored

    // The same elements in reverse order. Although the clocks set hours 7 and 8, all entries end
    // at zero when AlarmOnEveryHour follows them. A text that should keep its clocks must put
    // AlarmOnEveryHour first, as the writer does.
    ASSERT_EQ(
        SystemConfigFromXml(
            r.get(),
            System(std::string("<AlarmClockConfig>") + clocks + hourly + "</AlarmClockConfig>").c_str()),
        0);
    for (const DEV_ALARM_CLOCK_ENTRY& c : r->AlarmClockConfig.clock) {
        EXPECT_EQ(c.enable, 0);
        EXPECT_EQ(c.hour, 0);
    }
    EXPECT_EQ(r->AlarmClockConfig.AlarmOnEveryHour.enable, 1);
}

TEST(SystemConfigWriter, BundlePartsInOrderWithBlankPaddedMaintainTime) {
    auto r = NewZeroed<DEV_SYSTEM_CFG>();
    // In order: Enable 1, Day 3, then 3, 5 and 0 for the time, which is printed as " 3: 5: 0".
    r->MaintainConfig = {1, 3, 3, 5, 0};
    r->AlowIpConfig = {1, 4294967295u, 2, 3, 4, 5};
    r->AlarmClockConfig.AlarmOnEveryHour = {1, 8, 0, 0, 20, 30, 0};
    // Just the third clock is set. The writer must still print all five, because the reader
    // assigns entries by position; skipping the empty ones would move this clock to slot 0.
    r->AlarmClockConfig.clock[2] = {1, 6, 45, 0};
    Set(r->Language, "en");
    OwnedText t(SystemConfigToXml(r.get()));
    ASSERT_TRUE(t);
    const std::string s = t.get();
    EXPECT_TRUE(WellFormedXml(t.get()));

    // With rfind and start position 0 the match can lie only at index 0, so this is a test of how
    // the text begins.
    EXPECT_EQ(s.rfind("<SystemConfig>\r\n<PTZConfig\r\n", 0), 0u);
    // A part that is not found gives npos, the largest size_t, and so fails the comparison in
    // which it is expected to come first.
    const size_t ptz = s.find("<PTZConfig"), time = s.find("<TimeConfig"), user = s.find("<UserConfig>"),
                 log = s.find("<SystemLogConfig"), misc = s.find("<MiscConfig"),
                 maint = s.find("<MaintainConfig"), allow = s.find("<AlowIpConfig"),
                 clock = s.find("<AlarmClockConfig>");
    EXPECT_LT(ptz, time);
    EXPECT_LT(time, user);
    EXPECT_LT(user, log);
    EXPECT_LT(log, misc);
    EXPECT_LT(misc, maint);
    EXPECT_LT(maint, allow);
    EXPECT_LT(allow, clock);
    EXPECT_NE(s.find("<MiscConfig\r\nLanguage=\"en\"\r\n/>\r\n"), std::string::npos);
    EXPECT_NE(s.find("<MaintainConfig\r\nEnable=\"1\"\r\nDay=\"3\"\r\nTime=\" 3: 5: 0\"\r\n/>\r\n"),
              std::string::npos);
    EXPECT_NE(
        s.find("<AlowIpConfig\r\nEnable=\"1\"\r\nipaddr1=\"4294967295\"\r\nipaddr2=\"2\"\r\nipaddr3=\"3\"\r\n"
               "ipaddr4=\"4\"\r\nipaddr5=\"5\"\r\n/>\r\n"),
        std::string::npos);
    // The expected tail includes the closing SystemConfig tag, which proves that nothing follows
    // the alarm clocks.
    const std::string clockPart =
        "<AlarmClockConfig>\r\n"
        "<AlarmOnEveryHour enable=\"1\" from_hour=\"8\" from_minute=\"0\" from_second=\"0\" to_hour=\"20\" "
        "to_minute=\"30\" to_second=\"0\" />\r\n"
        "<alarmclock>\r\n"
        "<clock enable=\"0\" hour=\"0\" minute=\"0\" second=\"0\" />\r\n"
        "<clock enable=\"0\" hour=\"0\" minute=\"0\" second=\"0\" />\r\n"
        "<clock enable=\"1\" hour=\"6\" minute=\"45\" second=\"0\" />\r\n"
        "<clock enable=\"0\" hour=\"0\" minute=\"0\" second=\"0\" />\r\n"
        "<clock enable=\"0\" hour=\"0\" minute=\"0\" second=\"0\" />\r\n"
        "</alarmclock>\r\n</AlarmClockConfig>\r\n</SystemConfig>\r\n";
    // Without this check the unsigned subtraction below would wrap on a short text, and substr
    // would throw instead of reporting a failed expectation.
    ASSERT_GE(s.size(), clockPart.size());
    EXPECT_EQ(s.substr(s.size() - clockPart.size()), clockPart);

    // Read back: the writer's blank-padded time and every part come back.
    auto back = NewZeroed<DEV_SYSTEM_CFG>();
    // The clocks survive this round trip because AlarmOnEveryHour is written before the alarmclock
    // element.
    ASSERT_EQ(SystemConfigFromXml(back.get(), t.get()), 0);
    EXPECT_TRUE(SameBytes(back->MaintainConfig, r->MaintainConfig));
    EXPECT_TRUE(SameBytes(back->AlowIpConfig, r->AlowIpConfig));
    EXPECT_TRUE(SameBytes(back->AlarmClockConfig, r->AlarmClockConfig));
}

}  // namespace
