#pragma once
// Driving the GLib main loop and the page from a test.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tessoru_test {

// How long a window's first page may take to come up: WebKit starts its processes for it, which
// took over a minute beside eight busy loops at load 60. Only a start that hangs runs into it.
inline constexpr std::chrono::milliseconds kFirstLoad = std::chrono::seconds(180);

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

// A page call's answer: the JSON of its result, or its exception. Kept on the heap and shared with
// WebKit's callback, which may come after the caller has given up (at the latest when the view
// goes).
struct PageCall {
  bool done = false;
  std::expected<std::string, std::string> value = std::unexpected("pending");
};

// Starts `body` as an async function in the page.
inline std::shared_ptr<PageCall> start_page_call(WebKitWebView* view, const std::string& body) {
  auto call = std::make_shared<PageCall>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<PageCall>> owned(
            static_cast<std::shared_ptr<PageCall>*>(data));
        PageCall& r = **owned;
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            async, &error);
        if (!v) {
          r.value = std::unexpected(error ? error->message : "failed");
          g_clear_error(&error);
        } else {
          char* json = jsc_value_to_json(v, 0);
          r.value = json ? std::string(json) : std::string("undefined");
          g_free(json);
          g_object_unref(v);
        }
        r.done = true;
      },
      new std::shared_ptr<PageCall>(call));
  return call;
}

// Runs `body` as an async function in the page; answers the JSON of its result or the exception,
// or "timed out" when there is no answer within `timeout`.
inline std::expected<std::string, std::string> page_eval(
    WebKitWebView* view, const std::string& body,
    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto call = start_page_call(view, body);
  if (!run_until([&] { return call->done; }, timeout)) return std::unexpected("timed out");
  return call->value;
}

// Waits for the page of `view` to have loaded with the bridge in place (a first load: kFirstLoad).
inline bool wait_page_ready(WebKitWebView* view, const std::string& extra = "true") {
  const std::string script =
      "return document.readyState === 'complete' && !!window.__TESSORU__ && Boolean(" + extra +
      ");";
  return run_until(
      [&] {
        auto ready = page_eval(view, script, kFirstLoad);
        return ready && *ready == "true";
      },
      kFirstLoad);
}

}  // namespace tessoru_test
