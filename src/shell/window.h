#pragma once
// One native window hosting the page in a web view.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tessoru_shell {

class Application;

struct WindowSpec {
  std::string label;
  std::string page = "index.html";  // served from the application's own scheme
  std::string title;
  int width = 800;  // initial inner size, logical pixels
  int height = 600;
  int min_width = 0;  // minimum inner size, 0 = none
  int min_height = 0;
  bool center = true;
  std::optional<std::pair<int, int>> position;  // top-left corner, logical pixels (instead of centring)
  std::string init_script;  // runs at document start in this window only, after the bridge
  bool visible = true;
  bool resizable = true;
  bool focused = true;
  std::uint8_t background[4] = {255, 255, 255, 255};  // RGBA shown until the page paints
};

enum class WindowEventKind { kCloseRequested, kFocused, kBlurred, kDestroyed };

struct WindowEvent {
  WindowEventKind kind;
  bool prevent_close = false;  // set by a kCloseRequested handler to keep the window open
};

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  const std::string& label() const { return label_; }

  // Window operations; each ignores its own failure.
  void show();
  void hide();
  void unminimize();
  void iconify();
  void focus();
  void maximize();
  void center();
  void set_title(std::string_view title);
  void set_size(double width, double height);  // inner size, logical pixels
  bool set_icon_png(std::string_view png);     // false when the image cannot be decoded
  void close();                                // as if the user asked; handlers may prevent it
  void load(std::string_view page);            // a page of the application's own scheme

  // Queries.
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_visible() const;
  bool is_focused() const;
  bool is_resizable() const;
  double scale_factor() const;
  std::string title() const;
  std::pair<int, int> logical_size() const;
  // Inner size in physical pixels; nothing when it cannot be told.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> inner_size() const;
  std::pair<int, int> position() const;
  std::string uri() const;
  // True when the window shows a page of the application's own scheme.
  bool local_page() const;
  // True while the page shows its dark theme (its root element's data-theme is "dark").
  bool page_dark() const { return page_dark_; }

  void on_event(std::function<void(WindowEvent&)> handler) { handler_ = std::move(handler); }

  // Runs `script` in the page (main thread only).
  void evaluate(const std::string& script);

  Application* application() const;
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  friend class Application;
  Window(Application& app, const WindowSpec& settings);

  void dispatch(WindowEvent& event);
  void connect_drag_signals();
  void forget_listeners() { listening_.clear(); }

  Application& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::function<void(WindowEvent&)> handler_;
  std::map<std::string, int, std::less<>> listening_;  // event name -> listener count in the page
  bool maximized_ = false;
  bool minimized_ = false;
  bool focused_ = false;
  bool destroying_ = false;
  bool page_dark_ = false;
  std::optional<std::pair<int, int>> requested_size_;  // the last size asked for
  // Drag and drop: the paths of the current drag, and whether a drop waits for them.
  std::optional<std::vector<std::string>> drag_paths_;
  bool drag_inside_ = false;
  bool drop_pending_ = false;
  unsigned leave_source_ = 0;  // the idle that reports a leave unless a drop or re-entry comes first
};

}  // namespace tessoru_shell
