#include "app/live/ffmpeg_debug_log.h"

#include <QLoggingCategory>

#include "player/ffmpeg_log.h"

namespace {

Q_LOGGING_CATEGORY(lcFfmpeg, "netsdk.ffmpeg", QtInfoMsg)

void DebugLine(const char* line) { qCDebug(lcFfmpeg).noquote() << QString::fromUtf8(line); }

}  // namespace

void RouteFfmpegWarningsToDebugLog() { ffmpeglog::SetDebugSink(DebugLine); }
