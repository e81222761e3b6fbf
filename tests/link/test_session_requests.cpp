// Session operations without a device: the lifecycle edges of a session without a sink, request
// builders and their checks, and the send pump over a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/envelope.h"
#include "core/frame.h"
#include "session_unit_support.h"

using linktest::Contains;
using sessiontest::Envelope;
using sessiontest::Feed;
using sessiontest::Session;

// A session without a sink still has to work: raising an event gives -1 instead of crashing, and
// parsed replies go on changing the session's fields.
TEST_F(Session, NullSinkAndLifecycleEdges) {
    CPTZControlClass bare(nullptr, 1);
    EXPECT_EQ(-1, bare.RaiseMessage(NETSDK_EVENT_LOG, "x"));
    EXPECT_EQ(NETSDK_ERR_NOT_LOGGED_IN, bare.StartLink());
    EXPECT_EQ(0, bare.IsLinkRunning());
    char frame[4] = {};
    // The frame is refused because no talk thread runs, but its type is stored all the same, so
    // the field reads 7 after a call that returned -1.
    EXPECT_EQ(-1, bare.HandleAudioFrame(7, frame, sizeof frame));
    EXPECT_EQ(7, bare.m_audioFrameType);
    // Replies still update the session's state without anyone to tell.
    Feed(bare, Envelope("REPLAY_CONTROL_MESSAGE", "0", "0", "<REPLAY VideoSeconds=\"5\"/>"));
    EXPECT_EQ(5, bare.m_replaySeconds);
    // The reply's body text, not its code or flag, names the capability; finding front_replay
    // there sets the flag that ReplayByFile tests.
    Feed(bare, Envelope("SYSTEM_CONTROL_MESSAGE", "1020", "0", "+front_replay+"));
    EXPECT_EQ(1, bare.m_frontReplay);
    EXPECT_EQ(0, bare.Close(0));
}

// The same calls are repeated at link states 0, 1 and 2. The message type is one SendMessage does
// not know, so a link error at 0 and 1 shows that the state was looked at first.
TEST_F(Session, StateChecksComeBeforeTypeChecks) {
    struct Case {
        int state;
        int sendMessage;
        int getConfig;
    } cases[] = {
        {0, NETSDK_ERR_NOT_CONNECTED, NETSDK_ERR_NOT_CONNECTED},
        {1, NETSDK_ERR_NOT_LOGGED_IN, NETSDK_ERR_NOT_LOGGED_IN},
        {2, NETSDK_ERR_UNKNOWN_MSG_TYPE, 0},
    };
    for (auto& c : cases) {
        s.m_linkState = c.state;
        EXPECT_EQ(c.sendMessage, s.SendMessage("USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0", "")) << c.state;
        EXPECT_EQ(c.getConfig, s.GetConfig(503)) << c.state;
    }
    // Six calls were made in the loop, and the single entry comes from GetConfig at state 2; a
    // refused request must leave nothing in the queue.
    EXPECT_EQ(1u, s.m_auxPtzList.size());
    // The state is still 2 from the last case, so this refusal is about the null pointer and not
    // about the link.
    EXPECT_EQ(NETSDK_ERR_INVALID_PARAM, s.PtzControl(nullptr));
}

TEST_F(Session, TooLongRequestsAreRefusedNotCut) {
    LoggedIn();
    // PtzControl refuses 60000 characters, although SetConfig takes a body of that length in the
    // next test: the two requests have different limits.
    std::string huge(60000, 'x');
    EXPECT_EQ(NETSDK_ERR_INVALID_PARAM, s.PtzControl(huge.c_str()));
    EXPECT_EQ(NETSDK_ERR_INVALID_PARAM,
              s.SystemControl(NETSDK_CTRL_RESET_WORK, 0, std::string(6000, 'r').c_str()));
    EXPECT_EQ(0, s.m_resetPending) << "a reset that was not queued leaves no pending flag";
    // The limit lies between 5095 and 5096 bytes. The data travels as text, two lower-case hex
    // digits a byte, so 0xAB shows up as "ab" in the queued request.
    std::vector<unsigned char> data(5096, 0xAB);
    EXPECT_EQ(NETSDK_ERR_INVALID_PARAM, s.SetUserDevData(data.data(), 5096));
    EXPECT_EQ(0, s.SetUserDevData(data.data(), 5095));
    EXPECT_TRUE(s.m_auxPtzList.size() == 1 && s.m_ptzCmdList.empty() && s.m_resetList.empty());
    EXPECT_TRUE(Contains(s.m_auxPtzList.front(), "UserDevData=\"abab"));
}

// A queued request is as long as its message, up to the largest frame a device takes.
TEST_F(Session, QueuedRequestsAreSizedToTheirMessageUpToTheFrameLimit) {
    LoggedIn();
    std::string envelope;
    // Length of everything around the body, measured by building a message with a one-character
    // body and taking that character off again. An 'x' needs no escaping, so each further one adds
    // exactly one character.
    const size_t overhead =
        static_cast<size_t>(BuildMessageXmlText(envelope, "SYSTEM_CONFIG_SET_MESSAGE", "523", "0", "x", "")) -
        1;
    const size_t limit = NETSDK_FRAME_MAX_LENGTH;
    struct Case {
        size_t bodyLength;
        int result;
    } cases[] = {
        {60000, 0},
        {limit - overhead, 0},
        {limit - overhead + 1, NETSDK_ERR_INVALID_PARAM},
        {limit + 1, NETSDK_ERR_INVALID_PARAM},
    };
    // The third case is one character over the limit and must be refused whole. The list is
    // cleared first so that an entry found afterwards belongs to the current case.
    for (auto& c : cases) {
        s.m_auxPtzList.clear();
        const std::string body(c.bodyLength, 'x');
        ASSERT_EQ(c.result, s.SetConfig(523, body.c_str(), 0)) << c.bodyLength;
        if (c.result != 0) {
            EXPECT_TRUE(s.m_auxPtzList.empty());
            continue;
        }
        ASSERT_EQ(1u, s.m_auxPtzList.size());
        std::string expected;
        BuildMessageXmlText(expected, "SYSTEM_CONFIG_SET_MESSAGE", "523", "0", body.c_str(), "");
        EXPECT_TRUE(s.m_auxPtzList.front() == expected) << c.bodyLength << ": the whole message, uncut";
        // At this body length the message fills the frame exactly, which proves that the limit
        // itself is still allowed.
        if (c.bodyLength == limit - overhead) {
            EXPECT_EQ(limit, s.m_auxPtzList.front().size());
        }
    }
}

TEST_F(Session, PendingFlagsOnlyForQueuedRequests) {
    // The session is not connected yet, so the reboot is refused and its flag must stay 0; a flag
    // without a queued request would announce a reboot nobody asked the device for.
    EXPECT_EQ(NETSDK_ERR_NOT_CONNECTED, s.SystemControl(NETSDK_CTRL_REBOOT, 0, ""));
    EXPECT_EQ(0, s.m_rebootPending);
    // The reset request is accepted in any state, once.
    EXPECT_EQ(0, s.SystemControl(NETSDK_CTRL_RESET_WORK, 0, ""));
    EXPECT_EQ(0, s.SystemControl(NETSDK_CTRL_RESET_WORK, 0, ""));
    EXPECT_EQ(1, s.m_resetPending);
    // Both reset calls returned 0, yet the second one added no entry.
    EXPECT_EQ(1u, s.m_resetList.size());
    LoggedIn();
    // Set by hand so that the release below has something to clear. The flag drops as soon as the
    // request is made, without an answer from the device.
    s.m_granted = 1;
    EXPECT_EQ(0, s.SystemControl(NETSDK_CTRL_REBOOT, 0, ""));
    EXPECT_EQ(1, s.m_rebootPending);
    EXPECT_EQ(0, s.SystemControl(NETSDK_CTRL_RELEASE_GRANT, 0, ""));
    EXPECT_EQ(0, s.m_granted);
}

TEST_F(Session, ReplayRequestChecksAndDocuments) {
    // Neither a file nor a connection exists here, so the code returned tells which check runs
    // first. ReplayByFile likewise looks at the front-replay flag before the link state.
    EXPECT_EQ(NETSDK_ERR_NO_REPLAY_FILE, s.ReplayControl(8, 0, 0)) << "the file check comes first";
    EXPECT_EQ(NETSDK_ERR_NO_FRONT_REPLAY, s.ReplayByFile("a.mp4"));
    s.m_frontReplay = 1;
    EXPECT_EQ(NETSDK_ERR_NOT_CONNECTED, s.ReplayByFile("a.mp4"));
    LoggedIn();
    // The name holds a quote, an ampersand and both angle brackets, which must arrive escaped or
    // they would end the attribute early. The size check after it also shows that the refused
    // calls above queued nothing.
    ASSERT_EQ(0, s.ReplayByFile("rec \"1\"<&>.mp4"));
    ASSERT_EQ(1u, s.m_ipcActionList.size());
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"GB2312\" "
        "?>\t<XML_ZELKOR>\t<MESSAGE_HEADER\tMsg_type=\"REPLAY_CONTROL_"
        "MESSAGE\"\tMsg_code=\"0\"\tMsg_flag=\"0\"\t/><MESSAGE_BODY>\t<REQUEST_PARAM\tFileName = \"rec "
        "&quot;1&quot;&lt;&amp;&gt;.mp4\"\tStartPos=\"0\"\tPlayParam=\"1\"\t/>\t</MESSAGE_BODY>\t</"
        "XML_ZELKOR>",
        s.m_ipcActionList.front());
    EXPECT_NE(nullptr, s.m_replayBuffer.get());
    // The same call gave the missing-file error at the start of the test; with a file known it
    // gets as far as the check of the code.
    EXPECT_EQ(NETSDK_ERR_REPLAY_CODE, s.ReplayControl(8, 0, 0));
    // The parameter 9 goes to a different attribute depending on the code: 5 puts it in StartPos,
    // 3 in PlayParam, and 0 and 7 ignore it.
    struct Case {
        unsigned long code, param;
        const char* startPos;
        const char* playParam;
    } cases[] = {{0, 9, "StartPos=\"0\"", "PlayParam=\"0\""},
                 {7, 9, "StartPos=\"0\"", "PlayParam=\"0\""},
                 {5, 9, "StartPos=\"9\"", "PlayParam=\"0\""},
                 {3, 9, "StartPos=\"0\"", "PlayParam=\"9\""}};
    for (auto& c : cases) {
        s.m_ipcActionList.clear();
        // The second argument picks the message type: 1 gives the TIMELINE_ form, 0 the plain
        // REPLAY_CONTROL_MESSAGE compared further down.
        ASSERT_EQ(0, s.ReplayControl(c.code, 1, c.param));
        const std::string& doc = s.m_ipcActionList.front();
        EXPECT_TRUE(Contains(doc, "Msg_type=\"TIMELINE_REPLAY_CONTROL_MESSAGE\"\t\t\t\t\t\t Msg_code=\"" +
                                      std::to_string(c.code) + "\" "))
            << doc;
        EXPECT_TRUE(Contains(doc, c.startPos) && Contains(doc, c.playParam)) << doc;
    }
    // The whole control document, every part behind six tabs and a blank.
    s.m_ipcActionList.clear();
    // No file name is passed here; the document repeats the one remembered from ReplayByFile,
    // escaped again.
    ASSERT_EQ(0, s.ReplayControl(5, 0, 42));
    const std::string t = "\t\t\t\t\t\t ";
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GB2312\" ?>" + t + "<XML_ZELKOR>" + t + "<MESSAGE_HEADER " +
                  t + "Msg_type=\"REPLAY_CONTROL_MESSAGE\"" + t + "Msg_code=\"5\" " + t + "Msg_flag=\"0\" " +
                  t + "/><MESSAGE_BODY>" + t + "<REQUEST_PARAM " + t +
                  "FileName = \"rec &quot;1&quot;&lt;&amp;&gt;.mp4\" " + t + "StartPos=\"42\" " + t +
                  "PlayParam=\"0\" " + t + "/>" + t + "</MESSAGE_BODY>" + t + "</XML_ZELKOR>",
              s.m_ipcActionList.front());
    s.m_ipcActionList.clear();
    ASSERT_EQ(0, s.ReplayByTime(1234));
    EXPECT_TRUE(Contains(s.m_ipcActionList.front(), "\tPlayTimestampInsec = \"1234\"\tPlayParam=\"1\"\t/>"));
}

TEST_F(Session, PumpServesTheFourQueuesInOrderOneMessagePerCall) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    LoggedIn();
    // The requests are queued in the reverse of the order expected on the wire, so the result
    // shows the priority of the queues and not the order of arrival.
    ASSERT_EQ(0, s.PtzControl("<PTZ_PARAM Cmd=\"1\"/>"));
    ASSERT_EQ(0, s.SetConfig(526, "<UserConfig><Account Username=\"u\" Password=\"pw1\" /></UserConfig>", 0));
    s.EnqueueAction("\n\r\n<transfer-control/>");
    ASSERT_EQ(0, s.SystemControl(NETSDK_CTRL_RESET_WORK, 0, ""));
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) {
        // A return of 1 means one message was sent, 0 that nothing waits, and -1 that the send
        // failed. RecvFrame hands over a buffer that the caller must delete.
        ASSERT_EQ(1, s.SendQueuedCommand(fds[0]));
        char* frame = nullptr;
        int n = RecvFrame(fds[1], &frame, 1000);
        ASSERT_GT(n, 0);
        got.emplace_back(frame, static_cast<size_t>(n));
        delete[] frame;
    }
    EXPECT_EQ(0, s.SendQueuedCommand(fds[0]));
    EXPECT_TRUE(Contains(got[0], "Msg_code=\"1027\""));
    EXPECT_EQ(std::string("\n\r\n<transfer-control/>") + std::string(4, '\0'), got[1])
        << "4 zero bytes behind";
    EXPECT_TRUE(Contains(got[2], "Password=\"pw1\"")) << "the device gets the real text";
    EXPECT_TRUE(Contains(got[3], "Msg_code=\"PTZ_CMD\""));
    EXPECT_TRUE(s.m_resetList.empty());
    // The events come in sending order, so index 2 is the SetConfig request. Its password is
    // masked in the event only, as got[2] shows.
    auto sent = sink.Messages(NETSDK_EVENT_CMD_SENT);
    ASSERT_EQ(4u, sent.size());
    EXPECT_TRUE(Contains(sent[2].text, "Password=\"***\"") && !Contains(sent[2].text, "pw1")) << sent[2].text;

    // A failed send: the event text is redacted too, and a reset entry stays queued.
    close(fds[1]);
    ASSERT_EQ(0, s.SetConfig(526, "<Account Password=\"pw2\"/>", 0));
    ASSERT_EQ(0, s.SystemControl(NETSDK_CTRL_RESET_WORK, 0, ""));
    EXPECT_EQ(-1, s.SendQueuedCommand(fds[0]));
    EXPECT_EQ(1u, s.m_resetList.size());
    // The failed reset keeps its place at the head of the service order, so it has to be removed
    // by hand before the pump can reach the SetConfig request.
    s.m_resetList.clear();
    EXPECT_EQ(-1, s.SendQueuedCommand(fds[0]));
    EXPECT_TRUE(s.m_auxPtzList.empty()) << "a failed request is dropped";
    auto failed = sink.Messages(NETSDK_EVENT_SEND_FAILED);
    ASSERT_EQ(2u, failed.size());
    EXPECT_FALSE(Contains(failed[1].text, "pw2"));
    close(fds[0]);
}
