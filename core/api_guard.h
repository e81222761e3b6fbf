// The one exception guard of the C API: every extern "C" function of the SDK runs its body
// through ApiGuard, so no C++ exception ever reaches C code. A failure becomes the SDK's
// error code: NETSDK_ERR_THREAD_START when a thread could not be started (std::system_error with
// resource_unavailable_try_again, what std::thread throws), -1 for anything else (out of memory
// included); a function that returns a pointer gives null.
#pragma once

#include <system_error>
#include <type_traits>

#include <netsdk/result_codes.h>

namespace netsdk {

template <class F>
auto ApiGuard(F&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const std::system_error& e) {
        if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return static_cast<Result>(
                e.code() == std::errc::resource_unavailable_try_again ? NETSDK_ERR_THREAD_START : -1);
    } catch (...) {
        if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return static_cast<Result>(-1);
    }
}

}  // namespace netsdk
