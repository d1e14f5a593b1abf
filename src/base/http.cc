/*
 * Runs blocking HTTP requests on a libcurl easy handle and turns the outcome into a response, a
 * download result or an error. Both `send` and `download` fill a `Transfer` on the stack and pass
 * it to `perform`, which resets the handle, applies the options and runs the transfer. During the
 * transfer libcurl calls back with header lines, body chunks and progress ticks, and these
 * callbacks record in the `Transfer` what arrived or why they stopped. `perform` then reads those
 * records before curl's own code, since a callback that stops the transfer shows up there only as
 * a general failure. The library is reached through a function table, so `curl::api()` must have
 * succeeded before `curl_lib()` is used.
 */
#include "base/http.h"

#include "base/curl_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tessoru_base::http {
namespace {

// Called only once tessoru_base::curl::api() has answered the library.
const tessoru_base::curl::Api& curl_lib() {
  return **tessoru_base::curl::api();
}

// Folds A to Z only, whatever the locale; other bytes pass through unchanged.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Answers a view into `s`, so it lives no longer than the text passed in. The tail also loses CR
// and LF because libcurl hands over header lines with their line ending.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// State shared with the curl callbacks during one transfer.
struct Transfer {
  Headers headers;
  std::string* body = nullptr;  // plain request: the body collects here
  const Sink* sink = nullptr;   // download: chunks go here
  const ProgressFn* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // `on_body` asks this handle for the response code.
  CURL* curl = nullptr;
  long status = 0;  // of the response whose headers are being read
  std::optional<std::uint64_t> content_length;
  // Counts only bytes the sink has accepted.
  std::uint64_t received = 0;
  bool status_failed = false;  // download: the final status was >= 400
  bool sink_refused = false;
  std::size_t max_body = 0;  // plain request: the longest body kept (0: no limit)
  bool too_long = false;
  std::exception_ptr thrown;  // from a callback; rethrown once curl has returned
  bool cancelled = false;
};

void read_header(Transfer* t, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx): forget the previous headers.
    t->headers.clear();
    t->content_length.reset();
    t->status = 0;
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
    auto sp = line.find(' ');
    if (sp != std::string_view::npos)
      t->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;  // the blank line ending the headers
  Header h{std::string(trim_ows(line.substr(0, colon))),
           std::string(trim_ows(line.substr(colon + 1)))};
  if (iequals(h.name, "content-length")) {
    char* end = nullptr;
    // The number must fill the whole value: "1234" sets the length, while "12abc" or an empty
    // value leaves it unknown.
    unsigned long long v = std::strtoull(h.value.c_str(), &end, 10);
    if (end != h.value.c_str() && *end == '\0') t->content_length = v;
  }
  t->headers.push_back(std::move(h));
}

// Any count other than `n` makes libcurl stop, so answering 0 ends the transfer and lets `perform`
// rethrow what was caught.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    read_header(t, std::string_view(data, n));
  } catch (...) {
    t->thrown = std::current_exception();
    return 0;
  }
  return n;
}

// Works in two modes: with `body` set (`send`) chunks are appended there, otherwise (`download`)
// they go to the sink. Each refusal sets its own flag before stopping, as curl reports the same
// write error for all of them.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Nothing may unwind through libcurl's C frames: a throwing callback is rethrown after the
  // transfer has stopped.
  try {
    if (t->body) {
      // Written as a subtraction so that the sum cannot wrap; the first test keeps `max_body - n`
      // from going below zero. With a limit of 10, 8 bytes held and a chunk of 3, 8 > 7 stops the
      // transfer before anything is appended.
      if (t->max_body > 0 && (n > t->max_body || t->body->size() > t->max_body - n)) {
        t->too_long = true;
        return CURL_WRITEFUNC_ERROR;
      }
      if (t->body->empty() && t->content_length) {
        // The announced length, room made once; never past the limit, nor trusted past 64 MiB.
        constexpr std::uint64_t kMostReserved = std::uint64_t{64} << 20;
        // An announced 100 MiB reserves 64 MiB, or 1 MiB when that is the request's limit. The
        // body can still grow past the reservation by appending.
        std::uint64_t want = std::min(*t->content_length, kMostReserved);
        if (t->max_body > 0) want = std::min<std::uint64_t>(want, t->max_body);
        t->body->reserve(static_cast<std::size_t>(want));
      }
      t->body->append(data, n);
      return n;
    }
    // The status is looked at before the sink is called, so an error page never ends up in the
    // downloaded data.
    long status = 0;
    curl_lib().curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      t->status_failed = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // An empty sink accepts everything: the chunk is dropped but still counted.
    if (*t->sink && !(*t->sink)(std::string_view(data, n))) {
      t->sink_refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // Counted before `progress` runs, so the figure it sees includes this chunk.
    t->received += n;
    if (t->progress && *t->progress) {
      if (!(*t->progress)(Progress{t->received, t->content_length})) {
        t->cancelled = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
  } catch (...) {
    t->thrown = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Lets a cancel flag take effect even while no data arrives, as libcurl also calls this when the
// transfer is idle. Relaxed order is enough because only the flag itself is read. A nonzero answer
// makes curl abort.
int on_xferinfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel && t->cancel->load(std::memory_order_relaxed)) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

// Sorts curl's codes into the kinds callers act on. `perform` consults it only when no callback
// has recorded a reason of its own; codes not listed, such as too many redirects, count as
// `transfer`.
Error::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return Error::Kind::invalid_request;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return Error::Kind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Kind::timeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return Error::Kind::cancelled;
    default:
      return Error::Kind::transfer;
  }
}

}  // namespace

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost") || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 as four decimal numbers.
  int parts = 0;
  while (!host.empty()) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // At most three digits per part also keeps `value` at 999 or below, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
    if (host.empty()) return false;
  }
  return parts == 4;
}

bool is_plain_http_to_remote(std::string_view url) {
  if (!curl::api()) return false;  // no libcurl: no request will be made either
  // The URL is split by libcurl's own parser rather than by hand. The handle is released on every
  // return path.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_lib().curl_url(),
                                                        curl_lib().curl_url_cleanup);
  if (!h) return false;
  const std::string text(url);
  if (curl_lib().curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  // libcurl allocates the part it answers, so it is copied and then freed with `curl_free`, which
  // accepts null. A part that cannot be read comes back empty.
  auto part = [&](CURLUPart which) {
    char* out = nullptr;
    std::string value;
    if (curl_lib().curl_url_get(h.get(), which, &out, 0) == CURLUE_OK && out) value = out;
    curl_lib().curl_free(out);
    return value;
  };
  if (!iequals(part(CURLUPART_SCHEME), "http")) return false;
  return !is_loopback_host(part(CURLUPART_HOST));
}

// The views point into a static table, so callers may keep them.
std::string_view reason_phrase(long status) {
  struct Phrase {
    long code;
    std::string_view text;
  };
  // clang-format off
  static constexpr Phrase kPhrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"},
    {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
    {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"},
    {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
    {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
    {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
    {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
    {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
    {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
    {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"},
    {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
    {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  // clang-format on
  for (const auto& p : kPhrases) {
    // A plain scan; the order of the table does not matter.
    if (p.code == status) return p.text;
  }
  return {};
}

std::string status_text(long status) {
  std::string out = std::to_string(status);
  auto phrase = reason_phrase(status);
  if (!phrase.empty()) {
    out += ' ';
    out += phrase;
  }
  return out;
}

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url, std::string body, std::string content_type) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

Request Request::post_json(std::string url, std::string json_text) {
  return post(std::move(url), std::move(json_text), "application/json");
}

// Dumps compactly, and replaces invalid UTF-8 with U+FFFD; the default error handler would throw
// on it instead.
Request Request::post_json(std::string url, const nlohmann::json& body) {
  return post_json(std::move(url),
                   body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Appends without looking for an existing header of that name, so calling it twice sends both.
// Answers the request itself so that calls can be chained.
Request& Request::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

// Owns the easy handle, and with it the connections libcurl keeps open for reuse. Destroying it
// calls through the library table, which is loaded by then because `create` checks it before
// making a handle.
struct Client::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_lib().curl_easy_cleanup(curl);
  }
};

// The library check must come first, since `curl_lib()` dereferences the table without testing it.
std::expected<Client, Error> Client::create(Options options) {
  if (auto api = curl::api(); !api)
    return std::unexpected(Error{Error::Kind::invalid_request, api.error(), 0});
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_lib().curl_easy_init();
  if (!handle->curl)
    return std::unexpected(Error{Error::Kind::invalid_request, "cannot create a curl handle", 0});
  return Client(std::move(options), std::move(handle));
}

Client::Client(Options options, std::unique_ptr<Handle> handle)
    : options_(std::move(options)), handle_(std::move(handle)) {}
// Defaulted here, where `Handle` is complete, because `unique_ptr` needs the full type to delete
// it. A moved-from client holds no handle: it may be assigned to or destroyed, but not used for a
// request.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

namespace {

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_lib().curl_slist_free_all(l); }
};

// Sets up `curl` for one request; answers an error text when an option is refused.
std::optional<std::string> configure(CURL* curl, const Options& o, const Request& r, Transfer& t,
                                     curl_slist* headers, char* errbuf) {
  // `curl_easy_setopt` is variadic and reads its argument by the option's expected type. Numbers
  // must therefore arrive as `long` or `curl_off_t`, hence the `L` suffixes and casts below.
  auto set = [&](CURLoption opt, auto value) -> bool {
    return curl_lib().curl_easy_setopt(curl, opt, value) == CURLE_OK;
  };
  // Refusals are gathered, so one failed option fails the whole request before anything is sent.
  bool ok = true;
  ok &= set(CURLOPT_URL, r.url.c_str());
  ok &= set(CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for time-outs, which matters in a program with several
  // threads.
  ok &= set(CURLOPT_NOSIGNAL, 1L);
  ok &= set(CURLOPT_PROTOCOLS_STR, "http,https");
  ok &= set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  ok &= set(CURLOPT_SSL_VERIFYPEER, 1L);
  ok &= set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.ca_file.empty()) ok &= set(CURLOPT_CAINFO, o.ca_file.c_str());
  ok &= set(CURLOPT_USERAGENT, o.user_agent.c_str());
  ok &= set(CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
  ok &= set(CURLOPT_MAXREDIRS, o.max_redirects);
  // A request's own time-out wins even when it is zero, which then means no limit for that
  // request.
  const auto timeout = r.timeout.value_or(o.timeout);
  ok &= set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  ok &= set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  ok &= set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(o.low_speed_bytes));
  ok &= set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count()));
  ok &= set(CURLOPT_BUFFERSIZE, static_cast<long>(o.buffer_size));
  ok &= set(CURLOPT_HTTPHEADER, headers);
  ok &= set(CURLOPT_HEADERFUNCTION, on_header);
  // The handle keeps bare pointers to `t` and `errbuf`, and to the header list, so all of them
  // must outlive the transfer.
  ok &= set(CURLOPT_HEADERDATA, &t);
  ok &= set(CURLOPT_WRITEFUNCTION, on_body);
  ok &= set(CURLOPT_WRITEDATA, &t);
  // libcurl leaves the progress callback uncalled unless this is zero; without it the cancel flag
  // would go unread.
  ok &= set(CURLOPT_NOPROGRESS, 0L);
  ok &= set(CURLOPT_XFERINFOFUNCTION, on_xferinfo);
  ok &= set(CURLOPT_XFERINFODATA, &t);
  if (r.method == "GET") {
    ok &= set(CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    ok &= set(CURLOPT_NOBODY, 1L);
  } else {
    // `CURLOPT_CUSTOMREQUEST` changes only the method word. PUT, PATCH and the like therefore also
    // take the POST path, which is what sends the body.
    if (r.method != "POST") ok &= set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    ok &= set(CURLOPT_POST, 1L);
    // With the size given, the body may contain zero bytes; otherwise libcurl would measure it as
    // a C string. The body is not copied, so `r` must stay unchanged until the transfer ends.
    ok &= set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    ok &= set(CURLOPT_POSTFIELDS, r.body.data());
  }
  if (!ok) return std::string("the request's options were refused by libcurl");
  return std::nullopt;
}

// Joins curl's general text for the code with the detail from the error buffer, leaving the detail
// out when it is empty or says the same.
std::string curl_message(CURLcode code, const char* errbuf) {
  std::string text = curl_lib().curl_easy_strerror(code);
  if (errbuf && *errbuf) {
    std::string detail(errbuf);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (detail != text) text += ": " + detail;
  }
  return text;
}

}  // namespace

namespace {

// Runs one request for both `send` and `download`. Failures come back as an `Error`, but an
// exception thrown in a callback leaves by this call.
std::expected<void, Error> perform(CURL* curl, const Options& o, const Request& r, Transfer& t) {
  // Drops the previous request's options, such as a custom method or a body pointer, yet keeps
  // live connections for reuse.
  curl_lib().curl_easy_reset(curl);
  t.curl = curl;
  t.cancel = r.cancel;
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& h : r.headers) {
    // "Name:" with nothing after it tells libcurl to remove a header; a header with an empty value
    // is sent by writing "Name;" instead.
    std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);
    curl_slist* next = curl_lib().curl_slist_append(list.get(), line.c_str());
    if (!next) return std::unexpected(Error{Error::Kind::invalid_request, "out of memory", 0});
    // `next` heads the same list that `list` already owns, so ownership is given up first; a bare
    // `reset(next)` would free the nodes just extended. When the append fails, `list` still owns
    // the old nodes and frees them.
    list.release();
    list.reset(next);
  }
  // Keep curl from adding "Expect: 100-continue" to larger bodies; it only costs a round trip.
  if (!find_header(r.headers, "Expect")) {
    curl_slist* next = curl_lib().curl_slist_append(list.get(), "Expect:");
    // Failing here is not an error: the list stays as it was and the request goes ahead.
    if (next) {
      list.release();
      list.reset(next);
    }
  }
  char errbuf[CURL_ERROR_SIZE] = {};
  if (auto bad = configure(curl, o, r, t, list.get(), errbuf)) {
    return std::unexpected(Error{Error::Kind::invalid_request, *bad, 0});
  }
  CURLcode code = curl_lib().curl_easy_perform(curl);
  long status = 0;
  curl_lib().curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  t.status = status;
  // The error buffer and the header list are locals, while the handle lives on in the client, so
  // its pointers to them are cleared before the rethrow or any return below.
  curl_lib().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_lib().curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // Comes before the look at `code`, so that the caller gets its own exception rather than the
  // write error it caused.
  if (t.thrown) std::rethrow_exception(t.thrown);
  if (code == CURLE_OK) return {};
  if (t.status_failed) {
    return std::unexpected(Error{Error::Kind::status, "HTTP " + status_text(status), status});
  }
  if (t.sink_refused) {
    return std::unexpected(Error{Error::Kind::sink, "the receiver refused the data", status});
  }
  if (t.too_long) {
    return std::unexpected(
        Error{Error::Kind::transfer,
              "the answer is longer than " + std::to_string(t.max_body) + " bytes", status});
  }
  if (t.cancelled) return std::unexpected(Error{Error::Kind::cancelled, "cancelled", status});
  return std::unexpected(Error{kind_of(code), curl_message(code, errbuf), status});
}

}  // namespace

// Any status is a success here, 404 included; only a failed transfer answers an error, and then
// the partial body is discarded.
std::expected<Response, Error> Client::send(const Request& request) {
  Response response;
  Transfer t;
  t.body = &response.body;
  t.max_body = request.max_body;
  if (auto done = perform(handle_->curl, options_, request, t); !done)
    return std::unexpected(done.error());
  response.status = t.status;
  response.headers = std::move(t.headers);
  char* url = nullptr;
  // The string belongs to the curl handle, so it is copied into the response before the handle is
  // used again.
  if (curl_lib().curl_easy_getinfo(handle_->curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
    response.effective_url = url;
  return response;
}

std::expected<DownloadResult, Error> Client::download(const Request& request, const Sink& sink,
                                                      const ProgressFn& progress) {
  // Leaving `body` null is what selects the streaming mode in `on_body`. The sink and the progress
  // function are borrowed for this call only.
  Transfer t;
  t.sink = &sink;
  t.progress = &progress;
  if (auto done = perform(handle_->curl, options_, request, t); !done)
    return std::unexpected(done.error());
  if (t.status >= 400) {
    // An error response without a body never reached the write callback.
    return std::unexpected(Error{Error::Kind::status, "HTTP " + status_text(t.status), t.status});
  }
  return DownloadResult{t.status, std::move(t.headers), t.content_length, t.received};
}

}  // namespace tessoru_base::http
