// The shared reader and writer machinery: value conversions, element lookup, attribute
// walking, escaping, composite parts and NetSdk_FreeXmlText.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <netsdk/netsdk_config_api.h>

#include "config/section_io.h"
#include "tests/config/libxml2_check.h"

using namespace netsdk::config;
using netsdk::config::test::Libxml2Attributes;
using netsdk::config::test::TextPtr;

// Pins down the rules on which the section readers and writers rest. On the reading side
// ReadSection parses a text, finds the element and hands it to a callback, which fetches
// attributes or walks children and turns their values into numbers, times or bounded text. On the
// writing side a callback fills a SectionText, and BuildText returns the result as a C string that
// the caller must release. The tests compare exact values and exact output, so a change in
// rounding, padding, separators or limits shows up here first.
TEST(SectionIo, IntegerConversions) {
    // The cases spell out the rule: skip leading blanks, take one sign directly followed by
    // digits, and stop at the first other character. No digits give 0, so "- 5" is 0, and "0x10"
    // is 0 because reading stops at the x. Values out of range stay at the nearest limit.
    struct Case {
        const char* in;
        int32_t want;
    } cases[] = {
        {"12", 12},
        {"12abc", 12},
        {"abc", 0},
        {" -5", -5},
        {"\t+7", 7},
        {"", 0},
        {nullptr, 0},
        {"-", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
        {"0x10", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ToInt32(c.in), c.want) << (c.in ? c.in : "(null)");
}

TEST(SectionIo, NarrowAndUnsignedConversions) {
    // The 16-bit conversions keep the low 16 bits instead of stopping at a limit: 70000 - 65536 =
    // 4464, and 65535 read as signed is -1.
    EXPECT_EQ(ToInt16("70000"), 4464);
    EXPECT_EQ(ToInt16("65535"), -1);
    EXPECT_EQ(ToUint16("65535"), 65535);
    EXPECT_EQ(ToUint16("-1"), 65535);
    EXPECT_EQ(ToUint32("4294967295"), 4294967295u);
    // Too large a value stops at the unsigned maximum, while "-1" below wraps round to that same
    // number.
    EXPECT_EQ(ToUint32("4294967296"), 4294967295u);
    EXPECT_EQ(ToUint32("3232235777"), 3232235777u);
    EXPECT_EQ(ToUint32("-1"), 4294967295u);
    EXPECT_EQ(ToUint32("x"), 0u);
}

TEST(SectionIo, TimeConversion) {
    struct Case {
        const char* in;
        DEV_TIME_HMS want;
    } cases[] = {
        {"18:00:00", {18, 0, 0}}, {"08:05:09", {8, 5, 9}},    {" 8: 5: 9", {8, 5, 9}}, {"23:59", {23, 59, 0}},
        {"ab:10:10", {0, 0, 0}},  {"99:99:99", {99, 99, 99}}, {"123:4:5", {12, 0, 0}}, {"", {0, 0, 0}},
    };
    // A part takes at most two digits and reading ends at the first mismatch. "123:4:5" gives hour
    // 12, then meets 3 where a colon is due, so minute and second stay 0. There is no range check,
    // so 99 passes.
    for (const Case& c : cases) {
        DEV_TIME_HMS t = ToTime(c.in);
        EXPECT_EQ(t.hour, c.want.hour) << c.in;
        EXPECT_EQ(t.minute, c.want.minute) << c.in;
        EXPECT_EQ(t.second, c.want.second) << c.in;
    }
}

TEST(SectionIo, CopyTextCutsAndClears) {
    char field[32];
    // Old content is put in first, so that bytes CopyText fails to clear would be seen below.
    std::memset(field, 'x', sizeof field);
    CopyText(field, std::string(40, 'a').c_str());
    EXPECT_EQ(std::string(field), std::string(31, 'a'));
    CopyText(field, "ab");
    EXPECT_EQ(std::string(field), "ab");
    // The whole rest of the field must be zero, not just the byte after the text, or records
    // compared byte for byte would differ by leftovers.
    for (size_t i = 2; i < sizeof field; ++i) EXPECT_EQ(field[i], '\0');
    CopyText(field, nullptr);
    EXPECT_EQ(field[0], '\0');
}

// The element is found at any depth, the first in document order wins, names compare
// exactly, and texts that do not parse give -1 without calling the filler.
TEST(SectionIo, ReadSectionFindsFirstElementAnywhere) {
    // Document order goes by where a start tag stands, not by depth: "deep" opens before "later"
    // and so wins although it is nested further down.
    struct Case {
        const char* text;
        int want_rc;
        const char* want_id;
    } cases[] = {
        {"<Capture id=\"bare\"/>", 0, "bare"},
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><XML_ZELKOR><MESSAGE_HEADER Msg_type=\"x\"/>"
         "<MESSAGE_BODY><Video><Capture id=\"video\"/></Video><Audio><Capture id=\"audio\"/></Audio>"
         "</MESSAGE_BODY></XML_ZELKOR>",
         0, "video"},
        {"<a><b><c><Capture id=\"deep\"/></c></b><Capture id=\"later\"/></a>", 0, "deep"},
        {"<capture id=\"lower\"/>", -1, nullptr},
        {"<Captures id=\"longer\"/>", -1, nullptr},
        {"<Capture id=\"x\">", -1, nullptr},
        {"not xml at all", -1, nullptr},
        {"", -1, nullptr},
        {nullptr, -1, nullptr},
    };
    for (const Case& c : cases) {
        // The marker tells a callback that never ran from one that found no attribute, which would
        // leave an empty string.
        std::string id = "untouched";
        int rc = ReadSection(c.text, "Capture", [&](IXML_Element* e) {
            const char* v = FindAttribute(e, "id");
            id = v ? v : "";
        });
        EXPECT_EQ(rc, c.want_rc) << (c.text ? c.text : "(null)");
        EXPECT_EQ(id, c.want_id ? c.want_id : "untouched") << (c.text ? c.text : "(null)");
    }
}

TEST(SectionIo, AttributeAndChildWalk) {
    const char* text =
        "<S a=\"1\" b=\"&lt;x&amp;y&gt;\" c=\"\"><A n=\"1\"/>text<!-- c --><B/><A n=\"2\"/></S>";
    std::vector<std::string> attrs;
    std::vector<std::string> children;
    ASSERT_EQ(ReadSection(text, "S",
                          [&](IXML_Element* e) {
                              ForEachAttribute(e, [&](const Attribute& a) {
                                  attrs.push_back(std::string(a.name) + "=" + a.value);
                              });
                              ForEachChild(
                                  e, [&](IXML_Element*, const char* name) { children.push_back(name); });
                          }),
              0);
    // Values arrive with their entities resolved, and an empty attribute is still reported. The
    // text and the comment between the children are not passed on as children.
    EXPECT_EQ(attrs, (std::vector<std::string>{"a=1", "b=<x&y>", "c="}));
    EXPECT_EQ(children, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(SectionIo, EscapedTextReadsBackThroughBothParsers) {
    // The value already contains "&amp;" as plain text. It has to be escaped once more, to
    // "&amp;amp;", or it would read back as a bare '&'.
    const std::string hostile = "a\"b&c'd<e>f &amp; g";
    SectionText t;
    t.Raw("<T\r\n").Text("v", hostile).Int("i", -5).Uint("u", 4294967295u).Raw("/>\r\n");
    EXPECT_EQ(
        t.str(),
        "<T\r\nv=\"a&quot;b&amp;c&apos;d&lt;e&gt;f &amp;amp; g\"\r\ni=\"-5\"\r\nu=\"4294967295\"\r\n/>\r\n");
    auto attrs = Libxml2Attributes(t.str(), "T");
    ASSERT_TRUE(attrs.has_value());
    EXPECT_EQ((*attrs)["v"], hostile);
    std::string back;
    ASSERT_EQ(ReadSection(t.str().c_str(), "T", [&](IXML_Element* e) { back = FindAttribute(e, "v"); }), 0);
    EXPECT_EQ(back, hostile);
}

TEST(SectionIo, OneLineSeparatorAndTimes) {
    SectionText t;
    t.SetSeparator(SectionText::kBlank);
    // The default time format pads with zeros and the one given here with blanks. ToTime accepts
    // both, as its " 8: 5: 9" case shows. The blank before "/>" is the separator that follows the
    // last attribute.
    t.Raw("<X ").Int("A", 1).Time("T", {8, 0, 5}).Time("U", {8, 0, 5}, "%2d:%2d:%2d").Raw("/>");
    EXPECT_EQ(t.str(), "<X A=\"1\" T=\"08:00:05\" U=\" 8: 0: 5\" />");
}

TEST(SectionIo, FieldWithoutTerminatorIsBounded) {
    char field[4] = {'a', 'b', 'c', 'd'};  // no terminator
    SectionText t;
    // The array's size is the bound, so writing stops after four characters although no terminator
    // follows.
    t.Text("f", field);
    EXPECT_EQ(t.str(), "f=\"abcd\"\r\n");
}

TEST(SectionIo, CompositePartsAndFailures) {
    // This is a plain pointer because Part takes the text over; releasing it here as well would
    // free it twice. A null part adds nothing and does not fail the whole.
    char* part = BuildText([](SectionText& t) { t.Raw("<P/>\r\n"); });
    ASSERT_NE(part, nullptr);
    TextPtr whole(
        BuildText([&](SectionText& t) { t.Raw("<W>\r\n").Part(part).Part(nullptr).Raw("</W>\r\n"); }));
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole.get(), "<W>\r\n<P/>\r\n</W>\r\n");

    EXPECT_EQ(BuildText([](SectionText&) { return false; }), nullptr);
    // A callback that throws gives null just like one that returns false. The return type is
    // spelled out because a lambda that only throws would be deduced as void.
    EXPECT_EQ(BuildText([](SectionText&) -> bool { throw std::bad_alloc(); }), nullptr);
}

TEST(SectionIo, FreeXmlText) {
    EXPECT_EQ(NetSdk_FreeXmlText(nullptr), -1);
    // The text comes from malloc, so NetSdk_FreeXmlText has to release it in the matching way. Its
    // bytes are left unset and must not matter.
    char* text = static_cast<char*>(std::malloc(4));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(NetSdk_FreeXmlText(text), 0);
}

TEST(SectionIo, ClampCount) {
    EXPECT_EQ(ClampCount(-3, 10), 0);
    EXPECT_EQ(ClampCount(4, 10), 4);
    EXPECT_EQ(ClampCount(11, 10), 10);
    EXPECT_EQ(ClampCount(INT32_MAX, 3), 3);
}

// Deep nesting and huge sibling lists make the parser quadratic; they are refused
// quickly, while texts of realistic depth and width still read. Quoted '>' and
// comments do not disturb the structure scan.
TEST(SectionIo, StructureLimits) {
    // The tags are balanced, so the refusal at 100,000 levels comes from the depth limit and not
    // from broken XML.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<a>";
        s += "<Capture v=\"ok\"/>";
        for (int i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    auto wide = [](int count) {
        std::string s = "<r>";
        for (int i = 0; i < count; ++i) s += "<e/>";
        return s + "<Capture v=\"ok\"/></r>";
    };
    struct Case {
        std::string text;
        int want;
    } cases[] = {
        {nested(60), 0},
        {nested(100000), -1},
        {wide(3000), 0},
        {wide(200000), -1},
        {"<r a=\"&gt;/&gt;\"><!-- <x><x><x> --><![CDATA[<y>]]><?pi z?><Capture v=\"ok\"/></r>", 0},
        // TinyXML ends a processing instruction at its first '>', other parsers at "?>": markup
        // inside one could hide nesting from the count, so it is refused.
        {"<r><?pi <z>?><Capture v=\"ok\"/></r>", -1},
    };
    for (const Case& c : cases) {
        std::string v;
        int rc = ReadSection(c.text.c_str(), "Capture", [&](IXML_Element* e) { v = FindAttribute(e, "v"); });
        EXPECT_EQ(rc, c.want) << c.text.substr(0, 60);
        // A refused text never reaches the callback, so v is meaningful only after success.
        if (rc == 0) {
            EXPECT_EQ(v, "ok");
        }
    }
}
