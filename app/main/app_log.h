// Console lines of the application (one line per call, printf-style).
#pragma once

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void AppLog(const char* format, ...);
