// The SDK search object without a network: reply readers, the device list and its callback,
// argument checks of the senders, and the text builders. Nothing here sends: every call that
// would send is made only with arguments it refuses (the sending paths are tested inside
// network namespaces in test_netns_search.cpp). As root, the program moves itself into an empty
// network namespace first, so that even a mistake could not reach a network.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <netsdk/result_codes.h>

#include "discovery/search_device.h"
#include "discovery/search_messages.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/iconv_tool.h"

namespace {

// True once the program runs in a network namespace of its own (no interface, no route).
bool g_isolated = false;

// gtest runs SetUp before the first test. The user check comes first, so unshare is tried only as
// root. If either part fails the flag stays false, the tests go on in the namespace the program
// started in, and the one test that needs the empty namespace skips itself. unshare moves only the
// calling thread, but threads that it starts later inherit the new namespace.
class IsolatedNetwork : public ::testing::Environment {
  public:
    void SetUp() override { g_isolated = geteuid() == 0 && unshare(CLONE_NEWNET) == 0; }
};
// Initialising this variable registers the environment before main starts the tests. gtest takes
// ownership of the object, so nothing here deletes it.
const auto* const kIsolated = ::testing::AddGlobalTestEnvironment(new IsolatedNetwork);

// The defaults describe a complete reply that the search accepts, so a test changes just the field
// it is about. The three flags each leave out one whole section of the body.
struct DeviceSpec {
    std::string serial = "SN0001";
    std::string type = "NVR-16";
    std::string ip = "10.0.0.5";
    std::string version = "V1";
    std::string platform = "PF";
    std::string p2p = "P2P";
    int videoPort = 554;
    int runtime = 100;
    bool lan = true, users = true, stream = true;
};

// Values are pasted in without XML escaping, so a spec must not hold quotes or angle brackets. The
// declaration names GB2312 even though the default values are plain ASCII, whose bytes are the
// same in both encodings.
std::string Reply(const DeviceSpec& d) {
    std::string body = "<DEVICE_TYPE DeviceType=\"" + d.type +
                       "\" />\r\n"
                       "<IPC_SERIALNUMBER SerialNumber=\"" +
                       d.serial + "\" PLATFORMID=\"" + d.platform + "\" P2PID=\"" + d.p2p +
                       "\" P2PSTATUS=\"1\" runtime=\"" + std::to_string(d.runtime) + "\" VERSION=\"" +
                       d.version + "\" />\r\n";
    if (d.lan)
        body += "<LANConfig MacAddress=\"00:11:22:33:44:55\" DHCP=\"0\" IPAddress=\"" + d.ip +
                "\" Netmask=\"255.255.255.0\" Gateway=\"10.0.0.1\" DNS1=\"10.0.0.1\" DNS2=\"8.8.8.8\" />\r\n";
    if (d.users)
        body +=
            "<UserConfig><Account Username=\"admin\" Password=\"pw\" Group=\"Administrator\" Status=\"1\" "
            "/></UserConfig>\r\n";
    if (d.stream)
        body += "<MediaStreamConfig><StreamAccess Auth=\"1\" VideoPort=\"" + std::to_string(d.videoPort) +
                "\" RTPOverRTSP=\"0\" PTZPort=\"8091\" WEBPort=\"80\" /></MediaStreamConfig>\r\n";
    return "<?xml version=\"1.0\" encoding=\"GB2312\" "
           "?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\n"
           "Msg_code=\"3\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n" +
           body + "</MESSAGE_BODY>\n</XML_ZELKOR>";
}

struct Report {
    long kind, index;
    IPC_SEARCH_ENTRY record;
};

// user is the vector given to SetResultCallback and must outlive its use by the search object. No
// lock is taken: these tests do not start the search thread, and the callback runs inside Feed on
// the test's own thread. The record is copied out, so a report does not depend on how long the
// pointer stays valid.
long Collect(long kind, long index, const void* record, void* user) {
    auto* out = static_cast<std::vector<Report>*>(user);
    Report r{kind, index, {}};
    std::memcpy(&r.record, record, sizeof r.record);
    out->push_back(r);
    return 0;
}

// Nested(2) gives two opening tags followed by two closing ones. At depth 50,000 that is 350,000
// bytes of well-formed text.
std::string Nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

// Gives 0 only when the reply added a new entry; an update of a known device gives -1 just as a
// refused reply does. The length comes from size(), so bytes behind an embedded zero are counted
// too.
int Feed(CSearchDevice& s, const std::string& text) {
    return s.ParseSearchReply(text.c_str(), static_cast<long>(text.size()));
}

// The result tells which part was missing: -1 for the root markers, -3 for the type or a header
// that could not be reached, -4 for the code, -5 for the flag. A failed call may still deliver the
// code, as the cases with an empty type and with no flag show.
TEST(SearchDeviceReaders, ParseHeader) {
    struct {
        const char* name;
        std::string text;
        int result;
        // Null marks the oversize case, whose expected code is built in the loop.
        const char* code;
    } cases[] = {
        {"reply", Reply({}), 0, "3"},
        {"no root markers", "<MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\" Msg_flag=\"0\"/>", -1, ""},
        {"only the opening marker",
         "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\" Msg_flag=\"0\"/>", -1, ""},
        {"empty type",
         "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"\" Msg_code=\"3\" Msg_flag=\"0\"/></XML_ZELKOR>", -3, "3"},
        {"no code", "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_flag=\"0\"/></XML_ZELKOR>", -4, ""},
        {"no flag", "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\"/></XML_ZELKOR>", -5, "3"},
        {"other root",
         "<R><XML_ZELKOR></XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\" Msg_flag=\"0\"/></R>", -3,
         ""},
        {"malformed", "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\" Msg_flag=\"0\"</XML_ZELKOR>",
         -3, ""},
        {"header behind 50,000 levels of nesting",
         "<XML_ZELKOR>" + Nested(50000) +
             "<MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\" Msg_flag=\"0\"/></XML_ZELKOR>",
         -3, ""},
        {"oversize code is cut",
         "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"" + std::string(1000, '7') +
             "\" Msg_flag=\"0\"/></XML_ZELKOR>",
         0, nullptr},
    };
    for (const auto& c : cases) {
        // The areas are left uninitialised on purpose of the check: an expected empty code holds
        // only if ParseHeader wrote a terminator there even when it failed. Of the 1000 sevens,
        // 255 fit beside the terminator.
        char type[256], code[256], flag[256];
        EXPECT_EQ(CSearchDevice::ParseHeader(c.text.c_str(), type, code, flag), c.result) << c.name;
        if (c.code) {
            EXPECT_STREQ(code, c.code) << c.name;
        } else {
            EXPECT_EQ(std::string(code), std::string(255, '7')) << c.name;
        }
    }
}

// A received datagram is followed by zero bytes to the end of its buffer, however long it is
// and whatever the buffer held, so that the readers cannot step past it (a reply ending in the
// lead byte of a four-byte UTF-8 sequence made TinyXML read beyond a single terminator). The
// buffer lies in front of a guard page: any read past it faults.
TEST(SearchDeviceReaders, ReceivedReplyIsATerminatedText) {
    int pair[2];
    // A datagram pair keeps message boundaries, so each receive takes exactly one message and
    // drops what does not fit. Being a local socket pair, it touches no network.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    netsdk::test::GuardedBuffer guarded(CSearchDevice::kReplyBufferSize);
    ASSERT_NE(guarded.data(), nullptr);
    // The reference keeps the array type, so sizeof text below is the whole buffer and not the
    // size of a pointer.
    auto& text = *reinterpret_cast<char(*)[CSearchDevice::kReplyBufferSize]>(guarded.data());
    const std::string start =
        "<?xml version=\"1.0\"?><XML_ZELKOR><MESSAGE_HEADER Msg_type=\"a\" Msg_code=\"3\" "
        "Msg_flag=\"0\"/></XML_ZELKOR><b>";
    // The three lengths are a single lead byte after the start text, exactly the largest datagram,
    // and 7 bytes more than that.
    for (size_t length :
         {start.size() + 1, size_t(CSearchDevice::kMaxDatagram), size_t(CSearchDevice::kMaxDatagram) + 7}) {
        std::string datagram = start + std::string(length - start.size(), '\xF0');
        // Fills the buffer with non-zero bytes before each round, so the zeros found after the
        // datagram must have been written by the call.
        std::memset(text, 0xF0, sizeof text);
        ASSERT_EQ(send(pair[0], datagram.data(), datagram.size(), 0), ssize_t(datagram.size()));
        // For the longest datagram the last 7 bytes are cut off, and the result is kMaxDatagram
        // rather than the length sent.
        const size_t kept = std::min(length, size_t(CSearchDevice::kMaxDatagram));
        ASSERT_EQ(CSearchDevice::ReceiveReplyText(pair[1], text), int(kept));
        EXPECT_EQ(std::string(text + kept, sizeof text - kept), std::string(sizeof text - kept, '\0'))
            << length;
        char type[256], code[256], flag[256];
        EXPECT_EQ(CSearchDevice::ParseHeader(text, type, code, flag), -3) << "the unclosed <b> is refused";
    }
    close(pair[0]);
    close(pair[1]);
}

TEST(SearchDeviceReaders, DeviceInfoAndStreamAccess) {
    IPC_SEARCH_ENTRY e{};
    ASSERT_EQ(CSearchDevice::ParseDeviceInfo(&e, Reply({}).c_str()), 0);
    EXPECT_STREQ(e.ipc_sn, "SN0001");
    EXPECT_STREQ(e.platform_id, "PF");
    EXPECT_STREQ(e.p2p_id, "P2P");
    EXPECT_STREQ(e.version, "V1");
    EXPECT_STREQ(e.deviceType, "NVR-16");
    EXPECT_EQ(e.p2pStatus, 1);
    EXPECT_EQ(e.runnedtime, 100);
    EXPECT_EQ(CSearchDevice::ParseDeviceInfo(&e, "<XML_ZELKOR></XML_ZELKOR>"), -1);  // no body
    // The record was filled by the call before, so an empty serial shows that a failed read does
    // not leave the old one behind.
    EXPECT_STREQ(e.ipc_sn, "");

    DEV_MEDIA_STREAM_CFG s{};
    // These two start values tell written fields from untouched ones: webPort must change from 1
    // to 80, while onvif_auth must keep its 3.
    s.webPort = 1;
    s.onvif_auth = 3;
    ASSERT_EQ(CSearchDevice::ParseStreamAccess(&s, Reply({}).c_str()), 0);
    EXPECT_EQ(s.videoPort, 554);
    EXPECT_EQ(s.ptzPort, 8091);
    EXPECT_EQ(s.webPort, 80);
    EXPECT_EQ(s.onvif_auth, 3);  // not read by the SDK
    EXPECT_EQ(s.rtsp_auth, 0);
    DeviceSpec noStream;
    noStream.stream = false;
    EXPECT_EQ(CSearchDevice::ParseStreamAccess(&s, Reply(noStream).c_str()), -1);
    // The first MediaStreamConfig that has a StreamAccess counts.
    std::string two = Reply(noStream);
    // An empty section goes in front of the one with port 9, so a reader that stopped at the first
    // section would fail here.
    two.insert(two.find("</MESSAGE_BODY>"),
               "<MediaStreamConfig/><MediaStreamConfig><StreamAccess VideoPort=\"9\"/></MediaStreamConfig>");
    ASSERT_EQ(CSearchDevice::ParseStreamAccess(&s, two.c_str()), 0);
    EXPECT_EQ(s.videoPort, 9);
}

// A family name counts anywhere in the model text, as in XNVSY, but only in upper case. The LAN,
// user and stream sections must all be present, while an empty serial number is no reason to
// refuse. Each lambda starts from the accepted default and changes one field, so a refusal can
// have only that cause.
TEST(SearchDeviceList, WhichRepliesAreAdded) {
    struct {
        const char* name;
        DeviceSpec spec;
        bool added;
    } cases[] = {
        {"NVR", {}, true},
        {"NVS family inside a longer model",
         [] {
             DeviceSpec d;
             d.type = "XNVSY";
             return d;
         }(),
         true},
        {"DVS",
         [] {
             DeviceSpec d;
             d.type = "DVS";
             return d;
         }(),
         true},
        {"DEC",
         [] {
             DeviceSpec d;
             d.type = "DEC";
             return d;
         }(),
         true},
        {"IPC is no family",
         [] {
             DeviceSpec d;
             d.type = "IPC";
             return d;
         }(),
         false},
        {"lower case is no family",
         [] {
             DeviceSpec d;
             d.type = "nvr";
             return d;
         }(),
         false},
        {"no LANConfig",
         [] {
             DeviceSpec d;
             d.lan = false;
             return d;
         }(),
         false},
        {"no UserConfig",
         [] {
             DeviceSpec d;
             d.users = false;
             return d;
         }(),
         false},
        {"no StreamAccess",
         [] {
             DeviceSpec d;
             d.stream = false;
             return d;
         }(),
         false},
        {"empty serial is accepted",
         [] {
             DeviceSpec d;
             d.serial = "";
             return d;
         }(),
         true},
    };
    for (const auto& c : cases) {
        // A new object for each case is needed because most specs share one serial number; in a
        // common list the second reply would count as a known device and return -1.
        CSearchDevice s;
        std::vector<Report> reports;
        s.SetResultCallback(Collect, &reports);
        EXPECT_EQ(Feed(s, Reply(c.spec)), c.added ? 0 : -1) << c.name;
        EXPECT_EQ(s.GetCount(), c.added ? 1 : 0) << c.name;
        // This has to be an ASSERT, since reports[0] is read below.
        ASSERT_EQ(reports.size(), c.added ? 1u : 0u) << c.name;
        if (c.added) {
            EXPECT_EQ(reports[0].kind, 1);
            EXPECT_EQ(reports[0].index, 0);
            IPC_SEARCH_ENTRY stored;
            ASSERT_EQ(s.GetDevice(0, &stored), 0);
            // Compares every byte of the record, including what follows the terminators, so the
            // callback must get an exact copy of the stored entry.
            EXPECT_EQ(std::memcmp(&stored, &reports[0].record, sizeof stored), 0) << c.name;
            EXPECT_STREQ(stored.lanCfg.IPAddress, "10.0.0.5");
            EXPECT_EQ(stored.userCfg.count, 1);
            EXPECT_STREQ(stored.userCfg.accounts[0].userName, "admin");
            EXPECT_EQ(stored.streamCfg.videoPort, 554);
        }
    }
    CSearchDevice s;
    // Neither a null text with a positive length nor a negative length may add an entry.
    EXPECT_EQ(s.ParseSearchReply(nullptr, 10), -1);
    EXPECT_EQ(s.ParseSearchReply("x", -1), -1);
    EXPECT_EQ(s.GetCount(), 0);
}

// A reply with raw GB2312 bytes in its model and account names is added (it was dropped), and
// the record holds the UTF-8 that glibc's iconv program makes of those bytes.
TEST(SearchDeviceList, Gb2312RepliesAreAddedInUtf8) {
    using netsdk::test::IconvTool;
    DeviceSpec d;
    d.type = "NVR-网络录像机";
    const std::string reply = Reply(d);
    // Markup and attribute names are ASCII and come out of the conversion unchanged, which is why
    // the search for the user name below still works on the converted bytes.
    std::string gb = IconvTool(reply, "UTF-8", "GB2312");
    const std::string user = "管理员";
    const size_t admin = gb.find("Username=\"admin\"");
    ASSERT_NE(admin, std::string::npos);
    // The 16 bytes replaced are the 9 of Username= and the 7 of admin with its quotes. The new
    // name is converted separately because the rest of the message is already in GB2312.
    gb.replace(admin, 16, "Username=\"" + IconvTool(user, "UTF-8", "GB2312") + "\"");
    // If the conversion had returned its input, the test would pass without any GB2312 byte in the
    // reply.
    ASSERT_NE(gb, reply);
    CSearchDevice s;
    std::vector<Report> reports;
    s.SetResultCallback(Collect, &reports);
    ASSERT_EQ(Feed(s, gb), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(std::string(reports[0].record.deviceType),
              IconvTool(IconvTool(d.type, "UTF-8", "GB2312"), "GB2312", "UTF-8"));
    EXPECT_EQ(std::string(reports[0].record.userCfg.accounts[0].userName), user);
    EXPECT_STREQ(reports[0].record.lanCfg.IPAddress, "10.0.0.5");
}

// Two devices are listed first, and then each step feeds a reply for the first one. Changes of
// address, version or video port call the callback with kind 2; a new run time is stored silently.
// The second entry must stay as it was.
TEST(SearchDeviceList, KnownDevicesAreUpdated) {
    CSearchDevice s;
    std::vector<Report> reports;
    s.SetResultCallback(Collect, &reports);
    DeviceSpec a, b;
    b.serial = "SN0002";
    ASSERT_EQ(Feed(s, Reply(a)), 0);
    ASSERT_EQ(Feed(s, Reply(b)), 0);

    // The steps build on each other, because the list keeps the result of the step before. The
    // later specs therefore repeat the new address and version: leaving them out would change
    // those fields back and blur which field caused the report.
    struct {
        const char* name;
        DeviceSpec change;
        bool reported;
    } steps[] = {
        {"same reply again", a, false},
        {"only the run time moves",
         [] {
             DeviceSpec d;
             d.runtime = 999;
             return d;
         }(),
         false},
        {"new address",
         [] {
             DeviceSpec d;
             d.ip = "10.0.0.77";
             return d;
         }(),
         true},
        {"new version",
         [] {
             DeviceSpec d;
             d.ip = "10.0.0.77";
             d.version = "V2";
             return d;
         }(),
         true},
        {"new video port",
         [] {
             DeviceSpec d;
             d.ip = "10.0.0.77";
             d.version = "V2";
             d.videoPort = 8554;
             return d;
         }(),
         true},
    };
    for (const auto& st : steps) {
        // Drops the two reports of the additions, and later those of the previous step, so the
        // count belongs to this step alone.
        reports.clear();
        EXPECT_EQ(Feed(s, Reply(st.change)), -1) << st.name;  // known: never "added"
        EXPECT_EQ(s.GetCount(), 2) << st.name;
        ASSERT_EQ(reports.size(), st.reported ? 1u : 0u) << st.name;
        IPC_SEARCH_ENTRY stored;
        ASSERT_EQ(s.GetDevice(0, &stored), 0);
        // The value goes from 100 to 999 and back to 100 in the address step, so the latest reply
        // wins even when its run time is lower.
        EXPECT_EQ(stored.runnedtime, st.change.runtime) << st.name << ": the latest run time is kept";
        EXPECT_EQ(std::string(stored.lanCfg.IPAddress), st.change.ip) << st.name;
        if (st.reported) {
            EXPECT_EQ(reports[0].kind, 2);
            EXPECT_EQ(reports[0].index, 0);
            EXPECT_EQ(std::memcmp(&stored, &reports[0].record, sizeof stored), 0);
        }
    }
    IPC_SEARCH_ENTRY other;
    ASSERT_EQ(s.GetDevice(1, &other), 0);
    EXPECT_STREQ(other.ipc_sn, "SN0002");
    EXPECT_STREQ(other.lanCfg.IPAddress, "10.0.0.5");
}

TEST(SearchDeviceList, HoldsAThousandDevices) {
    CSearchDevice s;
    std::vector<Report> reports;
    s.SetResultCallback(Collect, &reports);
    DeviceSpec d;
    for (int i = 0; i < 1001; ++i) {
        d.serial = "SN" + std::to_string(i);
        // Replies 0 to 999 are added; the one with i equal to 1000 finds the list full and gets
        // -1.
        EXPECT_EQ(Feed(s, Reply(d)), i < 1000 ? 0 : -1);
    }
    EXPECT_EQ(s.GetCount(), 1000);
    EXPECT_EQ(reports.size(), 1000u);
    EXPECT_EQ(reports.back().index, 999);
    // A known device still updates when the list is full.
    d.serial = "SN5";
    d.ip = "10.0.0.99";
    reports.clear();
    EXPECT_EQ(Feed(s, Reply(d)), -1);
    ASSERT_EQ(reports.size(), 1u);
    // SN5 was the sixth device fed and still has index 5, so an update does not move an entry.
    EXPECT_EQ(reports[0].index, 5);
}

TEST(SearchDeviceList, HostileRepliesChangeOnlyTheirOwnEntry) {
    CSearchDevice s;
    DeviceSpec good;
    ASSERT_EQ(Feed(s, Reply(good)), 0);
    // Taken before the other replies and compared byte for byte at the end, which would show an
    // oversize value spilling into this entry.
    IPC_SEARCH_ENTRY before;
    ASSERT_EQ(s.GetDevice(0, &before), 0);

    const std::string big(6000, 'X');
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "<Account Username=\"u" + std::to_string(i) + "\" Password=\"p\" />";
    DeviceSpec over;
    over.serial = "SN-OVER";
    over.version = big;
    over.ip = big;
    over.platform = big;
    over.p2p = big;
    std::string accounts = Reply([] {
        DeviceSpec d;
        d.serial = "SN-ACC";
        return d;
    }());
    // Replacing zero characters inserts the text, so the section with twelve accounts stands
    // before the reply's own one with a single account.
    accounts.replace(accounts.find("<UserConfig>"), 0, "<UserConfig>" + twelve + "</UserConfig>");
    // Three of these add an entry: the oversize values, the twelve accounts and the last, bare
    // one. The reply cut at 300 characters has both root markers but broken XML between them. The
    // length 27 is needed to get past the embedded zero: 12 bytes of opening marker, 1 zero, 13 of
    // closing marker and the literal's own terminator. Without it the string would end after 12.
    const std::string hostile[] = {
        Reply(over),
        accounts,
        Reply(good).substr(0, 300) + "</XML_ZELKOR>",
        std::string("<XML_ZELKOR>\0</XML_ZELKOR>", 27),
        "<XML_ZELKOR></XML_ZELKOR>",
        "<XML_ZELKOR><MESSAGE_BODY><DEVICE_TYPE DeviceType=\"NVR\"/><LANConfig/><UserConfig/>"
        "<MediaStreamConfig><StreamAccess/></MediaStreamConfig></MESSAGE_BODY></XML_ZELKOR>",
    };
    // The results are ignored here; the checks below judge the list that remains.
    for (const auto& h : hostile) Feed(s, h);

    IPC_SEARCH_ENTRY after;
    ASSERT_EQ(s.GetDevice(0, &after), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    ASSERT_EQ(s.GetCount(), 4);  // the oversize one, the one with twelve accounts, the bare one
    IPC_SEARCH_ENTRY e;
    ASSERT_EQ(s.GetDevice(1, &e), 0);
    // Entries follow the order of feeding, so index 1 is the oversize reply. Of its 6000
    // characters each field keeps what fits with a terminator: 127 for the version, 31 for the
    // platform and 63 for the address.
    EXPECT_EQ(std::string(e.version), big.substr(0, 127));
    EXPECT_EQ(std::string(e.platform_id), big.substr(0, 31));
    EXPECT_EQ(std::string(e.lanCfg.IPAddress), big.substr(0, 63));
    ASSERT_EQ(s.GetDevice(2, &e), 0);
    // The first ten of the twelve accounts are kept, u0 to u9, and the count says 10 and not 12.
    EXPECT_EQ(e.userCfg.count, 10);
    EXPECT_STREQ(e.userCfg.accounts[9].userName, "u9");
    ASSERT_EQ(s.GetDevice(3, &e), 0);
    // The bare reply carries no serial number at all and is stored with an empty one.
    EXPECT_STREQ(e.ipc_sn, "");
}

TEST(SearchDeviceCalls, ArgumentChecks) {
    CSearchDevice s;
    // With this one entry, index 0 is valid and index 1 is the first past the end.
    ASSERT_EQ(Feed(s, Reply({})), 0);
    IPC_SEARCH_ENTRY e{};
    // The calls run while the array is being initialised, in the order of its entries; the loop
    // below only compares their results. Passing no XML is the one modify call that succeeds,
    // while XML without a known section is an error. A new case must be one that is refused before
    // sending, because this test also runs outside the empty namespace.
    struct {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"GetDevice without destination", s.GetDevice(0, nullptr), NETSDK_ERR_INVALID_PARAM},
        {"GetDevice past the end", s.GetDevice(1, &e), NETSDK_ERR_INVALID_PARAM},
        {"GetDevice negative", s.GetDevice(-1, &e), NETSDK_ERR_INVALID_PARAM},
        {"ModifyNetwork past the end", s.ModifyNetwork(1, &e), NETSDK_ERR_INVALID_PARAM},
        {"ModifyNetwork without record", s.ModifyNetwork(0, nullptr), NETSDK_ERR_INVALID_PARAM},
        {"RestoreByIndex negative", s.RestoreByIndex(-1, &e), NETSDK_ERR_INVALID_PARAM},
        {"RestoreByIndex without record", s.RestoreByIndex(0, nullptr), NETSDK_ERR_INVALID_PARAM},
        {"RestoreBySerial empty", s.RestoreBySerial(""), NETSDK_ERR_INVALID_PARAM},
        {"RestoreBySerial null", s.RestoreBySerial(nullptr), NETSDK_ERR_INVALID_PARAM},
        {"RestoreBySerial longer than any serial", s.RestoreBySerial(std::string(32, 'S').c_str()),
         NETSDK_ERR_INVALID_PARAM},
        {"ModifyNetworkFromXml past the end", s.ModifyNetworkFromXml(1, "<LANConfig/>"),
         NETSDK_ERR_INVALID_PARAM},
        {"ModifyNetworkFromXml without xml sends nothing", s.ModifyNetworkFromXml(0, nullptr), 0},
        {"ModifyNetworkFromXml without sections", s.ModifyNetworkFromXml(0, "<Other/>"),
         NETSDK_ERR_NO_SECTION},
        {"ModifyNetworkFromXml not XML", s.ModifyNetworkFromXml(0, "garbage"), NETSDK_ERR_NO_SECTION},
        {"SendSearchMessage beyond the message area",
         s.SendSearchMessage(2, std::string(netsdk::search::kSdkMessageArea, 'x').c_str()),
         NETSDK_ERR_INVALID_PARAM},
        {"NoOp", s.NoOp(nullptr, 5), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    // The refused calls left the stored entry alone.
    ASSERT_EQ(s.GetDevice(0, &e), 0);
    EXPECT_STREQ(e.ipc_sn, "SN0001");
}

// In the empty namespace of this program there is no interface and no route: the send fails,
// and the caller is told so.
TEST(SearchDeviceCalls, SendThatCannotGoOutIsAnError) {
    // Without the isolation these calls could really broadcast on the machine's network, so the
    // test must not go on.
    if (!g_isolated) GTEST_SKIP() << "needs root for an empty network namespace";
    EXPECT_TRUE(CSearchDevice::GetLocalInterfaces().empty());
    CSearchDevice s;
    // The search thread is not running, so the restore is tried at once, and with no interface
    // address to send from it reports an error.
    EXPECT_EQ(s.RestoreBySerial("SN0001"), NETSDK_ERR_SELECT);
    EXPECT_EQ(s.SendSearchRequest(), NETSDK_ERR_SELECT);
    // Opening the socket works even in the empty namespace, so the -1 that follows comes from the
    // send itself.
    int fd = CSearchDevice::OpenSearchSocket(0, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CSearchDevice::SendBroadcast(fd, "x"), -1);
    close(fd);
    EXPECT_EQ(CSearchDevice::SendBroadcast(-1, "x"), -1);
}

TEST(SearchDeviceCalls, LocalAddressTexts) {
    CSearchDevice s;
    // The filler shows how far a call writes: with a size of 1 only the terminator may be stored,
    // and the second byte must still be x.
    char out[8] = "xxxxxxx";
    EXPECT_EQ(s.GetLocalAddress(5, out, sizeof out), NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(s.GetLocalAddress(-1, out, sizeof out), NETSDK_ERR_INVALID_PARAM);
    EXPECT_EQ(s.GetLocalAddress(0, nullptr, 8), 33);
    // Index 4 is still accepted, unlike 5, so this refusal comes from the size: zero bytes cannot
    // hold even a terminator.
    EXPECT_EQ(s.GetLocalAddress(4, out, 0), NETSDK_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(s.GetLocalAddress(4, out, 1), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
}

TEST(SearchDeviceCalls, IpcInfoText) {
    CSearchDevice s;
    ASSERT_EQ(Feed(s, Reply({})), 0);
    IPC_SEARCH_ENTRY e;
    ASSERT_EQ(s.GetDevice(0, &e), 0);
    // The expected text is put together from the same element builders, so this test pins their
    // order and the line breaks between them, not the content of each element. No break is added
    // after the serial number element.
    const std::string expected = "<IPC_INFO>\n" + netsdk::search::SerialNumberElement("SN0001", 32) +
                                 netsdk::search::LanConfigElement(e.lanCfg) + "\n" +
                                 netsdk::search::StreamAccessElement(e.streamCfg) + "\n" +
                                 netsdk::search::UserConfigElement(e.userCfg) + "</IPC_INFO>";
    const int length = static_cast<int>(expected.size());
    // A null destination asks for the space needed, which counts the terminator. A successful call
    // returns the length without it, so the two results differ by one.
    EXPECT_EQ(s.BuildIpcInfo(0, nullptr, 0), length + 1);
    // One byte more than the text, for the terminator. The x filler lets the check after the
    // refused call see that the start of the buffer was not touched.
    std::vector<char> out(length + 1, 'x');
    EXPECT_EQ(s.BuildIpcInfo(0, out.data(), length), NETSDK_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(s.BuildIpcInfo(0, out.data(), length + 1), length);
    EXPECT_EQ(std::string(out.data()), expected);
    EXPECT_EQ(s.BuildIpcInfo(1, out.data(), length + 1), NETSDK_ERR_INVALID_PARAM);
}

TEST(SearchDeviceCalls, BodyBuildersAndHelpers) {
    DEV_LAN_CFG lan{};
    std::strcpy(lan.IPAddress, "10.1.2.3");
    // The builders return memory that the caller has to release with free.
    char* body = CSearchDevice::BuildLanConfigBody("SN<1>", &lan);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body),
              netsdk::search::SerialNumberElement("SN<1>", 32) + netsdk::search::LanConfigElement(lan));
    // Angle brackets in the serial number must come out as entities, or they would break the
    // message they are put into.
    EXPECT_NE(std::string(body).find("SN&lt;1&gt;"), std::string::npos);
    free(body);
    body = CSearchDevice::BuildSerialNumberBody("SN1");
    EXPECT_STREQ(body, "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN1\"\r\n/>\r\n");
    free(body);
    // Without LAN settings there is no body and so nothing to free.
    EXPECT_EQ(CSearchDevice::BuildLanConfigBody("SN", nullptr), nullptr);

    char t[5][32];
    CSearchDevice::SetDefaultLanValues(t[0], t[1], t[2], t[3], t[4]);
    EXPECT_STREQ(t[0], "192.168.1.253");
    EXPECT_STREQ(t[1], "255.255.255.0");
    EXPECT_STREQ(t[2], "192.168.1.1");
    EXPECT_STREQ(t[3], "192.168.1.1");
    EXPECT_STREQ(t[4], "8.8.8.8");
    // The first part of the address lands in the highest byte: 10, 1, 2, 3 become 0A, 01, 02, 03.
    EXPECT_EQ(InetAddrHostOrder("10.1.2.3"), 0x0A010203u);

    // RFC 1071's example words; a correct checksum makes the sum over data and checksum 0.
    const uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // Read in network order, the words add up to 0x2DDF0; folding the carry gives 0xDDF2, and its
    // complement is 0x220D.
    uint16_t sum = InternetChecksum(data, sizeof data);
    uint8_t with[10];
    std::memcpy(with, data, sizeof data);
    // The sum is copied as raw bytes, without swapping, because the checksum works on words in the
    // machine's own byte order.
    std::memcpy(with + 8, &sum, 2);
    EXPECT_EQ(InternetChecksum(with, sizeof with), 0);
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    uint16_t w;
    std::memcpy(&w, odd, 2);
    // The last byte of an odd length is added as a plain number. On a little-endian machine the
    // first word is 0x0201, the sum 0x0204 and the checksum 0xFDFB.
    uint32_t s = w + 0x03;
    EXPECT_EQ(InternetChecksum(odd, 3), static_cast<uint16_t>(~((s & 0xFFFF) + (s >> 16))));
}

}  // namespace
