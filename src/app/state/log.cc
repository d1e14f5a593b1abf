#include "app/state/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "base/guarded.h"
#include "base/log_hook.h"

namespace tessoru {
namespace {

// The open log file; the descriptor is only written under the guard's lock.
struct LogFile {
  explicit LogFile(int fd) : fd(fd) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

using LogSlot = tessoru_base::Guarded<LogFile>;

// Set once, read without a lock.
std::atomic<LogSlot*> g_log{nullptr};

bool is_alnum(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool in_local_part(UChar32 c) {
  return is_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool in_domain(UChar32 c) {
  return is_alnum(c) || c == '.' || c == '-';
}

struct Char {
  std::size_t offset;  // byte offset in the message
  std::size_t length;  // bytes
  UChar32 cp;          // negative for an invalid byte, which is kept as it is
};

std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(i - start), c});
  }
  return out;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the line is lost
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::int64_t unix_millis() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return {};
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

}  // namespace

std::string mask_emails(std::string_view message) {
  const std::vector<Char> chars = decode(message);
  auto text = [&](std::size_t from, std::size_t to) {  // the bytes of chars [from, to)
    if (from >= to) return std::string_view{};
    const std::size_t begin = chars[from].offset;
    const std::size_t end = chars[to - 1].offset + chars[to - 1].length;
    return message.substr(begin, end - begin);
  };
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i].cp != '@' || i == 0) {
      out += text(i, i + 1);
      ++i;
      continue;
    }
    std::size_t local = i;
    while (local > 0 && chars[local - 1].cp >= 0 && in_local_part(chars[local - 1].cp)) --local;
    std::size_t domain_end = i + 1;
    bool dot = false;
    while (domain_end < chars.size() && chars[domain_end].cp >= 0 &&
           in_domain(chars[domain_end].cp)) {
      dot = dot || chars[domain_end].cp == '.';
      ++domain_end;
    }
    if (local == i || !dot) {
      out += '@';
      ++i;
      continue;
    }
    // The local part is the tail of the output: it was copied (or was the previous domain) just
    // now.
    const std::string_view local_text = text(local, i);
    out.resize(out.size() - local_text.size());
    out += text(local, local + 1);
    out += "***@";
    out += text(i + 1, domain_end);
    i = domain_end;
  }
  return out;
}

void log_line(std::string_view message) {
  try {
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // Out of memory for the copy: standard error misses this line.
  }
  LogSlot* slot = g_log.load(std::memory_order_acquire);
  if (!slot) return;
  slot->with([&](LogFile& file) {
    std::string line = std::to_string(unix_millis());
    line += ' ';
    line += mask_emails(message);
    line += '\n';
    write_all(file.fd, line);
  });
}

void init_log(const std::filesystem::path& root, std::string_view version) {
  // Components below the application log through the hook; from now on their lines reach the file.
  tessoru_base::set_log_sink([](std::string_view line) { log_line(line); });
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = root / "logs";
  const fs::path path = dir / "startup.log";
  fs::create_directories(dir, ec);
  ec.clear();
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kLogRotateBytes) {
    fs::rename(path, dir / "startup.log.1",
               ec);  // replaces an older copy; a failure keeps appending
  }
  // Lines may carry the learner's texts: the owner's alone, also a log left by an earlier run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)::fchmod(fd, 0600);
    auto* slot = new (std::nothrow) LogSlot(fd);
    if (!slot) {
      ::close(fd);
    } else {
      LogSlot* expected = nullptr;
      if (!g_log.compare_exchange_strong(expected, slot, std::memory_order_acq_rel)) delete slot;
    }
  }
  log_line("[tessoru] ==== 启动 v{} @ {} ====", version, local_time_text());
}

namespace log_testing {
void reset() {
  delete g_log.exchange(nullptr, std::memory_order_acq_rel);
}
}  // namespace log_testing

}  // namespace tessoru
