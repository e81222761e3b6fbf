#include "player/ffmpeg_log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace ffmpeglog {
namespace {

std::atomic<Sink> g_sink{nullptr};

// At most kLinesPerSecond lines in any second that begins with a line let through.
class LineBudget {
  public:
    // true when a line may go out at nowMs; *heldBack is then the number of lines held back
    // since the last line that went out.
    bool Take(int64_t nowMs, uint64_t* heldBack) {
        std::lock_guard<std::mutex> g(mu_);
        if (nowMs - windowStartMs_ >= 1000) {
            windowStartMs_ = nowMs;
            used_ = 0;
        }
        if (used_ >= kLinesPerSecond) {
            ++heldBack_;
            return false;
        }
        ++used_;
        *heldBack = heldBack_;
        heldBack_ = 0;
        return true;
    }

  private:
    std::mutex mu_;
    int64_t windowStartMs_ = INT64_MIN / 2;  // guarded by mu_
    int used_ = 0;                           // guarded by mu_
    uint64_t heldBack_ = 0;                  // guarded by mu_
};

LineBudget g_errors;
LineBudget g_warnings;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Callback(void* object, int level, const char* format, va_list args) {
    level &= 0xff;  // the bits above carry a colour
    if (level > av_log_get_level()) return;
    const bool error = level <= AV_LOG_ERROR;
    const Sink sink = g_sink.load();
    if (!error && sink == nullptr) return;
    uint64_t heldBack = 0;
    if (!(error ? g_errors : g_warnings).Take(NowMs(), &heldBack)) return;

    char text[1024];
    int printPrefix = 1;  // every message is a line of its own, with its "[codec @ ...]" prefix
    av_log_format_line2(object, level, format, args, text, sizeof text, &printPrefix);
    size_t n = strnlen(text, sizeof text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    char line[1152];
    int len = heldBack == 0 ? std::snprintf(line, sizeof line, "%.*s", int(n), text)
                            : std::snprintf(line, sizeof line, "%.*s (%llu more lines held back)", int(n),
                                            text, static_cast<unsigned long long>(heldBack));
    if (len < 0) return;
    if (size_t(len) >= sizeof line) len = int(sizeof line - 1);
    if (!error) {
        sink(line);
        return;
    }
    line[len] = '\n';
    // One write per line, so that lines of different threads do not interleave.
    const ssize_t written = ::write(STDERR_FILENO, line, size_t(len) + 1);
    (void)written;
}

}  // namespace

void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(Callback);
    });
}

void SetDebugSink(Sink sink) { g_sink.store(sink); }

}  // namespace ffmpeglog
