// The C API's exception guard: what each failure becomes at the boundary.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

#include <netsdk/result_codes.h>

#include "core/api_guard.h"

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

}  // namespace
