/*
 * Runs the GTK main loop and connects the web pages in its windows to native code. One URI scheme
 * serves pages; another carries their calls, which dispatch answers itself for built-in names or
 * passes to the installed command handler. Answers made on other threads return through post,
 * which queues them on the main loop. Events go from emit through the same queue to deliver, which
 * runs a script in each listening window and informs the test bridge. Tasks that use the
 * application hold a weak token, alive_, and do nothing once it is gone. create must succeed
 * before run is called.
 */
#include "shell/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "base/log_hook.h"
#include "base/task_runtime.h"
#include "shell/test_bridge.h"

namespace tessoru_shell {

using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from null, so an unset variable reads as an empty one.
  return value ? value : "";
}

// Finishes a scheme request with `response` (main thread).
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& response) {
  // g_bytes_new copies the body, so WebKit can go on reading the stream after `response` is gone.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* out =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(out, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // This call takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

HttpResponse text_response(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

// Zero marks the end of the stream and a negative count an error; either way the bytes gathered so
// far are returned. A request without a body has a null stream and gives an empty string.
std::string read_all(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

// Header names compare without regard to case, and the first match wins. The lengths are compared
// first because the bounded comparison alone would accept a longer key that merely starts with
// `name`. The view points into this response.
std::string_view HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        g_ascii_strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return {};
}

// Accepts ASCII letters, digits and the four signs below: "voice:done" passes, "a.b" and the empty
// name do not. Both emit and the built-in event commands rely on it.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void AppOptions::from_environment() {
  const std::string headless_value = env_or_empty("TESSORU_HEADLESS");
  // Unset, empty and "0" mean windows are wanted; other values, even "false", mean headless.
  headless = !headless_value.empty() && headless_value != "0";
  test_bridge = env_or_empty("TESSORU_TEST_BRIDGE");
  test_bridge_file = env_or_empty("TESSORU_TEST_BRIDGE_FILE");
}

Application::Application(AppOptions options) : options_(std::move(options)) {}

Application::~Application() {
  // The token goes first, so that a task still queued by post_while_alive finds it expired. The
  // bridge and the windows follow while the web context and the loop still exist.
  alive_.reset();
  bridge_.reset();
  windows_.clear();
  if (tray_watch_) g_bus_unwatch_name(tray_watch_);
  release_instance();
  if (tray_) g_object_unref(tray_);
  if (!tray_icon_dir_.empty()) {
    std::error_code ignored;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(tray_icon_dir_, ignored);
  }
  if (context_) g_object_unref(context_);
  if (loop_) g_main_loop_unref(loop_);
}

std::expected<std::unique_ptr<Application>, std::string> Application::create(AppOptions options) {
  std::unique_ptr<Application> app(new Application(std::move(options)));
  // On failure the unique_ptr destroys the half-initialised object, so the destructor has to cope
  // with members that init never set.
  if (auto ok = app->init(); !ok) return std::unexpected(ok.error());
  return app;
}

std::expected<void, std::string> Application::init() {
  // GTK belongs to the thread that initialises it, so create has to be called on the thread that
  // will later call run.
  main_thread_ = std::this_thread::get_id();
  if (!options_.headless) {
    if (!gtk_init_check(nullptr, nullptr)) {
      return std::unexpected("cannot open the display (set DISPLAY, or TESSORU_HEADLESS=1)");
    }
    // Headless mode has neither a web context nor schemes; create_window refuses there, so no
    // window asks for them.
    context_ = webkit_web_context_new();
    register_schemes();
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (!options_.test_bridge.empty()) {
    auto bridge = TestBridge::start(*this, options_.test_bridge, options_.test_bridge_file,
                                    options_.test_bridge_read_timeout);
    if (!bridge) return std::unexpected(bridge.error());
    bridge_ = std::move(*bridge);
  }
  return {};
}

// The unary plus turns each captureless lambda into the C function pointer that WebKit expects;
// the application reaches it as user data.
void Application::register_schemes() {
  webkit_web_context_register_uri_scheme(
      context_, std::string(kPageScheme).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<Application*>(self);
        std::string url = webkit_uri_scheme_request_get_uri(request);
        // Keeps the request alive through the worker and the queued task; the matching unref
        // follows finish_request.
        g_object_ref(request);
        // Pages are decompressed off the main thread; the answer goes back to it.
        // The worker holds its own copy of the page server: the application may be gone before a
        // request still in flight is answered.
        tessoru_base::TaskRuntime::global().spawn([server = app->options_.page_server, request,
                                                   url = std::move(url)] {
          HttpResponse response;
          try {
            // A std::exception becomes a 500 answer, so that the request is still finished and its
            // reference dropped.
            response = server ? server(url, kPageOrigin) : text_response(404, "no page");
          } catch (const std::exception& e) {
            response = text_response(500, e.what());
          }
          // The task uses only the request and not the application, so it does not depend on the
          // alive_ token.
          post([request, response = std::move(response)] {
            finish_request(request, response);
            g_object_unref(request);
          });
        });
      },
      this, nullptr);

  webkit_web_context_register_uri_scheme(
      context_, std::string(kIpcScheme).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<Application*>(self);
        const std::string origin(kPageOrigin);
        // For answers given before the handler returns, which need no extra reference to the
        // request. Pages and calls use different schemes and so different origins: without this
        // header the page could not read the answer.
        auto respond = [request, &origin](HttpResponse response) {
          response.headers.emplace_back("Access-Control-Allow-Origin", origin);
          finish_request(request, response);
        };
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* sent_origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        // The page may not read a refused answer, but the handler would still run: check first.
        if (!sent_origin || origin != sent_origin || !method || std::string_view(method) != "POST") {
          respond(text_response(403, "forbidden"));
          return;
        }
        const std::string path = webkit_uri_scheme_request_get_path(request);
        if (path.starts_with("/bytes/")) {
          // The prefix is seven characters long, so "/bytes/12" looks up "12", an id made by
          // stash_bytes.
          auto it = app->pending_bytes_.find(path.substr(7));
          if (it == app->pending_bytes_.end()) {
            respond(text_response(404, "no such answer"));
            return;
          }
          HttpResponse response{200, {{"Content-Type", "application/octet-stream"}}, std::move(it->second)};
          // The bytes were moved out above and the entry goes with them: an answer can be fetched
          // once, and a second request for the same id gets 404.
          app->pending_bytes_.erase(it);
          respond(std::move(response));
          return;
        }
        if (!path.starts_with("/ipc/")) {
          respond(text_response(404, "not found"));
          return;
        }
        // Skips the five characters of "/ipc/" and decodes percent escapes. A malformed escape
        // yields null, which becomes an empty name.
        char* name = g_uri_unescape_string(path.c_str() + 5, nullptr);
        Call call;
        call.name = name ? name : "";
        g_free(name);
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        call.body = read_all(body);
        if (body) g_object_unref(body);
        // Returns the type without its parameters, so the comparison below also holds when the
        // page sends some.
        const char* type = soup_message_headers_get_content_type(headers, nullptr);
        call.body_is_bytes = type && std::string_view(type) == "application/octet-stream";
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        // A view that matches no window leaves the label empty and the page not local, and the
        // permission check sees it that way.
        bool local = false;
        for (const auto& window : app->windows_) {
          if (window->web_view() == view) {
            call.window = window->label();
            local = window->local_page();
          }
        }
        // The answer may come long after this handler has returned, so the request needs its own
        // reference until then.
        g_object_ref(request);
        // The callback may run on whichever thread answers, so it only queues the work. It holds
        // `origin` by copy because the handler's local is gone by then. Even an answer given
        // during dispatch takes this path.
        call.reply = std::make_shared<Reply>([app, request, origin](Answer answer) {
          app->post([request, origin, answer = std::move(answer)]() mutable {
            HttpResponse response;
            switch (answer.kind) {
              case Answer::Kind::kJson:
                response = {200, {{"Content-Type", "application/json"}}, std::move(answer.data)};
                break;
              case Answer::Kind::kBytes:
                response = {200, {{"Content-Type", "application/octet-stream"}}, std::move(answer.data)};
                break;
              // A rejection travels as status 400 with the error text as the body.
              case Answer::Kind::kReject:
                response = text_response(400, std::move(answer.data));
                break;
            }
            response.headers.emplace_back("Access-Control-Allow-Origin", origin);
            finish_request(request, response);
            g_object_unref(request);
          });
        });
        app->dispatch(std::move(call), local);
      },
      this, nullptr);
}

// Returns null in headless mode and when a live window has the label. A window being destroyed no
// longer blocks its label, since find_window skips it. The pointer stays owned by windows_.
Window* Application::create_window(const WindowSpec& settings) {
  if (options_.headless || find_window(settings.label)) return nullptr;
  windows_.emplace_back(new Window(*this, settings));
  return windows_.back().get();
}

Window* Application::find_window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->label() == label && !window->destroying_) return window.get();
  }
  return nullptr;
}

// The result is a separate list, so a caller that shows or hides windows is not iterating over
// windows_ itself.
std::vector<Window*> Application::windows() const {
  std::vector<Window*> out;
  for (const auto& window : windows_) {
    if (!window->destroying_) out.push_back(window.get());
  }
  return out;
}

// The window leaves the list at once, so lookups and events no longer meet it, while its memory is
// freed later. A pointer not in the list is ignored.
void Application::window_destroyed(Window* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == window) {
      // Freed once the signal that reported the destruction has returned.
      auto* owned = it->release();
      windows_.erase(it);
      g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
        delete static_cast<Window*>(p);
        return G_SOURCE_REMOVE;
      }, owned, nullptr);
      return;
    }
  }
}

void Application::post(std::function<void()> fn) {
  // Always queued, never run in place: g_main_context_invoke runs a task inline whenever the
  // caller owns or can acquire the context, which reorders it against tasks already queued and
  // runs it on whichever thread called. One idle source per task keeps the order of posting
  // (GLib dispatches sources of one priority in the order they were attached), also while a
  // nested loop (a modal dialog) runs.
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, at which steady redraws and input could hold the tasks
  // back. The deferred deletion in window_destroyed uses this same priority.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer p) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(p);
        // An exception must not unwind through GLib's C frames, so it ends here as a log entry and
        // the loop carries on.
        try {
          (*f)();
        } catch (const std::exception& e) {
          tessoru_base::log_hook("[tessoru] main-thread task failed: {}", e.what());
        } catch (...) {
          tessoru_base::log_hook("[tessoru] main-thread task failed");
        }
        // Each task runs once; removing the source also triggers the notifier below, which frees
        // the heap copy of the function.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  // A null context means the default one, which the main loop runs. Attaching takes its own
  // reference, so the local one can be dropped.
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void Application::post_while_alive(std::function<void()> fn) {
  // A weak pointer, so that a queued task does not keep the token alive by itself. The check and
  // the call are separate steps, so the application must be destroyed on the main thread, where no
  // task can be between them.
  post([alive = std::weak_ptr<void>(alive_), fn = std::move(fn)] {
    if (!alive.expired()) fn();
  });
}

// True means the event was queued, not that a window received it. Only validation happens on the
// calling thread; the windows are looked at later, on the main one. An empty payload is sent as
// null.
bool Application::emit(std::string_view event, std::string_view payload_json) {
  if (!valid_event_name(event)) return false;
  std::string payload = payload_json.empty() ? "null" : std::string(payload_json);
  // The payload is spliced into a script: only well-formed JSON may pass.
  if (!nlohmann::json::accept(payload)) return false;
  post_while_alive([this, event = std::string(event), payload = std::move(payload)] {
    deliver(event, payload, "");
  });
  return true;
}

tessoru_base::ipc::EventSink Application::event_sink() {
  // The sink holds a plain pointer to the application and must not be called after its
  // destruction. Whether emit accepted the event is not passed on.
  return [this](std::string_view event, std::string_view payload) { emit(event, payload); };
}

// Must run on the main thread. An empty target addresses all windows, otherwise only the window
// with that label.
void Application::deliver(const std::string& event, const std::string& payload_json,
                          const std::string& target) {
  // Event "a:b" with payload {"n":1} becomes a call of __emit("a:b",{"n":1}). The && makes the
  // script do nothing on a page that lacks the object.
  const std::string script = fmt::format("window.__TESSORU__&&window.__TESSORU__.__emit({},{});",
                                         nlohmann::json(event).dump(), payload_json);
  for (const auto& window : windows_) {
    if (window->destroying_ || (!target.empty() && window->label() != target)) continue;
    // Windows without a listener for the event are spared the script. The bridge has no such
    // filter: it gets each event sent to all or to "main", which is the label it stands for.
    auto it = window->listening_.find(event);
    if (it != window->listening_.end() && it->second > 0) window->evaluate(script);
  }
  if (bridge_ && (target.empty() || target == "main")) bridge_->broadcast(event, payload_json);
}

void Application::dispatch(Call call, bool local_page) {
  // A copy, because `call` is moved into the handler below and the catch blocks still need to
  // answer.
  std::shared_ptr<Reply> reply = call.reply;
  if (!reply) return;
  // Names with the built-in prefix never reach the installed handler, not even unknown ones, so it
  // cannot take them over. Existence is checked before permission, which decides between "not
  // found" and "not allowed".
  if (call.name.starts_with(kBuiltinPrefix)) {
    if (!is_builtin_command(call.name)) {
      reply->reject(fmt::format("{} not found", call.name));
    } else if (!allows(options_.capability, call.name, call.window, local_page)) {
      reply->reject(fmt::format("{} not allowed", call.name));
    } else {
      answer_builtin(call, find_window(call.window));
    }
    return;
  }
  if (!options_.commands) {
    reply->reject("no command handler is installed");
    return;
  }
  try {
    // The handler may keep the call and answer later; only what it throws before returning is
    // answered here.
    options_.commands(std::move(call));
  } catch (const std::exception& e) {
    reply->reject(e.what());
  } catch (...) {
    reply->reject("command failed");
  }
}

void Application::answer_builtin(const Call& call, Window* window) {
  // An empty body counts as {}, so commands without arguments need not send any. Valid JSON of
  // another kind, such as an array, is rejected.
  const auto args =
      tessoru_base::json::parse_bounded<nlohmann::json>(call.body.empty() ? "{}" : call.body);
  auto& reply = *call.reply;
  if (!args.is_object()) {
    reply.reject("invalid arguments");
    return;
  }
  // A missing argument and one that is not a string both read as empty, which the event commands
  // then reject as a name.
  auto text = [&](const char* key) -> std::string {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // dispatch has already checked the prefix, so the cut is within the name.
  const std::string_view name = std::string_view(call.name).substr(kBuiltinPrefix.size());
  using nlohmann::json;

  if (name == "event.listen" || name == "event.unlisten") {
    const std::string event = text("event");
    if (!valid_event_name(event)) {
      reply.reject("invalid event name");
      return;
    }
    if (window) {
      // A count and not a flag, since one page can listen to an event several times: after two
      // listens and one unlisten it still receives it. Stopping at zero keeps a surplus unlisten
      // from cancelling a later listen.
      int& count = window->listening_[event];
      count = name == "event.listen" ? count + 1 : std::max(0, count - 1);
    }
    reply.resolve_json("null");
    return;
  }
  if (name == "event.emit" || name == "event.emit_to") {
    const std::string event = text("event");
    // Dumping the parsed value again gives well-formed JSON, which deliver needs for its script.
    const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (!valid_event_name(event)) {
      reply.reject("invalid event name");
      return;
    }
    // Delivered in place, not queued as emit does: the scripts are handed to the windows before
    // this command is answered.
    deliver(event, payload, name == "event.emit_to" ? text("target") : "");
    reply.resolve_json("null");
    return;
  }
  // Going through json quotes and escapes the text. The cast to void lets a branch answer and
  // return in one statement.
  if (name == "app.name") return void(reply.resolve_json(json(options_.product_name).dump()));
  if (name == "app.version") return void(reply.resolve_json(json(options_.version).dump()));
  if (name == "app.identifier") return void(reply.resolve_json(json(options_.identifier).dump()));
  if (name == "app.shell_version") {
    return void(reply.resolve_json(json(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                                    webkit_get_minor_version(),
                                                    webkit_get_micro_version()))
                                       .dump()));
  }
  if (name == "app.hide" || name == "app.show") {
    for (Window* w : windows()) name == "app.hide" ? w->hide() : w->show();
    return void(reply.resolve_json("null"));
  }
  if (name == "window.list") {
    json labels = json::array();
    for (Window* w : windows()) labels.push_back(w->label());
    return void(reply.resolve_json(labels.dump()));
  }
  // The commands from here on act on the calling page's own window.
  if (!window) {
    reply.reject("the calling page has no window");
    return;
  }
  if (name == "window.title") return void(reply.resolve_json(json(window->title()).dump()));
  if (name == "window.inner_size") {
    auto size = window->inner_size();
    if (!size) return void(reply.reject("size unknown"));
    return void(reply.resolve_json(json{{"width", size->first}, {"height", size->second}}.dump()));
  }
  if (name == "window.outer_size") {
    // The logical size times the scale factor, cut to whole pixels: 800 by 600 at factor 2 gives
    // 1600 by 1200.
    auto [w, h] = window->logical_size();
    const double f = window->scale_factor();
    return void(reply.resolve_json(json{{"width", static_cast<int>(w * f)}, {"height", static_cast<int>(h * f)}}.dump()));
  }
  if (name == "window.scale_factor") return void(reply.resolve_json(json(window->scale_factor()).dump()));
  if (name == "window.is_maximized") return void(reply.resolve_json(json(window->is_maximized()).dump()));
  if (name == "window.is_minimized") return void(reply.resolve_json(json(window->is_minimized()).dump()));
  if (name == "window.is_focused") return void(reply.resolve_json(json(window->is_focused()).dump()));
  if (name == "window.is_visible") return void(reply.resolve_json(json(window->is_visible()).dump()));
  if (name == "window.is_resizable") return void(reply.resolve_json(json(window->is_resizable()).dump()));
  if (name == "window.is_decorated") {
    // GTK returns an integer; without the cast the page would get 1 or 0 in place of true or
    // false.
    return void(reply.resolve_json(json(static_cast<bool>(gtk_window_get_decorated(window->gtk_window()))).dump()));
  }
  if (name == "window.toggle_maximize") {
    window->is_maximized() ? gtk_window_unmaximize(window->gtk_window()) : window->maximize();
    return void(reply.resolve_json("null"));
  }
  if (name == "window.set_title") {
    window->set_title(text("title"));
  } else if (name == "window.set_size") {
    window->set_size(args.value("width", 0.0), args.value("height", 0.0));
  } else if (name == "window.set_position") {
    gtk_window_move(window->gtk_window(), args.value("x", 0), args.value("y", 0));
  } else if (name == "window.close") {
    window->close();
  } else if (name == "window.show") {
    window->show();
  } else if (name == "window.hide") {
    window->hide();
  }
  // The commands that change the window and return nothing share this answer.
  reply.resolve_json("null");
}

// Parks bytes for the page to fetch under "/bytes/" and the returned id. Ids count up, so a new
// answer does not replace one still waiting. The map is shared with the scheme handler without a
// lock, so call this on the main thread.
std::string Application::stash_bytes(std::string bytes) {
  std::string id = fmt::format("{}", next_bytes_id_++);
  pending_bytes_.emplace(id, std::move(bytes));
  return id;
}

std::expected<int, std::string> Application::run(
    std::function<std::expected<void, std::string>()> setup, std::function<void(RunEvent)> handler) {
  run_handler_ = std::move(handler);
  // The start task writes here through a pointer, which stays valid because this function does not
  // return until the loop has ended.
  std::string setup_error;
  struct Start {
    Application* app;
    std::function<std::expected<void, std::string>()> setup;
    std::string* error;
  };
  auto* start = new Start{this, std::move(setup), &setup_error};
  // Setup runs inside the loop, and its high priority puts it ahead of tasks that were posted
  // earlier at default priority.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer p) -> gboolean {
        auto* s = static_cast<Start*>(p);
        if (s->setup) {
          auto ok = s->setup();
          // An empty text means success to the check after the loop, so an error without a text is
          // given one. The ready event is then not sent.
          if (!ok) {
            *s->error = ok.error().empty() ? "setup failed" : ok.error();
            g_main_loop_quit(s->app->loop_);
            return G_SOURCE_REMOVE;
          }
        }
        if (s->app->run_handler_) s->app->run_handler_(RunEvent::kReady);
        return G_SOURCE_REMOVE;
      },
      start, +[](gpointer p) { delete static_cast<Start*>(p); });
  g_main_loop_run(loop_);
  // A failed setup takes precedence over the exit code.
  if (!setup_error.empty()) return std::unexpected(setup_error);
  return exit_code_;
}

// Only queues the request, so it also works before the loop starts, where quitting directly would
// have no effect.
void Application::request_exit(int code) {
  post_while_alive([this, code] {
    if (exiting_) return;
    // Set before the handler runs, so a further request made from inside it changes nothing. The
    // first request decides the exit code.
    exiting_ = true;
    exit_code_ = code;
    // The handler runs while the loop still exists; quitting takes effect after this task returns.
    if (run_handler_) run_handler_(RunEvent::kExitRequested);
    g_main_loop_quit(loop_);
  });
}

}  // namespace tessoru_shell
