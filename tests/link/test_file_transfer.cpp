// File transfer of a device session against the device emulator: firmware-style uploads and
// file downloads over the second connection (type 0) and over the link itself, with the
// emulator's scripted faults; request errors, progress, stop, and the local-name rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <netsdk/netsdk.h>

#include "link/device_session.h"
#include "link/session_transfer.h"
#include "tests/link/link_test_support.h"
#include "tests/support/device_emulator.h"

namespace fs = std::filesystem;
using netsdk::test::DeviceEmulator;
using netsdk::test::Json;

namespace {

// The shared recording sink, with a hook that runs on the reporting thread (outside the
// sink's lock) so that a test can call back into the session from an event.
class TransferSink : public linktest::RecordingSink {
  public:
    // The call is recorded before the hook runs, so a hook, or a test woken by the recording,
    // already finds this event among the sink's calls.
    int OnMessage(CPTZControlClass* session, unsigned long code, const char* text) override {
        linktest::RecordingSink::OnMessage(session, code, text);
        std::function<void(unsigned long)> hook;
        {
            // Only the copy is taken under the lock. A hook that blocks for long therefore never
            // holds up SetHook, but a copy taken earlier can still run after SetHook has replaced
            // it, so whatever a hook captures must outlive the transfer that raises the events.
            std::lock_guard<std::mutex> lock(hookMutex_);
            hook = hook_;
        }
        if (hook) hook(code);
        return 0;
    }
    // An empty function, set by passing nullptr, switches the hook off; OnMessage tests for that
    // before calling.
    void SetHook(std::function<void(unsigned long)> hook) {
        std::lock_guard<std::mutex> lock(hookMutex_);
        hook_ = std::move(hook);
    }
    // Waits until one of codes was raised; returns it, or -1000 after timeoutMs.
    long WaitAny(std::initializer_list<long> codes, int timeoutMs) const {
        // This start value is what the caller gets when the wait times out, because the predicate
        // writes found only on a match.
        long found = -1000;
        Wait(
            [&](const std::vector<linktest::Call>& calls) {
                // Calls are scanned in order of arrival, so the earliest recorded match wins,
                // whatever its place in codes. Events recorded before the wait count too: a test
                // that reuses the sink must call Clear first, or an old result ends the wait at
                // once.
                for (auto& c : calls)
                    for (long code : codes)
                        if (c.kind == "message" && c.code == code) return found = code, true;
                return false;
            },
            timeoutMs);
        return found;
    }

  private:
    std::mutex hookMutex_;
    std::function<void(unsigned long)> hook_;
};

// The generator's sequence is fixed by the standard, so the same seed gives the same bytes in
// every run and a failure can be repeated. Each byte is the low 8 bits of one output, zero bytes
// included, which shows up code that treats file data as text.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The stream is a temporary that dies at the end of the statement, so the data is flushed and the
// file closed before the function returns. An existing file is cut to the new content.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened reads as an empty string, so a missing result shows up as a
// mismatch with the expected data rather than as an error of its own.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Latest value of a numeric attribute in an event text ("start=\"123\"").
long Attr(const std::string& text, const std::string& name) {
    // The search takes the first place where the name is followed by an equals sign and a quote.
    // For start="250" the offset is 5 letters plus 2, and atol reads 250 and stops at the closing
    // quote. An absent attribute gives -1, which no byte count can be. A longer attribute name
    // that ends in the one asked for would match as well.
    auto pos = text.find(name + "=\"");
    return pos == std::string::npos ? -1 : std::atol(text.c_str() + pos + name.size() + 2);
}

// Upper bound for the final event of a transfer. It lies well above the shortened limits of the
// fixture, so a transfer that runs into one of them reports its failure before the wait gives up;
// a passing wait ends as soon as the event is there.
constexpr int kWaitMs = 20000;

// A 1022 / 1023 request as the device must get it: the envelope's buffer form, two blanks
// before the header's "/>".
std::string BufferFormRequest(const char* code, const std::string& session, const std::string& body) {
    // The expected text is spelled out here instead of being built with the session's own envelope
    // code, so a change in that code shows up as a difference.
    return "\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER "
           "Msg_type=\"SYSTEM_CONTROL_MESSAGE\" Msg_code=\"" +
           std::string(code) + "\" Msg_flag=\"0\" Sessionid=\"" + session + "\"  />\n<MESSAGE_BODY>\n" +
           body + "\n</MESSAGE_BODY>\n</XML_ZELKOR>\n";
}

// Gives each test its own folder, emulator and logged-in session. A test describes the device's
// behaviour with Configure, starts a transfer, waits for the final event in sink_, then compares
// the files in the folder and the emulator's log, and calls WaitIdle before the next transfer.
class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/transfer_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        DeviceEmulator::Options opt;
        opt.lifetimeSec = 120;
        ASSERT_TRUE(emu_.Start(opt));
        // TRANSFER_TEST_KEEP=1 keeps the emulator's log of a failing run.
        if (std::getenv("TRANSFER_TEST_KEEP")) {
            emu_.KeepFiles(true);
            std::printf("emulator log: %s\n", emu_.LogPath().c_str());
        }
        session_ = std::make_unique<CPTZControlClass>(&sink_, 0);
        // The loop intervals are set before Login, so they are in place before the link does any
        // work.
        session_->m_timings.cycleWaitMs = 20;
        session_->m_timings.idleSleepMs = 5;
        // Shortened limits, kept by the session's transfer part for every transfer.
        timings_.idleMs = 600;
        timings_.connectMs = 2000;
        timings_.linkStartMs = 1000;
        timings_.linkStallMs = 1500;
        timings_.linkReRequestGapMs = 300;
        // The whole set is handed over each time. A test that needs another value changes that
        // field in timings_ and calls SetTimings again, which keeps the other shortened limits.
        session_->Transfer().SetTimings(timings_);
        ASSERT_EQ(session_->Login("127.0.0.1", emu_.Port(), "admin", "admin"), 0);
        // A zero from Login does not yet mean that the device accepted the session; that arrives
        // as an event, and the tests may start transfers only after it.
        ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_LOGIN_OK}, 5000), NETSDK_EVENT_LOGIN_OK);
    }
    void TearDown() override {
        // The session goes first because it reports into sink_, talks to the emulator and writes
        // into the folder. Only when it is gone can the emulator stop and the folder be removed.
        session_->Close(-1);
        session_.reset();
        emu_.Stop();
        // With an error_code the removal reports a failure instead of throwing, so a cleanup
        // problem does not turn into a test failure.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The text is pasted into the action unchanged, so it must be a complete JSON value, and paths
    // in it must need no escaping. Tests pass the full object each time and rely on keys they
    // leave out, such as the fault of an earlier case, being gone.
    void Configure(const std::string& json) {
        ASSERT_TRUE(emu_.Actions("[{\"do\": \"set\", \"key\": \"transfer\", \"value\": " + json + "}]"));
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Names of the files left in the test folder.
    std::vector<std::string> Files() const {
        // Directory order is unspecified, hence the sort; expected lists must be written in
        // ascending order. Nothing is filtered out, so a leftover ".tmp" file makes the comparison
        // fail.
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Transfer entries of the emulator's log with "what" == what.
    std::vector<Json> DeviceSide(const std::string& what) {
        // The emulator lives as long as the test, and clearing the sink does not touch its log.
        // Entries of earlier cases are therefore included, and a loop over cases has to compare
        // counts before and after.
        std::vector<Json> out;
        for (auto& e : emu_.Events("transfer"))
            if (e["what"].text() == what) out.push_back(e);
        return out;
    }
    bool WaitDeviceSide(const std::string& what, int timeoutMs) {
        // The predicate looks at the log from its beginning, so an entry of an earlier transfer in
        // the same test satisfies the wait at once.
        return emu_.WaitLog(
            [&](const std::vector<Json>& log) {
                for (auto& e : log)
                    if (e["event"].text() == "transfer" && e["what"].text() == what) return true;
                return false;
            },
            timeoutMs);
    }
    // Every 1022 / 1023 request the device received is as long as the buffer form of the
    // envelope around its body (the string form is two bytes shorter); returns how many.
    size_t ExpectBufferFormTransferRequests() {
        size_t n = 0;
        for (auto& m : emu_.Messages("SYSTEM_CONTROL_MESSAGE")) {
            const std::string code = m["code"].text();
            if (code != "1022" && code != "1023") continue;
            const std::string body = m["body"].text();
            // Guards the subtraction below: with fewer than two bytes, size() - 2 would wrap
            // around to a huge length.
            if (body.size() < 2) {
                ADD_FAILURE() << "request without a body";
                continue;
            }
            // The logged body still has the line breaks that the envelope puts around it. The
            // first and last byte are dropped because BufferFormRequest adds them again; keeping
            // them would make the expected length two bytes too long.
            const std::string form =
                BufferFormRequest(code.c_str(), m["session"].text(), body.substr(1, body.size() - 2));
            EXPECT_EQ(m["len"].integer(), static_cast<long long>(form.size())) << code << body;
            ++n;
        }
        return n;
    }
    void WaitIdle() {
        // State 101 means that no transfer is running. It is polled because the final event comes
        // from the session's side and does not by itself show that the session is idle again; a
        // request made too early would be refused as busy. The second read puts the actual state
        // into the failure message.
        linktest::WaitUntil([&] { return session_->GetTransferState(1) == 101; }, 3000);
        EXPECT_EQ(session_->GetTransferState(1), 101);
    }

    std::string dir_;
    DeviceEmulator emu_;
    // Declared before session_, so it is destroyed after it: the session keeps a pointer to this
    // sink.
    TransferSink sink_;
    std::unique_ptr<CPTZControlClass> session_;
    netsdk::TransferTimings timings_;
};

// ------------------------------------------------------------------ local names

TEST(TransferNames, LocalNameMustBeAPlainBaseName) {
    struct Case {
        // For each remote name, base is what TransferBaseName must cut out, also for names that
        // are then refused, and ok says whether MakeDownloadPath accepts the result.
        const char* remote;
        bool ok;
        const char* base;
    } cases[] = {
        {"/mnt/snap/a.jpg", true, "a.jpg"},
        {"a.jpg", true, "a.jpg"},
        {"C:\\pics\\b.jpg", true, "b.jpg"},
        {"x\\y/z.jpg", true, "z.jpg"},
        {"/mnt/snap/", false, ""},
        {"", false, ""},
        {"/mnt/.", false, "."},
        {"/mnt/..", false, ".."},
        {"..", false, ".."},
        {"/mnt/a\nb.jpg", false, "a\nb.jpg"},
        {"/mnt/a\x01.jpg", false, "a\x01.jpg"},
    };
    // Both kinds of slash separate, and the last one counts: x\y/z.jpg gives z.jpg. A trailing
    // slash leaves an empty name. The cut itself does not judge, so ".." and names with control
    // characters come out of it unchanged, and only MakeDownloadPath refuses them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(std::string(netsdk::TransferBaseName(c.remote)), c.base);
        std::string out;
        EXPECT_EQ(netsdk::MakeDownloadPath("/tmp/d", c.remote, out), c.ok ? 0 : NETSDK_ERR_INVALID_PARAM);
        // A refusal must also leave the output empty, so a caller that ignores the result has no
        // path to write to.
        EXPECT_EQ(out, c.ok ? std::string("/tmp/d/") + c.base : "");
    }
    // A path that would not fit is refused, not cut.
    std::string out;
    // The folder of 500 bytes, one slash and a name of 10 make 511, the longest path accepted. One
    // more letter makes 512 and is refused. The output still holds the accepted path at that
    // point, so the last check shows that a refusal clears it.
    std::string dir(500, 'd');
    EXPECT_EQ(netsdk::MakeDownloadPath(dir.c_str(), "/x/abcdefghij", out), 0);
    EXPECT_EQ(out.size(), 511u);
    EXPECT_EQ(netsdk::MakeDownloadPath(dir.c_str(), "/x/abcdefghijk", out), NETSDK_ERR_INVALID_PARAM);
    EXPECT_TRUE(out.empty());
}

// ------------------------------------------------------------------ texts

// Request bodies and event texts byte for byte: devices and applications read them as they
// are, odd blanks and line breaks included.
TEST(TransferTexts, RequestBodiesAndEventTexts) {
    const std::string up = "/a/fw.bin", remote = "/mnt/f.jpg", local = "/d/f.jpg";
    // Each row pairs a text built by the library with the exact text expected. Similar texts
    // differ on purpose in the rows: the repeated upload request has no FileLength, the repeated
    // download request has no StartPos, and a null error text leaves out the errormsg attribute
    // altogether.
    struct {
        const char* what;
        std::string got;
        const char* want;
    } cases[] = {
        {"upload request", netsdk::UploadRequestBody(1, up, 1000),
         "<REQUEST_PARAM\nFileType=\"1\"\nFilePath= \"/a/fw.bin\"\nFileLength=\"1000\"\n/>"},
        {"upload repeated", netsdk::UploadRepeatBody(97, up),
         "<REQUEST_PARAM\nFileType = \"97\"\nFilePath= \"/a/fw.bin\"\n/>"},
        {"download request", netsdk::DownloadRequestBody(remote),
         "<REQUEST_PARAM\nFileName = \"/mnt/f.jpg\"\nStartPos=\"0\"\n/>"},
        {"download repeated", netsdk::DownloadRepeatBody(remote),
         "<REQUEST_PARAM\nFileName = \"/mnt/f.jpg\"\n/>"},
        {"download resumed", netsdk::DownloadResumeBody(remote, 4096),
         "<REQUEST_PARAM\nFileName = \"/mnt/f.jpg\"\nStartPos=\"4096\"\n/>"},
        {"14 / 15", netsdk::UploadResultText(1, up),
         "<RESPONSE_PARAM\nFileType=\"1\"\nFileName=\"/a/fw.bin\"\n/>"},
        {"16 / 17", netsdk::DownloadResultText(remote, local),
         "<RESPONSE_PARAM\nRemoteFileName=\"/mnt/f.jpg\"\nLocalFileName=\"/d/f.jpg\"\n/>"},
        {"15 without socket", netsdk::UploadSocketFailureText(1, up),
         "<RESPONSE_PARAM FileType=\"1\" FileName=\"/a/fw.bin\" />"},
        {"17 without socket", netsdk::DownloadSocketFailureText(remote, local),
         "<RESPONSE_PARAM  RemoteFileName=\"/mnt/f.jpg\" LocalFileName=\"/d/f.jpg\" />"},
        {"54 / 55", netsdk::TransferProgressText(250, 1000, local, remote),
         "<RESPONSE_PARAM start=\"250\" filesize=\"1000\"  \nLocalFileName=\"/d/f.jpg\" "
         "RemoteFileName=\"/mnt/f.jpg\"   />"},
        {"15 file not opened", netsdk::UploadOpenFailureText(1, up),
         "<RESPONSE_PARAM\nFileType=\"1\" errormsg=\"can not open input file\" \nFileName=\"/a/fw.bin\"\n/>"},
        {"17 file not created", netsdk::DownloadCreateFailureText(remote, local),
         "<RESPONSE_PARAM\nRemoteFileName=\"/mnt/f.jpg\"\n error=\"create file error!\" \n \n"
         "LocalFileName=\"/d/f.jpg\"\n/>"},
        {"14 over the link", netsdk::LinkUploadResultText(1, up, 0, nullptr),
         "<RESPONSE_PARAM\nFileType=\"1\"\nFileName=\"/a/fw.bin\"\nStartPos=\"0\"\nErrorCode=\"0\"  \n/>"},
        {"15 over the link", netsdk::LinkUploadResultText(1, up, -123, "60 seconds not send buffer"),
         "<RESPONSE_PARAM\nFileType=\"1\"\nFileName=\"/a/fw.bin\"\nStartPos=\"0\"\n"
         "ErrorCode=\"-123\" errormsg=\"60 seconds not send buffer\"  \n/>"},
        {"16 over the link", netsdk::LinkDownloadResultText(remote, local, 0, nullptr),
         "<RESPONSE_PARAM\nRemoteFileName=\"/mnt/f.jpg\"\nLocalFileName=\"/d/f.jpg\"\nStartPos=\"0\"\n"
         "ErrorCode=\"0\"\n/>"},
        {"17 over the link", netsdk::LinkDownloadResultText(remote, local, -1, "link closed"),
         "<RESPONSE_PARAM\nRemoteFileName=\"/mnt/f.jpg\"\nLocalFileName=\"/d/f.jpg\"\nStartPos=\"0\"\n"
         "ErrorCode=\"-1\" errormsg=\"link closed\"\n/>"},
        {"54 over the link", netsdk::LinkUploadProgressText(163840, 1000000, up),
         "<upload start=\"163840\" filesize=\"1000000\" filename=\"/a/fw.bin\" />"},
        {"55 over the link", netsdk::LinkDownloadProgressText(250, 1000, local, remote),
         "<RESPONSE_PARAM start=\"250\" filesize=\"1000\" \nLocalFileName=\"/d/f.jpg\" "
         "RemoteFileName=\"/mnt/f.jpg\" />"},
        {"device gave up", netsdk::LinkDownloadGiveUpText(remote, local, 250, 1000),
         "<RESPONSE_PARAM\nRemoteFileName=\"/mnt/f.jpg\"\nLocalFileName=\"/d/f.jpg\" \n recv=250,all=1000 "
         "ErrorCode=\"-3\"\n/>"},
        {"first chunk not at 0", netsdk::LinkDownloadBadStartText(remote, local),
         "<RESPONSE_PARAM\nRemoteFileName=\"/mnt/f.jpg\"\nLocalFileName=\"/d/f.jpg\"\nStartPos=\"0\"\n "
         "ErrorCode=\"-3\"\n/>"},
    };
    // Non-fatal checks let one run list every text that changed, each under its label.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The link-mode documents: the parts their layout fixes.
    for (int code : {1, 2}) {
        // The stop document has the same layout for both codes; only Msg_code differs. StartPos 0
        // with DataLen -1 stands where a chunk would give its position and length.
        const std::string stop = netsdk::LinkStopDocument(remote, code);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix, including the line breaks ahead of the XML declaration.
        EXPECT_EQ(stop.rfind("\n\r\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n", 0), 0u);
        EXPECT_NE(stop.find("\nMsg_type=\"MEDIA_DATA_MESSAGE\"\nMsg_code=\"" + std::to_string(code) +
                            "\"\nMsg_flag=\"0\"\n"),
                  std::string::npos)
            << code;
        EXPECT_NE(stop.find("<POS\nStartPos=\"0\"\nDataLen=\"-1\"  Filename=\"/mnt/f.jpg\" \n/>"),
                  std::string::npos);
    }
    // The position 327680 is twice 163840, so this is the header of the third full block. Unlike
    // the stop document, it starts directly with the XML declaration.
    const std::string chunk = netsdk::LinkChunkText(327680, 163840);
    EXPECT_EQ(chunk.rfind("<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n", 0), 0u);
    EXPECT_NE(chunk.find("\tMsg_type=\"MEDIA_DATA_MESSAGE\" \n\tMsg_code=\"1\"\n\tMsg_flag=\"0\"\n"),
              std::string::npos);
    EXPECT_NE(chunk.find("<POS\nStartPos=\"327680\"\n DataLen=\"163840\"\n/>"), std::string::npos);
}

// ------------------------------------------------------------------ requests without a device

// The transfer requests are built like every other request of fixed size: the buffer form of
// the envelope, two blanks before the header's "/>".
TEST(TransferRequests, QueuedInTheBufferFormOfTheEnvelope) {
    // A short local name for the helper that builds the expected text.
    const auto request = BufferFormRequest;
    EXPECT_EQ(netsdk::TransferRequestMessage("1023", netsdk::DownloadRepeatBody("/mnt/a.jpg"), "S7"),
              request("1023", "S7", "<REQUEST_PARAM\nFileName = \"/mnt/a.jpg\"\n/>"));
    EXPECT_EQ(netsdk::TransferRequestMessage("1023", netsdk::DownloadResumeBody("/mnt/a.jpg", 4096), ""),
              request("1023", "", "<REQUEST_PARAM\nFileName = \"/mnt/a.jpg\"\nStartPos=\"4096\"\n/>"));
    // A session id no 10240-byte buffer holds gives no request at all.
    EXPECT_EQ(netsdk::TransferRequestMessage("1022", "<REQUEST_PARAM/>", std::string(10240, 's')), "");

    TransferSink sink;
    CPTZControlClass s(&sink, 0);
    // The session never logs in. Its id and state are set by hand, so requests are built as for a
    // logged-in device, while nothing takes them from the queues and they can be read here.
    // DownloadFile needs this state: without it the call returns NETSDK_ERR_NOT_CONNECTED.
    s.m_sessionId = "SESSION0042";
    s.m_linkState = 2;
    // The process id keeps test processes that run side by side from sharing the file.
    const std::string path =
        fs::temp_directory_path().string() + "/transfer_form_" + std::to_string(getpid());
    WriteFile(path, std::string(1000, 'x'));
    ASSERT_EQ(s.UploadFile(1, path.c_str()), 0);
    // Upload requests wait in this list, download requests in m_ipcActionList.
    ASSERT_EQ(s.m_auxPtzList.size(), 1u);
    EXPECT_EQ(s.m_auxPtzList.front(),
              request("1022", "SESSION0042",
                      "<REQUEST_PARAM\nFileType=\"1\"\nFilePath= \"" + path + "\"\nFileLength=\"1000\"\n/>"));
    // The upload has to end first, because a second transfer is refused while one is active. The
    // list checked below holds a single entry afterwards, so stopping this upload added nothing to
    // the download's queue.
    EXPECT_EQ(s.ControlDownload(0, 1), 0);
    ASSERT_EQ(s.DownloadFile(1, "/mnt/f.jpg", path.c_str()), 0);
    ASSERT_EQ(s.m_ipcActionList.size(), 1u);
    EXPECT_EQ(
        s.m_ipcActionList.front(),
        request("1023", "SESSION0042", "<REQUEST_PARAM\nFileName = \"/mnt/f.jpg\"\nStartPos=\"0\"\n/>"));
    EXPECT_EQ(s.ControlDownload(0, 0), 0);
    ::unlink(path.c_str());
}

// Checks the refusals that need no device, on a session that was never connected, and what the
// status calls answer while idle.
TEST(TransferRequests, RefusedBeforeAnythingIsSent) {
    TransferSink sink;
    CPTZControlClass s(&sink, 0);
    std::string dir = fs::temp_directory_path().string();
    std::string longPath(600, 'p');
    // The four causes share one result: a null path, a missing file, a folder and a path of 600
    // bytes all count as a file that cannot be opened.
    struct UploadCase {
        const char* what;
        const char* path;
    } uploads[] = {{"null", nullptr},
                   {"missing", "/nonexistent/fw.bin"},
                   {"directory", dir.c_str()},
                   {"too long", longPath.c_str()}};
    for (const auto& c : uploads) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.UploadFile(1, c.path), NETSDK_ERR_FILE_OPEN);
    }
    // The session is unconnected in every row, yet only the last one gets
    // NETSDK_ERR_NOT_CONNECTED. This fixes the order of the checks: the parameters come before the
    // link state.
    struct DownloadCase {
        const char* what;
        const char* remote;
        const char* local;
        int result;
    } downloads[] = {{"null remote", nullptr, "/tmp/x", NETSDK_ERR_INVALID_PARAM},
                     {"null local", "/a", nullptr, NETSDK_ERR_INVALID_PARAM},
                     {"empty remote", "", "/tmp/x", NETSDK_ERR_INVALID_PARAM},
                     {"local too long", "/a", longPath.c_str(), NETSDK_ERR_INVALID_PARAM},
                     {"not connected", "/a", "/tmp/x", NETSDK_ERR_NOT_CONNECTED}};
    for (const auto& c : downloads) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.DownloadFile(1, c.remote, c.local), c.result);
    }
    // With nothing running the answer is 101 for either type; the type error of the next test
    // appears only while a transfer of the other kind is active.
    EXPECT_EQ(s.GetTransferProgress(1), 101);
    EXPECT_EQ(s.GetTransferState(0), 101);
    // An ordinary stop without a transfer is an error, in contrast to the forced one with -1
    // below.
    EXPECT_EQ(s.ControlDownload(0, 1), NETSDK_ERR_NO_TRANSFER);
    // A forced stop while idle still tells the device to stop a download.
    EXPECT_EQ(s.ControlDownload(-1, -2), 0);
    ASSERT_EQ(s.m_ipcActionList.size(), 1u);
    const std::string& stop = s.m_ipcActionList.front();
    EXPECT_EQ(stop.rfind("\n\r\n<?xml", 0), 0u);
    EXPECT_NE(stop.find("Msg_code=\"2\""), std::string::npos);
    EXPECT_NE(stop.find("DataLen=\"-1\""), std::string::npos);
    // No transfer was running, so the forced stop must not report a failed one.
    EXPECT_TRUE(sink.Messages(NETSDK_EVENT_DOWNLOAD_FAILED).empty());
}

// Follows one upload through its states without a link: queued, busy, partly done, stopped.
// UploadFile accepts the request although the session is not connected.
TEST(TransferRequests, UploadRequestProgressAndBusy) {
    TransferSink sink;
    CPTZControlClass s(&sink, 0);
    std::string path = fs::temp_directory_path().string() + "/transfer_req_" + std::to_string(getpid());
    WriteFile(path, std::string(1000, 'x'));
    ASSERT_EQ(s.UploadFile(1, path.c_str()), 0);
    ASSERT_EQ(s.m_auxPtzList.size(), 1u);
    const std::string& req = s.m_auxPtzList.front();
    EXPECT_NE(req.find("Msg_code=\"1022\""), std::string::npos);
    EXPECT_NE(req.find("<REQUEST_PARAM\nFileType=\"1\"\nFilePath= \"" + path + "\"\nFileLength=\"1000\"\n/>"),
              std::string::npos);
    EXPECT_EQ(s.UploadFile(1, path.c_str()), NETSDK_ERR_UPLOAD_BUSY);
    // Type 1 asks about an upload and type 0 about a download. State 0 is the normal answer for
    // the running upload, and asking for the kind that is not running gives the type error.
    EXPECT_EQ(s.GetTransferState(1), 0);
    EXPECT_EQ(s.GetTransferState(0), NETSDK_ERR_TRANSFER_TYPE);
    EXPECT_EQ(s.GetTransferProgress(0), NETSDK_ERR_TRANSFER_TYPE);
    EXPECT_EQ(s.GetTransferProgress(1), 0);
    // Stands in for the transfer thread: 250 of 1000 bytes published for the current transfer must
    // read as 25 percent.
    s.Transfer().Publish(s.Transfer().CurrentTransfer(), 250, 1000);
    EXPECT_EQ(s.GetTransferProgress(1), 25);
    EXPECT_EQ(s.ControlDownload(0, 1), 0);
    // The stop takes effect at once: progress goes from 25 to the idle value 101 without waiting
    // for a device.
    EXPECT_EQ(s.GetTransferProgress(1), 101);
    ::unlink(path.c_str());
}

// ------------------------------------------------------------------ second connection

TEST_F(TransferTest, SecondConnectionUploadAndDownloadKeepEveryByte) {
    // The 123 bytes beyond 4 MiB make the last block a short one, so a transfer that handles only
    // full blocks loses data here.
    const std::string data = RandomBytes(4 * 1024 * 1024 + 123, 7);
    WriteFile(Path("fw.bin"), data);
    WriteFile(Path("remote.bin"), data);
    Configure("{\"mode\": 0, \"upload_to\": \"" + Path("uploaded.bin") +
              "\", \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") + "\"}}");

    ASSERT_EQ(session_->UploadFile(1, Path("fw.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_UPLOAD_DONE, NETSDK_EVENT_UPLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_UPLOAD_DONE);
    // The done event tells only the session's view. The emulator's own entry is awaited before its
    // copy of the file is read.
    ASSERT_TRUE(WaitDeviceSide("upload", 5000));
    // Comparing with == inside EXPECT_TRUE keeps megabytes of binary data out of the failure
    // message.
    EXPECT_TRUE(ReadFile(Path("uploaded.bin")) == data);
    auto progress = sink_.Messages(NETSDK_EVENT_UPLOAD_PROGRESS);
    // One event for each block, rounded up: 4194427 bytes are 256 full blocks of 16384 and one of
    // 123, so 257 events.
    ASSERT_EQ(progress.size(), (data.size() + 16383) / 16384);
    // Despite its name, start counts the bytes sent so far including the block just reported, so
    // the last event carries the whole size.
    EXPECT_EQ(Attr(progress.back().text, "start"), static_cast<long>(data.size()));
    EXPECT_EQ(Attr(progress.back().text, "filesize"), static_cast<long>(data.size()));
    EXPECT_EQ(sink_.Messages(NETSDK_EVENT_UPLOAD_DONE)[0].text,
              "<RESPONSE_PARAM\nFileType=\"1\"\nFileName=\"" + Path("fw.bin") + "\"\n/>");
    WaitIdle();

    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("got.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadFile(Path("got.bin")) == data);
    ASSERT_TRUE(WaitDeviceSide("download", 5000));
    // The text the session sends back after a complete download, as the emulator logged it.
    EXPECT_EQ(DeviceSide("download")[0]["ack"].text(), "FILE TRANSPORT OK!");
    auto got = sink_.Messages(NETSDK_EVENT_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(got.empty());
    // A read may return fewer bytes than asked for, so the number of events is not fixed. Instead
    // each value must grow by 1 to 4096 bytes, beginning from 0, and the last one must equal the
    // file size.
    long prev = 0;
    for (auto& e : got) {
        long start = Attr(e.text, "start");
        EXPECT_GT(start, prev);
        EXPECT_LE(start - prev, 4096);  // reads of at most 4096 bytes
        prev = start;
    }
    EXPECT_EQ(prev, static_cast<long>(data.size()));
    // The finished download stands under its final name only, with no got.bin.tmp beside it.
    EXPECT_EQ(Files(), (std::vector<std::string>{"fw.bin", "got.bin", "remote.bin", "uploaded.bin"}));
    WaitIdle();
}

TEST_F(TransferTest, SecondConnectionUploadGoesOutInBlocksOf16384) {
    WriteFile(Path("small.bin"), RandomBytes(40000, 3));
    Configure("{\"mode\": 0}");
    ASSERT_EQ(session_->UploadFile(1, Path("small.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_UPLOAD_DONE, NETSDK_EVENT_UPLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_UPLOAD_DONE);
    std::vector<long> starts;
    for (auto& e : sink_.Messages(NETSDK_EVENT_UPLOAD_PROGRESS)) starts.push_back(Attr(e.text, "start"));
    // Two full blocks and a rest of 7232 bytes: the totals after each block are 16384, 32768 and
    // 40000.
    EXPECT_EQ(starts, (std::vector<long>{16384, 32768, 40000}));
}

// A type-0 answer without a port: the transfer thread repeats the request until the device
// names one.
TEST_F(TransferTest, SecondConnectionRepeatsTheRequestUntilAPortIsNamed) {
    const std::string data = RandomBytes(50000, 5);
    WriteFile(Path("fw.bin"), data);
    // A short interval between repeated requests, so that the two answers without a port do not
    // slow the test down.
    timings_.portRequestMs = 200;
    session_->Transfer().SetTimings(timings_);
    Configure("{\"mode\": 0, \"zero_port_first\": 2, \"upload_to\": \"" + Path("uploaded.bin") + "\"}");
    ASSERT_EQ(session_->UploadFile(7, Path("fw.bin").c_str()), 0);
    // Busy with an upload (the port comes only after two repeats): a logged-in device refuses
    // both requests with the upload's code.
    EXPECT_EQ(session_->UploadFile(7, Path("fw.bin").c_str()), NETSDK_ERR_UPLOAD_BUSY);
    EXPECT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("x").c_str()), NETSDK_ERR_UPLOAD_BUSY);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_UPLOAD_DONE, NETSDK_EVENT_UPLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_UPLOAD_DONE);
    ASSERT_TRUE(WaitDeviceSide("upload", 5000));
    EXPECT_TRUE(ReadFile(Path("uploaded.bin")) == data);
    std::vector<std::string> bodies;
    for (auto& m : emu_.Messages("SYSTEM_CONTROL_MESSAGE"))
        if (m["code"].text() == "1022") bodies.push_back(m["body"].text());
    // The first request and two repeats are the minimum. Another repeat may already be on its way
    // when the port arrives, so the count is only bounded from below.
    ASSERT_GE(bodies.size(), 3u);
    // The second request must have the repeat form, with blanks around the equals sign and no
    // FileLength, and must still carry the type 7 given to UploadFile.
    EXPECT_EQ(bodies[1], "\n<REQUEST_PARAM\nFileType = \"7\"\nFilePath= \"" + Path("fw.bin") + "\"\n/>\n");
    EXPECT_GE(ExpectBufferFormTransferRequests(), 3u);
}

// Every fault of the device ends in the failure event, leaves the session idle, and leaves
// neither a partial file nor a ".tmp" behind; a file already at the target stays untouched.
TEST_F(TransferTest, SecondConnectionFaultsFailCleanly) {
    const std::string data = RandomBytes(2 * 1024 * 1024, 11);
    WriteFile(Path("remote.bin"), data);
    WriteFile(Path("fw.bin"), RandomBytes(8 * 1024 * 1024, 12));
    timings_.uploadPauseMs = 0;  // fill the socket buffers quickly for the stall
    session_->Transfer().SetTimings(timings_);
    // The emulator names this port in its answer, so the session's second connection finds nobody
    // listening.
    const std::string closed = std::to_string(linktest::ClosedLoopbackPort());
    struct Case {
        const char* name;
        bool upload;
        std::string config;
    } cases[] = {
        {"download: close at once", false, "\"fault\": \"close_early\""},
        {"download: wrong magic", false, "\"fault\": \"wrong_magic\""},
        {"download: short data", false, "\"fault\": \"short\", \"fault_at\": 100000"},
        {"download: stall", false, "\"fault\": \"stall\", \"fault_at\": 100000"},
        {"download: length beyond the data", false, "\"fault\": \"long_length\""},
        {"download: refused", false, "\"refuse\": -1"},
        {"download: nobody listens", false, "\"port\": " + closed},
        {"upload: close early", true, "\"fault\": \"close_early\", \"fault_at\": 100000"},
        {"upload: stall", true, "\"fault\": \"stall\", \"fault_at\": 100000"},
        {"upload: no acknowledgement", true, "\"fault\": \"no_ack\""},
        {"upload: wrong acknowledgement", true, "\"fault\": \"bad_ack\""},
        {"upload: refused", true, "\"refuse\": -1"},
        {"upload: nobody listens", true, "\"port\": " + closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure event of the previous case would otherwise satisfy the wait for this one.
        sink_.Clear();
        WriteFile(Path("target.bin"), "old content");
        Configure("{\"mode\": 0, \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") + "\"}, " + c.config +
                  "}");
        auto t0 = std::chrono::steady_clock::now();
        if (c.upload) {
            ASSERT_EQ(session_->UploadFile(1, Path("fw.bin").c_str()), 0);
            EXPECT_EQ(sink_.WaitAny({NETSDK_EVENT_UPLOAD_DONE, NETSDK_EVENT_UPLOAD_FAILED}, kWaitMs),
                      NETSDK_EVENT_UPLOAD_FAILED);
        } else {
            ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
            EXPECT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
                      NETSDK_EVENT_DOWNLOAD_FAILED);
        }
        // The bound is far below kWaitMs, so a failure that comes only after a long delay counts
        // as an error even though the event did arrive.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
        WaitIdle();
        EXPECT_TRUE(ReadFile(Path("target.bin")) == "old content");
        // The exact list proves that no target.bin.tmp is left, while the content check above
        // shows that the old file was not replaced.
        EXPECT_EQ(Files(), (std::vector<std::string>{"fw.bin", "remote.bin", "target.bin"}));
    }
}

// Covers both ways of transfer: mode 0 is the second connection and mode 1 the link itself.
TEST_F(TransferTest, DownloadIntoAMissingFolderFails) {
    WriteFile(Path("remote.bin"), "abc");
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        sink_.Clear();
        Configure("{\"mode\": " + std::to_string(mode) + ", \"files\": {\"/mnt/f.bin\": \"" +
                  Path("remote.bin") + "\"}}");
        // The request is accepted although the folder does not exist. The failure comes later as
        // an event, so callers cannot rely on the return value alone.
        ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("no/such/dir/f.bin").c_str()), 0);
        EXPECT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
                  NETSDK_EVENT_DOWNLOAD_FAILED);
        WaitIdle();
    }
    // The missing folders must not be created along the way either.
    EXPECT_EQ(Files(), std::vector<std::string>{"remote.bin"});
}

// ------------------------------------------------------------------ over the link

TEST_F(TransferTest, LinkModeUploadAndDownloadKeepEveryByte) {
    // The size is no multiple of the upload block or of the emulator's download chunk, so both
    // directions end with a short piece.
    const std::string data = RandomBytes(1024 * 1024 + 77, 21);
    WriteFile(Path("fw.bin"), data);
    WriteFile(Path("remote.bin"), data);
    Configure("{\"mode\": 1, \"chunk\": 65536, \"upload_to\": \"" + Path("uploaded.bin") +
              "\", \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") + "\"}}");

    ASSERT_EQ(session_->UploadFile(1, Path("fw.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_UPLOAD_DONE, NETSDK_EVENT_UPLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_UPLOAD_DONE);
    ASSERT_TRUE(WaitDeviceSide("upload", 5000));
    EXPECT_TRUE(ReadFile(Path("uploaded.bin")) == data);
    // Uploads go out in blocks of 163840 whatever chunk size the emulator is given: 1048653 bytes
    // make 6 full blocks and a rest, so 7.
    EXPECT_EQ(DeviceSide("upload")[0]["chunks"].integer(),
              static_cast<long long>((data.size() + 163839) / 163840));
    auto progress = sink_.Messages(NETSDK_EVENT_UPLOAD_PROGRESS);
    ASSERT_EQ(progress.size(), (data.size() + 163839) / 163840);
    EXPECT_EQ(progress.back().text, "<upload start=\"" + std::to_string(data.size()) + "\" filesize=\"" +
                                        std::to_string(data.size()) + "\" filename=\"" + Path("fw.bin") +
                                        "\" />");
    WaitIdle();

    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("got.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadFile(Path("got.bin")) == data);
    EXPECT_EQ(Files(), (std::vector<std::string>{"fw.bin", "got.bin", "remote.bin", "uploaded.bin"}));
    WaitIdle();
}

// Gaps, duplicates and early ends are repaired by re-requesting from what arrived; bad
// lengths, chunks past the file's end and a device that gives up fail the download.
TEST_F(TransferTest, LinkModeDownloadFaults) {
    // At 50000 bytes a chunk this makes 12 chunks, so a fault placed at 3 leaves plenty of data to
    // come after it.
    const std::string data = RandomBytes(600000, 31);
    WriteFile(Path("remote.bin"), data);
    struct Case {
        const char* fault;
        bool ok;
        bool resumed;  // the device saw a resume request
    } cases[] = {
        {"gap", true, true},      {"dup", true, false},      {"zero_early", true, true},
        {"nostart", true, true},  {"bad_len", false, false}, {"overrun", false, false},
        {"giveup", false, false},
    };
    // Setting TRANSFER_TEST_FAULT to one of the names below runs that case alone.
    const char* only = std::getenv("TRANSFER_TEST_FAULT");
    for (const auto& c : cases) {
        if (only && std::strcmp(only, c.fault) != 0) continue;
        SCOPED_TRACE(c.fault);
        sink_.Clear();
        WriteFile(Path("target.bin"), "old content");
        Configure(std::string("{\"mode\": 1, \"chunk\": 50000, \"fault\": \"") + c.fault +
                  "\", \"fault_at\": 3, \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") + "\"}}");
        // The log keeps the requests of earlier cases, so the count before the download is
        // subtracted afterwards.
        size_t requestsBefore = 0;
        for (auto& e : DeviceSide("request"))
            if (e["code"].integer() == 1023) ++requestsBefore;
        ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
        long result = sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs);
        EXPECT_EQ(result, c.ok ? NETSDK_EVENT_DOWNLOAD_DONE : NETSDK_EVENT_DOWNLOAD_FAILED);
        WaitIdle();
        if (c.ok) {
            EXPECT_TRUE(ReadFile(Path("target.bin")) == data);
        } else {
            EXPECT_TRUE(ReadFile(Path("target.bin")) == "old content");
        }
        size_t requests = 0;
        for (auto& e : DeviceSide("request"))
            if (e["code"].integer() == 1023) ++requests;
        // The first request accounts for one, so anything above that was sent again. Cases without
        // the flag are not checked for the opposite.
        if (c.resumed) {
            EXPECT_GT(requests - requestsBefore, 1u);
        }
        ExpectBufferFormTransferRequests();
        EXPECT_EQ(Files(), (std::vector<std::string>{"remote.bin", "target.bin"}));
    }
}

// A link-mode download whose link drops goes on after the reconnect: it is re-requested from
// what arrived, and the file is whole.
TEST_F(TransferTest, LinkModeDownloadResumesAfterAReconnect) {
    // With chunks of 50000 bytes the file has 16, so a drop after 5 hits the download well before
    // its end.
    const std::string data = RandomBytes(800000, 71);
    WriteFile(Path("remote.bin"), data);
    session_->SetAutoReconnect(1);
    Configure("{\"mode\": 1, \"chunk\": 50000, \"close_after_chunks\": 5, \"files\": {\"/mnt/f.bin\": \"" +
              Path("remote.bin") + "\"}}");
    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadFile(Path("target.bin")) == data);
    // Without these two checks a download that was never interrupted would pass as well. The sink
    // was not cleared, so the login of SetUp is the first of the two expected.
    EXPECT_FALSE(DeviceSide("link_drop").empty());
    EXPECT_GE(sink_.Messages(NETSDK_EVENT_LOGIN_OK).size(), 2u);
    EXPECT_EQ(Files(), (std::vector<std::string>{"remote.bin", "target.bin"}));
}

// A link-mode upload that loses its link, or whose file is gone when the device answers,
// ends as failed instead of staying busy; a device refusing a link-mode download with -3 is
// told to stop.
TEST_F(TransferTest, LinkModeUploadFailuresEndTheTransfer) {
    // Blocks of 163840 bytes make 20 of this file, so a link that closes after 2 leaves most of it
    // unsent.
    WriteFile(Path("big.bin"), RandomBytes(3 * 1024 * 1024, 61));
    WriteFile(Path("remote.bin"), "abc");
    struct Case {
        const char* name;
        std::string config;
        int autoReconnect;
        bool removeFile;
        const char* text;  // part of the failure text
    } cases[] = {
        {"file gone before the answer", "\"reply_delay_ms\": 300", 0, true, "can not open input file"},
        {"link drops, reconnecting", "\"close_after_chunks\": 2", 1, false, "ErrorCode=\"-1\""},
        {"link drops, no reconnect", "\"close_after_chunks\": 2", 0, false, "ErrorCode=\"-1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        // Written anew for each case, because the first case deletes it.
        WriteFile(Path("fw.bin"), ReadFile(Path("big.bin")));
        session_->SetAutoReconnect(c.autoReconnect);
        Configure("{\"mode\": 1, " + c.config + "}");
        ASSERT_EQ(session_->UploadFile(1, Path("fw.bin").c_str()), 0);
        // The request was accepted with the file in place. The reply delay of 300 ms leaves time
        // to delete it before the device's answer lets the upload begin, so it is the later open
        // that fails.
        if (c.removeFile) ::unlink(Path("fw.bin").c_str());
        ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_UPLOAD_DONE, NETSDK_EVENT_UPLOAD_FAILED}, kWaitMs),
                  NETSDK_EVENT_UPLOAD_FAILED);
        EXPECT_NE(sink_.Messages(NETSDK_EVENT_UPLOAD_FAILED)[0].text.find(c.text), std::string::npos)
            << sink_.Messages(NETSDK_EVENT_UPLOAD_FAILED)[0].text;
        WaitIdle();
        // The sink was cleared at the start of the case, so this login belongs to the reconnect.
        // The next upload must not start before it.
        if (c.autoReconnect) {
            ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_LOGIN_OK}, 5000), NETSDK_EVENT_LOGIN_OK);
        }
    }

    // The link ended with the last case; a new one for the download refusal.
    session_->SetAutoReconnect(1);
    sink_.Clear();
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_LOGIN_OK}, 5000), NETSDK_EVENT_LOGIN_OK);
    Configure("{\"mode\": 1, \"refuse\": -3, \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") + "\"}}");
    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
    EXPECT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_DOWNLOAD_FAILED);
    EXPECT_TRUE(emu_.WaitLog(
        [](const std::vector<Json>& log) {
            // Nobody called ControlDownload here: the stop with code 2 has to come from the
            // session itself as its reaction to the refusal.
            for (auto& e : log)
                if (e["what"].text() == "stop" && e["code"].integer() == 2) return true;
            return false;
        },
        3000));
    WaitIdle();
}

// ------------------------------------------------------------------ stop

// A stop issued while the caller holds the device's handle lock returns at once even when
// the transfer thread's progress callback waits for that same lock to ask for progress.
TEST_F(TransferTest, StopDoesNotWaitForACallbackThatWaitsForTheCaller) {
    const std::string data = RandomBytes(1024 * 1024, 41);
    WriteFile(Path("remote.bin"), data);
    // The device goes silent after 200000 of 1048576 bytes, about 19 percent, which leaves the
    // transfer active until it is stopped.
    Configure("{\"mode\": 0, \"fault\": \"stall\", \"fault_at\": 200000, \"files\": {\"/mnt/f.bin\": \"" +
              Path("remote.bin") + "\"}}");
    timings_.idleMs = 30000;  // only the stop ends this transfer
    session_->Transfer().SetTimings(timings_);
    std::mutex handleLock;  // stands for the device manager's per-handle lock
    std::atomic<int> queried{0};
    // Runs on the thread that reports progress and takes the lock the stopping thread holds. If
    // ControlDownload waited for that thread to finish, each would wait for the other for ever.
    sink_.SetHook([&](unsigned long code) {
        if (code != NETSDK_EVENT_DOWNLOAD_PROGRESS) return;
        std::lock_guard<std::mutex> lock(handleLock);
        session_->GetTransferProgress(0);
        ++queried;
    });
    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
    // 15 percent lies below the 19 at which the device stalls, so the value is surely reached and
    // data is known to be flowing before the stop.
    linktest::WaitUntil([&] { return session_->GetTransferProgress(0) >= 15; }, 5000);
    ASSERT_GE(session_->GetTransferProgress(0), 15);
    std::atomic<bool> stopped{false};
    // The stop runs on its own thread with the lock held, as a caller would issue it, while the
    // test thread measures whether it returns within 3 seconds.
    std::thread stopper([&] {
        std::lock_guard<std::mutex> lock(handleLock);
        EXPECT_EQ(session_->ControlDownload(0, 1), 0);
        stopped = true;
    });
    EXPECT_TRUE(linktest::WaitUntil([&] { return stopped.load(); }, 3000));
    stopper.join();
    // The session counts as idle as soon as the stop has returned; the failure event of the
    // stopped run may follow later.
    EXPECT_EQ(session_->GetTransferProgress(0), 101);
    EXPECT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_FAILED}, 5000), NETSDK_EVENT_DOWNLOAD_FAILED);
    sink_.SetHook(nullptr);
    // If the hook had never run, nothing would have competed for the lock and the test would prove
    // nothing.
    EXPECT_GT(queried.load(), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"remote.bin"});

    // The stopped run does not disturb the next transfer.
    sink_.Clear();
    Configure("{\"mode\": 0, \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") + "\"}}");
    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
    ASSERT_EQ(sink_.WaitAny({NETSDK_EVENT_DOWNLOAD_DONE, NETSDK_EVENT_DOWNLOAD_FAILED}, kWaitMs),
              NETSDK_EVENT_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadFile(Path("target.bin")) == data);
}

// Stops a download that was answered but has received no data yet, the moment when only the
// temporary file exists.
TEST_F(TransferTest, StoppingALinkModeDownloadTellsTheDeviceAndLeavesNoFile) {
    WriteFile(Path("remote.bin"), RandomBytes(100000, 51));
    // A real file, so that the upload below is refused for being busy and not with
    // NETSDK_ERR_FILE_OPEN.
    WriteFile(Path("fw.bin"), "x");
    // Both limits are raised far beyond the test's duration, so the missing data leads neither to
    // a repeated request nor to a failure, and only the stop can end the download.
    timings_.linkStartMs = 60000;
    timings_.linkStallMs = 60000;
    session_->Transfer().SetTimings(timings_);
    Configure("{\"mode\": 1, \"fault\": \"nostart\", \"files\": {\"/mnt/f.bin\": \"" + Path("remote.bin") +
              "\"}}");
    ASSERT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("target.bin").c_str()), 0);
    // Data is collected under the target's name with ".tmp" added. Once that file exists, the
    // device has answered and the download is really under way.
    ASSERT_TRUE(linktest::WaitUntil([&] { return fs::exists(Path("target.bin.tmp")); }, 3000));
    // Busy with a download: both requests are refused with the download's code.
    EXPECT_EQ(session_->UploadFile(1, Path("fw.bin").c_str()), NETSDK_ERR_DOWNLOAD_BUSY);
    EXPECT_EQ(session_->DownloadFile(1, "/mnt/f.bin", Path("x").c_str()), NETSDK_ERR_DOWNLOAD_BUSY);
    EXPECT_EQ(session_->ControlDownload(0, 1), 0);
    EXPECT_TRUE(WaitDeviceSide("stop", 3000));
    auto stops = DeviceSide("stop");
    // A single stop must do: a second message to the device for the same call would be an error.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["code"].integer(), 1);  // StopTransfer's (0, 1) names the upload code
    EXPECT_EQ(stops[0]["name"].text(), "/mnt/f.bin");
    // Neither the temporary file nor a target may remain after the stop.
    EXPECT_EQ(Files(), (std::vector<std::string>{"fw.bin", "remote.bin"}));
    EXPECT_EQ(session_->GetTransferState(0), 101);
}

}  // namespace
