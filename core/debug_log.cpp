#include "core/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace netsdk {

bool DebugLogEnabled() {
    const char* value = std::getenv(kDebugLogVariable);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void DebugLog(const char* format, ...) {
    if (!DebugLogEnabled()) return;
    // One write per line, so that lines of several threads do not interleave.
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    std::fprintf(stderr, "netsdk: %s\n", line);
}

}  // namespace netsdk
