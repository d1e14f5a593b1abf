#pragma once
// A process-wide sink for log lines, so that components below the application can log through the
// application's log without linking it. Until the application installs its sink, lines go to
// standard error.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tessoru_base {

// Receives one finished log line (no trailing line feed).
using LogSink = void (*)(std::string_view line);

// Installs `sink` for every later line; nullptr restores the standard-error default. Thread-safe.
void set_log_sink(LogSink sink);

// Hands one line to the installed sink.
void log_hook_line(std::string_view line);

template <class... Args>
void log_hook(fmt::format_string<Args...> format, Args&&... args) {
  log_hook_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tessoru_base
