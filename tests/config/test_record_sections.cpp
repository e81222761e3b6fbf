// Record schedule section: RecordConfig.
#include <gtest/gtest.h>

#include <string>

#include "config/record_sections.h"
#include "text_check_support.h"

using namespace netsdk::config;
using namespace sections_test;

namespace {

// Checks the record schedule section in both directions: what the reader clears or presets, how
// numbers are cut to 16 bits, and the writer's full text. The reader empties the whole record
// first, and each child element then fills its own part. The motion parts start with stream 1 when
// their element is present but gives no Stream, so an absent element and an empty one leave
// different records. The last test closes the circle by reading the written text back and
// comparing all bytes.
TEST(RecordConfigReader, AlarmPartsPresetStreamOnlyWithTheirElement) {
    auto r = NewZeroed<DEV_RECORD_CFG>();
    // Neither this nor LocalEnable is named in the text, so both must fall back to zero.
    r->LinkdownRecord.Stream = 7;
    r->Common.LocalEnable = 1;
    ASSERT_EQ(RecordConfigFromXml(r.get(),
                                  "<RecordConfig><MotionDetectRecord/><MotionDetectCapture/>"
                                  "<Unknown/></RecordConfig>"),
              0);
    // The expected parts are zero but for Stream, and comparing them whole shows that the preset
    // touches nothing else.
    DEV_ALARM_RECORD_CFG rec{};
    rec.Stream = 1;
    DEV_ALARM_CAPTURE_CFG cap{};
    cap.Stream = 1;
    EXPECT_TRUE(SameBytes(r->MotionDetectRecord, rec));
    EXPECT_TRUE(SameBytes(r->MotionDetectCapture, cap));
    EXPECT_EQ(r->LinkdownRecord.Stream, 0);  // cleared with the record, no preset without its element
    EXPECT_EQ(r->InputAlarmCapture.Stream, 0);
    EXPECT_EQ(r->Common.LocalEnable, 0);
}

TEST(RecordConfigReader, SixteenBitFieldsAndRepeatedChildren) {
    struct Case {
        const char* value;
        int16_t stored;
        const char* written;
    };
    // Values wrap into a signed 16-bit field: 70000 - 65536 = 4464 and 40000 - 65536 = -25536. The
    // writer then prints the stored number, not the one read, so the original can't be recovered.
    for (const Case c :
         {Case{"70000", 4464, "RecordFileSize=\"4464\""}, Case{"40000", -25536, "RecordFileSize=\"-25536\""},
          Case{"-2", -2, "RecordFileSize=\"-2\""}}) {
        SCOPED_TRACE(c.value);
        // One value goes into two fields in different parts, Common and LinkdownCapture, to show
        // that both are cut alike.
        const std::string text = std::string("<RecordConfig><Common RecordFileSize=\"") + c.value +
                                 "\" PreTakeTime=\"1\"/><LinkdownCapture PreTakeTime=\"" + c.value +
                                 "\"/></RecordConfig>";
        auto r = NewZeroed<DEV_RECORD_CFG>();
        ASSERT_EQ(RecordConfigFromXml(r.get(), text.c_str()), 0);
        EXPECT_EQ(r->Common.RecordFileSize, c.stored);
        EXPECT_EQ(r->LinkdownCapture.PreTakeTime, c.stored);
        OwnedText t(RecordConfigToXml(r.get()));
        EXPECT_NE(Str(t).find(c.written), std::string::npos);
    }

    // A repeated child reads over the same part; a later EnableTimeList over an earlier one.
    auto r = NewZeroed<DEV_RECORD_CFG>();
    // The second ScheduleRecord has only a Stream. It starts its part afresh: the result is stream
    // 3, with the first element's mp4 format and its days gone rather than merged.
    ASSERT_EQ(RecordConfigFromXml(r.get(),
                                  "<RecordConfig><ScheduleRecord Stream=\"2\" FileFormat=\"mp4\">"
                                  "<EnableTimeList><Workday Day=\"1\"/><Workday Day=\"2\"/></EnableTimeList>"
                                  "<EnableTimeList><Workday Day=\"5\"/></EnableTimeList></ScheduleRecord>"
                                  "<ScheduleRecord Stream=\"3\"/></RecordConfig>"),
              0);
    EXPECT_EQ(r->ScheduleRecord.Stream, 3);
    EXPECT_STREQ(r->ScheduleRecord.FileFormat, "");
    EXPECT_EQ(r->ScheduleRecord.EnableTimeList.dayCount, 0);
}

TEST(RecordConfigWriter, ExactTextWithStopNoAlarmKept) {
    auto r = NewZeroed<DEV_RECORD_CFG>();
    r->Common.LocalEnable = 1;
    Set(r->Common.StorageSequence, "sd,nas");
    Set(r->Common.StoragePolicy, "cover");
    r->Common.RecordFileSize = 256;
    r->Common.timelapseEnable = 1;
    r->ScheduleRecord.Stream = 1;
    Set(r->ScheduleRecord.FileFormat, "mp4");
    r->ScheduleRecord.JpegInterval = 5;
    // Filled by position in the order of the written attributes: stream 1, mp4, av, 5 before the
    // event, 30 of recording, then LocalStore 1 and zeros.
    r->MotionDetectRecord = {1, "mp4", "av", 5, 30, 1, 0, 0, 0, 0};
    r->LinkdownCapture.Stream = 1;
    r->LinkdownCapture.StopNoAlarm = 1;
    r->LinkdownCapture.PreTakeTime = 2;
    OwnedText t(RecordConfigToXml(r.get()));
    // Only what follows the element name, so the same piece serves both InputAlarmRecord and
    // LinkdownRecord below.
    const std::string zeroRecord =
        "\r\nStream=\"0\"\r\nFileFormat=\"\"\r\nMediaType=\"\"\r\nPreRecordTime=\"0\"\r\n"
        "RecordTime=\"0\"\r\nLocalStore=\"0\"\r\nRemoteStore=\"0\"\r\nFtpUpload=\"0\"\r\n"
        "EmailUpload=\"0\"\r\nStopNoAlarm=\"0\"\r\n/>\r\n";
    // Unlike in the record parts, Stream comes last here; the exact comparison depends on that
    // order.
    const std::string zeroCapture =
        "\r\nPreTakeTime=\"0\"\r\nsendoutInterval=\"0\"\r\nTotalTakeTime=\"0\"\r\n"
        "LocalStore=\"0\"\r\nRemoteStore=\"0\"\r\nFtpUpload=\"0\"\r\nEmailUpload=\"0\"\r\n"
        "StopNoAlarm=\"0\"\r\nStream=\"0\"\r\n/>\r\n";
    EXPECT_EQ(
        Str(t),
        "<RecordConfig>\r\n"
        "<Common\r\nLocalEnable=\"1\"\r\nStorageSequence=\"sd,nas\"\r\nRemoteEnable=\"0\"\r\nMountParam="
        "\"\"\r\n"
        "StoragePolicy=\"cover\"\r\nRecordFileSize=\"256\"\r\ntimelapseEnable=\"1\"\r\n/>\r\n"
        "<ScheduleRecord\r\nStream=\"1\"\r\nFileFormat=\"mp4\"\r\nMediaType=\"\"\r\nLocalStore=\"0\"\r\n"
        "RemoteStore=\"0\"\r\nJpegInterval=\"5\"\r\nFtpUpload=\"0\"\r\nEmailUpload=\"0\"\r\n>\r\n"
        "<EnableTimeList>\r\n</EnableTimeList>\r\n</ScheduleRecord>\r\n"
        "<MotionDetectRecord\r\nStream=\"1\"\r\nFileFormat=\"mp4\"\r\nMediaType=\"av\"\r\nPreRecordTime="
        "\"5\"\r\n"
        "RecordTime=\"30\"\r\nLocalStore=\"1\"\r\nRemoteStore=\"0\"\r\nFtpUpload=\"0\"\r\nEmailUpload="
        "\"0\"\r\n"
        "StopNoAlarm=\"0\"\r\n/>\r\n"
        "<MotionDetectCapture" +
            zeroCapture + "<InputAlarmRecord" + zeroRecord + "<InputAlarmCapture" + zeroCapture +
            "<LinkdownRecord" + zeroRecord +
            "<LinkdownCapture\r\nPreTakeTime=\"2\"\r\nsendoutInterval=\"0\"\r\nTotalTakeTime=\"0\"\r\n"
            "LocalStore=\"0\"\r\nRemoteStore=\"0\"\r\nFtpUpload=\"0\"\r\nEmailUpload=\"0\"\r\nStopNoAlarm="
            "\"1\"\r\n"
            "Stream=\"1\"\r\n/>\r\n"
            "</RecordConfig>\r\n");

    // MotionDetectCapture has stream 0, which the text states outright. That explicit 0 must
    // override the reader's preset of 1, or the byte comparison fails.
    auto back = NewZeroed<DEV_RECORD_CFG>();
    ASSERT_EQ(RecordConfigFromXml(back.get(), t.get()), 0);
    EXPECT_EQ(back->LinkdownCapture.StopNoAlarm, 1);
    EXPECT_TRUE(SameBytes(*back, *r));
}

}  // namespace
