#pragma once
// libcurl, opened on first use (see base/lazy_library.h): the functions the HTTP client and the
// URL checks call, typed from curl's own headers.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace tessoru_base::curl {

// clang-format off
#define TESSORU_CURL_FUNCTIONS(X)                                                              \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_reset)                \
  X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) X(curl_easy_strerror)         \
  X(curl_easy_escape) X(curl_free) X(curl_slist_append) X(curl_slist_free_all) X(curl_url)     \
  X(curl_url_cleanup) X(curl_url_get) X(curl_url_set) X(curl_url_strerror)
// clang-format on

struct Api {
#define TESSORU_CURL_DECLARE(name) decltype(&::name) name = nullptr;
  TESSORU_CURL_FUNCTIONS(TESSORU_CURL_DECLARE)
#undef TESSORU_CURL_DECLARE
};

// The library's soname: the one its development package links as libcurl.so.
inline constexpr const char* kSoname = "libcurl.so.4";

// The functions, with curl_global_init done once; or the text of the failure, naming the library.
std::expected<const Api*, std::string> api();

// For tests: the next `api()` opens the library again (see lazy::replace_soname_for_tests).
void reload_for_tests();

}  // namespace tessoru_base::curl
