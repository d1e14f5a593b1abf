#pragma once
// The client of DeepSeek's chat-completions service.
//
// One blocking POST to "{base}/chat/completions" per `reply`, with the learner's key as a bearer
// token and a total time-out of 30 seconds. Every failure (transport, time-out, a status outside
// 200..299, an unreadable or unexpected body, an empty reply) answers nothing; only a non-success
// status writes a line to standard error: "[model-deepseek] HTTP 401 Unauthorized". Neither the
// key nor the request body is ever written anywhere but into the request.
//
// The base address is the provider's public endpoint unless the environment variable
// TESSORU_DEEPSEEK_URL names another one when the client is made. Only https is accepted there,
// and plain http to a loopback host (127.0.0.1, localhost, [::1]) for tests; any other override
// makes every reply answer nothing without sending the key anywhere.
//
// A client is cheap and holds no connection between calls; callers make one per call.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model.h"

namespace tessoru_model_deepseek {

using tessoru_core::model::Turn;

inline constexpr std::string_view kDefaultBaseUrl = "https://api.deepseek.com";
inline constexpr std::string_view kDefaultModel = "deepseek-v4-flash";
inline constexpr std::string_view kBaseUrlVariable = "TESSORU_DEEPSEEK_URL";
inline constexpr std::chrono::milliseconds kTimeout{30'000};

// The base address a client uses: the override when it is acceptable, the default when there is
// none, nothing when the override is refused.
std::optional<std::string> resolve_base_url(std::optional<std::string_view> override_value);

// The request body: {"messages":[{"content":..,"role":..},..],"model":..,"stream":false,
// "temperature":0.7}, compact, members in sorted order.
std::string request_body(std::span<const Turn> turns, std::string_view model);

// The trimmed `choices[0].message.content` of a response body; nothing when the body is not JSON,
// the member is missing or not a string, or the content is blank.
std::optional<std::string> read_reply(std::string_view body);

class DeepSeekClient {
 public:
  explicit DeepSeekClient(std::string key);

  // A name that is blank after trimming keeps the default; any other replaces it as given.
  DeepSeekClient with_model(std::string_view name) &&;
  // A shorter whole-request time-out, for callers that cannot wait 30 seconds.
  DeepSeekClient with_timeout(std::chrono::milliseconds timeout) &&;

  const std::string& model() const { return model_; }

  std::optional<std::string> reply(std::span<const Turn> turns) const;

 private:
  std::string key_;
  std::string model_{kDefaultModel};
  std::optional<std::string> base_url_;
  std::chrono::milliseconds timeout_ = kTimeout;
};

static_assert(tessoru_core::model::ModelClient<DeepSeekClient>);

}  // namespace tessoru_model_deepseek
