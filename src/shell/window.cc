/*
 * Builds one GTK top-level window around a WebKit view and connects both to the application. The
 * constructor injects scripts, sets up the view and window, connects signals and only then loads
 * the page. Script messages become Calls for Application::dispatch(), whose replies return through
 * the main loop; window signals update cached flags and become WindowEvents for `handler_`; file
 * drags become shell events sent with deliver(). Signal handlers hold a raw pointer to the Window,
 * so the destructor must disconnect those that could still fire. `destroying_` records that GTK
 * has already taken the window down.
 */
#include "shell/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "shell/application.h"
#include "shell/bridge_script.h"
#include "shell/script_dialog.h"

namespace tessoru_shell {

using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;

namespace {

// Enter and drop carry a paths object; leave carries the JSON value null.
constexpr std::string_view kDragEnter = "shell:drag-enter";
constexpr std::string_view kDragLeave = "shell:drag-leave";
constexpr std::string_view kDragDrop = "shell:drag-drop";

std::string page_prefix() { return std::string(kPageOrigin) + "/"; }

// Null, which a view reports before it has loaded anything, counts as not local.
bool is_local_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(page_prefix());
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  // Atoms are interned, so equal names have equal pointers and no string comparison is needed.
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

// Two files give {"paths":["/a","/b"]}; an empty list gives {"paths":[]}. The JSON library does
// the escaping.
std::string paths_payload(const std::vector<std::string>& paths) {
  return nlohmann::json{{"paths", paths}}.dump();
}

// A script message "<command>\n<JSON arguments>" from the page; the reply settles its promise with
// "J<json>", "B<id>" (bytes to fetch from tessoru-ipc://localhost/bytes/<id>) or "E<message>".
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<Window*>(data);
  char* raw = jsc_value_to_string(value);
  std::string message = raw ? raw : "";
  g_free(raw);
  const auto newline = message.find('\n');
  Call call;
  // "open\n{}" splits into the name "open" and the body "{}". Without a line break find() gives
  // npos, so the whole message is the name and the body defaults to an empty object.
  call.name = message.substr(0, newline);
  call.body = newline == std::string::npos ? "{}" : message.substr(newline + 1);
  call.window = window->label();
  JSCContext* js = jsc_value_get_context(value);
  // The answer may come long after this signal has returned. Both references taken here are
  // dropped in the posted lambda, once the promise is settled.
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  Application* app = window->application();
  // Captures the application and not the window, which may be closed before the answer is ready.
  // The inner post() makes sure that the WebKit objects are used on the main loop, wherever the
  // command finishes.
  call.reply = std::make_shared<Reply>([app, reply, js](Answer answer) {
    app->post([app, reply, js, answer = std::move(answer)]() mutable {
      std::string out;
      switch (answer.kind) {
        case Answer::Kind::kJson:
          out = "J" + answer.data;
          break;
        case Answer::Kind::kBytes:
          out = "B" + app->stash_bytes(std::move(answer.data));
          break;
        case Answer::Kind::kReject:
          out = "E" + answer.data;
          break;
      }
      // Built with an explicit length, so a zero byte in the answer does not cut the string short.
      GBytes* bytes = g_bytes_new(out.data(), out.size());
      JSCValue* result = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
  // Whether the page is local is decided now, when the message arrives, and not when the command
  // runs or replies.
  app->dispatch(std::move(call), window->local_page());
  // TRUE tells WebKit that the reply is being handled, even though it is sent later.
  return TRUE;
}

// Confines navigation to the application's pages. FALSE leaves a decision to WebKit's default, as
// for responses; ignoring it and returning TRUE cancels it.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page never leaves the application's own scheme, and opens no windows of its own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      !(is_local_uri(uri) || g_strcmp0(uri, "about:blank") == 0)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Grants a local page the microphone and the list of devices. `allow` starts as false, so other
// kinds of request, such as location, are denied. TRUE means that the request has been answered
// here.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const bool local = is_local_uri(webkit_web_view_get_uri(view));
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A request for microphone and camera together is refused as a whole, since it is also for a
    // video device.
    allow = local && webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    allow = local;
  }
  allow ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

// Signals are connected before load() at the end, so that nothing the first page does is missed.
Window::Window(Application& app, const WindowSpec& settings) : app_(app), label_(settings.label) {
  // This reference belongs to the Window and is released in the destructor; the view takes its
  // own.
  content_ = webkit_user_content_manager_new();
  // Injected at document start, so it exists before the page's scripts run, and only in the top
  // frame, so embedded frames do not get it. The window's own init script is added after it and
  // can build on it.
  WebKitUserScript* script = webkit_user_script_new(
      std::string(native_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  WebKitUserScript* theme = webkit_user_script_new(
      std::string(theme_watch_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, theme);
  webkit_user_script_unref(theme);
  if (!settings.init_script.empty()) {
    WebKitUserScript* own = webkit_user_script_new(
        settings.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, own);
    webkit_user_script_unref(own);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                         nullptr);
  // The part after "::" selects messages by handler name and has to equal the name registered with
  // the content manager; otherwise the callback never fires.
  g_signal_connect(content_, "script-message-with-reply-received::tessoru",
                   G_CALLBACK(on_script_message), this);
  g_signal_connect(content_, "script-message-received::tessoruTheme",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     char* theme = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     // Anything other than "dark" counts as light. The value is used later, when a
                     // script dialog picks its theme.
                     static_cast<Window*>(self)->page_dark_ = g_strcmp0(theme, "dark") == 0;
                     g_free(theme);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content_, kThemeHandler);

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The context, content manager and policies can only be given while the view is being
  // constructed, hence g_object_new() with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context_,
                                       "user-content-manager", content_, "website-policies",
                                       policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_media_stream(web_settings, TRUE);
  webkit_settings_set_enable_webrtc(web_settings, TRUE);
  // Unset, empty and "0" leave the real devices in use; another value, such as "1", switches to
  // WebKit's mock capture devices.
  if (const char* mock = g_getenv("TESSORU_TEST_MOCK_CAPTURE"); mock && *mock && g_strcmp0(mock, "0")) {
    webkit_settings_set_enable_mock_capture_devices(web_settings, TRUE);
  }
  // Scales 0 to 255 channels to GTK's 0 to 1, so 51 becomes 0.2. The divisor is a double, which
  // avoids integer division.
  GdkRGBA background{settings.background[0] / 255.0, settings.background[1] / 255.0,
                     settings.background[2] / 255.0, settings.background[3] / 255.0};
  webkit_web_view_set_background_color(view_, &background);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_accept_focus(window_, TRUE);
  // Concerns only the moment the window appears: with `focused` false it opens without taking the
  // focus, but can still be given it later.
  gtk_window_set_focus_on_map(window_, settings.focused);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_width, settings.min_height);
  }
  // An explicit position takes precedence over centring.
  if (settings.position) {
    gtk_window_move(window_, settings.position->first, settings.position->second);
  } else if (settings.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  // The container takes ownership of the view, so destroying the window also destroys `view_`.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The user's request to close. The handler may set `prevent_close`; TRUE then stops GTK, while
  // FALSE lets it destroy the window, which leads to the "destroy" handler below.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    WindowEvent event{WindowEventKind::kCloseRequested};
    w->dispatch(event);
    return event.prevent_close ? TRUE : FALSE;
  }), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    w->focused_ = true;
    WindowEvent event{WindowEventKind::kFocused};
    w->dispatch(event);
    return FALSE;
  }), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    w->focused_ = false;
    WindowEvent event{WindowEventKind::kBlurred};
    w->dispatch(event);
    return FALSE;
  }), this);
  // Keeps the state for is_maximized() and is_minimized(); GTK 3 has no direct query for a
  // minimised window.
  g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    w->maximized_ = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->minimized_ = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    return FALSE;
  }), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
    auto* w = static_cast<Window*>(self);
    // GTK may emit "destroy" more than once, but the event must go out once. The flag is set
    // before dispatching, so a handler that calls close() does not destroy the window again.
    if (w->destroying_) return;
    w->destroying_ = true;
    WindowEvent event{WindowEventKind::kDestroyed};
    w->dispatch(event);
    // Comes last: nothing here uses `w` after the application has been told.
    w->app_.window_destroyed(w);
  }), this);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    show_script_dialog(w->window_, dialog, w->app_.options().product_name, w->page_dark_);
    // TRUE keeps WebKit from showing its own dialog for the same request.
    return TRUE;
  }), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
    // A new document has no listeners yet.
    if (e == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(self)->forget_listeners();
  }), this);
  connect_drag_signals();

  // Also happens for a window that starts hidden, so its page is already loading when show() is
  // called.
  load(settings.page);
  if (settings.visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

// Motion asks for the paths once, and their arrival is reported as enter; a drop asks again, and
// that arrival is reported as the drop. `drop_pending_` tells the two apart, because both end in
// "drag-data-received". Drags without a URI list are left to the web view.
void Window::connect_drag_signals() {
  GtkWidget* view = GTK_WIDGET(view_);
  // Files dropped on the window reach the page as shell events with their paths; the web view
  // itself never sees them (its dataTransfer holds no paths, and it must not navigate to them).
  g_signal_connect(view, "drag-motion", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    if (!offers_uri_list(context)) return FALSE;
    // Motion fires continuously, so only the first one after entering starts a request.
    if (!w->drag_inside_) {
      w->drag_inside_ = true;
      if (w->leave_source_) {
        // Back in before the leave was reported: the same drag goes on.
        g_source_remove(w->leave_source_);
        w->leave_source_ = 0;
      } else {
        w->drag_paths_.reset();
        // The data arrives later, in "drag-data-received". Clearing `drag_paths_` first marks this
        // drag as not yet reported.
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
      }
    }
    // Every motion needs this answer; without it the source would show that a drop is not accepted
    // here.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
    auto* w = static_cast<Window*>(self);
    if (!w->drag_inside_ || !offers_uri_list(context)) return;
    // Stops the web view's own handler from seeing a leave for a drag that was hidden from it.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    w->drag_inside_ = false;
    // A drop is announced by a leave first; report the leave only when no drop follows.
    if (w->leave_source_) g_source_remove(w->leave_source_);
    // The idle callback runs only when the main loop has nothing more urgent. A drop that follows
    // the leave directly gets in first and cancels it, so the page sees a drop without a leave
    // before it.
    w->leave_source_ = g_idle_add(+[](gpointer p) -> gboolean {
      auto* win = static_cast<Window*>(p);
      // The source ends with this call, so its id is cleared; removing a stale id later would be
      // an error.
      win->leave_source_ = 0;
      win->drag_paths_.reset();
      win->app_.deliver(std::string(kDragLeave), "null", win->label_);
      return G_SOURCE_REMOVE;
    }, w);
  }), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self) -> gboolean {
    auto* w = static_cast<Window*>(self);
    if (!offers_uri_list(context)) return FALSE;
    // Marks the next data as the drop's, even if the same paths were already reported on entering.
    w->drop_pending_ = true;
    if (w->leave_source_) {
      g_source_remove(w->leave_source_);
      w->leave_source_ = 0;
    }
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
  }), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer self) {
    auto* w = static_cast<Window*>(self);
    if (gtk_selection_data_get_target(data) != uri_list_atom()) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    if (w->drop_pending_) {
      w->drop_pending_ = false;
      w->drag_inside_ = false;
      w->drag_paths_.reset();
      // Success means that at least one path was usable. The FALSE tells the source not to delete
      // its files, as it would after a move.
      gtk_drag_finish(context, !paths.empty(), FALSE, time);
      w->app_.deliver(std::string(kDragDrop), paths_payload(paths), w->label_);
    } else if (!w->drag_paths_) {
      // Stored even when empty, so enter is reported once for a drag however often its data
      // arrives.
      w->drag_paths_ = paths;
      w->app_.deliver(std::string(kDragEnter), paths_payload(paths), w->label_);
    }
  }), this);
}

Window::~Window() {
  // The pending idle callback holds a pointer to this object and must not run after it is gone.
  if (leave_source_) g_source_remove(leave_source_);
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
    webkit_user_content_manager_unregister_script_message_handler(content_, kThemeHandler);
  }
  // A window destroyed by GTK (closed) took its view with it and may be freed already: only a
  // window still standing is touched.
  if (window_ && !destroying_) {
    // Disconnected before the destroy call below, so the "destroy" handler does not run on a
    // half-destroyed object: no kDestroyed event and no window_destroyed() on this path.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_) g_object_unref(content_);
}

Application* Window::application() const { return &app_; }

// The event is passed by reference so that the handler can set `prevent_close`. Without a handler
// it keeps its initial values.
void Window::dispatch(WindowEvent& event) {
  if (handler_) handler_(event);
}

void Window::load(std::string_view page) {
  std::string uri = page_prefix();
  // "/a" and "a" lead to the same address, since the prefix already ends in a slash; an empty page
  // gives the root.
  uri.append(page.starts_with('/') ? page.substr(1) : page);
  webkit_web_view_load_uri(view_, uri.c_str());
}

void Window::show() { gtk_widget_show_all(GTK_WIDGET(window_)); }
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::iconify() { gtk_window_iconify(window_); }
void Window::focus() { gtk_window_present_with_time(window_, GDK_CURRENT_TIME); }
void Window::maximize() { gtk_window_maximize(window_); }
void Window::set_title(std::string_view title) { gtk_window_set_title(window_, std::string(title).c_str()); }

void Window::set_size(double width, double height) {
  // Written as a negation so that NaN is refused too: its comparisons are false.
  if (!(width >= 1 && height >= 1)) return;
  // Remembered because GTK applies a resize later; center() called straight afterwards would
  // otherwise use the old size.
  requested_size_ = {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
  gtk_window_resize(window_, requested_size_->first, requested_size_->second);
}

void Window::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window not yet realised has no GdkWindow, so the primary monitor is used. Some displays
  // report no primary one; the first monitor is next, and with none at all the window stays where
  // it is.
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  auto [w, h] = requested_size_ ? *requested_size_ : logical_size();
  // In a work area of 1920x1050 starting at (0, 30), an 800x600 window goes to x = 560 and y = 30
  // + 225 = 255. A window larger than the area is clamped to its top left corner.
  gtk_window_move(window_, area.x + std::max(0, (area.width - w) / 2),
                  area.y + std::max(0, (area.height - h) / 2));
}

bool Window::set_icon_png(std::string_view png) {
  // The stream reads the caller's bytes without copying them; it is released before returning, so
  // `png` need only last for this call.
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  // Data that cannot be decoded leaves the current icon unchanged.
  if (!pixbuf) return false;
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
  return true;
}

void Window::close() {
  // gtk_widget_destroy() does not emit "delete-event", so the handler is asked here, with the same
  // right to refuse.
  WindowEvent event{WindowEventKind::kCloseRequested};
  dispatch(event);
  // The handler may already have destroyed the window itself, hence the second check.
  if (!event.prevent_close && !destroying_) gtk_widget_destroy(GTK_WIDGET(window_));
}

bool Window::is_maximized() const { return gtk_window_is_maximized(window_) || maximized_; }
bool Window::is_minimized() const { return minimized_; }
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::is_focused() const { return focused_ || gtk_window_is_active(window_); }
bool Window::is_resizable() const { return gtk_window_get_resizable(window_); }
double Window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

std::pair<int, int> Window::logical_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return {w, h};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Window::inner_size() const {
  auto [w, h] = logical_size();
  if (w <= 0 || h <= 0) return std::nullopt;
  // Converts logical to physical pixels: 800x600 at scale 2 gives 1600x1200.
  const int f = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(w * f),
                                                 static_cast<std::uint32_t>(h * f));
}

std::pair<int, int> Window::position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

std::string Window::uri() const {
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

// Judged by the address the view shows now, so the answer can change with navigation.
bool Window::local_page() const { return is_local_uri(webkit_web_view_get_uri(view_)); }

void Window::evaluate(const std::string& script) {
  // Runs asynchronously in the page's main world. No callback is given, so the script's result and
  // its errors are dropped.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tessoru_shell
