// String utilities: one table of cases per operation; digests against the RFC 1321 and
// FIPS 180 test vectors.
#include <gtest/gtest.h>

#include <QString>

#include "app/platform/string_utils.h"

using namespace strutil;

// Checks the text helpers one operation at a time: hex and digests, the config XML builder, the
// validators, the password grade and the cleaning of shown text. The operations are called with
// plain values and share no state here, so the tests can run in any order. Most walk a table and
// print the input on failure, so a new edge case usually needs just one more row.
TEST(StringUtils, IsEmptyAndStringFromBytes) {
    EXPECT_TRUE(IsEmpty(QString()));
    EXPECT_TRUE(IsEmpty(QString("")));
    EXPECT_FALSE(IsEmpty(QString(" ")));

    // The count limits how much of the array is read: 2 gives "00ab" and leaves the other two
    // bytes out. Each byte becomes two lower-case digits with its leading zero kept, and a zero or
    // negative count gives an empty text.
    const unsigned char bytes[] = {0x00, 0xAB, 0x10, 0xff};
    EXPECT_EQ(stringFromBytes(bytes, 2), "00ab");
    EXPECT_EQ(stringFromBytes(bytes, 4), "00ab10ff");
    EXPECT_EQ(stringFromBytes(bytes, 0), "");
    EXPECT_EQ(stringFromBytes(bytes, -3), "");
}

TEST(StringUtils, DigestsMatchTheStandardVectors) {
    struct Case {
        const char* text;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    };
    // The lengths matter as well as the texts: both digests work in 64-byte blocks and append
    // padding and an 8-byte length, so the 56-character text already spills into a second block,
    // as does the 80-character one.
    for (const auto& c : cases) {
        EXPECT_EQ(md5String(QString::fromUtf8(c.text)), c.md5) << c.text;
        EXPECT_EQ(sha1String(QString::fromUtf8(c.text)), c.sha1) << c.text;
    }
    // The digest covers the bytes up to the first NUL.
    EXPECT_EQ(md5String(QString::fromUtf8("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    // The digest is of the UTF-8 bytes: U+00E9 is C3 A9.
    EXPECT_EQ(md5String(QString(QChar(0xE9))), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
}

TEST(StringUtils, DomHexString) {
    struct Case {
        const char* hex;
        std::optional<QString> want;
    } cases[] = {
        {"", QString("")},
        {"4", QString("")},
        {"414243", QString("ABC")},
        {"41424", QString("AB")},                       // a trailing odd digit is ignored
        {"41004243", QString("A")},                     // a zero byte ends the text
        {"E4B8AD", QString::fromUtf8("\xE4\xB8\xAD")},  // UTF-8 bytes
        {"e4b8ad41", QString::fromUtf8("\xE4\xB8\xAD") + "A"},
        {"4g42", QString("\x04") + "B"},  // a pair whose second character is no digit counts by its first
        {"FF41", std::nullopt},           // no valid UTF-8
        {"E4B8", std::nullopt},           // cut in the middle of a character
        {"zz41", QString("")},            // a pair without digits is a zero byte: the text ends
    };
    for (const auto& c : cases) {
        auto got = domHexString(c.hex);
        // Presence is compared before the value, because no value and an empty text mean different
        // things: "FF41" fails as UTF-8 and has no value, while "zz41" decodes to an empty text.
        // The assertion also guards the dereference of c.want below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.hex;
        if (got) {
            EXPECT_EQ(*got, *c.want) << c.hex;
        }
    }
}

TEST(StringUtils, TransformConfigXml) {
    // The comparison is exact, so the runs of blanks between the elements are part of the expected
    // output. The body goes in as markup, without escaping.
    const QString want =
        "<?xml version=\"1.0\" encoding=\"GB2312\" ?>     <XML_ZELKOR>     <MESSAGE_HEADER     "
        "Msg_type=\"SYSTEM_CONFIG_SET_MESSAGE\"      Msg_code=\"523\"     Msg_channel=\"2\"     "
        "Msg_flag=\"0\"/>     "
        "<MESSAGE_BODY><VideoEncode/></MESSAGE_BODY></XML_ZELKOR>";
    EXPECT_EQ(transformConfigXml("SYSTEM_CONFIG_SET_MESSAGE", 523, 2, "<VideoEncode/>"), want);
    EXPECT_TRUE(transformConfigXml("SYSTEM_CONFIG_GET_MESSAGE", 503, 0, "").contains("Msg_code=\"503\""));
    EXPECT_TRUE(transformConfigXml("SYSTEM_CONTROL_MESSAGE", 1007, -1, "").contains("Msg_channel=\"-1\""));
    // A body that looks like a placeholder stays as it is.
    EXPECT_TRUE(transformConfigXml("SYSTEM_CONTROL_MESSAGE", 1, 0, "%1%2").contains("<MESSAGE_BODY>%1%2<"));
    // The type must match exactly, including its case. For these types the result is an empty
    // text, not an envelope with an unknown type in it.
    for (const char* other : {"", "SYSTEM_SEARCHIPC_MESSAGE", "system_config_get_message"})
        EXPECT_EQ(transformConfigXml(other, 1, 0, "x"), "") << other;
}

// The text must have four parts, each read as a leading number from 0 to 255. Reading stops at the
// first character that does not fit, so "12abc" counts as 12, and a leading blank or plus sign is
// accepted. The empty part in "1..2.3" counts as 0. A number too large for 32 bits is refused like
// any other above 255.
TEST(StringUtils, IsValidIP) {
    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {"0.0.0.0", true},   {"255.255.255.255", true}, {"192.168.1.10", true},       {"256.1.1.1", false},
        {"1.1.1.-1", false}, {"1.2.3", false},          {"1.2.3.4.5", false},         {"", false},
        {"a.b.c.d", true},  // no digits count as 0
        {"1..2.3", true},    {" 12.1.1.1", true},       {"99999999999.1.1.1", false}, {"12abc.1.1.1", true},
        {"+7.1.1.1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidIP(c.text), c.want) << c.text;
}

// A user name is either a phone number or a mail address, which is why "13812345678" passes as
// both phone and user while "12812345678" is neither. A password has 1 to 64 characters; the 64
// and 65 letter rows pin that upper limit. Letters, digits and underscores are accepted in it, a
// blank is not.
TEST(StringUtils, PhonePasswordAndUserValidators) {
    struct Case {
        QString text;
        bool phone, pass, user;
    } cases[] = {
        {"13812345678", true, true, true},
        {"12812345678", false, true, false},
        {"1381234567", false, true, false},
        {"138123456789", false, true, false},
        {"", false, false, false},
        {"abc_DEF_123", false, true, false},
        {QString(64, 'a'), false, true, false},
        {QString(65, 'a'), false, false, false},
        {"pass word", false, false, false},
        {"user.name@example.com", false, false, true},
        {"a-b_c@mail.example.org", false, false, true},
        {"user@example.comcom", false, false, false},  // the last part has 2 to 4 characters
        {"user@example", false, false, false},
        {"x user@example.com", false, false, false},  // the whole text must match
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPhoneString(c.text), c.phone) << c.text.toStdString();
        EXPECT_EQ(isPassString(c.text), c.pass) << c.text.toStdString();
        EXPECT_EQ(isUserString(c.text), c.user) << c.text.toStdString();
    }
}

TEST(StringUtils, PasswordGrade) {
    // judgeRange looks for one of the listed strings as a connected piece: "zzabzz" holds "ab",
    // while "zzbazz" has both letters in the wrong order. An empty list matches nothing.
    EXPECT_TRUE(judgeRange({"x", "ab"}, "zzabzz"));
    EXPECT_FALSE(judgeRange({"x", "ab"}, "zzbazz"));
    EXPECT_FALSE(judgeRange({}, "abc"));
    // A lower grade is a stronger password. The kinds counted are lower case, upper case, digits
    // and underscore. With at least 8 characters, two or more kinds give 0 and one kind gives 1;
    // shorter texts give 2 and 3. So "abcd1234" is 0, "Aa1" is 2 and seven underscores are 3. A
    // text with none of these kinds is 4 whatever its length, as is the empty one.
    struct Case {
        const char* password;
        int grade;
    } cases[] = {
        {"abcdefgh", 1}, {"abcd1234", 0}, {"abc", 3},       {"Aa1", 2},     {"!@#$%^&*", 4},
        {"", 4},         {"A_", 2},       {"ABCDEFGHI", 1}, {"_______", 3}, {"aB3_xyzw", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(analyzePassWorldWith(c.password), c.grade) << c.password;
}

TEST(StringUtils, ShownTextDropsControlCharacters) {
    // Control characters are removed, not replaced by a blank, so a tab between two words joins
    // them. Only the escape character of a terminal sequence goes: its printable rest, "[31m",
    // stays in the text.
    struct {
        QString in, out;
    } cases[] = {
        {"P2P-1", "P2P-1"},
        {QString::fromUtf8("中文\tID\n\r"), QString::fromUtf8("中文ID")},
        {QString("A") + QChar(0x01) + QChar(0x1B) + "[31mB" + QChar(0x7F), "A[31mB"},
        {QString("C") + QChar(0x85) + QChar(0x9F) + "D", "CD"},  // C1 controls
        {QString::fromUtf8("é ü"), QString::fromUtf8("é ü")},    // blanks and letters stay
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.in), c.out) << c.in.toStdString();
}
