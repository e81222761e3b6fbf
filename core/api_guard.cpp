/*
 * Writes one debug-log line for a caught exception, worded by whether the exception's text is
 * available.
 */
#include "core/api_guard.h"

#include "core/debug_log.h"

namespace netsdk {

void NoteCaught(const char* where, const char* what) noexcept {
    if (what != nullptr)
        DebugLog("%s: caught at the C boundary: %s", where, what);
    else
        DebugLog("%s: caught at the C boundary: an exception of unknown type", where);
}

}  // namespace netsdk
