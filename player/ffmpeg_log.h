#pragma once
// FFmpeg's log in the decoders of the live view. By default FFmpeg writes every message of a
// corrupt stream to the error output, several for each access unit (hundreds of lines a second).
// Once routed: errors (and worse) go to the error output, warnings to the debug sink that the
// application sets, anything less severe nowhere; each destination takes at most kLinesPerSecond
// lines a second, and the first line after a second that held lines back says how many.

namespace ffmpeglog {

inline constexpr int kLinesPerSecond = 5;

// Receives one warning line of FFmpeg (without line end), on the thread that decodes.
using Sink = void (*)(const char* line);

// Routes FFmpeg's log as above and sets its level to warnings (once per process; every decoder
// calls it before it opens a codec).
void Install();

// The receiver of FFmpeg's warnings; null (the default) drops them.
void SetDebugSink(Sink sink);

}  // namespace ffmpeglog
