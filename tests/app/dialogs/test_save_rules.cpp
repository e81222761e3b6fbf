// Save rules of the section dialogs as pure functions: which devices a set goes to, what the
// video encoding, audio capture and audio encoding dialogs compare and write, the rate items of
// each encode type, and the bounded field helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/dialogs/audio_rules.h"
#include "app/dialogs/field_text.h"
#include "app/dialogs/number_field.h"
#include "app/dialogs/set_targets.h"
#include "app/dialogs/video_encode_rules.h"

namespace {

using namespace dialogs;

// Feeds hand-made records to the rule functions and checks what they return or write. SetTargets
// turns the selected rows into the handles a set goes to. For video and audio, an edit holds the
// values on screen, a Same function compares it with the received record, and an Apply function
// writes it into a copy of that record. Byte comparisons for video and field checks for audio
// capture show that the rest of a record survives. The remaining tests cover the text and number
// helpers. The tests share no state; SampleEncode builds a fresh record for each caller.
TEST(SetTargets, OneRowUnchangedSendsNothingElseOnlineDevicesInRowOrder) {
    // The three values are whether the row has a device, its handle and whether it is online. The
    // distinct handles 11, 12 and 13 show in the result which rows were taken.
    const SelectedDevice on1{true, 11, true}, on2{true, 12, true}, off{true, 13, false}, gone{};
    struct Case {
        const char* name;
        std::vector<SelectedDevice> rows;
        // Matters for a single row only: the case with three rows passes true and still gets both
        // online handles.
        bool unchanged;
        std::vector<int64_t> want;
    } cases[] = {
        {"one row, unchanged", {on1}, true, {}},
        {"one row, changed", {on1}, false, {11}},
        {"one row, changed, offline", {off}, false, {}},
        {"one row, no device", {gone}, false, {}},
        // With several rows the values go out without comparing.
        {"three rows, one offline", {on1, off, on2}, true, {11, 12}},
        {"three rows, one without device", {on2, gone, on1}, false, {12, 11}},
        {"no rows", {}, false, {}},
        {"logged out device (handle 0) is skipped", {{true, 0, true}, on1}, false, {11}},
    };
    // The order is compared too: rows on2, gone, on1 must give 12 before 11, so sorting the
    // handles would fail.
    for (const auto& c : cases) EXPECT_EQ(SetTargets(c.rows, c.unchanged), c.want) << c.name;
}

DEV_VIDEO_ENCODE_CFG SampleEncode() {
    // Starting from zero gives the bytes behind each short name a known value, which the later
    // memcmp calls compare as well.
    DEV_VIDEO_ENCODE_CFG r{};
    const char* res[] = {"1920x1080", "640x360", "320x180"};
    // Fills three streams although an edit covers only the first two. The third shows that a save
    // leaves it alone.
    for (int i = 0; i < 3; ++i) {
        auto& s = r.encodeCfg[i];
        s.enable = i < 2;
        s.streamID = i;
        std::strcpy(s.resolution.name, res[i]);
        std::strcpy(s.encodeFormat.name, i == 0 ? "H265" : "H264");
        std::strcpy(s.bitRateControl.name, "CBR");
        // The two edited streams differ in format, quantiser and bit rate, so mixing up their
        // indexes changes a compared value.
        s.initQuant = i == 0 ? 2048 : 512;
        s.bitRate = 100 + i;
        s.frameRate = 25;
        s.display_frameRate = 25;
        // These values, like the four set after the loop, have no counterpart in the edit. Being
        // non-zero, they would show up as a difference if a save cleared them.
        s.lbrConfig = {1, 2, 3, 4, 5, 6};
    }
    r.encode_profile = 2;
    r.disable_private_data = 1;
    r.encode_mode = 4;
    r.noice_level = 6;
    return r;
}

// Twelve is six values for each of two streams. Each case changes one of them, so a comparison
// that forgets a value fails in the case named after it.
TEST(VideoEncodeRules, EachOfTheTwelveValuesCountsAndOnlyThoseAreWritten) {
    const DEV_VIDEO_ENCODE_CFG received = SampleEncode();
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(VideoEncodeEdit&);
    } cases[] = {
        {"nothing", [](VideoEncodeEdit&) {}},
        {"EncodeFormat1", [](VideoEncodeEdit& e) { e[0].encodeFormat = "H264"; }},
        {"EncodeFormat2", [](VideoEncodeEdit& e) { e[1].encodeFormat = "H265"; }},
        {"Resolution1", [](VideoEncodeEdit& e) { e[0].resolution = "1280x720"; }},
        {"Resolution2", [](VideoEncodeEdit& e) { e[1].resolution = "352x288"; }},
        {"BitRateControl1", [](VideoEncodeEdit& e) { e[0].bitRateControl = "VBR"; }},
        {"BitRateControl2", [](VideoEncodeEdit& e) { e[1].bitRateControl = "VBR"; }},
        {"FrameRate1", [](VideoEncodeEdit& e) { e[0].frameRate = 30; }},
        {"FrameRate2", [](VideoEncodeEdit& e) { e[1].frameRate = 15; }},
        {"BitRate1", [](VideoEncodeEdit& e) { e[0].bitRate = 200; }},
        {"BitRate2", [](VideoEncodeEdit& e) { e[1].bitRate = 1; }},
        {"Initquant1", [](VideoEncodeEdit& e) { e[0].initQuant = 5000; }},
        {"Initquant2", [](VideoEncodeEdit& e) { e[1].initQuant = 999; }},
        // A title differing only in case is a change (byte-exact comparison).
        {"case of a title", [](VideoEncodeEdit& e) { e[0].bitRateControl = "cbr"; }},
    };
    for (const auto& c : cases) {
        VideoEncodeEdit edit = VideoEncodeEditOf(received);
        c.edit(edit);
        // The case name itself selects the expected result, so renaming the first case would turn
        // its expectation round.
        const bool nothing = std::string(c.name) == "nothing";
        EXPECT_EQ(SameVideoEncode(received, edit), nothing) << c.name;

        // The edit goes into a copy of the received record, because the edit alone lacks the
        // values it does not cover.
        DEV_VIDEO_ENCODE_CFG written = received;
        ApplyVideoEncodeEdit(written, edit);
        EXPECT_TRUE(SameVideoEncode(written, edit)) << c.name;
        // Everything outside the twelve values is as the device sent it.
        DEV_VIDEO_ENCODE_CFG expect = written;
        // Puts the received twelve values back into the written record. If the save touched
        // nothing else, the result equals the received record byte for byte; any other change
        // remains and fails the memcmp.
        for (int i = 0; i < 2; ++i) {
            auto& s = expect.encodeCfg[i];
            const auto& o = received.encodeCfg[i];
            s.resolution = o.resolution;
            s.encodeFormat = o.encodeFormat;
            s.bitRateControl = o.bitRateControl;
            s.initQuant = o.initQuant;
            s.bitRate = o.bitRate;
            s.frameRate = o.frameRate;
        }
        EXPECT_EQ(std::memcmp(&expect, &received, sizeof expect), 0) << c.name;
    }
}

TEST(VideoEncodeRules, OnlyInitquant2ChangedWritesOnlyTheSubStreamQuantiser) {
    const DEV_VIDEO_ENCODE_CFG received = SampleEncode();
    VideoEncodeEdit edit = VideoEncodeEditOf(received);
    edit[1].initQuant = 77;
    DEV_VIDEO_ENCODE_CFG written = received;
    ApplyVideoEncodeEdit(written, edit);
    DEV_VIDEO_ENCODE_CFG expect = received;
    expect.encodeCfg[1].initQuant = 77;
    // Names are compared over their full length, so writing an unchanged title again must not
    // alter the bytes behind its terminator.
    EXPECT_EQ(std::memcmp(&expect, &written, sizeof expect), 0);
}

TEST(VideoEncodeRules, AZeroRecordDiffersFromAnyTitleAndLongTitlesAreCut) {
    DEV_VIDEO_ENCODE_CFG zero{};
    // Empty name fields become empty texts, so a zero record equals its own edit and an untouched
    // dialog counts as unchanged.
    VideoEncodeEdit edit = VideoEncodeEditOf(zero);
    EXPECT_TRUE(SameVideoEncode(zero, edit));
    edit[0].encodeFormat = "H264";
    EXPECT_FALSE(SameVideoEncode(zero, edit));

    // A name field without terminator is read within its 32 bytes.
    DEV_VIDEO_ENCODE_CFG full{};
    // Fills the field to its last byte. Reading it as an ordinary C string would run on into the
    // data that follows.
    std::memset(full.encodeCfg[0].resolution.name, 'x', sizeof full.encodeCfg[0].resolution.name);
    EXPECT_EQ(VideoEncodeEditOf(full)[0].resolution, std::string(32, 'x'));

    // Of the 40 characters 31 are kept, since the last of the 32 bytes is needed for the
    // terminator.
    edit[0].resolution = std::string(40, 'r');
    ApplyVideoEncodeEdit(zero, edit);
    EXPECT_EQ(std::string(zero.encodeCfg[0].resolution.name), std::string(31, 'r'));
}

TEST(AudioCaptureRules, VolumesAndAmplifyCountTheRestGoesBackAsReceived) {
    // The record lists both volumes before amplify, whereas the edit starts with amplify. The 80
    // and 100 here are therefore the second and third values of an edit.
    DEV_AUDIO_CAPTURE_CFG received{1, 16, 8000, 80, 100, 1, 3};
    struct Case {
        const char* name;
        AudioCaptureEdit edit;
        bool same;
    } cases[] = {
        {"moved and moved back", {1, 80, 100}, true},
        {"capture volume", {1, 81, 100}, false},
        {"play volume", {1, 80, 0}, false},
        {"amplify off", {0, 80, 100}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameAudioCapture(received, c.edit), c.same) << c.name;
        // Each case starts again from the received record, so no value written by an earlier case
        // can hide a missing write.
        DEV_AUDIO_CAPTURE_CFG written = received;
        ApplyAudioCaptureEdit(written, c.edit);
        EXPECT_EQ(written.channels, 1) << c.name;
        EXPECT_EQ(written.bitspersample, 16) << c.name;
        EXPECT_EQ(written.samplerate, 8000) << c.name;
        EXPECT_EQ(written.ra_answer, 3) << c.name;
        EXPECT_EQ(written.amplify, c.edit.amplify) << c.name;
        EXPECT_EQ(written.volume_capture, c.edit.volumeCapture) << c.name;
        EXPECT_EQ(written.volume_play, c.edit.volumePlay) << c.name;
    }
    // A negative volume of the device compares widened with its sign.
    DEV_AUDIO_CAPTURE_CFG negative{1, 16, 8000, -1, 100, 1, 0};
    // If the sign were lost, -1 would turn into a large positive number and an untouched dialog
    // would look changed.
    EXPECT_TRUE(SameAudioCapture(negative, {1, -1, 100}));
}

TEST(AudioEncodeRules, CheckBoxOffComparesOnlyTheEnableState) {
    // Both records differ only in the enable state. Note the order: the sample rate precedes the
    // type here, but follows it in the edit.
    DEV_AUDIO_ENCODE_CFG on{1, 8000, {"G.711"}, 64000};
    DEV_AUDIO_ENCODE_CFG off{0, 8000, {"G.711"}, 64000};
    struct Case {
        const char* name;
        // A reference can also bind to the record written directly in the last case; the brace
        // initialisation keeps that temporary alive as long as the array.
        const DEV_AUDIO_ENCODE_CFG& record;
        AudioEncodeEdit edit;
        bool same;
    } cases[] = {
        {"on, unchanged", on, {1, "G.711", 8000, 64000}, true},
        {"on, type changed", on, {1, "AAC", 16000, 16000}, false},
        {"on, sample rate changed", on, {1, "G.711", 16000, 64000}, false},
        {"on, bit rate changed", on, {1, "G.711", 8000, 16000}, false},
        {"switched off", on, {0, "G.711", 8000, 64000}, false},
        {"off and unchanged, type changed", off, {0, "AAC", 16000, 16000}, true},
        {"switched on", off, {1, "G.711", 8000, 64000}, false},
        // enable 2 is "on" for the check box but not the state 1 a save would write.
        {"device enable 2, box on", {2, 8000, {"G.711"}, 64000}, {1, "G.711", 8000, 64000}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameAudioEncode(c.record, c.edit), c.same) << c.name;

    // Starts from the record that is off, where all four values differ from the edit, so each
    // assertion below needs a real write.
    DEV_AUDIO_ENCODE_CFG written = off;
    ApplyAudioEncodeEdit(written, {1, "AAC", 16000, 16000});
    EXPECT_EQ(written.enable, 1);
    EXPECT_STREQ(written.audioEncodeType.typeName, "AAC");
    EXPECT_EQ(written.sampleRate, 16000);
    EXPECT_EQ(written.bitRate, 16000);
}

TEST(AudioEncodeRules, RateItemsByEncodeType) {
    struct Case {
        const char* type;
        std::vector<std::string> rates, bitRates;
    } cases[] = {
        {"G.711", {"8000", "16000"}, {"64000"}},
        {"G.711A", {"8000", "16000"}, {"64000"}},
        {"AAC", {"16000"}, {"16000"}},
        {"aac", {}, {}},
        {"G.726", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        // The type is matched exactly: "AAC" has one rate of each kind, while "aac" and unknown
        // types get empty lists and no default items.
        const AudioRateItems items = AudioRateItemsFor(c.type);
        EXPECT_EQ(items.sampleRates, c.rates) << c.type;
        EXPECT_EQ(items.bitRates, c.bitRates) << c.type;
    }
}

TEST(FieldText, LeadingIntegerOfAText) {
    struct Case {
        const char* text;
        // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int
        // before the minus sign applies.
        int32_t want;
    } cases[] = {
        {"25", 25},
        {"  7fps", 7},
        {"-12", -12},
        {"+3", 3},
        {"fps25", 0},
        {"", 0},
        {"-", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit, so "  7fps" gives 7. Text without a leading number gives 0, just like a real zero,
    // and values out of range are clamped to the nearest limit.
    for (const auto& c : cases) EXPECT_EQ(LeadingInt(c.text), c.want) << c.text;
}

TEST(NumberField, TheNumberATextShowsInItsLocale) {
    // The C locale groups digits with a comma and the German one with a point, so "4,096" is 4096
    // in the first and no whole number in the second.
    const QLocale c = QLocale::c(), de(QLocale::German, QLocale::Germany);
    // Both ends belong to the range: 200 and 5000 are accepted, 199 and 5001 are not.
    const IntRange quant = kInitQuantMainRange;  // 200..5000
    struct Case {
        const QLocale& locale;
        const char* text;
        // No value means that the text shows no usable number. A number outside the range is
        // reported this way and not clamped, unlike in LeadingInt.
        std::optional<int32_t> want;
    } cases[] = {
        {c, "4096", 4096},
        {c, "4,096", 4096},  // a group separator is part of the number, not its end
        {c, "+4096", 4096},
        {c, "4.096", std::nullopt},  // a decimal separator: no whole number
        {c, "40,96", std::nullopt},  // a misplaced group separator
        {c, "4,096,", std::nullopt},
        {c, "4 096", std::nullopt},
        {c, "", std::nullopt},
        {c, "x", std::nullopt},
        {c, "200", 200},
        {c, "5000", 5000},
        {c, "199", std::nullopt},
        {c, "5,001", std::nullopt},
        {c, "99999999999", std::nullopt},
        {de, "4.096", 4096},
        {de, "4096", 4096},
        {de, "4,096", std::nullopt},  // the German decimal separator
        {de, "1.000", 1000},
        {de, "5.001", std::nullopt},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ShownNumber(QString::fromUtf8(k.text), k.locale, quant), k.want)
            << k.locale.name().toStdString() << " " << k.text;
}

TEST(FieldText, CopyIsBoundedTerminatedAndKeepsWholeCharacters) {
    char field[8];
    // Filling the field with z makes bytes that the copy fails to clear visible.
    std::memset(field, 'z', sizeof field);
    CopyToField(field, "abc");
    EXPECT_STREQ(field, "abc");
    EXPECT_EQ(field[7], '\0');  // the rest is cleared

    CopyToField(field, "abcdefghij");
    // Seven characters remain of ten, as the eighth byte holds the terminator.
    EXPECT_STREQ(field, "abcdefg");

    // "ab" then two three-byte characters: the second does not fit whole and is left out.
    CopyToField(field, "ab\xe4\xb8\xad\xe6\x96\x87");
    // The text kept takes 2 + 3 = 5 bytes. Another three would make 8, one more than the 7
    // available, and cutting inside them would leave invalid UTF-8.
    EXPECT_STREQ(field, "ab\xe4\xb8\xad");
}

}  // namespace
