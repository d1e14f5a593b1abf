/*
 * Fills a table of libcurl functions through one shared lazy loader, and runs curl's global
 * initialisation before api() first hands the table out.
 */
#include "base/curl_api.h"

#include <mutex>

#include "base/lazy_library.h"

namespace tessoru_base::curl {
namespace {

void bind(lazy::Resolver& resolver, Api& table) {
  resolver.library(kSoname);
// The header's one list yields both the table's fields and these bindings.
#define TESSORU_CURL_BIND(name) resolver.bind(#name, table.name);
  TESSORU_CURL_FUNCTIONS(TESSORU_CURL_BIND)
#undef TESSORU_CURL_BIND
}

lazy::Api<Api, bind>& library() {
  static lazy::Api<Api, bind> api;
  return api;
}

}  // namespace

std::expected<const Api*, std::string> api() {
  auto got = library().get();
  if (got) {
    static std::once_flag once;
    std::call_once(once, [&] { (*got)->curl_global_init(CURL_GLOBAL_DEFAULT); });
  }
  return got;
}

void reload_for_tests() {
  library().reload_for_tests();
}

}  // namespace tessoru_base::curl
