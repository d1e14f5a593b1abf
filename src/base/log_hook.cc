/*
 * Passes each log line to a process-wide function pointer, stderr_sink by default; the pointer is
 * atomic, so a sink can be swapped while other threads are logging.
 */
#include "base/log_hook.h"

#include <atomic>
#include <cstdio>

namespace tessoru_base {
namespace {

void stderr_sink(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::atomic<LogSink> g_sink{&stderr_sink};

}  // namespace

void set_log_sink(LogSink sink) {
  g_sink.store(sink ? sink : &stderr_sink, std::memory_order_release);
}

void log_hook_line(std::string_view line) {
  g_sink.load(std::memory_order_acquire)(line);
}

}  // namespace tessoru_base
