#pragma once
// The signed-in cloud account, kept only in memory in the application state.

#include <cstdint>
#include <string>

namespace tessoru::sync {

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::string email;
  std::int64_t expires_at = 0;  // Unix seconds
};

}  // namespace tessoru::sync
