// Readers of received envelopes: header with its repair, channel status, login reply, alarm
// report, talk start, transfer replies, stream description, device time.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/envelope.h"
#include "core/xml_reply.h"

namespace {

// A reply as a device sends it: the envelope with the given header attributes and body.
std::string Reply(const std::string& headerAttrs, const std::string& body) {
    // The body is put between two newlines, so even an empty one leaves the MESSAGE_BODY tags
    // apart. The header test relies on this: an alarm report built here with an empty body is
    // accepted, while one whose body tags touch is refused.
    return "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER " + headerAttrs +
           " />\n<MESSAGE_BODY>\n" + body + "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
}

// For tests that look at the body alone: the header is valid and fixed, and has no Ipcs_stat.
std::string Std(const std::string& body) {
    return Reply("Msg_type=\"SYSTEM_CONTROL_MESSAGE\" Msg_code=\"1020\" Msg_flag=\"0\"", body);
}

// A receive buffer as the link has it: the text, its terminator and the 20 spare bytes, and not
// one byte more (so that ASan sees any write past it).
struct RecvBuffer {
    // A text of 10 characters gets 31 bytes: the text, 1 terminator and 20 spare. The spare part
    // is left uninitialised. Twenty is enough for the repair of a text that ends with the root's
    // end tag: at worst the repair has to add the 15 characters of the body's end tag.
    explicit RecvBuffer(const std::string& text, size_t spare = 20)
        : size(text.size() + 1 + spare), data(new char[size]) {
        std::memcpy(data.get(), text.c_str(), text.size() + 1);
    }
    // size must stay declared before data. Members are initialised in declaration order, and the
    // allocation of data reads size.
    size_t size;
    std::unique_ptr<char[]> data;
};

// ParseMessageHeader gets no sizes for these outputs, yet cuts values to fit them, so it must be
// given the arrays themselves and not pointers to them.
struct Header {
    char type[256], code[256], flag[256];
};

// The buffer is not const because reading a header may rewrite the text: a body that does not
// parse is emptied in place.
int ReadHeader(RecvBuffer& b, Header& h) {
    return ParseMessageHeader(b.data.get(), b.size, h.type, h.code, h.flag);
}

}  // namespace

TEST(ParseMessageHeader, ResultsOfEachKindOfReply) {
    const std::string good =
        Reply("Msg_type=\"USER_AUTH_MESSAGE\" Msg_code=\"CMD_USER_AUTH\" Msg_flag=\"0\" Sessionid=\"9\"",
              "<USER_AUTH_RESPONSE Sessionid=\"9\"/>");
    // The result tells how far the reader came: -1 when the text is no usable envelope, -2 when it
    // has no header, and -3, -4 or -5 when type, code or flag is missing or empty. In those last
    // three cases the other two values are still delivered, so an empty type gives -3 together
    // with code 1 and flag 0.
    struct Case {
        const char* name;
        std::string text;
        int result;
        const char *type, *code, *flag;
    } cases[] = {
        {"ordinary reply", good, 0, "USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0"},
        {"no envelope", "<MESSAGE_HEADER Msg_type=\"A\" Msg_code=\"B\" Msg_flag=\"0\"/>", -1, "", "", ""},
        {"no root end", "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"A\"/>", -1, "", "", ""},
        {"empty alarm report", Reply("Msg_type=\"ALARM_REPORT_MESSAGE\" Msg_code=\"1\" Msg_flag=\"0\"", ""),
         0, "ALARM_REPORT_MESSAGE", "1", "0"},
        {"alarm report without content",
         "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"ALARM_REPORT_MESSAGE\" Msg_code=\"1\" "
         "Msg_flag=\"0\"/><MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>",
         -1, "", "", ""},
        {"alarm report with an empty value",
         "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"ALARM_REPORT_MESSAGE\" Msg_code=\"1\" "
         "Msg_flag=\"0\"\"/><MESSAGE_BODY><A/></MESSAGE_BODY></XML_ZELKOR>",
         -1, "", "", ""},
        {"no header", "<XML_ZELKOR><MESSAGE_BODY><A/></MESSAGE_BODY></XML_ZELKOR>", -2, "", "", ""},
        {"empty type", Reply("Msg_type=\"\" Msg_code=\"1\" Msg_flag=\"0\"", "<A/>"), -3, "", "1", "0"},
        {"no code", Reply("Msg_type=\"T\" Msg_flag=\"0\"", "<A/>"), -4, "T", "", "0"},
        {"no flag", Reply("Msg_type=\"T\" Msg_code=\"1\"", "<A/>"), -5, "T", "1", ""},
        {"broken before the body",
         "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"T\" Msg_code=<MESSAGE_BODY><A/></MESSAGE_BODY>"
         "</XML_ZELKOR>",
         -1, "", "", ""},
        {"broken, no body tag", "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"T\" </XML_ZELKOR>", -1, "", "", ""},
    };
    for (auto& c : cases) {
        RecvBuffer b(c.text);
        Header h;
        // Filling the outputs with a character that is no terminator proves that the reader writes
        // all three on every path. An output it left alone would not compare equal to the empty
        // string.
        std::memset(&h, 'X', sizeof h);
        EXPECT_EQ(ReadHeader(b, h), c.result) << c.name;
        EXPECT_STREQ(h.type, c.type) << c.name;
        EXPECT_STREQ(h.code, c.code) << c.name;
        EXPECT_STREQ(h.flag, c.flag) << c.name;
    }
}

TEST(ParseMessageHeader, RepairEmptiesABodyThatDoesNotParse) {
    // The part before the body is kept apart because the repair must preserve it byte for byte,
    // with its declaration and line breaks. The expected text below is built from it.
    const std::string head =
        "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER "
        "Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" Msg_code=\"503\" Msg_flag=\"0\" />\n";
    // Broken is opened but not closed, so the document as a whole does not parse although the
    // header is sound.
    const std::string text = head +
                             "<MESSAGE_BODY>\n<VideoEncode a=\"1\"><Broken></VideoEncode>\n"
                             "</MESSAGE_BODY>\n</XML_ZELKOR>\n";
    RecvBuffer b(text);
    Header h;
    ASSERT_EQ(ReadHeader(b, h), 0);
    EXPECT_STREQ(h.type, "SYSTEM_CONFIG_GET_MESSAGE");
    EXPECT_STREQ(h.code, "503");
    EXPECT_STREQ(h.flag, "0");
    // The string is read up to its first terminator, so this also checks that the repair ends the
    // shorter text and that nothing of the old body shows behind it.
    EXPECT_EQ(std::string(b.data.get()), head + "<MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>")
        << "later readers see the repaired text";
    char* body = nullptr;
    // The repaired body counts as present but empty: the result is 0 with an empty string. The
    // message built with an empty body in the transfer test gives -1 instead.
    ASSERT_EQ(ExtractMessageBody(b.data.get(), &body), 0);
    EXPECT_STREQ(body, "");
    // The extracted body is a new array that belongs to the caller.
    delete[] body;
}

TEST(ParseMessageHeader, RepairNeverWritesPastTheCallersBuffer) {
    // The remainder after "<MESSAGE_BODY>" is shorter than the repaired tail needs, and the
    // buffer has no spare bytes at all: the header is still read, the text is left alone.
    const std::string text =
        "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"T\" Msg_code=\"7\" Msg_flag=\"1\"/>"
        "<MESSAGE_BODY><x";
    // After the opening body tag the text has 15 characters left, and the repaired tail needs 28.
    // The repair therefore takes 13 spare bytes, which neither 0 nor 5 provides.
    for (size_t spare : {size_t(0), size_t(5)}) {
        std::string withEnd = text + "</XML_ZELKOR>";
        RecvBuffer b(withEnd, spare);
        Header h;
        EXPECT_EQ(ReadHeader(b, h), 0) << spare;
        EXPECT_STREQ(h.code, "7");
        EXPECT_EQ(std::string(b.data.get()), withEnd) << "the repaired form does not fit";
    }
    // With 64 spare bytes the same text is repaired, which shows that the missing room alone held
    // the repair back above.
    RecvBuffer roomy(text + "</XML_ZELKOR>", 64);
    Header h;
    EXPECT_EQ(ReadHeader(roomy, h), 0);
    EXPECT_EQ(std::string(roomy.data.get()),
              text.substr(0, text.find("<MESSAGE_BODY>")) + "<MESSAGE_BODY></MESSAGE_BODY></XML_ZELKOR>");
}

TEST(ParseMessageHeader, LongValuesAreCutToTheirOutputs) {
    // Each output keeps one byte for the terminator: 400 characters become 255 in an array of 256,
    // and 12345 becomes 123 in an array of 4. A cut value is still a success, so the caller is not
    // told about the loss.
    const std::string longType(400, 'T');
    RecvBuffer b(Reply("Msg_type=\"" + longType + "\" Msg_code=\"12345\" Msg_flag=\"0\"", "<A/>"));
    char type[256], code[4], flag[2];
    EXPECT_EQ(ParseMessageHeader(b.data.get(), b.size, type, code, flag), 0);
    EXPECT_EQ(std::string(type), std::string(255, 'T'));
    EXPECT_STREQ(code, "123");
    EXPECT_STREQ(flag, "0");
}

TEST(ParseIpcsStat, ReadsTheHeaderEvenWhenTheBodyIsBroken) {
    // Here -1 means that not even the header can be read, -2 that there is no header, and -3 that
    // Ipcs_stat is absent or empty. Type, code and flag are not required. The last case has room
    // for 4 bytes, so three characters and the terminator remain.
    struct Case {
        std::string text;
        size_t outSize;
        int result;
        const char* value;
    } cases[] = {
        {Reply("Msg_type=\"T\" Msg_code=\"1\" Msg_flag=\"0\" Ipcs_stat=\"1,0,1\"", "<A/>"), 64, 0, "1,0,1"},
        {Reply("Msg_type=\"T\" Msg_code=\"1\" Msg_flag=\"0\"", "<A/>"), 64, -3, ""},
        {Reply("Msg_type=\"T\" Ipcs_stat=\"\"", "<A/>"), 64, -3, ""},
        {Reply("Msg_type=\"T\" Ipcs_stat=\"1,1\"", "<A><B></A>"), 64, 0, "1,1"},
        {"<XML_ZELKOR><MESSAGE_HEADER Ipcs_stat=\"1\" </XML_ZELKOR>", 64, -1, ""},
        {"<XML_ZELKOR><MESSAGE_BODY/></XML_ZELKOR>", 64, -2, ""},
        {Reply("Ipcs_stat=\"1,0,1,0,1\"", "<A/>"), 4, 0, "1,0"},
    };
    for (const auto& c : cases) {
        char out[64];
        // The fill shows that a failing call also leaves an empty, terminated string.
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(ParseIpcsStat(c.text.c_str(), out, c.outSize), c.result) << c.text;
        EXPECT_STREQ(out, c.value);
    }
}

TEST(LoginReplyReaders, SessionIdAndMaxChannels) {
    const std::string both = Std("<USER_AUTH_RESPONSE Sessionid=\"abc123\" MAXChannels=\"16\"/>");
    // The old value must not survive a login reply that has no session id; the second reply below
    // checks that it is cleared.
    std::string session = "old";
    char channels[8];
    EXPECT_EQ(ParseAuthSessionId(both.c_str(), session), 0);
    EXPECT_EQ(session, "abc123");
    EXPECT_EQ(ParseAuthMaxChannels(both.c_str(), channels, sizeof channels), 0);
    EXPECT_STREQ(channels, "16");

    // The two readers judge a missing attribute differently. No Sessionid is a success with an
    // empty string, so callers must test the string as well, while no MAXChannels is an error, -3.
    const std::string neither = Std("<USER_AUTH_RESPONSE Group=\"Viewer\"/>");
    EXPECT_EQ(ParseAuthSessionId(neither.c_str(), session), 0);
    EXPECT_EQ(session, "");
    EXPECT_EQ(ParseAuthMaxChannels(neither.c_str(), channels, sizeof channels), -3);
    EXPECT_STREQ(channels, "");

    // The body is readable but has no USER_AUTH_RESPONSE, hence -2 from both readers.
    const std::string other = Std("<OTHER/>");
    EXPECT_EQ(ParseAuthSessionId(other.c_str(), session), -2);
    EXPECT_EQ(ParseAuthMaxChannels(other.c_str(), channels, sizeof channels), -2);
    EXPECT_EQ(ParseAuthSessionId("<XML_ZELKOR><broken", session), -1);
    EXPECT_EQ(ParseAuthSessionId("<XML_ZELKOR/>", session), -2) << "a root without children";

    // With several MESSAGE_BODY elements the last one found is used.
    const std::string two =
        "<XML_ZELKOR><MESSAGE_BODY><USER_AUTH_RESPONSE Sessionid=\"first\"/></MESSAGE_BODY>"
        "<MESSAGE_BODY><USER_AUTH_RESPONSE Sessionid=\"second\"/></MESSAGE_BODY></XML_ZELKOR>";
    EXPECT_EQ(ParseAuthSessionId(two.c_str(), session), 0);
    EXPECT_EQ(session, "second");

    // The value has ten digits and the output 8 bytes, so the first seven digits remain and the
    // result is still 0.
    const std::string wide = Std("<USER_AUTH_RESPONSE MAXChannels=\"1234567890\"/>");
    EXPECT_EQ(ParseAuthMaxChannels(wide.c_str(), channels, sizeof channels), 0);
    EXPECT_STREQ(channels, "1234567");
}

TEST(ParseAlarmReport, OneRecordPerItemInDocumentOrder) {
    // Longer than the Alarm_data field, which keeps 127 characters and a terminator.
    const std::string longData(300, 'd');
    const std::string text =
        Reply("Msg_type=\"ALARM_REPORT_MESSAGE\" Msg_code=\"1\" Msg_flag=\"0\"",
              "<ALARM_REPORT_PARAM>"
              "<ALARM_ITEM><ALARM_TIME Year=\"2024\" Month=\"5\" Day=\"6\" WDay=\"1\" Hour=\"7\" "
              "Minute=\"8\" Second=\"9\"/><ALARM_INFO Alarm_code=\"3\" Alarm_flag=\"1\" Alarm_level=\"2\" "
              "Alarm_data=\"snap_0001.jpg\"/></ALARM_ITEM>"
              "<OTHER/>"
              "<ALARM_ITEM><ALARM_INFO Alarm_code=\" -4x\"/><EXTRA Year=\"1\"/></ALARM_ITEM>"
              "<ALARM_ITEM><ALARM_INFO Alarm_code=\"12\" Alarm_data=\"" +
                  longData +
                  "\"/></ALARM_ITEM>"
                  "</ALARM_REPORT_PARAM>");
    // The reader allocates the array and returns the number of records in it. OTHER stands between
    // the items to show that a foreign element neither yields a record nor ends the search.
    ALARM_REPORT_RECORD* records = nullptr;
    ASSERT_EQ(ParseAlarmReport(text.c_str(), &records), 3);
    // The array comes from new[], so the owner must have the array form to release it with
    // delete[].
    std::unique_ptr<ALARM_REPORT_RECORD[]> owned(records);
    EXPECT_EQ(records[0].Year, 2024);
    EXPECT_EQ(records[0].Month, 5);
    EXPECT_EQ(records[0].Day, 6);
    EXPECT_EQ(records[0].WDay, 1);
    EXPECT_EQ(records[0].Hour, 7);
    EXPECT_EQ(records[0].Minute, 8);
    EXPECT_EQ(records[0].Second, 9);
    EXPECT_EQ(records[0].Alarm_code, 3);
    EXPECT_EQ(records[0].Alarm_flag, 1);
    EXPECT_EQ(records[0].Alarm_level, 2);
    EXPECT_STREQ(records[0].Alarm_data, "snap_0001.jpg");
    EXPECT_EQ(records[1].Alarm_code, -4) << "atoi: blanks and a sign, stop at the first non-digit";
    // The second item has a Year, but on EXTRA. Fields without a source attribute are set to 0,
    // and text fields to the empty string.
    EXPECT_EQ(records[1].Year, 0) << "only ALARM_TIME gives the time";
    EXPECT_STREQ(records[1].Alarm_data, "");
    EXPECT_EQ(records[2].Alarm_code, 12);
    EXPECT_EQ(std::string(records[2].Alarm_data), std::string(127, 'd'));

    // In order: a report element without items gives -3, a body without a report element -2, and
    // text that does not parse -1. The pointer stays null throughout, so the caller has nothing to
    // release.
    ALARM_REPORT_RECORD* none = nullptr;
    EXPECT_EQ(ParseAlarmReport(Std("<ALARM_REPORT_PARAM><X/></ALARM_REPORT_PARAM>").c_str(), &none), -3);
    EXPECT_EQ(ParseAlarmReport(Std("<X/>").c_str(), &none), -2);
    EXPECT_EQ(ParseAlarmReport("<broken", &none), -1);
    EXPECT_EQ(none, nullptr);
}

TEST(ParseTalkStartResponse, DefaultsAndCodecs) {
    // The port is both input and output, and a reply without RTPRecvPort leaves it alone. The
    // other five are overwritten with defaults when absent: codec 0, 8000, 16, 1 and 0. AAC-LC
    // gives codec 1; PCMU and the unsupported OPUS both give 0, so the codec number does not tell
    // them apart.
    struct Case {
        const char* attrs;
        int port, codec, rate, bits, channels, connection;
    } cases[] = {
        {"", 4321, 0, 8000, 16, 1, 0},  // the port keeps the caller's value
        {"AudioCodec=\"AAC-LC\" Samplerate=\"16000\" BitsPerSample=\"8\" Channels=\"2\" "
         "RTPRecvPort=\"5004\" ConnectionType=\"1\"",
         5004, 1, 16000, 8, 2, 1},
        {"AudioCodec=\"PCMU\"", 4321, 0, 8000, 16, 1, 0},
        {"AudioCodec=\"OPUS\"", 4321, 0, 8000, 16, 1, 0},
    };
    for (const auto& c : cases) {
        const std::string text = Std(std::string("<RA_START_RESPONSE ") + c.attrs + "/>");
        // Nine is neither a default nor a value in the table, so an output that was not written
        // would be noticed.
        int port = 4321, codec = 9, rate = 9, bits = 9, channels = 9, connection = 9;
        EXPECT_EQ(ParseTalkStartResponse(text.c_str(), &port, &codec, &rate, &bits, &channels, &connection),
                  0)
            << c.attrs;
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(codec, c.codec) << c.attrs;
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(connection, c.connection);
    }
    // One variable can serve all six outputs because just the result matters here.
    int v = 0;
    EXPECT_EQ(ParseTalkStartResponse(Std("<X/>").c_str(), &v, &v, &v, &v, &v, &v), -2);
    EXPECT_EQ(ParseTalkStartResponse("<A><B></A>", &v, &v, &v, &v, &v, &v), -1);
}

TEST(TransferReaders, BodyPortAndPosition) {
    // The message comes from the builder that belongs to the envelope code, so this also checks
    // that what it writes can be read back.
    std::string message;
    BuildMessageString(message, "SYSTEM_CONTROL_MESSAGE", "1022", "0",
                       "<RESPONSE_PARAM Port=\"70001\" Type=\"2\" FileLength=\"123456\"/>", "s");
    char* body = nullptr;
    // The extracted body is everything between the tags, including the newlines that the builder
    // puts around the content.
    ASSERT_EQ(ExtractMessageBody(message.c_str(), &body), 0);
    std::unique_ptr<char[]> owned(body);
    EXPECT_STREQ(body, "\n<RESPONSE_PARAM Port=\"70001\" Type=\"2\" FileLength=\"123456\"/>\n");

    uint16_t port = 1;
    int type = 1;
    uint64_t length = 1;
    EXPECT_EQ(ParseTransferPort(body, &port, &type, &length), 0);
    // The number is reduced modulo 65,536, giving 70001 - 65536 = 4465, and is not reported as an
    // error.
    EXPECT_EQ(port, uint16_t(70001)) << "kept in 16 bits";
    EXPECT_EQ(type, 2);
    EXPECT_EQ(length, 123456u);
    // The element may have any name. Absent attributes reset the outputs to 0, unlike a parse
    // failure, which leaves them as they were.
    EXPECT_EQ(ParseTransferPort("<R/>", &port, &type, &length), 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(length, 0u);
    port = 5;
    EXPECT_EQ(ParseTransferPort("<R", &port, &type, &length), -1);
    EXPECT_EQ(port, 5) << "outputs stay on failure";
    EXPECT_EQ(ParseTransferPort("", &port, &type, &length), -1);

    std::string empty;
    BuildMessageString(empty, "T", "1", "0", "", "");
    // An invalid pointer that is not null, so that the check below proves the reader clears it on
    // failure. It is never dereferenced.
    char* none = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(ExtractMessageBody(empty.c_str(), &none), -1) << "the empty body form";
    EXPECT_EQ(none, nullptr);
    // Both tags are there, but the end comes before the start, so there is no body between them.
    EXPECT_EQ(ExtractMessageBody("</MESSAGE_BODY><MESSAGE_BODY>", &none), -1);

    // The position is StartPos plus the start of the file. FileStartPos replaces the caller's
    // default and is not added to it: 100 + 1000 = 1100, without the 7. Lacking FileStartPos, the
    // default is used: 100 + 7 = 107. An absent StartPos counts as all ones, so with a default of
    // 50 the unsigned sum wraps to 49.
    struct Case {
        const char* attrs;
        uint64_t defaultStart, start;
        int dataLength;
    } cases[] = {
        {"StartPos=\"100\" FileStartPos=\"1000\" DataLen=\"512\"", 7, 1100, 512},
        {"StartPos=\"100\" DataLen=\"512\"", 7, 107, 512},
        {"DataLen=\"9\"", 50, 49, 9},  // all ones plus the file start wraps to one less
        {"", 0, ~uint64_t(0), 0},
    };
    for (const auto& c : cases) {
        uint64_t start = 0;
        int dataLength = -1;
        const std::string text = Std(std::string("<POS ") + c.attrs + "/>");
        EXPECT_EQ(ParseTransferPos(text.c_str(), &start, &dataLength, c.defaultStart), 0);
        EXPECT_EQ(start, c.start) << c.attrs;
        EXPECT_EQ(dataLength, c.dataLength) << c.attrs;
    }
    // Without a POS element the outputs are written all the same, to all ones and 0.
    // ParseTransferPort differs here: it leaves its outputs alone on failure.
    uint64_t start = 0;
    int dataLength = 5;
    EXPECT_EQ(ParseTransferPos(Std("<X/>").c_str(), &start, &dataLength, 0), -2);
    EXPECT_EQ(start, ~uint64_t(0));
    EXPECT_EQ(dataLength, 0);
}

TEST(ParseTransParam, StreamDescription) {
    const std::string longName(300, 'e');
    // StreamID is 2 to the power of 33, which shows that it is not cut to 32 bits. Config mixes
    // upper and lower case and ends in two characters that are no hex digits.
    const std::string full =
        Std("<TRANS_PARAM StreamID=\"8589934592\" VideoStream=\"1\" AudioEnable=\"1\" Multicast=\"1\" "
            "MulticastAddress=\"239.1.2.3\" VideoPort=\"6000\" AudioPort=\"6002\" UseTcp=\"0\"/>"
            "<VIDEO_PARAM Encoder=\"H264\" Width=\"1920\" Height=\"1080\" Framerate=\"25\" "
            "Bitrate=\"4096\" Config=\"0142c01EfFzz\"/>"
            "<AUDIO_PARAM Encoder=\"" +
            longName +
            "\" SampleRate=\"8000\" SampleWidth=\"16\" "
            "Channels=\"1\" Bitrate=\"64\"/>");
    TRANS_STREAM_PARAM p;
    ASSERT_EQ(ParseTransParam(full.c_str(), &p), 0);
    EXPECT_EQ(p.StreamID, 8589934592LL);
    EXPECT_EQ(p.VideoStream, 1);
    // The address is kept as inet_addr gives it, in network byte order, widened to 64 bits.
    EXPECT_EQ(p.MulticastAddress, uint64_t(inet_addr("239.1.2.3")));
    EXPECT_EQ(p.VideoPort, 6000);
    EXPECT_EQ(p.AudioPort, 6002);
    EXPECT_STREQ(p.Video.Encoder, "H264");
    EXPECT_EQ(p.Video.Width, 1920);
    EXPECT_EQ(p.Video.Height, 1080);
    EXPECT_EQ(p.Video.Framerate, 25);
    EXPECT_EQ(p.Video.Bitrate, 4096);
    ASSERT_EQ(p.Video.ConfigLength, 6);
    // Two hex characters make one byte, so 12 characters give 6 bytes. The pair zz becomes 0 and
    // does not fail the whole description.
    const uint8_t config[] = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0x00};
    EXPECT_EQ(0, std::memcmp(p.Video.Config, config, 6));
    EXPECT_EQ(std::string(p.Audio.Encoder), std::string(255, 'e')) << "cut and terminated";
    EXPECT_EQ(p.Audio.SampleRate, 8000);
    EXPECT_EQ(p.Audio.SampleWidth, 16);
    EXPECT_EQ(p.Audio.Channels, 1);
    EXPECT_EQ(p.Audio.Bitrate, 64);

    // A missing element gives -2 and an unusable or missing value gives -1. Multicast needs an
    // address and enabled audio needs a port, but UseTcp lifts both demands. The case without
    // audio sets AudioPort so that it passes the port check and fails for want of AUDIO_PARAM. The
    // Config field holds 256 bytes: 512 characters fill it exactly, and 514 would make 257.
    struct Case {
        const char* name;
        std::string body;
        int result;
    } cases[] = {
        {"video only", "<TRANS_PARAM AudioEnable=\"0\" UseTcp=\"0\"/><VIDEO_PARAM Encoder=\"H265\"/>", 0},
        {"multicast without address", "<TRANS_PARAM Multicast=\"1\"/><VIDEO_PARAM/>", -1},
        {"audio without port", "<TRANS_PARAM AudioEnable=\"1\"/><VIDEO_PARAM/><AUDIO_PARAM/>", -1},
        {"tcp needs no ports",
         "<TRANS_PARAM AudioEnable=\"1\" Multicast=\"1\" UseTcp=\"1\"/>"
         "<VIDEO_PARAM/><AUDIO_PARAM/>",
         0},
        {"no video", "<TRANS_PARAM/>", -2},
        {"no audio", "<TRANS_PARAM AudioEnable=\"1\" AudioPort=\"1\"/><VIDEO_PARAM/>", -2},
        {"no description", "<VIDEO_PARAM/>", -2},
        {"config too long", "<TRANS_PARAM/><VIDEO_PARAM Config=\"" + std::string(514, 'a') + "\"/>", -1},
        {"config that fills its field",
         "<TRANS_PARAM/><VIDEO_PARAM Config=\"" + std::string(512, 'b') + "\"/>", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTransParam(Std(c.body).c_str(), &p), c.result) << c.name;
    }
    // p is reused by all cases and now holds the result of the last one, so the case that fills
    // the field must stay at the end of the table.
    EXPECT_EQ(p.Video.ConfigLength, 256);
    EXPECT_EQ(ParseTransParam("<A><B></A>", &p), -1);
}

TEST(ParseDeviceTime, ReadsPresentAttributesOnly) {
    // The marker -1 tells an attribute that was read from one that was left alone.
    // ParseAlarmReport sets absent fields to 0 instead, so here the caller must initialise the
    // variables before the call.
    int tz = -1, y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    EXPECT_EQ(ParseDeviceTime("<TIME TimeZone=\"-8\" Year=\"2025\" Month=\"12\" Day=\"31\" "
                              "Hour=\"23\" Minute=\"59\"/>",
                              &tz, &y, &mo, &d, &h, &mi, &s),
              0);
    EXPECT_EQ(tz, -8);
    EXPECT_EQ(y, 2025);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 59);
    EXPECT_EQ(s, -1) << "absent: left as it was";
    EXPECT_EQ(ParseDeviceTime("<TIME", &tz, &y, &mo, &d, &h, &mi, &s), -1);
    EXPECT_EQ(ParseDeviceTime("", &tz, &y, &mo, &d, &h, &mi, &s), -1);
}
