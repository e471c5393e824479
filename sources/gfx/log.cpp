// The layer's log sink.
#include "gfx/gfx.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace gfx {

namespace {
// Formats messages into a fixed 2048-byte buffer, cutting longer ones, and hands them to the
// installed sink; without a sink, stderr receives those of level 50 and up, marked as errors from
// 90.
std::atomic<LogSink*> gSink{nullptr};
}

void SetLogSink(LogSink* sink) { gSink.store(sink); }
LogSink* GetLogSink() { return gSink.load(); }

void Log(int level, const char* method, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (LogSink* sink = gSink.load()) {
    sink->Write(level, method, text);
    return;
  }
  if (level >= 50) std::fprintf(stderr, "%s(): %s%s\n", method, level >= 90 ? "error: " : "warning: ", text);
}

}  // namespace gfx
