#pragma once
// A blocking HTTP client over libcurl.
//
// One `Client` owns one curl easy handle (so consecutive requests may reuse a connection); a client
// is not shared between threads. Every request blocks the calling thread. TLS peers are always
// verified (certificate chain and host name); there is no switch to turn that off, only a way to
// trust an extra CA bundle. Only http and https are spoken, also across redirects.
//
// A request that completes answers its `Response` whatever the status; transport failures,
// time-outs and cancellations answer an `Error` whose `message` is readable text. `download`
// streams the body to a sink instead of holding it, and treats a status of 400 or above as an
// error.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessoru_base::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The value of the first header called `name` (compared without regard to ASCII case).
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// The standard reason phrase of a status code ("Unauthorized" for 401), empty when it has none.
std::string_view reason_phrase(long status);
// The code and its reason phrase: "401 Unauthorized"; the bare code when it has no phrase.
std::string status_text(long status);

// True for a loopback host as a URL names it: "localhost", 127.0.0.0/8 in dotted decimal, [::1].
bool is_loopback_host(std::string_view host);
// True when `url` is plain http to any other host: nothing that needs protecting may travel there.
// A URL that does not parse is not judged here (the request itself will fail).
bool is_plain_http_to_remote(std::string_view url);

struct Error {
  enum class Kind {
    invalid_request,  // bad URL, unsupported protocol, a handle that could not be made
    connect,          // name resolution, connection, TLS handshake or certificate
    timeout,          // connect, whole-request or low-speed time-out
    transfer,         // the transfer broke off, or any other transport failure
    status,           // download only: the server answered 400 or above
    sink,             // download only: the sink refused a chunk
    cancelled,        // the progress callback or the cancel flag stopped the transfer
  };
  Kind kind = Kind::transfer;
  std::string message;  // readable text, e.g. "HTTP 404 Not Found" or curl's own explanation
  long status = 0;      // the HTTP status when one was received
};

struct Options {
  std::string user_agent = "tessoru";
  // Whole request, from the start of the connection to the end of the body; zero: no limit.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{30'000};
  // The transfer is abandoned when it moves fewer than `low_speed_bytes` a second for
  // `low_speed_time` (waiting for the answer included); zero time: never. By default a peer that
  // goes silent for half a minute ends the request, so no caller waits for ever.
  std::uint32_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  bool follow_redirects = true;
  long max_redirects = 10;
  // An extra PEM bundle of trusted certificate authorities, in place of the system's; empty:
  // system.
  std::string ca_file;
  // Largest chunk handed to a download sink.
  std::size_t buffer_size = 256 * 1024;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Replaces the client's whole-request time-out for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // Checked while the transfer runs (at least about once a second); true stops it as cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // The longest body `send` keeps: a longer answer stops the transfer as soon as it passes the
  // limit and fails as a transfer error. Zero: no limit. (`download` hands chunks on instead.)
  std::size_t max_body = 0;

  static Request get(std::string url);
  static Request post(std::string url, std::string body, std::string content_type);
  // A POST of a JSON body with its content type set.
  static Request post_json(std::string url, std::string json_text);
  static Request post_json(std::string url, const nlohmann::json& body);

  Request& header(std::string name, std::string value);
  // Adds "Authorization: Bearer <token>".
  Request& bearer(std::string_view token);
};

struct Response {
  long status = 0;
  Headers headers;  // of the final response, after redirects
  std::string body;
  std::string effective_url;

  bool ok() const noexcept { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

struct Progress {
  std::uint64_t received = 0;          // body bytes so far
  std::optional<std::uint64_t> total;  // from Content-Length, when the server gave one
};

// Receives each chunk of a downloaded body in order; answering false stops the transfer.
using Sink = std::function<bool(std::string_view chunk)>;
// Called after each chunk with the running count; answering false cancels the transfer.
using ProgressFn = std::function<bool(const Progress&)>;

struct DownloadResult {
  long status = 0;
  Headers headers;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
};

class Client {
 public:
  // Builds a client; fails only when libcurl cannot make a handle.
  static std::expected<Client, Error> create(Options options = {});

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  const Options& options() const noexcept { return options_; }

  std::expected<Response, Error> send(const Request& request);
  std::expected<Response, Error> get(std::string url) { return send(Request::get(std::move(url))); }

  // Streams the body of `request` to `sink`, calling `progress` after every chunk. A final status
  // of 400 or above is an error of kind `status` (its body is not handed to the sink).
  // An exception thrown by `sink` or `progress` stops the transfer and leaves by this call.
  std::expected<DownloadResult, Error> download(const Request& request, const Sink& sink,
                                                const ProgressFn& progress = {});

 private:
  struct Handle;
  Client(Options options, std::unique_ptr<Handle> handle);

  Options options_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tessoru_base::http
