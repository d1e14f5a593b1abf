#pragma once
// In-app feedback: the installation's random client key, sending a message to the cloud backend's
// feedback function, and reading this installation's (and the signed-in account's) messages with
// the maker's replies.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/invoke.h"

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

// A stable identifier of this computer: a digest of the system's machine id (never the id
// itself), empty when the system has none.
std::string machine_id();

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

namespace feedback_commands {
Outcome send_feedback(Invocation& inv);
Outcome my_feedback(Invocation& inv);
}  // namespace feedback_commands

}  // namespace tessoru
