#pragma once
// The head of one HTTP request to the media server: the request line and the one header it
// reads (Range), with bounded line lengths and line count.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tessoru::media {

inline constexpr std::size_t kHeadLineMax = 8192;
inline constexpr std::size_t kHeadLinesMax = 64;

// Reads lines from a byte source through a buffer of kHeadLineMax bytes. The source answers the
// bytes it read, 0 at the end, or a negative value on an error (a time-out included).
class LineReader {
 public:
  using Source = std::function<std::ptrdiff_t(char*, std::size_t)>;

  explicit LineReader(Source source) : source_(std::move(source)) {}

  // Up to and including the next line feed, or `limit` bytes, or what is left before the end;
  // an empty string at the end; nothing on a read error.
  std::optional<std::string> read_line(std::size_t limit);

 private:
  bool fill();

  Source source_;
  char buffer_[kHeadLineMax];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

struct RequestHead {
  std::string method{};
  std::string target{};
  std::optional<std::string> range{};
};

// Why a head was not read: the connection closes without an answer (a read error, text that is
// not UTF-8, no request line), or the request line is longer than kHeadLineMax bytes (answered
// 414). Empty lines before the request line are skipped, as RFC 9112 asks. Header lines longer
// than kHeadLineMax are cut and their rest read as the next line; at most kHeadLinesMax header
// lines are read.
enum class HeadFault { drop, too_long };
std::expected<RequestHead, HeadFault> read_request_head(LineReader& reader);

}  // namespace tessoru::media
