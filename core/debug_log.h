// The SDK's debug log. The library writes nothing to an application's standard output or
// error output unless asked: the log is off unless the environment variable NETSDK_DEBUG_LOG
// holds a value other than empty or "0" when a line is logged; then each line goes to the
// error output as "netsdk: " and the text. It records what the SDK dropped or caught where no
// caller can be told (a search datagram that could not be sent, an exception stopped at the C
// boundary); it never prints a password, a token or a received text.
#pragma once

namespace netsdk {

inline constexpr const char* kDebugLogVariable = "NETSDK_DEBUG_LOG";

// true when the environment asks for the debug log (read at every call, so a test can turn it
// on and off).
bool DebugLogEnabled();

// One line (printf format, no line end needed) when the log is on; nothing otherwise.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace netsdk
