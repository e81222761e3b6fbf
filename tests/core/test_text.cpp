// The bounded copy, the XML escaper and the descriptor holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/text.h"
#include "core/unique_fd.h"

// The size counts the terminator: "abc" fits whole in 4 bytes, while "abcd" in 4 is stored as
// "abc" and reports false. A null source stores an empty text and counts as whole.
TEST(Text, CopyTextAlwaysTerminatesAndReportsCuts) {
    struct Case {
        const char* src;
        size_t size;
        bool whole;
        const char* stored;
    } cases[] = {
        {"abc", 4, true, "abc"}, {"abcd", 4, false, "abc"}, {"", 1, true, ""},
        {"abc", 1, false, ""},   {nullptr, 8, true, ""},    {"\xe4\xb8\xad", 8, true, "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        char dst[16];
        // The fill makes a write past the given size visible; every size in the table must stay
        // below 16 so that dst[c.size] is inside the array.
        std::memset(dst, 'X', sizeof dst);
        EXPECT_EQ(netsdk::CopyText(dst, c.size, c.src), c.whole) << (c.src ? c.src : "(null)");
        EXPECT_STREQ(dst, c.stored);
        EXPECT_EQ(dst[c.size], 'X') << "nothing written past the given size";
    }
    // With size 0 there is no room even for a terminator, so the byte must stay as it was.
    char none[1] = {'X'};
    EXPECT_FALSE(netsdk::CopyText(none, 0, "a"));
    EXPECT_EQ(none[0], 'X');

    char field[8];
    EXPECT_TRUE(netsdk::CopyText(field, std::string("1234567")));
    // Eight characters need nine bytes, so the cut keeps the first seven.
    EXPECT_FALSE(netsdk::CopyText(field, std::string_view("12345678", 8)));
    EXPECT_STREQ(field, "1234567");
}

TEST(Text, XmlEscapeTouchesOnlyTheFourCharacters) {
    EXPECT_EQ(netsdk::XmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(netsdk::XmlEscape("SYSTEM_CONFIG_GET_MESSAGE"), "SYSTEM_CONFIG_GET_MESSAGE");
    // Bytes above 0x7F, here not valid UTF-8, and white space pass through unchanged.
    EXPECT_EQ(netsdk::XmlEscape("\xb2\xe2\xca\xd4 \t\n"), "\xb2\xe2\xca\xd4 \t\n");
    EXPECT_EQ(netsdk::XmlEscape(""), "");
    std::string out = "x=";
    netsdk::AppendXmlEscaped(out, "&&");
    EXPECT_EQ(out, "x=&amp;&amp;");
}

TEST(UniqueFd, ClosesOnceAndMoves) {
    int raw = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(raw, 0);
    {
        netsdk::UniqueFd a(raw);
        EXPECT_TRUE(a.valid());
        netsdk::UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        netsdk::UniqueFd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), raw);
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    }
    // This must come before the next open, which may get the same descriptor number again.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed when the owner went away";

    int other = ::open("/dev/null", O_RDONLY);
    netsdk::UniqueFd d(other);
    EXPECT_EQ(d.release(), other);
    EXPECT_FALSE(d);
    EXPECT_NE(::fcntl(other, F_GETFD), -1) << "release does not close";
    // Taking the released descriptor back lets the empty reset close it.
    d.reset(other);
    d.reset();
    EXPECT_EQ(::fcntl(other, F_GETFD), -1);
}
