// Answering one request of the media server: the head, the checks, then the whole file or one
// range of it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "media/byte_range.h"
#include "media/media_server.h"
#include "media/request_head.h"

namespace tessoru::media {
namespace {

constexpr std::size_t kCopyBuffer = 65'536;

// "/abc?t=1" gives "/abc"; without a '?', find answers npos and substr keeps the whole target.
std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

void write_unsatisfiable(const Fd& connection, std::uint64_t size) {
  send_all(connection, fmt::format("HTTP/1.1 416 Range Not Satisfiable\r\n"
                                   "Content-Range: bytes */{}\r\n"
                                   "Content-Length: 0\r\n"
                                   "Connection: close\r\n\r\n",
                                   size));
}

// `last` is inclusive: bytes 0 to 499 of 1000 give Content-Length 500 and "bytes 0-499/1000". An
// empty file has no last byte, so serve must answer it before coming here.
std::string content_head(std::string_view mime, std::uint64_t first, std::uint64_t last,
                         std::uint64_t size, bool partial) {
  std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  head += fmt::format("Content-Type: {}\r\nAccept-Ranges: bytes\r\nContent-Length: {}\r\n", mime,
                      last - first + 1);
  if (partial) head += fmt::format("Content-Range: bytes {}-{}/{}\r\n", first, last, size);
  head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  return head;
}

// Copies bytes first..last of the file in pieces; a shorter file or a closed peer ends it.
void copy_body(const Fd& connection, const Fd& file, std::uint64_t first, std::uint64_t last) {
  std::string buffer(kCopyBuffer, '\0');
  std::uint64_t offset = first;
  std::uint64_t remaining = last - first + 1;
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBuffer, remaining));
    // pread takes its own offset, so the descriptor's file position plays no part. It may read
    // less than asked; the loop then goes on from the bytes it did get.
    const ssize_t n = ::pread(file.get(), buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // The head with its Content-Length is already out, so no error answer can follow; the peer
    // notices a body that ends too soon.
    if (n <= 0) return;
    if (!send_all(connection, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      return;
    }
    offset += static_cast<std::uint64_t>(n);
    remaining -= static_cast<std::uint64_t>(n);
  }
}

}  // namespace

bool simple(const Fd& connection, int code, std::string_view reason, bool head_only) {
  std::string answer = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n",
      code, reason, reason.size());
  // A HEAD answer carries the head alone, or the client would read the body as the next answer.
  if (!head_only) answer += reason;
  return send_all(connection, answer);
}

// The checks run in order: stopped server, method, secret path. The file is opened only once all
// three pass. An early return still closes the connection, through Fd's destructor, but skips the
// graceful close.
void Inner::serve(Fd connection, const RequestHead& head) const {
  // The head has been read by now, so both directions get the write time-out.
  if (!set_timeouts(connection, options.write_timeout, options.write_timeout)) return;
  const bool head_only = head.method == "HEAD";

  // The flag is looked at once per request; copy_body does not check it again.
  if (!alive->load()) {
    simple(connection, 410, "Gone", head_only);
  } else if (head.method != "GET" && !head_only) {
    // A HEAD never gets into this branch, so the body is always sent.
    simple(connection, 405, "Method Not Allowed", false);
  } else if (path_of(head.target) != "/" + token) {
    simple(connection, 404, "Not Found", head_only);
  } else {
    // Opened anew for each request, and the size is taken from the open descriptor rather than the
    // path, so it belongs to the very file that is read below.
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Without a Range header this stays `ignore`, which leads to the whole file with a 200.
    RangeDecision range{RangeDecision::Kind::ignore};
    if (head.range) range = parse_range(*head.range, size);
    // An empty file has to be caught here, since size - 1 below would wrap round to the largest
    // 64-bit value.
    if (size == 0 || range.kind == RangeDecision::Kind::unsatisfiable) {
      write_unsatisfiable(connection, size);
    } else {
      const bool partial = range.kind == RangeDecision::Kind::partial;
      const std::uint64_t first = partial ? range.first : 0;
      const std::uint64_t last = partial ? range.last : size - 1;
      // The head goes out in one segment with the first piece of the body.
      if (!send_all(connection, content_head(mime, first, last, size, partial), !head_only)) {
        return;
      }
      if (!head_only) copy_body(connection, file, first, last);
    }
  }
  // Also reached when copy_body stopped early, as it reports nothing back.
  close_gracefully(std::move(connection));
}

}  // namespace tessoru::media
