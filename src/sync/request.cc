/*
 * Turns a call description into an HTTP request and sends it, either to the backend (`send`) or to
 * a full URL elsewhere (`send_plain`). Both end in `perform`, so the answer-size cap and the
 * address check hold on either path. An error value means that no usable response was obtained; an
 * HTTP refusal still comes back as a response, whose status the caller must check.
 */
#include "sync/request.h"

#include "sync/backend.h"

namespace tessoru::sync {
namespace {

namespace http = tessoru_base::http;

std::expected<http::Response, std::string> perform(http::Request req) {
  req.max_body = kMaxAnswerBytes;
  if (!secure_target(req.url)) return std::unexpected(std::string(kInsecureBase));
  auto c = client();
  if (!c) return std::unexpected(c.error());
  auto res = c->send(req);
  if (!res) return std::unexpected(res.error().message);
  return std::move(*res);
}

}  // namespace

std::expected<http::Response, std::string> send(const Call& call) {
  // The explicit copy is an rvalue, so this picks the `Call&&` overload; passing `call` itself
  // would recurse without end.
  return send(Call(call));
}

std::expected<http::Response, std::string> send(Call&& call) {
  http::Request req;
  req.method = std::move(call.method);
  req.url = url() + call.path;
  req.header("apikey", anon_key());
  if (call.bearer) req.bearer(*call.bearer);
  if (!call.prefer.empty()) req.header("Prefer", call.prefer);
  if (call.json) {
    req.header("Content-Type", "application/json");
    req.body = std::move(*call.json);
  }
  return perform(std::move(req));
}

std::expected<http::Response, std::string> send_plain(std::string method, std::string url,
                                                      std::string body, std::string content_type) {
  http::Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.body = std::move(body);
  if (!content_type.empty()) req.header("Content-Type", std::move(content_type));
  return perform(std::move(req));
}

}  // namespace tessoru::sync
