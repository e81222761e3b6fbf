// The structure limits every reader of peer XML applies first, and the envelope readers on
// texts beyond them: a 50,000-level frame (it overflowed the link thread's stack inside TinyXML)
// is refused instead of parsed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/xml_limits.h"
#include "core/xml_reply.h"

namespace {

// Each level adds one element, so the depth is also the element count, apart from anything in
// inner. A level takes 7 bytes (3 to open, 4 to close), so reserving 8 builds 50,000 levels
// without the string growing.
std::string Nested(int depth, const std::string& inner = "") {
    std::string s;
    s.reserve(size_t(depth) * 8 + inner.size());
    for (int i = 0; i < depth; ++i) s += "<a>";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

// The root counts as an element too: Siblings(4095) holds 4,096 elements at depth 2.
std::string Siblings(int count) {
    std::string s = "<r>";
    for (int i = 0; i < count; ++i) s += "<e/>";
    return s + "</r>";
}

// The header is complete and carries Ipcs_stat, so when a reader refuses the result, the body is
// the reason.
std::string Envelope(const std::string& body) {
    return "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER "
           "Msg_type=\"SYSTEM_CONTROL_MESSAGE\" Msg_code=\"1020\" Msg_flag=\"0\" Ipcs_stat=\"1\" />\n"
           "<MESSAGE_BODY>\n" +
           body + "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
}

}  // namespace

TEST(XmlLimits, DepthCountAndClosedConstructs) {
    // The first number limits depth, the second the element count. They differ so that one rule is
    // tested at a time: Nested(5) has five elements, which six allows, and fails by depth; a root
    // with six children is two deep and fails by its seventh element.
    const netsdk::XmlLimits small{4, 6};
    struct Case {
        const char* name;
        std::string text;
        bool within;
    } cases[] = {
        {"flat", "<a x=\"1\"/>", true},
        {"depth at the limit", Nested(4), true},
        {"depth one past the limit", Nested(5), false},
        {"empty elements do not nest", "<a><b/><b/><b/></a>", true},
        {"count at the limit", "<a><b/><b/><b/><b/><b/></a>", true},
        {"count one past the limit", "<a><b/><b/><b/><b/><b/><b/></a>", false},
        {"markup inside a comment is not counted", "<a><!-- <b><b><b><b><b> --></a>", true},
        {"markup inside CDATA is not counted", "<a><![CDATA[<b><b><b><b><b>]]></a>", true},
        // A processing instruction or declaration ends at its first '>' for TinyXML and later for
        // others: markup that one parser would count and another skip is refused.
        {"processing instruction", "<?pi data?><a/>", true},
        {"markup inside a processing instruction", "<?x <b><b><b><b><b> ?><a/>", false},
        {"'>' inside a processing instruction", "<?xml v=\"1\" ><a><a><a><a><a> ?>", false},
        {"quoted '>' inside a declaration", "<!X \"><a><a><a><a><a>\"><a/>", false},
        {"internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", false},
        {"quoted > and < in a value", "<a v=\"<b><b><b><b><b>\" w='>'/>", true},
        {"declaration", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", true},
        {"unterminated CDATA", "<v><![CDATA[i", false},
        {"unterminated comment", "<v><!-- i", false},
        {"unterminated processing instruction", "<?xml version", false},
        {"unterminated tag", "<v a=\"1\"", false},
        {"unterminated quoted value", "<v a=\"1/>", false},
        {"unterminated end tag", "<v></v", false},
        {"unterminated declaration", "<v/><!DOCTYPE", false},
        {"plain text", "no markup", true},
    };
    for (const auto& c : cases) EXPECT_EQ(netsdk::WithinXmlLimits(c.text.c_str(), small), c.within) << c.name;
    EXPECT_FALSE(netsdk::WithinXmlLimits(nullptr, small));

    EXPECT_TRUE(netsdk::WithinXmlLimits(Nested(64).c_str(), netsdk::kEnvelopeXmlLimits));
    EXPECT_FALSE(netsdk::WithinXmlLimits(Nested(65).c_str(), netsdk::kEnvelopeXmlLimits));
    // With the root, 4,095 children make 4,096 elements and pass; one more child makes 4,097.
    EXPECT_TRUE(netsdk::WithinXmlLimits(Siblings(4095).c_str(), netsdk::kSectionXmlLimits));
    EXPECT_FALSE(netsdk::WithinXmlLimits(Siblings(4096).c_str(), netsdk::kSectionXmlLimits));
}

TEST(XmlLimits, EnvelopeReadersRefuseA50000LevelFrame) {
    const std::string deepBody = Envelope(Nested(50000));
    // The header reader treats a body beyond the limits as one that does not parse: the header
    // is kept and the body emptied.
    std::vector<char> text(deepBody.begin(), deepBody.end());
    // Copying from begin to end leaves out the terminator, so the added zeros end the text. They
    // also count in the size passed on, as room the repair may use.
    text.resize(text.size() + 20, '\0');
    char type[256], code[256], flag[256];
    ASSERT_EQ(ParseMessageHeader(text.data(), text.size(), type, code, flag), 0);
    EXPECT_STREQ(code, "1020");
    EXPECT_NE(std::strstr(text.data(), "<MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>"), nullptr);

    // Here the deep part stands before the header, outside the body. Emptying the body would leave
    // it in place, so the result is -1.
    const std::string deepHeader = "<XML_ZELKOR>" + Nested(50000) +
                                   "<MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"1\" Msg_flag=\"0\"/>"
                                   "<MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>";
    std::vector<char> broken(deepHeader.begin(), deepHeader.end());
    broken.resize(broken.size() + 20, '\0');
    EXPECT_EQ(ParseMessageHeader(broken.data(), broken.size(), type, code, flag), -1);

    // These readers take constant text and so cannot empty the body as the header reader does. The
    // answer must be -1, for text that cannot be read, and not -2, which would mean that it was
    // parsed and an element was not found.
    const char* t = deepBody.c_str();
    char out[64];
    std::string session;
    ALARM_REPORT_RECORD* alarms = nullptr;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    uint64_t pos = 0;
    uint16_t port = 0;
    TRANS_STREAM_PARAM param;
    // This reader still gives the status when a body is merely malformed, but not when it is too
    // deep.
    EXPECT_EQ(ParseIpcsStat(t, out, sizeof out), -1);
    EXPECT_EQ(ParseAuthSessionId(t, session), -1);
    EXPECT_EQ(ParseAuthMaxChannels(t, out, sizeof out), -1);
    EXPECT_EQ(ParseAlarmReport(t, &alarms), -1);
    EXPECT_EQ(alarms, nullptr);
    EXPECT_EQ(ParseTalkStartResponse(t, &a, &b, &c, &d, &e, &f), -1);
    EXPECT_EQ(ParseTransferPos(t, &pos, &a, 0), -1);
    EXPECT_EQ(ParseTransParam(t, &param), -1);
    // These two readers take the content of a body without its envelope, so they get the nesting
    // directly.
    const std::string deep = Nested(50000);
    EXPECT_EQ(ParseTransferPort(deep.c_str(), &port, &a, &pos), -1);
    EXPECT_EQ(ParseDeviceTime(deep.c_str(), &a, &b, &c, &d, &e, &f, &g), -1);
}
