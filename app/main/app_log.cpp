#include "app/main/app_log.h"

#include <cstdarg>
#include <cstdio>

void AppLog(const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per line, so that lines of different threads do not interleave.
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}
