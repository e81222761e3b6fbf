// FFmpeg's warnings in the front end's debug log: the category "netsdk.ffmpeg", off unless
// "netsdk.ffmpeg.debug=true" is set in QT_LOGGING_RULES (a corrupt stream makes FFmpeg warn
// for every access unit; the decoders bound the rate, the category keeps them quiet by default).
#pragma once

// Hands the decoders' FFmpeg warnings to that category. Call before the decoders start.
void RouteFfmpegWarningsToDebugLog();
