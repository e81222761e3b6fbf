// The link loop against the device emulator on 127.0.0.1: login outcomes,
// login resends, heartbeats, configuration round trips, queue order after a
// login, reboot and reset, reconnect delays, refused and stopped connects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../support/device_emulator.h"
#include "core/codec.h"
#include "core/envelope.h"
#include "core/login_token.h"
#include "core/sha1.h"
#include "link_test_support.h"

using linktest::Contains;
using linktest::RecordingSink;
using netsdk::test::DeviceEmulator;
using netsdk::test::Json;

namespace {

// Fixture that gives each test its own sink, emulator and session. The session holds a pointer to
// the sink, so the sink is declared first: members are destroyed in reverse order and the session
// goes before the object it reports to.
class LinkSession : public ::testing::Test {
  protected:
    RecordingSink sink;
    DeviceEmulator emu;
    std::unique_ptr<CPTZControlClass> session;

    // A failed ASSERT here leaves only this helper, not the calling test, which then runs on and
    // fails at its first wait for an event.
    void StartDevice(const std::string& scenario) {
        DeviceEmulator::Options options;
        options.scenarioJson = scenario;
        options.lifetimeSec = 90;
        ASSERT_TRUE(emu.Start(options));
    }
    // The timings are set before Login because the link starts to run there. A return of 0 only
    // says that the link was started; whether the connect and the login succeed is told later by
    // events, so tests wait on the sink after this call.
    void Open(int autoReconnect, const char* user = "admin", const char* password = "admin",
              LinkTimings timings = linktest::FastTimings()) {
        session = std::make_unique<CPTZControlClass>(&sink, autoReconnect);
        session->m_timings = timings;
        ASSERT_EQ(0, session->Login("127.0.0.1", emu.Port(), user, password));
    }
    // The session is closed before the calls are printed, so the list also holds the events of the
    // shutdown, and before the emulator stops, so that the emulator's end doesn't add a lost link
    // to them. Tests that already reset the session are covered by the null check.
    void TearDown() override {
        if (session) session->Close(-1);
        session.reset();
        if (HasFailure()) {
            for (auto& c : sink.Calls())
                std::printf("  %s %ld %ld %s\n", c.kind.c_str(), c.code, c.flag, c.text.c_str());
        }
        emu.Stop();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(emu.Port()); }
    // The count is the total since the sink was last cleared, not the number of further logins: 2
    // waits for the login after a reconnect even when the first one has already been recorded.
    bool WaitLogin(int timeoutMs = 5000, size_t count = 1) {
        return sink.WaitEvent(NETSDK_EVENT_LOGIN_OK, timeoutMs, count);
    }
    // Received messages of the emulator, as (type, code) in order.
    std::vector<std::string> Wire() const {
        std::vector<std::string> out;
        for (auto& m : emu.Messages()) out.push_back(m["type"].text() + " " + m["code"].text());
        return out;
    }
    // The same without the login requests: a loaded machine may answer a login after the
    // resend period, so that a resend can go out before the first messages of the session.
    std::vector<std::string> WireWithoutLogins() const {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start of the string, so this
        // tests a prefix. An entry looks like "USER_AUTH_MESSAGE CMD_USER_AUTH".
        for (auto& m : Wire())
            if (m.rfind("USER_AUTH_MESSAGE ", 0) != 0) out.push_back(m);
        return out;
    }
};

// Reads the reconnect delay from the end of each failure text: "...error code =111,sleep tick=30"
// gives 30. Texts without the key are skipped, so the result can be shorter than the input and
// callers check its size before they index it.
std::vector<int> SleepTicks(const std::vector<linktest::Call>& failures) {
    std::vector<int> ticks;
    const std::string key = "sleep tick=";
    for (auto& f : failures) {
        size_t at = f.text.rfind(key);
        if (at != std::string::npos) ticks.push_back(std::atoi(f.text.c_str() + at + key.size()));
    }
    return ticks;
}

}  // namespace

// Each case gets a fresh emulator and a fresh session inside one test body, so the loop does its
// own clean-up at the end instead of leaving it to TearDown.
TEST_F(LinkSession, LoginOutcomes) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* user;
        const char* password;
        long event;
        std::string text;  // expected event text; "%A" stands for the address
        long absent;       // an event that must not come
    } cases[] = {
        {"accepted with channel count", R"({"login": {"max_channels": 4}})", "admin", "admin",
         NETSDK_EVENT_LOGIN_OK, "%A: OK: authentication OK!", NETSDK_EVENT_LOGIN_FAILED},
        {"accepted, body as text", R"({"login": {"group": "Operator"}})", "admin", "admin",
         NETSDK_EVENT_LOGIN_OK, "\n<USER_AUTH_RESPONSE Sessionid=\"SESSION0000\" Group=\"Operator\" />\n",
         NETSDK_EVENT_LOGIN_INFO},
        {"wrong password", "{}", "admin", "nope", NETSDK_EVENT_AUTH_REJECTED,
         "%A: ERR -1: authentication failed, username or passwords errror!", NETSDK_EVENT_LOGIN_FAILED},
        {"refused otherwise", R"({"login": {"mode": "fail", "flag": -2}})", "admin", "admin",
         NETSDK_EVENT_LOGIN_FAILED, "%A: ERR -2: authentication failed, close link!",
         NETSDK_EVENT_AUTH_REJECTED},
        {"escaped account", R"({"users": {"a\"<b&": "p&\"q'"}, "login": {"max_channels": 1}})", "a\"<b&",
         "p&\"q'", NETSDK_EVENT_LOGIN_OK, "%A: OK: authentication OK!", NETSDK_EVENT_AUTH_REJECTED},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink outlives the cases. Without this, Messages(...)[0] would return the event of an
        // earlier case.
        sink.Clear();
        StartDevice(c.scenario);
        // Without automatic reconnect a refused login ends the link thread, which the else branch
        // below waits for.
        Open(0, c.user, c.password);
        ASSERT_TRUE(sink.WaitEvent(c.event, 5000));
        std::string want = c.text;
        // The address is known only once the emulator runs, so the table holds a placeholder. The
        // case that expects the raw reply body has none and is compared as it stands.
        if (size_t at = want.find("%A"); at != std::string::npos) want.replace(at, 2, Address());
        EXPECT_EQ(want, sink.Messages(c.event)[0].text);
        EXPECT_TRUE(sink.Messages(c.absent).empty());
        auto events = sink.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(NETSDK_EVENT_CONNECTED, events[0]);
        EXPECT_EQ("ipc[" + Address() + "] connect socket OK!", sink.Messages(NETSDK_EVENT_CONNECTED)[0].text);
        auto logins = emu.Messages("USER_AUTH_MESSAGE");
        ASSERT_FALSE(logins.empty());
        // The emulator reports the attribute values after parsing, so the account with quotes, <
        // and & must come back exactly as it was passed to Login. Missing or doubled escaping
        // would show here.
        EXPECT_EQ(c.user, logins[0]["body_attrs"]["Username"].text());
        EXPECT_EQ(c.password, logins[0]["body_attrs"]["Password"].text());
        EXPECT_EQ("1", logins[0]["body_attrs"]["AuthMethod"].text());
        // No session id has been assigned before the first answer, so the first request carries an
        // empty one.
        EXPECT_EQ("", logins[0]["session"].text());
        if (c.event == NETSDK_EVENT_LOGIN_OK) {
            // The feature request follows every login, with the new session id.
            ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONTROL_MESSAGE", 1, 3000, "1020"));
            EXPECT_EQ("SESSION0000", emu.Messages("SYSTEM_CONTROL_MESSAGE")[0]["session"].text());
            // The feature list and m_frontReplay are filled from the reply to 1020, so reading
            // them before the reply has arrived would be a race.
            ASSERT_TRUE(sink.WaitFor("config", 1020, 1, 3000));
            EXPECT_EQ("++ptz+talk++", session->GetDeviceFeatures());
            // 0 means that the features were received and front_replay was not among them. The
            // refused logins below keep -1, because no feature reply ever came.
            EXPECT_EQ(0, session->m_frontReplay);
            EXPECT_EQ(2, session->m_linkState);
            EXPECT_EQ(1, session->m_loggedIn);
        } else {
            ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LINK_EXIT, 5000));
            // The exit event is awaited first, so the state read after it is the final one and not
            // that of a link still shutting down.
            EXPECT_EQ(Address() + " login thread exit.", sink.Messages(NETSDK_EVENT_LINK_EXIT)[0].text);
            EXPECT_EQ(-1, session->m_frontReplay);
            EXPECT_EQ(0, session->m_linkState);
        }
        if (std::string(c.name) == "accepted with channel count") {
            // The channel count comes as a separate event whose text is the bare number from
            // max_channels. The case without that setting expects no such event and gets the reply
            // body as the login text instead.
            ASSERT_EQ(1u, sink.Messages(NETSDK_EVENT_LOGIN_INFO).size());
            EXPECT_EQ("4", sink.Messages(NETSDK_EVENT_LOGIN_INFO)[0].text);
            EXPECT_EQ("Administrator", session->GetUserGroup());
        }
        if (std::string(c.name) == "accepted, body as text") {
            EXPECT_EQ("Operator", session->GetUserGroup());
        }
        // Closing before the emulator stops keeps a lost-link event out of the shutdown. Open in
        // the next round then builds a new session against a new port.
        session->Close(-1);
        session.reset();
        emu.Stop();
    }
}

// The silent device accepts the connection but never answers the login, so only the resend limit
// can end the attempt. With reconnect off, the link thread then exits and the number of logins
// stays fixed.
TEST_F(LinkSession, UnansweredLoginIsResentThenGivenUp) {
    StartDevice(R"({"login": {"mode": "silent"}})");
    Open(0);
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LOGIN_FAILED, 8000));
    EXPECT_EQ(Address() + " Not got auth response after 5 times resend,connection need to be reset!",
              sink.Messages(NETSDK_EVENT_LOGIN_FAILED)[0].text);
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LINK_EXIT, 3000));
    auto logins = emu.Messages("USER_AUTH_MESSAGE");
    ASSERT_EQ(7u, logins.size()) << "the request and six resends";
    EXPECT_TRUE(Contains(logins[0]["body"].text(),
                         "<USER_AUTH_PARAM Username=\"admin\" Password=\"admin\" AuthMethod=\"1\" />"));
    // Starts at 1 for two reasons: each gap needs a predecessor, and resends have a text layout of
    // their own, with every attribute on its own line, while the first request has them on one
    // line. Both layouts must be kept in step when the login body changes.
    for (size_t i = 1; i < logins.size(); ++i) {
        EXPECT_TRUE(Contains(logins[i]["body"].text(),
                             "<USER_AUTH_PARAM\nUsername=\"admin\"\nPassword=\"admin\"\nAuthMethod=\"1\"/>"));
        EXPECT_EQ("", logins[i]["session"].text());
        // The times are taken by the emulator when a message arrives. Only a lower limit is
        // checked, since a loaded machine may stretch a gap well beyond the period.
        long long gap = logins[i]["t"].integer() - logins[i - 1]["t"].integer();
        EXPECT_GE(gap, 75) << "a resend waits for the resend period since the last activity";
    }
    EXPECT_TRUE(emu.Messages("AUXPTZ_HEARTBEAT_MESSAGE").empty()) << "no heartbeat before login";
}

// Shows that a heartbeat is left out of any cycle that had something else to send. Heartbeats are
// made due in every cycle, then a batch of requests is queued, and the device's record must show
// that batch without a heartbeat in between.
TEST_F(LinkSession, HeartbeatsOnlyInCyclesThatSentNothing) {
    StartDevice(R"({"configs": {"503": "<VideoEncode Main=\"1\"/>"}})");
    LinkTimings t = linktest::FastTimings();
    t.heartbeatMs = 0;  // a heartbeat in every idle cycle
    Open(1, "admin", "admin", t);
    ASSERT_TRUE(WaitLogin());
    // Channel status comes from the reply to a heartbeat, so this proves that heartbeats are
    // running before the queue is filled. Without it, their absence during the batch would prove
    // nothing.
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_CHANNEL_STATUS, 3000));
    EXPECT_EQ(std::string(32, '1'), sink.Messages(NETSDK_EVENT_CHANNEL_STATUS)[0].text);
    // Queue eight requests at once: holding the queue lock keeps the pump out meanwhile.
    const std::string sessionId = session->GetSessionId();
    std::vector<char> buffer(2048);
    session->LockOnLink("m_auxPtzList");
    for (int i = 0; i < 8; ++i) {
        // The return value is the length of the message. The string is built from exactly that
        // many bytes, which leaves the unused rest of the buffer out of the queue.
        int n = BuildMessageXml(buffer.data(), static_cast<int>(buffer.size()), "SYSTEM_CONFIG_GET_MESSAGE",
                                "503", "0", "", sessionId.c_str());
        session->m_auxPtzList.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
    session->UnlockOnLink("m_auxPtzList");
    ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONFIG_GET_MESSAGE", 8, 5000));
    ASSERT_TRUE(sink.WaitFor("config", 503, 8, 5000));
    // Counted only after all eight replies are in. Two more heartbeats then show that the link
    // went back to idle cycles by itself once the queue was empty.
    const size_t heartbeatsBefore = emu.Messages("AUXPTZ_HEARTBEAT_MESSAGE").size();
    ASSERT_TRUE(emu.WaitMessages("AUXPTZ_HEARTBEAT_MESSAGE", heartbeatsBefore + 2, 3000)) << "idle again";
    auto wire = Wire();
    // The start values make a missing batch fail: with no match, first stays at the size and last
    // at 0, so the assertion that first is less than last does not hold.
    size_t first = wire.size(), last = 0;
    for (size_t i = 0; i < wire.size(); ++i)
        if (wire[i] == "SYSTEM_CONFIG_GET_MESSAGE 503") first = std::min(first, i), last = i;
    ASSERT_LT(first, last);
    for (size_t i = first; i <= last; ++i)
        EXPECT_EQ("SYSTEM_CONFIG_GET_MESSAGE 503", wire[i]) << "no heartbeat while the queue held requests";
    // An index above 2 means that at least three messages came earlier. One login and one feature
    // request take two places, which leaves one for a heartbeat.
    EXPECT_GT(first, 2u) << "heartbeats went out before, in idle cycles";
}

// Sections are read with one code and written with another, here 503 and 523, and the emulator
// ties the two together: what is stored under 523 comes back in the next answer to 503.
TEST_F(LinkSession, ConfigurationGetAndSetRoundTrip) {
    StartDevice(R"({"configs": {"503": "<VideoEncode Main=\"1\"/>"}})");
    Open(1);
    ASSERT_TRUE(WaitLogin());
    ASSERT_EQ(0, session->GetConfig(503));
    ASSERT_TRUE(sink.WaitFor("config", 503, 1, 3000));
    EXPECT_EQ("\n<VideoEncode Main=\"1\"/>\n", sink.Of("config", 503)[0].text);
    // The entity in the title shows that the section is passed through as text. If the link
    // decoded or escaped it again, both the body at the device and the later read would differ.
    const char* section = "<VideoEncode Main=\"2\" Title=\"a &amp; b\"/>";
    ASSERT_EQ(0, session->SetConfig(523, section, 0));
    ASSERT_TRUE(sink.WaitFor("config", 523, 1, 3000));
    EXPECT_EQ(0, sink.Of("config", 523)[0].flag);
    ASSERT_EQ(0, session->GetConfig(503));
    // The sink still holds the first answer, so the wait asks for two and the check below takes
    // index 1.
    ASSERT_TRUE(sink.WaitFor("config", 503, 2, 3000));
    EXPECT_EQ(std::string("\n") + section + "\n", sink.Of("config", 503)[1].text);
    auto sets = emu.Messages("SYSTEM_CONFIG_SET_MESSAGE");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(std::string("\n") + section + "\n", sets[0]["body"].text())
        << "the body goes out byte for byte";
    EXPECT_EQ("SESSION0000", sets[0]["session"].text());
    // The scenario has no section 599. GetConfig still returns 0 because the request was queued;
    // the device's refusal arrives later as the flag of the callback.
    ASSERT_EQ(0, session->GetConfig(599));
    ASSERT_TRUE(sink.WaitFor("config", 599, 1, 3000));
    EXPECT_EQ(-1, sink.Of("config", 599)[0].flag);
    // The "sent" events carry the request texts, without passwords.
    ASSERT_EQ(0, session->SetConfig(
                     526, "<UserConfig><Account Username=\"u\" Password=\"pw-9\" /></UserConfig>", 0));
    ASSERT_TRUE(sink.WaitFor("config", 526, 1, 3000));
    // Index 1 is this request, since the section written above was the first. The device must
    // receive the real password; only the event text hides it.
    EXPECT_TRUE(Contains(emu.Messages("SYSTEM_CONFIG_SET_MESSAGE")[1]["body"].text(), "Password=\"pw-9\""));
    for (auto& sent : sink.Messages(NETSDK_EVENT_CMD_SENT))
        EXPECT_FALSE(Contains(sent.text, "pw-9")) << sent.text;
}

// The session is built by hand instead of through Open because the control calls must happen
// before Login. The reset request is the one kept for later, while an ordinary read without a link
// is refused at once.
TEST_F(LinkSession, ResetQueuedOfflineGoesFirstAfterTheNextLogin) {
    StartDevice(R"({"reboot_ms": 700})");
    session = std::make_unique<CPTZControlClass>(&sink, 1);
    session->m_timings = linktest::FastTimings();
    EXPECT_EQ(NETSDK_ERR_NOT_CONNECTED, session->GetConfig(503));
    ASSERT_EQ(0, session->SystemControl(NETSDK_CTRL_RESET_WORK, 0, ""));
    // The request is made twice on purpose: both calls succeed, yet the device must see a single
    // 1027, as counted below.
    ASSERT_EQ(0, session->SystemControl(NETSDK_CTRL_RESET_WORK, 0, ""));
    ASSERT_EQ(0, session->Login("127.0.0.1", emu.Port(), "admin", "admin"));
    // The first login after the request reports it; the device then resets and
    // the link logs in once more.
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_RESET_LOGIN, 5000));
    EXPECT_EQ(Address() + ": OK: authentication OK!", sink.Messages(NETSDK_EVENT_RESET_LOGIN)[0].text);
    // Waits for two logins in total: the one that delivered the reset and the one after the device
    // came back.
    ASSERT_TRUE(WaitLogin(8000, 2));
    // The feature request follows the second login: wait until the device has it.
    ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONTROL_MESSAGE", 1, 3000, "1020"));
    auto wire = Wire();
    ASSERT_GE(wire.size(), 3u);
    EXPECT_EQ("USER_AUTH_MESSAGE CMD_USER_AUTH", wire[0]);
    // Login requests are taken out so that a resend cannot shift the positions. What is left must
    // begin with the reset, because the first session ends with it and the feature request is seen
    // only in the second.
    const auto afterLogin = WireWithoutLogins();
    ASSERT_GE(afterLogin.size(), 2u);
    EXPECT_EQ("SYSTEM_CONTROL_MESSAGE 1027", afterLogin[0]) << "before the feature request";
    EXPECT_EQ("SYSTEM_CONTROL_MESSAGE 1020", afterLogin[1]);
    EXPECT_EQ(1, std::count(wire.begin(), wire.end(), "SYSTEM_CONTROL_MESSAGE 1027")) << "sent once";
    // The device's own reply and the note made after the login both arrive under the reset code.
    // The flag 1 marks the note.
    std::vector<linktest::Call> loginNotes;
    for (auto& n : sink.Of("config", NETSDK_CTRL_RESET_WORK))
        if (n.flag == 1) loginNotes.push_back(n);
    ASSERT_EQ(1u, loginNotes.size());
    EXPECT_EQ("login ok after reset work!", loginNotes[0].text);
    // The second login must not report the reset again: the first one used up the pending mark.
    // The reboot report has a mark of its own and stays silent here.
    EXPECT_EQ(1u, sink.Messages(NETSDK_EVENT_RESET_LOGIN).size());
    EXPECT_EQ(0, session->m_resetPending);
    EXPECT_TRUE(sink.Messages(NETSDK_EVENT_REBOOT_LOGIN).empty());
}

// The request marks the reboot as pending, the device drops the link and refuses connects for a
// while, and the first login that succeeds afterwards clears the mark and reports it.
TEST_F(LinkSession, RebootDropsTheLinkAndTheNextLoginIsReported) {
    StartDevice(R"({"reboot_ms": 900})");
    Open(1);
    ASSERT_TRUE(WaitLogin());
    // Lets the feature exchange finish first, so that the reboot is the only request under way
    // when the link drops.
    ASSERT_TRUE(sink.WaitFor("config", 1020, 1, 3000));
    ASSERT_EQ(0, session->SystemControl(NETSDK_CTRL_REBOOT, 0, ""));
    // The mark is set by the call itself, without waiting for the device to answer.
    EXPECT_EQ(1, session->m_rebootPending);
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_REBOOT_LOGIN, 8000));
    auto failures = sink.Messages(NETSDK_EVENT_CONNECT_FAILED);
    ASSERT_FALSE(failures.empty()) << "the device refused connections while rebooting";
    // While a reboot is pending the delay is a fixed 300. The growing steps of an ordinary
    // reconnect, 150 and then 600, must not appear.
    for (int tick : SleepTicks(failures)) EXPECT_EQ(300, tick) << "the pending delay";
    EXPECT_EQ(0, session->m_rebootPending);
    auto events = sink.Events();
    // Lost link, reconnect notice, refused connects, then a login and its reboot report.
    auto at = [&](long code) { return std::find(events.begin(), events.end(), code) - events.begin(); };
    EXPECT_LT(at(NETSDK_EVENT_SOCKET_ERROR), at(NETSDK_EVENT_RECONNECTING));
    EXPECT_LT(at(NETSDK_EVENT_RECONNECTING), at(NETSDK_EVENT_CONNECT_FAILED));
    // The report follows the first login after the reboot request at once.
    auto reboot = std::find(events.begin(), events.end(), NETSDK_EVENT_REBOOT_LOGIN);
    // Guards the step back to the event before the report, which would leave the list if the
    // report stood first.
    ASSERT_NE(events.begin(), reboot);
    EXPECT_EQ(NETSDK_EVENT_LOGIN_OK, *(reboot - 1));
    // One login before the reboot and one after it. The reboot report comes in addition to the
    // second and does not replace it.
    EXPECT_EQ(2, std::count(events.begin(), events.end(), NETSDK_EVENT_LOGIN_OK));
    auto notes = sink.Of("config", NETSDK_CTRL_REBOOT);
    // Both calls use the reboot code, and their order is fixed: the reply arrives on the old link,
    // the note only after the new login.
    ASSERT_EQ(2u, notes.size()) << "the device's reply and the note after the login";
    EXPECT_EQ(1, notes[1].flag);
    EXPECT_EQ("login ok after reboot system!", notes[1].text);
}

// A link the device ends: the event text carries the receive's own cause (0 for an orderly
// close), not an errno left over from an earlier call.
TEST_F(LinkSession, LostLinkReportsTheCauseOfTheReceive) {
    const struct {
        const char* action;
        int error;
    } cases[] = {{"close", 0}, {"reset", ECONNRESET}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        sink.Clear();
        StartDevice("{}");
        Open(0);
        ASSERT_TRUE(WaitLogin());
        // Waiting for the reply means that the device has read the feature request. Closing a TCP
        // socket with unread data sends a reset, which would turn the orderly case into the other
        // one.
        ASSERT_TRUE(sink.WaitFor("config", 1020, 1, 3000));
        // The pieces join to a list with one action, for example [{"do": "close"}].
        ASSERT_TRUE(emu.Actions(std::string(R"([{"do": ")") + c.action + R"("}])"));
        ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_SOCKET_ERROR, 5000));
        EXPECT_EQ(Address() + ": receive failed, connection closed, error code=" + std::to_string(c.error),
                  sink.Messages(NETSDK_EVENT_SOCKET_ERROR)[0].text);
        session->Close(-1);
        session.reset();
        emu.Stop();
    }
}

// The rule fires on the first login only, so the second login stays up and the failures in between
// all belong to one outage. Two seconds are long enough for the first delay and at least one
// capped delay.
TEST_F(LinkSession, ReconnectDelaysGrowAndJumpToTheCap) {
    // After the first login the device resets the link and refuses connections for 2 s.
    StartDevice(
        R"({"rules": [{"on": "login_ok", "nth": 1, "actions": [{"do": "refuse", "ms": 2000, "delay_ms": 50}]}]})");
    Open(1);
    ASSERT_TRUE(WaitLogin(8000, 2));
    auto failures = sink.Messages(NETSDK_EVENT_CONNECT_FAILED);
    std::vector<int> ticks = SleepTicks(failures);
    // Two failures are the least that show both the grown first delay and the jump to the cap. How
    // many more follow depends on the machine.
    ASSERT_GE(ticks.size(), 2u);
    // From the 100 ms after a login: 100 + 50 = 150, then 150 + 75 = 225 grows once more
    // to 337 > 300, which becomes the capped 600 and stays there.
    EXPECT_EQ(150, ticks[0]);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(600, ticks[i]);
    // 111 is ECONNREFUSED on Linux. The two spaces after "connect" belong to the text that is
    // compared.
    for (auto& f : failures)
        EXPECT_TRUE(Contains(f.text, "connect  ipc[" + Address() + "] error,error code =111,"));
    // The notice is given once for the lost link and not for each attempt, although several
    // connects failed.
    EXPECT_EQ(1u, sink.Messages(NETSDK_EVENT_RECONNECTING).size());
    EXPECT_EQ(Address() + " login thread reconnecting...", sink.Messages(NETSDK_EVENT_RECONNECTING)[0].text);
    // The queues and the session id survive: the next login sends the old id.
    auto logins = emu.Messages("USER_AUTH_MESSAGE");
    ASSERT_EQ(2u, logins.size());
    EXPECT_EQ("SESSION0000", logins[1]["session"].text());
}

// The complete event list is compared, so an additional connected or login event would fail the
// test as well as a missing one.
TEST_F(LinkSession, RefusedConnectIsAFailureNeverConnected) {
    session = std::make_unique<CPTZControlClass>(&sink, 0);
    session->m_timings = linktest::FastTimings();
    const int port = linktest::ClosedLoopbackPort();
    ASSERT_EQ(0, session->Login("127.0.0.1", port, "admin", "admin"));
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LINK_EXIT, 5000));
    EXPECT_EQ((std::vector<long>{NETSDK_EVENT_CONNECT_FAILED, NETSDK_EVENT_LINK_EXIT}), sink.Events());
    // Before any login the delay starts lower: the text shows 30 here, against 150 after a login.
    // The text names the delay even though no further attempt follows with reconnect off.
    EXPECT_EQ("connect  ipc[127.0.0.1:" + std::to_string(port) + "] error,error code =111,sleep tick=30",
              sink.Messages(NETSDK_EVENT_CONNECT_FAILED)[0].text);
    EXPECT_EQ(0, session->IsLinkRunning());
    // A host name is resolved too (localhost from the hosts file).
    sink.Clear();
    // The same session is used again: once its link has exited, Login starts a new one.
    ASSERT_EQ(0, session->Login("localhost", port, "admin", "admin"));
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_LINK_EXIT, 5000));
    EXPECT_TRUE(Contains(sink.Messages(NETSDK_EVENT_CONNECT_FAILED)[0].text, "error code =111"));
}

// Close must be able to break into a connect that gets no answer. Left alone, such a connect would
// wait for the kernel's own timeout, which is far longer than the two seconds allowed here.
TEST_F(LinkSession, StopDuringTheConnectWait) {
    // A listener whose accept queue is full: further connects wait for an answer.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
    // A backlog of 0 still leaves room for a connection or so, and nothing here ever calls accept,
    // so the queue stays full once it has been filled.
    ASSERT_EQ(0, listen(listener, 0));
    socklen_t len = sizeof a;
    // The bind left the port at 0 and the kernel chose one; this reads it back for the connects
    // below.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because the connects that find the queue full would otherwise hold up the
        // test itself. More are started than the queue can take.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    // Time for the handshakes to complete, so that the queue is full before the session tries to
    // connect.
    usleep(100000);
    session = std::make_unique<CPTZControlClass>(&sink, 1);
    session->m_timings = linktest::FastTimings();
    ASSERT_EQ(0, session->Login("127.0.0.1", ntohs(a.sin_port), "admin", "admin"));
    usleep(400000);
    EXPECT_TRUE(sink.Events().empty()) << "still waiting for the connect";
    auto start = std::chrono::steady_clock::now();
    session->Close(-1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));
    // The interrupted connect is reported as a failed one, and although reconnect is on, the link
    // exits instead of trying again.
    EXPECT_EQ((std::vector<long>{NETSDK_EVENT_CONNECT_FAILED, NETSDK_EVENT_LINK_EXIT}), sink.Events());
    for (int f : fillers) close(f);
    close(listener);
}

// Reconnect is on, so the rejected login is followed by further attempts. The second Login finds
// the link running and only supplies new credentials to it.
TEST_F(LinkSession, LoginOnARunningLinkIsUsedFromTheNextAttempt) {
    StartDevice("{}");
    Open(1, "admin", "wrong");
    ASSERT_TRUE(sink.WaitEvent(NETSDK_EVENT_AUTH_REJECTED, 5000));
    EXPECT_EQ(0, session->Login("127.0.0.1", emu.Port(), "admin", "admin"));
    ASSERT_TRUE(WaitLogin(5000));
    auto logins = emu.Messages("USER_AUTH_MESSAGE");
    // At least two, because more attempts with the wrong password may go out before the new one is
    // picked up. The check below therefore looks at the last login.
    ASSERT_GE(logins.size(), 2u);
    EXPECT_EQ("admin", logins.back()["body_attrs"]["Password"].text());
    // The new password goes out on a new connection and not as a resend on the rejected one.
    EXPECT_GE(emu.Events("connect").size(), 2u);
}

TEST_F(LinkSession, AlarmReportsAndSessionIdFromTheDevice) {
    StartDevice(R"({"session_id": "S\"1&<2"})");
    Open(1);
    ASSERT_TRUE(WaitLogin());
    ASSERT_TRUE(emu.Actions(
        R"([{"do": "alarm", "items": [{"code": 1, "data": "a.jpg"}, {"code": 2}, {"code": 3}]}])"));
    // The items are delivered in order, so once code 3 has arrived the two before it are recorded
    // too.
    ASSERT_TRUE(sink.WaitFor("alarm", 3, 1, 3000));
    auto calls = sink.Calls();
    // The sink also holds events and configuration calls of the same session, so the alarm calls
    // are picked out before the order is compared.
    std::vector<long> codes;
    for (auto& c : calls)
        if (c.kind == "alarm") codes.push_back(c.code);
    EXPECT_EQ((std::vector<long>{1, 2, 3}), codes);
    EXPECT_EQ("a.jpg", sink.Of("alarm", 1)[0].text);
    // The session id is escaped in every header and reaches the device unchanged.
    ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONTROL_MESSAGE", 1, 3000, "1020"));
    EXPECT_EQ("S\"1&<2", emu.Messages("SYSTEM_CONTROL_MESSAGE")[0]["session"].text());
    EXPECT_EQ("S\"1&<2", session->GetSessionId());
}

TEST_F(LinkSession, KeepAliveControlWhenTheSinkAsksForIt) {
    StartDevice("{}");
    // Set before Open, so the wish is already in place when the link starts.
    sink.SetLinkSettings(1, 10, 1);  // every second
    Open(1);
    ASSERT_TRUE(WaitLogin());
    ASSERT_TRUE(emu.WaitMessages("SYSTEM_CONTROL_MESSAGE", 2, 4000, "1048"));
    auto wire = WireWithoutLogins();
    // The first one goes out in the first logged-in cycle, behind the feature request.
    EXPECT_EQ("SYSTEM_CONTROL_MESSAGE 1020", wire.at(0));
    EXPECT_EQ("SYSTEM_CONTROL_MESSAGE 1048", wire.at(1));
    std::vector<long long> times;
    for (auto& m : emu.Messages("SYSTEM_CONTROL_MESSAGE")) {
        // The feature request has the same message type, so the code tells the two apart.
        if (m["code"].text() != "1048") continue;
        times.push_back(m["t"].integer());
        EXPECT_EQ(Json::Null, m["body"].kind) << "empty body";
        EXPECT_EQ("SESSION0000", m["session"].text());
    }
    // Well below the full second, since the first message may have arrived late and so shortened
    // the gap. It still rules out one message per cycle. Index 1 exists because two messages were
    // awaited above.
    EXPECT_GE(times[1] - times[0], 700);
}

// The silent device makes the link repeat its login, so the token form is checked on the request
// and on a resend, which are built as different texts.
TEST_F(LinkSession, TokenLoginSendsTheCipheredNameNotThePassword) {
    // The separator is set by a free function and not on the session, so it would carry over to
    // other tests in the process. The last line puts it back.
    ASSERT_EQ(0, SetLoginTokenSeparator("0123456789"));
    StartDevice(R"({"login": {"mode": "silent"}})");
    session = std::make_unique<CPTZControlClass>(&sink, 0);
    session->m_timings = linktest::FastTimings();
    session->m_authMode = 1;
    // A preset random value makes the login repeatable: every request must carry this same text,
    // and the token can be verified against it.
    session->m_presetRandom = "a1b2c3d4";
    ASSERT_EQ(0, session->Login("127.0.0.1", emu.Port(), "admin", "pw"));
    ASSERT_TRUE(emu.WaitMessages("USER_AUTH_MESSAGE", 2, 3000));
    session->Close(-1);
    uint8_t digest[20];
    // The verification takes the SHA-1 digest of the password and not the password, so the digest
    // is computed here from the same two characters.
    Sha1Digest(reinterpret_cast<const uint8_t*>("pw"), 2, digest);
    for (auto& login : emu.Messages("USER_AUTH_MESSAGE")) {
        auto attrs = login["body_attrs"];
        EXPECT_EQ("a1b2c3d4", attrs["Ramdondata"].text());
        const std::string hex = attrs["Password"].text();
        // The name, the separator and the random value make 23 bytes, padded to 24, and two hex
        // digits per byte give 48. The size is asserted before the text is decoded.
        ASSERT_EQ(48u, hex.size()) << "5 + 10 + 8 characters padded to 24 bytes";
        std::vector<uint8_t> token(hex.size() / 2);
        HexToBytes(hex.c_str(), static_cast<unsigned>(hex.size()), token.data(),
                   static_cast<unsigned>(token.size()));
        EXPECT_EQ(
            0, VerifyLoginToken("admin", "a1b2c3d4", digest, token.data(), static_cast<int>(token.size())));
        // A plain login sends AuthMethod "1"; the token form leaves the attribute out entirely.
        EXPECT_FALSE(attrs.has("AuthMethod"));
    }
    SetLoginTokenSeparator(nullptr);
}
