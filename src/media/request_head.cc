/*
 * Turns a byte source into a request head in two layers. LineReader refills a fixed buffer and
 * cuts bounded lines from it; read_request_head takes the request line first, then header lines up
 * to a blank one. Bytes that arrive after the head may stay in the reader's buffer. The method and
 * target are split off but not checked, and either may be empty.
 */
#include "media/request_head.h"

#include <algorithm>
#include <cstring>

#include "base/unicode.h"

namespace tessoru::media {
namespace {

namespace u = tessoru_base::unicode;

// Only `a` is folded, so `lower` has to be in lower case already.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() &&
         std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
         });
}

// The next white-space-separated word of `text` from `at`.
std::string_view next_word(std::string_view text, std::size_t& at) {
  // `at` is left just after the word, so repeated calls walk the line: "GET /abc HTTP/1.1" gives
  // "GET", then "/abc". At the end of the text the word is empty.
  while (at < text.size()) {
    std::size_t next = at;
    if (!u::is_white_space(u::next_code_point(text, next))) break;
    at = next;
  }
  const std::size_t begin = at;
  while (at < text.size()) {
    std::size_t next = at;
    if (u::is_white_space(u::next_code_point(text, next))) break;
    at = next;
  }
  return text.substr(begin, at - begin);
}

}  // namespace

// Discards whatever the buffer still holds, so it may be called only once that is used up. At the
// end of the stream it succeeds with an empty buffer, which is how read_line tells the end from an
// error.
bool LineReader::fill() {
  begin_ = end_ = 0;
  const std::ptrdiff_t n = source_(buffer_, sizeof buffer_);
  if (n < 0) return false;
  end_ = static_cast<std::size_t>(n);
  return true;
}

std::optional<std::string> LineReader::read_line(std::size_t limit) {
  std::string line;
  while (line.size() < limit) {
    if (begin_ == end_) {
      if (!fill()) return std::nullopt;
      if (begin_ == end_) break;  // end of the stream
    }
    // Bounded by the room left as well as by the buffered bytes, so a line never grows past
    // `limit`; the rest waits for the next call.
    const std::size_t want = std::min(end_ - begin_, limit - line.size());
    const char* start = buffer_ + begin_;
    const void* feed = std::memchr(start, '\n', want);
    const std::size_t take =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1
                        : want;
    line.append(start, take);
    begin_ += take;
    if (feed != nullptr) break;
  }
  return line;
}

std::expected<RequestHead, HeadFault> read_request_head(LineReader& reader) {
  auto request_line = reader.read_line(kHeadLineMax);
  // A client may send a line break before the request line.
  for (std::size_t n = 0; request_line && (*request_line == "\r\n" || *request_line == "\n"); ++n) {
    if (n == kHeadLinesMax) return std::unexpected(HeadFault::drop);
    request_line = reader.read_line(kHeadLineMax);
  }
  if (!request_line || request_line->empty()) return std::unexpected(HeadFault::drop);
  // The request line is bounded as a header line is.
  if (request_line->size() == kHeadLineMax && request_line->back() != '\n')
    return std::unexpected(HeadFault::too_long);
  if (!u::is_valid_utf8(*request_line)) return std::unexpected(HeadFault::drop);

  RequestHead head;
  std::size_t at = 0;
  head.method = std::string(next_word(*request_line, at));
  head.target = std::string(next_word(*request_line, at));

  for (std::size_t n = 0; n < kHeadLinesMax; ++n) {
    const auto line = reader.read_line(kHeadLineMax);
    if (!line || !u::is_valid_utf8(*line)) return std::unexpected(HeadFault::drop);
    if (u::trim(*line).empty()) break;  // the blank line, or the end of the stream
    const auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    if (equals_ignoring_ascii_case(u::trim(std::string_view(*line).substr(0, colon)), "range")) {
      // A repeated Range header replaces the earlier one.
      head.range = std::string(u::trim(std::string_view(*line).substr(colon + 1)));
    }
  }
  return head;
}

}  // namespace tessoru::media
