// The C API's exception guard: what each failure becomes at the boundary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include <netsdk/result_codes.h>

#include "core/api_guard.h"
#include "core/debug_log.h"
#include "tests/support/output_capture.h"

namespace {

TEST(ApiGuard, FailuresBecomeErrorCodes) {
    using netsdk::ApiGuard;
    EXPECT_EQ(ApiGuard([] { return 7; }), 7);
    EXPECT_EQ(ApiGuard([]() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(ApiGuard([]() -> long { throw std::runtime_error("x"); }), -1L);
    EXPECT_EQ(ApiGuard([]() -> int { throw 3; }), -1);
    // What std::thread throws when no thread can be started.
    EXPECT_EQ(ApiGuard([]() -> long {
                  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
              }),
              NETSDK_ERR_THREAD_START);
    EXPECT_EQ(
        ApiGuard([]() -> int { throw std::system_error(std::make_error_code(std::errc::invalid_argument)); }),
        -1);
    // A function that returns text gives null.
    EXPECT_EQ(ApiGuard([]() -> char* { throw std::bad_alloc(); }), nullptr);
    EXPECT_EQ(ApiGuard([]() -> const char* {
                  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
              }),
              nullptr);
}

int GuardedCall(bool fail) {
    return netsdk::ApiGuard([fail]() -> int {
        if (fail) throw std::runtime_error("map at capacity");
        return 0;
    });
}

// What the guard caught leaves a trace in the debug log (the calling function's name and the
// exception's text), and nothing on the error output while the log is off.
TEST(ApiGuard, RecordsWhatItCaughtInTheDebugLog) {
    const struct {
        const char* log;
        bool fail;
        std::string expected;
    } cases[] = {
        {nullptr, true, ""},
        {"1", false, ""},
        {"1", true, "netsdk: GuardedCall: caught at the C boundary: map at capacity\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.log ? c.log : "(log off)") + (c.fail ? " failing" : " succeeding"));
        if (c.log)
            setenv(netsdk::kDebugLogVariable, c.log, 1);
        else
            unsetenv(netsdk::kDebugLogVariable);
        netsdk::test::OutputCapture err(STDERR_FILENO);
        ASSERT_TRUE(err.ok());
        EXPECT_EQ(GuardedCall(c.fail), c.fail ? -1 : 0);
        EXPECT_EQ(err.Stop(), c.expected);
    }
    setenv(netsdk::kDebugLogVariable, "1", 1);
    netsdk::test::OutputCapture err(STDERR_FILENO);
    ASSERT_TRUE(err.ok());
    EXPECT_EQ(netsdk::ApiGuard([]() -> int { throw 3; }), -1);
    EXPECT_EQ(netsdk::ApiGuard([]() -> char* {
                  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
              }),
              nullptr);
    const std::string out = err.Stop();
    unsetenv(netsdk::kDebugLogVariable);
    EXPECT_NE(out.find("caught at the C boundary: an exception of unknown type\n"), std::string::npos) << out;
    EXPECT_NE(out.find("caught at the C boundary: Resource temporarily unavailable\n"), std::string::npos)
        << out;
}

}  // namespace
