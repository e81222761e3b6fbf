// The debug log: silent unless the environment asks for it, one prefixed line when it does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/debug_log.h"
#include "tests/support/output_capture.h"

namespace {

// Checks when the debug log writes and what a line looks like, by capturing the error output
// around real DebugLog calls. LoggedWith sets or clears the controlling variable before the call
// and unsets it afterwards, so one case does not switch logging on for the next. An unset, empty
// or "0" value means silence, and the other values tried turn the log on.
std::string LoggedWith(const char* value) {
    if (value)
        setenv(netsdk::kDebugLogVariable, value, 1);
    else
        unsetenv(netsdk::kDebugLogVariable);
    netsdk::test::OutputCapture err(STDERR_FILENO);
    EXPECT_TRUE(err.ok());
    netsdk::DebugLog("search: a message could not be sent from port %u", 3002u);
    std::string out = err.Stop();
    unsetenv(netsdk::kDebugLogVariable);
    return out;
}

TEST(DebugLog, OffUnlessTheEnvironmentTurnsItOn) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(LoggedWith(c.value),
                  c.on ? "netsdk: search: a message could not be sent from port 3002\n" : "");
    }
}

TEST(DebugLog, LongLinesAreCutNotOverrun) {
    setenv(netsdk::kDebugLogVariable, "1", 1);
    netsdk::test::OutputCapture err(STDERR_FILENO);
    ASSERT_TRUE(err.ok());
    const std::string long_text(2000, 'x');
    netsdk::DebugLog("%s", long_text.c_str());
    const std::string out = err.Stop();
    unsetenv(netsdk::kDebugLogVariable);
    // The limits are loose on purpose: the line must be cut well below 2000 characters, yet keep
    // its prefix and its closing line feed.
    ASSERT_GT(out.size(), 100u);
    EXPECT_LT(out.size(), 600u);
    EXPECT_EQ(out.rfind("netsdk: xxx", 0), 0u);
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
