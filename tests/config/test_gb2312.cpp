// The built-in GB2312 table and conversions, checked against glibc's iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <set>
#include <string>

#include "config/gb2312.h"

namespace {

// Walks every table row with iconv as the reference, then pins chosen rows, whole-text conversion,
// the output limit and what the one-character routines do with unknown input. Table cells hold
// characters as packed bytes, so Unpack3 and Unpack2 first turn them into strings that can be
// compared with iconv's result and fed to the routines. ToGb and ToUtf8 wrap the text conversions
// around a 200-byte buffer, and the sizes in the limit test rest on that number. Iconv answers
// nullopt on failure, which the row test uses to recognise traditional forms that have no GB2312
// code.
std::optional<std::string> Iconv(const std::string& in, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string src = in;
    char out[64];
    char* ip = src.data();
    size_t il = src.size();
    char* op = out;
    size_t ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Success of iconv is any value but -1, since it counts irreversible conversions; input left
    // over also counts as failure here.
    if (r == static_cast<size_t>(-1) || il != 0) return std::nullopt;
    return std::string(out, op);
}

// The high byte comes first: 0xE4B880 gives the bytes E4 B8 80, each cast keeping the low eight
// bits of its shift.
std::string Unpack3(uint32_t v) {
    return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Unpack2(uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }

std::string ToGb(const std::string& utf8) {
    // The conversion is not told the buffer size, so this must hold the longest text it writes:
    // 199 bytes and the terminator, as OutputLimit checks.
    char out[200];
    Utf8ToGb2312(utf8.c_str(), out);
    return out;
}
std::string ToUtf8(const std::string& gb, int flag = 0) {
    char out[200];
    Gb2312ToUtf8(gb.c_str(), out, flag);
    return out;
}

}  // namespace

// Every row against glibc: column 0 and column 2 are the same character in both
// directions; the one-character routines give the row's columns, and a traditional
// form that is a GB2312 hanzi of its own maps to its own code.
TEST(Gb2312, EveryRowAgreesWithIconv) {
    std::set<uint32_t> codes;
    for (int i = 0; i < GB2312_UTF8_TABLE_ROWS; ++i) {
        const uint32_t* row = GB2312_UTF8_TABLE[i];
        const std::string simp = Unpack3(row[0]);
        const std::string trad = Unpack3(row[1]);
        const std::string gb = Unpack2(row[2]);
        ASSERT_GE(row[2] >> 8, 0xB0u) << i;
        ASSERT_LE(row[2] >> 8, 0xF7u) << i;
        ASSERT_GE(row[2] & 0xFF, 0xA1u) << i;
        // insert reports false for a code already seen, so two rows can't share a code and the
        // final count is one of distinct codes.
        ASSERT_TRUE(codes.insert(row[2]).second) << "duplicate code in row " << i;
        ASSERT_EQ(Iconv(gb, "GB2312", "UTF-8"), simp) << i;
        ASSERT_EQ(Iconv(simp, "UTF-8", "GB2312"), gb) << i;

        unsigned char out3[3];
        // Starting at -1 proves that the routine itself sets the length.
        int32_t len = -1;
        Gb2312CharToUtf8(reinterpret_cast<const unsigned char*>(gb.data()), out3, &len, 0);
        ASSERT_EQ(len, 3);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out3), 3), simp) << i;
        // The last argument picks the column: 0 gives the simplified form, 1 the traditional one.
        Gb2312CharToUtf8(reinterpret_cast<const unsigned char*>(gb.data()), out3, &len, 1);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out3), 3), trad) << i;

        unsigned char out2[2];
        Utf8CharToGb2312(reinterpret_cast<const unsigned char*>(simp.data()), out2, &len);
        ASSERT_EQ(len, 2);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out2), 2), gb) << i;

        Utf8CharToGb2312(reinterpret_cast<const unsigned char*>(trad.data()), out2, &len);
        ASSERT_EQ(len, 2);
        // A traditional form may have a row of its own, and then that code must win over this
        // row's. Without a code in iconv, only the length of 2 is checked.
        const std::optional<std::string> own = Iconv(trad, "UTF-8", "GB2312");
        if (own) {
            ASSERT_EQ(std::string(reinterpret_cast<char*>(out2), 2), *own) << "traditional form of row " << i;
        }
    }
    // All hanzi of the standard: first bytes B0..F7 without the five unassigned D7FA..D7FE.
    EXPECT_EQ(codes.size(), 72u * 94u - 5u);
}

TEST(Gb2312, TellingRows) {
    EXPECT_EQ(GB2312_UTF8_TABLE[0][0], 0xE4B880u);
    EXPECT_EQ(GB2312_UTF8_TABLE[0][1], 0xE4B880u);
    EXPECT_EQ(GB2312_UTF8_TABLE[0][2], 0xD2BBu);
    EXPECT_EQ(ToGb("\xE4\xB8\x80"), "\xD2\xBB");
    EXPECT_EQ(ToUtf8("\xD2\xBB", 0), "\xE4\xB8\x80");
    EXPECT_EQ(ToUtf8("\xD2\xBB", 1), "\xE4\xB8\x80");
    EXPECT_EQ(ToGb("\xE5\xBB\xA0"), "\xB3\xA7");  // traditional form
    EXPECT_EQ(ToUtf8("\xB3\xA7", 0), "\xE5\x8E\x82");
    // Any nonzero flag seen here selects the traditional form; 7 acts like 1.
    EXPECT_EQ(ToUtf8("\xB3\xA7", 7), "\xE5\xBB\xA0");
}

TEST(Gb2312, TextConversions) {
    struct Case {
        const char* name;
        std::string utf8_in;
        std::string gb_want;
    } to_gb[] = {
        {"ascii", "Camera 01 <&>", "Camera 01 <&>"},
        {"empty", "", ""},
        {"mixed", "IPC\xE4\xB8\x80-\xE5\x8E\x82", "IPC\xD2\xBB-\xB3\xA7"},
        // Characters of 2 and 4 bytes and unknown 3-byte ones are dropped by their
        // own length: the ASCII after them stays.
        {"two-byte", "caf\xC3\xA9!", "caf!"},
        {"four-byte",
         "a\xF0\x9F\x98\x80"
         "b",
         "ab"},
        {"unknown three-byte", "x\xE2\x82\xACy", "xy"},
        {"cut group", "x\xE4\xB8", "x"},
        {"lead before ascii", "x\xE4y", "xy"},
        {"stray continuation", "x\xA0y", "xy"},
    };
    // The case name is printed on failure, since the raw bytes alone would be hard to tell apart.
    for (const Case& c : to_gb) EXPECT_EQ(ToGb(c.utf8_in), c.gb_want) << c.name;

    struct Back {
        const char* name;
        std::string gb_in;
        std::string utf8_want;
    } to_utf8[] = {
        {"ascii", "Camera 01", "Camera 01"},
        {"empty", "", ""},
        {"mixed",
         "A\xD2\xBB"
         "B",
         "A\xE4\xB8\x80"
         "B"},
        {"symbol region not converted",
         "A\xA1\xA1"
         "B",
         "AB"},
        {"cut code", "A\xD2", "A"},
    };
    for (const Back& c : to_utf8) EXPECT_EQ(ToUtf8(c.gb_in), c.utf8_want) << c.name;
}

TEST(Gb2312, OutputLimit) {
    std::string utf8;
    std::string gb;
    for (int i = 0; i < 120; ++i) utf8 += "\xE4\xB8\x80";
    for (int i = 0; i < 100; ++i) gb += "\xD2\xBB";
    // 199 usable bytes hold 99 two-byte codes (198); a 100th would need 200 and leave no room for
    // the terminator. In the other direction 66 characters of three bytes also make 198.
    EXPECT_EQ(ToGb(utf8).size(), 198u);  // 99 characters
    EXPECT_EQ(ToUtf8(gb).size(), 198u);  // 66 characters
    EXPECT_EQ(ToGb(std::string(300, 'a')).size(), 199u);
    EXPECT_EQ(ToUtf8(std::string(300, 'a')).size(), 199u);
    // A hanzi that no longer fits after 198 ASCII bytes ends the text.
    EXPECT_EQ(ToGb(std::string(198, 'a') + "\xE4\xB8\x80" + "b"), std::string(198, 'a'));
}

TEST(Gb2312, UnknownCharacterLeavesOutputAlone) {
    // The preset values reveal any write to the buffer when no character is found.
    unsigned char out[3] = {1, 2, 3};
    int32_t len = -1;
    const unsigned char euro[3] = {0xE2, 0x82, 0xAC};
    Utf8CharToGb2312(euro, out, &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out[0], 1);
    // A1A1 lies below B0, the lowest first byte in the table, so the lookup finds nothing and
    // reports length 0.
    const unsigned char symbol[2] = {0xA1, 0xA1};
    Gb2312CharToUtf8(symbol, out, &len, 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out[0], 1);
}
