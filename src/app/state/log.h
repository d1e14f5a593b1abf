#pragma once
// The one log of the application.
//
// Every message goes to standard error at once, exactly as given. Once `init_log` has opened
// logs/startup.log under the data root, each message is also appended there as one line: the Unix
// time in milliseconds, a blank, and the message with e-mail addresses masked. Callable from any
// thread at any time; never fails.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace tessoru {

// Logs one message.
void log_line(std::string_view message);

// Formats once, then logs the result.
template <class... Args>
requires(sizeof...(Args) > 0) void log_line(fmt::format_string<Args...> format, Args&&... args) {
  std::string message;
  try {
    message = fmt::format(format, std::forward<Args>(args)...);
  } catch (...) {
    return;  // an argument that cannot be formatted loses its line, never the caller
  }
  log_line(std::string_view(message));
}

// Opens the log file under `root` (rotating a file grown past 262,144 bytes to startup.log.1) and
// logs the start banner. Only the first successful call keeps its file.
void init_log(const std::filesystem::path& root, std::string_view version);

// An address becomes its first character, "***@" and its domain.
std::string mask_emails(std::string_view message);

// The size above which the log is rotated at start.
inline constexpr std::uintmax_t kLogRotateBytes = 262'144;

namespace log_testing {
// Closes the log file and empties the slot, so a test can open another. Tests only.
void reset();
}  // namespace log_testing

}  // namespace tessoru
