#pragma once
// Where the cloud backend is and how every call to it is made.
//
// The base address and the publishable client key come from the environment variables
// TESSORU_SUPABASE_URL and TESSORU_SUPABASE_ANON_KEY when they are set (also when set to the empty
// string), else from the build settings of the same names; both are read on every use. Every URL
// is the base address followed directly by the path.
//
// The base must be https; plain http is accepted only towards a loopback host (127.0.0.0/8,
// localhost, ::1), so that the password and the tokens never cross a network in clear.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/http.h"

namespace tessoru::sync {

inline constexpr std::string_view kUrlVariable = "TESSORU_SUPABASE_URL";
inline constexpr std::string_view kAnonKeyVariable = "TESSORU_SUPABASE_ANON_KEY";

// Answered by every operation while `configured` is false.
inline constexpr std::string_view kNotConfigured =
    "同步未配置(构建时设置 TESSORU_SUPABASE_URL 和 TESSORU_SUPABASE_ANON_KEY,"
    "或用同名环境变量启动)";
// Answered before anything is sent when the base is plain http to another host.
inline constexpr std::string_view kInsecureBase =
    "后端地址必须是 https(明文 http 只允许连本机),请检查 TESSORU_SUPABASE_URL";

// The longest answer body read from the backend (REST, functions, feedback): a longer one fails
// the request instead of filling memory. The content map download keeps its own limits.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

std::string url();
std::string anon_key();
// Both the base address and the client key are non-empty.
bool configured();

// Success when a call may be made: configured, and the base is https or loopback http.
std::expected<void, std::string> usable();

// Whether a URL may carry credentials: https, or http to a loopback host.
bool secure_target(std::string_view url);

// A blocking client with a 30-second whole-request time-out (default settings when that cannot be
// built). Redirects are not followed: the backend never redirects, and a redirect must not carry
// the tokens elsewhere. Fails only when libcurl cannot make a handle at all.
std::expected<tessoru_base::http::Client, std::string> client();

}  // namespace tessoru::sync
