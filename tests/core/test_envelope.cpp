// Envelope builders: exact texts, escaping, buffer limits, and well-formedness checked with
// libxml2 (a parser other than the SDK's own).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/envelope.h"

namespace {

// Checks the functions that wrap a message body in the XML envelope, both by exact text and by
// parsing the result with libxml2. BuildBuffer drives the fixed-buffer form and turns a failure
// into a marker string, while ParseWithLibxml2 reads the header values and the first body element
// back into a Parsed. Comparing those values with the inputs shows that escaping survives a round
// trip. The buffer-limit and audio tests call the builders directly, because they need exact sizes
// and raw bytes.
const std::string kDecl = "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n";

// The strings hold values as the parser resolves them, with entities already decoded. They mean
// something only when ok is true.
struct Parsed {
    bool ok = false;
    std::string rootName, type, code, flag, session, bodyFirstChild;
};

// Tells a missing attribute from an empty one by a marker text. libxml2 returns an allocated copy,
// which is freed once it has been copied into the string.
std::string Prop(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string s = v ? reinterpret_cast<const char*>(v) : "<absent>";
    xmlFree(v);
    return s;
}

// The envelope starts with a line feed before its declaration (the devices expect it); XML
// allows nothing before a declaration, so the check parses the text from the declaration on.
Parsed ParseWithLibxml2(const std::string& envelope) {
    Parsed p;
    // A text without the leading line feed counts as a failed parse, so each test that parses an
    // envelope checks for that line feed too.
    if (envelope.empty() || envelope[0] != '\n') return p;
    std::string doc = envelope.substr(1);
    xmlDoc* d = xmlReadMemory(doc.data(), int(doc.size()), "envelope.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (d == nullptr) return p;
    // The node pointers below belong to this document and die with it on return, which is why
    // Parsed holds copies.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> owner(d, xmlFreeDoc);
    xmlNode* root = xmlDocGetRootElement(d);
    p.rootName = reinterpret_cast<const char*>(root->name);
    for (xmlNode* n = root->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string name = reinterpret_cast<const char*>(n->name);
        if (name == "MESSAGE_HEADER") {
            p.type = Prop(n, "Msg_type");
            p.code = Prop(n, "Msg_code");
            p.flag = Prop(n, "Msg_flag");
            p.session = Prop(n, "Sessionid");
        } else if (name == "MESSAGE_BODY") {
            for (xmlNode* c = n->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE) {
                    p.bodyFirstChild = reinterpret_cast<const char*>(c->name);
                    break;
                }
        }
    }
    p.ok = true;
    return p;
}

std::string BuildBuffer(const char* type, const char* code, const char* flag, const char* body,
                        const char* session, int size = 51200) {
    // The fill makes a missing terminator show up as a wrong length in the strlen check below.
    std::vector<char> buf(size_t(size), 'X');
    int n = BuildMessageXml(buf.data(), size, type, code, flag, body, session);
    if (n < 0) return "<failed>";
    EXPECT_EQ(size_t(n), std::strlen(buf.data()));
    return std::string(buf.data(), size_t(n));
}

}  // namespace

TEST(Envelope, ExactTextsOfBothForms) {
    const char* body = "<USER_AUTH_PARAM\nUsername=\"admin\"\n/>";
    EXPECT_EQ(BuildBuffer("USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0", body, ""),
              kDecl +
                  "<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=\"USER_AUTH_MESSAGE\" "
                  "Msg_code=\"CMD_USER_AUTH\" Msg_flag=\"0\" Sessionid=\"\"  />\n"
                  "<MESSAGE_BODY>\n" +
                  body + "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n");
    EXPECT_EQ(BuildBuffer("SYSTEM_CONFIG_GET_MESSAGE", "503", "0", "", "S1"),
              kDecl +
                  "<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" "
                  "Msg_code=\"503\" Msg_flag=\"0\" Sessionid=\"S1\"  />\n"
                  "<MESSAGE_BODY/>\n</XML_ZELKOR>");
    EXPECT_EQ(BuildBuffer("T", "C", "0", nullptr, nullptr),
              kDecl +
                  "<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=\"T\" Msg_code=\"C\" Msg_flag=\"0\" "
                  "Sessionid=\"\"  />\n<MESSAGE_BODY/>\n</XML_ZELKOR>")
        << "an absent body counts as empty";

    // The old content must be replaced, not appended to. This form closes the header tag without
    // the two spaces that the buffer form writes, so the two texts are not interchangeable byte
    // for byte.
    std::string s = "old";
    int n = BuildMessageString(s, "SYSTEM_CONTROL_MESSAGE", "1020", "0", "<A/>", "77");
    EXPECT_EQ(s, kDecl +
                     "<XML_ZELKOR>\n<MESSAGE_HEADER Msg_type=\"SYSTEM_CONTROL_MESSAGE\" "
                     "Msg_code=\"1020\" Msg_flag=\"0\" Sessionid=\"77\"/>\n"
                     "<MESSAGE_BODY>\n<A/>\n</MESSAGE_BODY>\n</XML_ZELKOR>\n");
    EXPECT_EQ(n, int(s.size()));
    std::string c;
    BuildMessageStringCode(c, "SYSTEM_CONTROL_MESSAGE", 1020, "0", "<A/>", "77");
    EXPECT_EQ(c, s);
    BuildMessageStringCode(c, "X", -5, "0", "", "");
    EXPECT_NE(c.find("Msg_code=\"-5\""), std::string::npos);
    // The tail is 15 + 1 + 13 = 29 characters. With an empty body the text ends without the final
    // line feed that a filled body gets.
    EXPECT_EQ(c.substr(c.size() - 29), "<MESSAGE_BODY/>\n</XML_ZELKOR>");
}

TEST(Envelope, BuiltTextsAreWellFormedAndValuesAreEscaped) {
    struct Case {
        const char *type, *code, *flag, *body, *session;
    } cases[] = {
        {"USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0", "<USER_AUTH_PARAM\nUsername=\"a\"\n/>", ""},
        {"SYSTEM_CONFIG_SET_MESSAGE", "523", "0",
         "<VideoEncode>\n<Stream Id=\"0\" Name=\"\xd6\xf7\xc2\xeb\xc1\xf7\"/>\n</VideoEncode>", "1a2b"},
        {"PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", "", "s"},
        {"A&B", "<code>", "\"1\"", "<X/>", "id\"/><EVIL a=\"1"},  // hostile header values
    };
    for (const auto& c : cases) {
        for (int form = 0; form < 2; ++form) {
            std::string text;
            if (form == 0)
                text = BuildBuffer(c.type, c.code, c.flag, c.body, c.session);
            else
                BuildMessageString(text, c.type, c.code, c.flag, c.body, c.session);
            Parsed p = ParseWithLibxml2(text);
            ASSERT_TRUE(p.ok) << text;
            EXPECT_EQ(p.rootName, "XML_ZELKOR");
            EXPECT_EQ(p.type, c.type);
            EXPECT_EQ(p.code, c.code);
            EXPECT_EQ(p.flag, c.flag);
            EXPECT_EQ(p.session, c.session) << "a value cannot end its attribute early";
            // The case with an empty body has no child element to find.
            if (*c.body) {
                EXPECT_FALSE(p.bodyFirstChild.empty());
            }
        }
    }
    // Looks at the raw text, because the parser above has already turned the entity back into a
    // plain ampersand.
    EXPECT_NE(BuildBuffer("A&B", "c", "0", "", "").find("Msg_type=\"A&amp;B\""), std::string::npos);
}

TEST(Envelope, TextThatDoesNotFitIsAnError) {
    const std::string full = BuildBuffer("SYSTEM_CONTROL_MESSAGE", "1020", "0", "<A/>", "");
    // The builder needs one byte more than the text for its terminator, so this is the smallest
    // size that works.
    const int need = int(full.size()) + 1;
    EXPECT_EQ(BuildBuffer("SYSTEM_CONTROL_MESSAGE", "1020", "0", "<A/>", "", need), full);
    // One byte short of enough, a cut inside the XML declaration, and room for the terminator
    // alone.
    for (int size : {need - 1, 40, 1}) {
        std::vector<char> buf(size_t(size), 'X');
        EXPECT_EQ(BuildMessageXml(buf.data(), size, "SYSTEM_CONTROL_MESSAGE", "1020", "0", "<A/>", ""), -1)
            << size;
        EXPECT_EQ(buf[0], '\0') << "no cut text is left behind";
    }
    // With size 0 not even a terminator may be written, so only the return value is checked.
    char one;
    EXPECT_EQ(BuildMessageXml(&one, 0, "T", "C", "0", "", ""), -1);
}

TEST(Envelope, AudioDataMessageCarriesRawBytesAfterTheText) {
    // The zero bytes and the '<' (0x3C) would cut or upset anything that treated the audio as
    // text.
    const uint8_t audio[] = {0x00, 0xFF, 0x3C, 0x00, 0x80};
    std::vector<char> buf(1024, 'X');
    int n = BuildAudioDataMessage(buf.data(), int(buf.size()), audio, sizeof audio);
    const std::string text =
        BuildBuffer("REVERSE_AUDIO_MESSAGE", "CMD_RA_DATA", "0", "<RA_DATA_PARAM\nDataLength=\"5\"/>", "");
    ASSERT_EQ(n, int(text.size() + sizeof audio));
    EXPECT_EQ(std::string(buf.data(), text.size()), text);
    EXPECT_EQ(0, std::memcmp(buf.data() + text.size(), audio, sizeof audio));
    EXPECT_TRUE(ParseWithLibxml2(text).ok);

    // No terminator is counted here: the audio follows directly on the text, so its size plus 5
    // bytes is exactly enough.
    const int exact = int(text.size() + sizeof audio);
    EXPECT_EQ(BuildAudioDataMessage(buf.data(), exact, audio, sizeof audio), exact);
    EXPECT_EQ(BuildAudioDataMessage(buf.data(), exact - 1, audio, sizeof audio), -1);
    EXPECT_EQ(BuildAudioDataMessage(buf.data(), int(buf.size()), audio, -1), -1);
}
