/*
 * Sends a list of turns to the chat-completions endpoint and brings back the text of the first
 * choice. The constructor settles the base address once; reply checks it and the key, posts what
 * request_body builds, and passes a success body to read_reply. Each step answers nothing as soon
 * as it cannot go on, so a caller sees one kind of failure whatever the cause.
 */
#include "model-deepseek/deepseek_client.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/json_depth.h"
#include "base/unicode.h"

namespace tessoru_model_deepseek {

namespace http = tessoru_base::http;
namespace unicode = tessoru_base::unicode;

namespace {

bool is_loopback_host(std::string_view authority) {
  // The host part of "host[:port]" or "[v6]:port".
  std::string_view host;
  if (authority.starts_with('[')) {
    const auto end = authority.find(']');
    if (end == std::string_view::npos) return false;
    // The brackets stay part of the host, so "[::1]:8080" gives "[::1]", the form compared below.
    host = authority.substr(0, end + 1);
    authority.remove_prefix(end + 1);
    if (!authority.empty() && authority.front() != ':') return false;
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// The name is copied because getenv needs a terminated string. A variable set to nothing gives an
// empty string, which resolve_base_url treats like an unset one.
std::optional<std::string> env_value(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<std::string> resolve_base_url(std::optional<std::string_view> override_value) {
  std::string_view url = override_value ? unicode::trim(*override_value) : std::string_view();
  // Blank is tested before the slashes are stripped: white space gives the default, while "///"
  // shrinks to nothing afterwards, matches neither scheme and is refused.
  if (url.empty()) return std::string(kDefaultBaseUrl);
  while (url.ends_with('/')) url.remove_suffix(1);
  if (url.starts_with("https://") && url.size() > 8) return std::string(url);
  if (url.starts_with("http://")) {
    std::string_view rest = url.substr(7);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (is_loopback_host(authority)) return std::string(url);
  }
  return std::nullopt;
}

std::string request_body(std::span<const Turn> turns, std::string_view model) {
  // nlohmann::json keeps object members in a std::map, so every object is written sorted.
  nlohmann::json messages = nlohmann::json::array();
  for (const Turn& t : turns) {
    messages.push_back(
        {{"content", t.content}, {"role", std::string(tessoru_core::model::role_name(t.role))}});
  }
  nlohmann::json body = {{"messages", std::move(messages)},
                         {"model", std::string(model)},
                         {"stream", false},
                         {"temperature", 0.7}};
  // Indent -1 writes one compact line and non-ASCII text stays as UTF-8. The replace handler turns
  // invalid UTF-8 in a turn into U+FFFD; the default handler would throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> read_reply(std::string_view body) {
  const auto doc = tessoru_base::json::parse_bounded<nlohmann::json>(body);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto choices = doc.find("choices");
  if (choices == doc.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  // The const index operator does not check bounds, so the empty test above must come first.
  const auto& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  // The view points into doc, so the text is copied into a new string before doc is destroyed.
  const auto text = unicode::trim(content->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The environment is read here only, so a later change does not reach an existing client. A
// refused override leaves base_url_ empty.
DeepSeekClient::DeepSeekClient(std::string key)
    : key_(std::move(key)), base_url_(resolve_base_url(env_value(kBaseUrlVariable))) {}

// Works on an expiring client only, so calls chain on a temporary; a named client has to be moved
// in and is left moved-from.
DeepSeekClient DeepSeekClient::with_model(std::string_view name) && {
  if (!unicode::trim(name).empty()) model_ = std::string(name);
  return std::move(*this);
}

DeepSeekClient DeepSeekClient::with_timeout(std::chrono::milliseconds timeout) && {
  timeout_ = timeout;
  return std::move(*this);
}

std::optional<std::string> DeepSeekClient::reply(std::span<const Turn> turns) const {
  if (!base_url_) return std::nullopt;
  // A control character would end the header line and smuggle more into the request.
  for (const unsigned char c : key_) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  http::Options options;
  options.timeout = timeout_;
  // A short total also caps the connection phase: with a 2-second time-out, connecting may take at
  // most 2 seconds.
  options.connect_timeout = std::min(options.connect_timeout, timeout_);
  auto client = http::Client::create(options);
  if (!client) return std::nullopt;

  auto request =
      http::Request::post_json(*base_url_ + "/chat/completions", request_body(turns, model_));
  request.bearer(key_);
  auto response = client->send(request);
  if (!response) return std::nullopt;
  if (!response->ok()) {
    const std::string line =
        fmt::format("[model-deepseek] HTTP {}\n", http::status_text(response->status));
    std::fwrite(line.data(), 1, line.size(), stderr);
    return std::nullopt;
  }
  return read_reply(response->body);
}

}  // namespace tessoru_model_deepseek
