// The one exception guard of the C API: every extern "C" function of the SDK runs its body
// through ApiGuard, so no C++ exception ever reaches C code. A failure becomes the SDK's
// error code: NETSDK_ERR_THREAD_START when a thread could not be started (std::system_error with
// resource_unavailable_try_again, what std::thread throws), -1 for anything else (out of memory
// included); a function that returns a pointer gives null. What was caught is written to the
// debug log (core/debug_log.h, off by default) with the name of the function that called the
// guard, so a failure the caller only sees as a code leaves a trace when the log is on.
#pragma once

#include <exception>
#include <system_error>
#include <type_traits>

#include <netsdk/result_codes.h>

namespace netsdk {

// The debug-log line for an exception caught in function where; what is the exception's text,
// or null for an exception that is no std::exception.
void NoteCaught(const char* where, const char* what) noexcept;

template <class F>
auto ApiGuard(F&& body, const char* where = __builtin_FUNCTION()) noexcept -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const std::system_error& e) {
        NoteCaught(where, e.what());
        if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return static_cast<Result>(
                e.code() == std::errc::resource_unavailable_try_again ? NETSDK_ERR_THREAD_START : -1);
    } catch (const std::exception& e) {
        NoteCaught(where, e.what());
    } catch (...) {
        NoteCaught(where, nullptr);
    }
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else
        return static_cast<Result>(-1);
}

}  // namespace netsdk
