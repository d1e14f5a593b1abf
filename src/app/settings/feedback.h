#pragma once
// In-app feedback: the installation's random client key, sending a message to the cloud backend's
// feedback function, and reading this installation's (and the signed-in account's) messages with
// the maker's replies.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/router/invoke.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

struct AppState;

// 32 lower-case hexadecimal digits kept in the preference "feedback_client_key", made on first use;
// empty without a store or when the random source fails.
std::string feedback_client_key(tessoru_store::SqliteStore* store);

// The trimmed string `error` of a JSON object body, when it is not blank.
std::optional<std::string> server_error_msg(std::string_view body);

// The operating-system and processor-architecture names: "linux x86_64".
std::string os_name();

// The message body, members in this order: app_version, body, client_key, contact, kind,
// machine, os.
nlohmann::ordered_json feedback_message(std::string_view app_version, std::string_view body,
                                        std::string_view client_key, std::string_view contact,
                                        std::string_view kind, std::string_view machine,
                                        std::string_view os);

// The path and query of the signed-in account's own rows.
inline constexpr std::string_view kOwnRowsPath =
    "/rest/v1/"
    "feedback?order=created_at.desc&limit=50&select=id,kind,body,reply,created_at,replied_at";
inline constexpr std::string_view kFeedbackPath = "/functions/v1/feedback";

// The rows of my_feedback, merged from the client key's and the account's queries.
// The first value for each integer "id" (values without one, or whose id is no signed 64-bit
// integer, are all kept), then sorted stably by the string "created_at", greatest first, comparing
// bytes; a missing or non-string "created_at" counts as "".
template <class Json>
std::vector<Json> dedup_by_id(std::vector<Json> values) {
  std::unordered_set<std::int64_t> seen;
  std::vector<Json> kept;
  kept.reserve(values.size());
  for (auto& v : values) {
    const Json* id = nullptr;
    if (v.is_object()) {
      if (auto it = v.find("id"); it != v.end()) id = &*it;
    }
    const bool fits = id != nullptr && id->is_number_integer() &&
                      (!id->is_number_unsigned() ||
                       id->template get<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (fits) {
      const auto n = id->template get<std::int64_t>();
      if (!seen.insert(n).second) continue;
    }
    kept.push_back(std::move(v));
  }
  const auto created = [](const Json& v) -> std::string_view {
    if (!v.is_object()) return {};
    auto it = v.find("created_at");
    if (it == v.end() || !it->is_string()) return {};
    return it->template get_ref<const std::string&>();
  };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Json& a, const Json& b) { return created(a) > created(b); });
  return kept;
}

namespace feedback_commands {
Outcome send_feedback(Invocation& inv);
Outcome my_feedback(Invocation& inv);
}  // namespace feedback_commands

}  // namespace tessoru
