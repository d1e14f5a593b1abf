#pragma once
// Driving the GLib main loop and the page from a test.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <thread>

namespace tessoru_test {

// Iterates the default main context until `done` holds or `timeout` passes; answers `done()`.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Blocking iterations wake at once for real work; the tick bounds the wait between checks.
  const guint tick = g_timeout_add(5, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

inline void pump(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  run_until([&] { return std::chrono::steady_clock::now() > end; }, time + std::chrono::seconds(1));
}

// Runs `body` as an async function in the page; answers the JSON of its result or the exception.
inline std::expected<std::string, std::string> page_eval(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    std::expected<std::string, std::string> value = std::unexpected("pending");
  } result;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* async, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (!v) {
          r->value = std::unexpected(error ? error->message : "failed");
          g_clear_error(&error);
        } else {
          char* json = jsc_value_to_json(v, 0);
          r->value = json ? std::string(json) : std::string("undefined");
          g_free(json);
          g_object_unref(v);
        }
        r->done = true;
      },
      &result);
  if (!run_until([&] { return result.done; })) return std::unexpected("timed out");
  return result.value;
}

}  // namespace tessoru_test
