// PTZ sections: PTZConfig attributes, the AdvanceConfig function table and its reserve values.
#include <gtest/gtest.h>

#include <string>

#include "config/ptz_sections.h"
#include "text_check_support.h"

using namespace netsdk::config;
using namespace sections_test;

namespace {

// Builds FunctionConfig elements, reads them into the PTZ function table and writes the table
// back. The tests pin how a function's name decides the range and default of its reserve value,
// how the table is capped at 64 entries, and which reader touches which part of the record:
// PTZConfigBaseFromXml sets attributes alone, AdvanceConfigFromXml the table alone, and
// PTZConfigFromXml both. Function leaves the ReserveValue attribute out for a null reserve,
// because absent and zero are different cases.
std::string Function(const char* name, const char* reserve) {
    std::string s =
        "<FunctionConfig FunctionName=\"" + std::string(name) + "\" PresetNumber=\"3\" Function=\"f\"";
    if (reserve != nullptr) s += " ReserveValue=\"" + std::string(reserve) + "\"";
    return s + "/>";
}

TEST(AdvanceConfigReader, ReserveValueBoundsByFunctionName) {
    struct Case {
        const char* function;
        const char* reserve;  // nullptr: attribute absent
        int32_t expected;
    };
    // ScanOn takes 1 to 100 and otherwise gets 50; Orbit takes 0 to 60 and otherwise gets 10.
    // Other names have no such bounds: 999 is kept, and absence gives -1. So "scanon" with 0 stays
    // 0, where "ScanOn" would get 50.
    const Case cases[] = {
        {"ScanOn", "0", 50},    {"ScanOn", "101", 50},  {"ScanOn", nullptr, 50}, {"ScanOn", "-3", 50},
        {"ScanOn", "1", 1},     {"ScanOn", "100", 100}, {"Orbit", "61", 10},     {"Orbit", "-5", 10},
        {"Orbit", nullptr, 10}, {"Orbit", "0", 0},      {"Orbit", "60", 60},     {"Preset", nullptr, -1},
        {"Preset", "999", 999}, {"scanon", "0", 0},  // names compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + (c.reserve ? c.reserve : "(none)"));
        DEV_PTZ_ADVANCE_CFG r{};
        const std::string text = "<AdvanceConfig>" + Function(c.function, c.reserve) + "</AdvanceConfig>";
        ASSERT_EQ(AdvanceConfigFromXml(&r, text.c_str()), 0);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.FunctionConfig[0].ReserveValue, c.expected);
        EXPECT_EQ(r.FunctionConfig[0].PresetNumber, 3);
    }
}

TEST(AdvanceConfigReader, CountsOnlyFunctionConfigAndStopsAt64) {
    struct Case {
        int functions;
        bool interleaveOthers;
        int count;
    };
    // 70 elements overrun the 64-entry table, so the reader must stop there and still return 0.
    for (const Case c : {Case{70, false, 64}, Case{3, true, 3}, Case{0, false, 0}}) {
        SCOPED_TRACE(c.functions);
        std::string text = "<PTZConfig><AdvanceConfig>";
        for (int i = 0; i < c.functions; ++i) {
            // Foreign elements between the functions must not use up a table slot.
            if (c.interleaveOthers) text += "<Other FunctionName=\"x\"/>";
            text += "<FunctionConfig FunctionName=\"f" + std::to_string(i) + "\"/>";
        }
        text += "</AdvanceConfig></PTZConfig>";
        auto r = NewZeroed<DEV_PTZ_CFG>();
        // A stale count shows that the reader restarts it, even at 0 when AdvanceConfig is empty.
        r->AdvanceConfig.count = 9;
        ASSERT_EQ(PTZConfigFromXml(r.get(), text.c_str()), 0);
        EXPECT_EQ(r->AdvanceConfig.count, c.count);
        // With a count of 0 the index below would be -1.
        if (c.count > 0) {
            // The last entry of the full table must be f63: the first 64 elements are kept and the
            // later ones dropped. It also shows that entries are stored in text order.
            EXPECT_EQ(std::string(r->AdvanceConfig.FunctionConfig[c.count - 1].FunctionName),
                      "f" + std::to_string(c.count - 1));
        }
    }
}

TEST(PTZConfigReader, BaseReadsAttributesOnlyAndAbsentFieldsStay) {
    const char* text =
        "<PTZConfig Protocol=\"PELCO-P\" BaudRate=\"9600\"><AdvanceConfig><FunctionConfig "
        "FunctionName=\"a\"/>"
        "</AdvanceConfig></PTZConfig>";
    auto base = NewZeroed<DEV_PTZ_CFG>();
    // ComPort is not in the text and must stay 2, since PTZConfig attributes replace only their
    // own fields.
    base->ComPort = 2;
    base->AdvanceConfig.count = 5;
    ASSERT_EQ(PTZConfigBaseFromXml(base.get(), text), 0);
    EXPECT_STREQ(base->Protocol, "PELCO-P");
    EXPECT_EQ(base->BaudRate, 9600);
    EXPECT_EQ(base->ComPort, 2);
    // The text does hold an AdvanceConfig, but the base reader leaves the table and its count
    // alone.
    EXPECT_EQ(base->AdvanceConfig.count, 5);

    auto full = NewZeroed<DEV_PTZ_CFG>();
    ASSERT_EQ(PTZConfigFromXml(full.get(), text), 0);
    EXPECT_EQ(full->AdvanceConfig.count, 1);

    // A PTZConfig without AdvanceConfig leaves the table; a later AdvanceConfig replaces an earlier one.
    ASSERT_EQ(PTZConfigFromXml(full.get(), "<PTZConfig ComPort=\"1\"/>"), 0);
    EXPECT_EQ(full->AdvanceConfig.count, 1);
    // The first list has two functions and the second one; a result of 1 rather than 3 shows that
    // lists are not added together.
    ASSERT_EQ(
        PTZConfigFromXml(full.get(),
                         "<PTZConfig><AdvanceConfig><FunctionConfig/><FunctionConfig/></AdvanceConfig>"
                         "<AdvanceConfig><FunctionConfig FunctionName=\"z\"/></AdvanceConfig></PTZConfig>"),
        0);
    EXPECT_EQ(full->AdvanceConfig.count, 1);
    EXPECT_STREQ(full->AdvanceConfig.FunctionConfig[0].FunctionName, "z");

    // AdvanceConfig is found anywhere, also inside a SystemConfig.
    DEV_PTZ_ADVANCE_CFG adv{};
    ASSERT_EQ(AdvanceConfigFromXml(&adv,
                                   "<SystemConfig><PTZConfig><AdvanceConfig><FunctionConfig/>"
                                   "</AdvanceConfig></PTZConfig></SystemConfig>"),
              0);
    EXPECT_EQ(adv.count, 1);
}

TEST(PTZConfigWriter, ExactTextReserveValueOnlyForScanAndOrbit) {
    auto r = NewZeroed<DEV_PTZ_CFG>();
    Set(r->Protocol, "PELCO-D");
    r->ComPort = 1;
    r->BaudRate = 2400;
    r->DataBits = 8;
    r->StopBits = 1;
    Set(r->Verify, "None");
    Set(r->FlowControl, "<none>");
    r->BootAction = -1;
    r->AdvanceConfig.count = 2;
    // ScanOn is a name whose reserve value is written, so the 30 appears in the text.
    Set(r->AdvanceConfig.FunctionConfig[0].FunctionName, "ScanOn");
    r->AdvanceConfig.FunctionConfig[0].PresetNumber = 4;
    Set(r->AdvanceConfig.FunctionConfig[0].Function, "scan");
    r->AdvanceConfig.FunctionConfig[0].ReserveValue = 30;
    Set(r->AdvanceConfig.FunctionConfig[1].FunctionName, "Wiper");
    // Wiper's 7 is left out of the text, so it is lost on a round trip: the reader would give -1
    // for the absent attribute.
    r->AdvanceConfig.FunctionConfig[1].ReserveValue = 7;
    OwnedText t(PTZConfigToXml(r.get()));
    EXPECT_EQ(
        Str(t),
        "<PTZConfig\r\nProtocol=\"PELCO-D\"\r\nComPort=\"1\"\r\nBaudRate=\"2400\"\r\nDataBits=\"8\"\r\n"
        "StopBits=\"1\"\r\nVerify=\"None\"\r\nFlowControl=\"&lt;none&gt;\"\r\nBootAction=\"-1\"\r\n>\r\n"
        "<AdvanceConfig>\r\n"
        "<FunctionConfig\r\nFunctionName=\"ScanOn\"\r\nPresetNumber=\"4\"\r\nFunction=\"scan\"\r\n"
        "ReserveValue=\"30\"\r\n/>\r\n"
        "<FunctionConfig\r\nFunctionName=\"Wiper\"\r\nPresetNumber=\"0\"\r\nFunction=\"\"\r\n/>\r\n"
        "</AdvanceConfig>\r\n</PTZConfig>\r\n");
}

// The count comes from the caller's record and bounds the writer's loop, so it has to be held
// between 0 and 64 before any entry is read.
TEST(PTZConfigWriter, CountClampedToTheTable) {
    auto r = NewZeroed<DEV_PTZ_CFG>();
    struct Case {
        int32_t count;
        int written;
    };
    // 65 is the first count past the table, 1 << 30 would run far beyond its memory, and -1 must
    // write nothing.
    for (const Case c : {Case{0, 0}, Case{65, 64}, Case{1 << 30, 64}, Case{-1, 0}}) {
        SCOPED_TRACE(c.count);
        r->AdvanceConfig.count = c.count;
        OwnedText t(PTZConfigToXml(r.get()));
        ASSERT_TRUE(WellFormedXml(t.get()));
        if (c.written == 0) {
            // An empty table still produces the AdvanceConfig element, so a reader of this text
            // resets its count instead of keeping an old one.
            EXPECT_NE(Str(t).find("<AdvanceConfig>\r\n</AdvanceConfig>\r\n"), std::string::npos);
        }
        auto back = NewZeroed<DEV_PTZ_CFG>();
        ASSERT_EQ(PTZConfigFromXml(back.get(), t.get()), 0);
        // The entries are all blank, yet each one written counts on reading: the count follows the
        // elements, not their content.
        EXPECT_EQ(back->AdvanceConfig.count, c.written);
    }
}

}  // namespace
