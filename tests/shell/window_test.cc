// The shell's window under a private Xvfb: the real page over the application scheme, commands
// from the page through the real router, bytes answers, events, the capability and navigation.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/builtin_config.h"
#include "app/window/page_assets.h"
#include "shell/application.h"
#include "shell_test_util.h"
#include "xvfb.h"

namespace {

using tessoru_base::ipc::Call;
using tessoru_test::page_eval;
using tessoru_test::run_until;

class ShellWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new tessoru_test::Xvfb();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    const auto& config = tessoru::builtin_config();
    tessoru_shell::AppOptions options;
    options.product_name = config.product_name;
    options.version = config.version_text;
    options.capability = config.capabilities.front().shell();
    options.page_server = [](std::string_view url, std::string_view origin) {
      return tessoru::serve_page_request(url, origin);
    };
    options.commands = [this](Call call) {
      ++calls_;
      if (call.name == "test_echo") return void(call.reply->resolve_json(call.body));
      if (call.name == "test_bytes") return void(call.reply->resolve_bytes(std::string("\x00\x01\xff", 3)));
      if (call.name == "test_later") {
        // Settled on another thread: the answer must still reach the page.
        std::thread([reply = call.reply] { reply->resolve_json("\"later\""); }).detach();
        return;
      }
      router_->route_or_reject(std::move(call));
    };
    auto app = tessoru_shell::Application::create(std::move(options));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    tessoru::Router::Options router_options;
    router_options.app = std::make_shared<tessoru::HeadlessApp>("0.5.6");
    router_ = std::make_unique<tessoru::Router>(std::move(router_options));
    main_ = app_->create_window(config.windows.front());
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(wait_loaded(main_));
  }

  void TearDown() override {
    app_.reset();
    tessoru_test::pump(std::chrono::milliseconds(20));
  }

  bool wait_loaded(tessoru_shell::Window* window) {
    return tessoru_test::wait_page_ready(window->web_view());
  }

  std::string eval(const std::string& body, tessoru_shell::Window* window = nullptr) {
    auto r = page_eval((window ? window : main_)->web_view(), body);
    return r ? *r : "ERROR " + r.error();
  }

  static tessoru_test::Xvfb* xvfb_;
  std::unique_ptr<tessoru_shell::Application> app_;
  std::unique_ptr<tessoru::Router> router_;
  tessoru_shell::Window* main_ = nullptr;
  int calls_ = 0;
};

tessoru_test::Xvfb* ShellWindowTest::xvfb_ = nullptr;

TEST_F(ShellWindowTest, MainWindowShowsThePageAtItsSizeAndKeepsItsMinimum) {
  EXPECT_EQ(main_->title(), "tessoru");
  EXPECT_TRUE(run_until([&] { return main_->logical_size() == std::pair(1000, 800); })) << main_->logical_size().first;
  EXPECT_EQ(eval("return location.href;"), "\"tessoru://localhost/index.html\"");
  // The inline first-paint script ran: its hash is in the served policy.
  EXPECT_NE(eval("return document.documentElement.getAttribute('data-theme');"), "null");
  gtk_window_resize(main_->gtk_window(), 500, 400);
  tessoru_test::pump(std::chrono::milliseconds(300));
  const auto [w, h] = main_->logical_size();
  EXPECT_GE(w, 760);
  EXPECT_GE(h, 560);
  main_->set_size(1280, 800);
  EXPECT_TRUE(run_until([&] { return main_->logical_size() == std::pair(1280, 800); }));
}

TEST_F(ShellWindowTest, CommandsFromThePageReachTheRouterAndReturn) {
  EXPECT_EQ(eval("return await window.__TESSORU__.invoke('app_version', {});"), "\"0.5.6\"");
  EXPECT_EQ(eval("try { await window.__TESSORU__.invoke('no_such_command', {}); return 'resolved'; }"
                 " catch (e) { return e; }"),
            "\"Command no_such_command not found\"");
  EXPECT_EQ(eval("return await window.__TESSORU__.invoke('test_echo', {a: [1, 'ü']});"), R"({"a":[1,"ü"]})");
  EXPECT_EQ(eval("return await window.__TESSORU__.invoke('test_later');"), "\"later\"");
  EXPECT_EQ(eval("const b = await window.__TESSORU__.invoke('test_bytes', {});"
                 " return [b instanceof ArrayBuffer, Array.from(new Uint8Array(b))];"),
            "[true,[0,1,255]]");
}

TEST_F(ShellWindowTest, EventsReachListenersOfThatNameOnly) {
  ASSERT_EQ(eval("window.got = [];"
                 "await window.__TESSORU__.listen('assets-ready', (e) => window.got.push(['ready', e.payload]));"
                 "await window.__TESSORU__.listen('assets-progress', (e) => window.got.push(['progress', e.payload]));"
                 "return true;"),
            "true");
  EXPECT_TRUE(app_->emit("assets-ready", "null"));
  EXPECT_TRUE(app_->emit("assets-progress", R"({"id":"dict","phase":"done","received":1,"total":1})"));
  EXPECT_TRUE(app_->emit("selection", "\"unheard\""));
  std::thread([&] { app_->emit("assets-ready", "\"from a thread\""); }).join();
  EXPECT_FALSE(app_->emit("bad name!", "null"));
  EXPECT_FALSE(app_->emit("assets-ready", "not json"));
  EXPECT_TRUE(run_until([&] { return eval("return window.got.length;") == "3"; }));
  EXPECT_EQ(nlohmann::json::parse(eval("return window.got;")),
            nlohmann::json::parse(R"([["ready",null],["progress",{"id":"dict","phase":"done","received":1,"total":1}],)"
                                  R"(["ready","from a thread"]])"));

  // Several threads at once and the main thread beside them: each one's events arrive in its order.
  ASSERT_EQ(eval("window.seen = {};"
                 "await window.__TESSORU__.listen('selection', (e) =>"
                 "  (window.seen[e.payload.t] ??= []).push(e.payload.n));"
                 "return true;"),
            "true");
  constexpr int kThreads = 3;
  constexpr int kEach = 40;
  auto burst = [&](int t) {
    for (int n = 0; n < kEach; ++n)
      app_->emit("selection", nlohmann::json{{"t", t}, {"n", n}}.dump());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(burst, t);
  burst(kThreads);
  for (auto& t : threads) t.join();
  const std::string all = std::to_string((kThreads + 1) * kEach);
  EXPECT_TRUE(run_until([&] {
    return eval("return Object.values(window.seen).reduce((a, s) => a + s.length, 0);") == all;
  }));
  nlohmann::json expected = nlohmann::json::object();
  for (int t = 0; t <= kThreads; ++t) {
    for (int n = 0; n < kEach; ++n) expected[std::to_string(t)].push_back(n);
  }
  EXPECT_EQ(nlohmann::json::parse(eval("return window.seen;")), expected);
}

TEST_F(ShellWindowTest, BuiltinCommandsFollowTheCapability) {
  EXPECT_EQ(eval("return await window.__TESSORU__.invoke('shell|window.title');"), "\"tessoru\"");
  EXPECT_EQ(eval("try { await window.__TESSORU__.invoke('shell|window.set_title', {title: 'x'}); return 'ran'; }"
                 " catch (e) { return e; }"),
            "\"shell|window.set_title not allowed\"");
  EXPECT_EQ(main_->title(), "tessoru");
  EXPECT_EQ(eval("try { await window.__TESSORU__.invoke('shell|window.close'); return 'ran'; } catch (e) { return e; }"),
            "\"shell|window.close not allowed\"");
  EXPECT_NE(app_->find_window("main"), nullptr);

  // A window outside the capability's labels gets no built-in command, not even listening; the
  // application's own commands still work there.
  tessoru_shell::WindowSpec settings;
  settings.label = "other";
  settings.title = "tessoru";
  auto* other = app_->create_window(settings);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(wait_loaded(other));
  EXPECT_EQ(eval("try { await window.__TESSORU__.listen('selection', () => {}); return 'listening'; }"
                 " catch (e) { return e; }", other),
            "\"shell|event.listen not allowed\"");
  EXPECT_EQ(eval("return await window.__TESSORU__.invoke('app_version', {});", other), "\"0.5.6\"");
}

TEST_F(ShellWindowTest, ThePageNeverNavigatesAwayFromTheApplication) {
  eval("location.href = 'file:///etc/passwd'; return true;");
  tessoru_test::pump(std::chrono::milliseconds(300));
  EXPECT_EQ(main_->uri(), "tessoru://localhost/index.html");
  EXPECT_EQ(eval("window.open('https://example.com/'); return true;"), "true");
  tessoru_test::pump(std::chrono::milliseconds(200));
  EXPECT_EQ(app_->windows().size(), 1u);
}

TEST_F(ShellWindowTest, CloseRequestCanBePrevented) {
  int closes = 0;
  main_->on_event([&](tessoru_shell::WindowEvent& e) {
    if (e.kind == tessoru_shell::WindowEventKind::kCloseRequested) {
      ++closes;
      e.prevent_close = closes == 1;
    }
  });
  main_->close();
  EXPECT_NE(app_->find_window("main"), nullptr);
  main_->close();
  EXPECT_EQ(app_->find_window("main"), nullptr);
  EXPECT_EQ(closes, 2);
}

TEST_F(ShellWindowTest, DroppedFilesReachThePageAsPathsWithoutNavigating) {
  ASSERT_EQ(eval("window.drags = [];"
                 "for (const name of ['shell:drag-enter', 'shell:drag-leave', 'shell:drag-drop'])"
                 "  await window.__TESSORU__.listen(name, (e) => window.drags.push([name, e.payload]));"
                 "return true;"),
            "true");
  // A drag source of our own beside the main window, driven by synthetic pointer input.
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(source), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(source), 120, 120);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  void (*give_uris)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint) =
      [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
        const gchar* uris[] = {"file:///tmp/a%20b.mp4", "file:///tmp/c.srt", nullptr};
        gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
      };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uris), nullptr);
  gtk_widget_show_all(source);
  main_->set_size(1000, 800);
  gtk_window_move(main_->gtk_window(), 300, 200);
  tessoru_test::pump(std::chrono::milliseconds(300));

  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  auto move = [&](int px, int py) {
    XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
    XFlush(x);
    tessoru_test::pump(std::chrono::milliseconds(30));
  };
  move(60, 60);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XFlush(x);
  tessoru_test::pump(std::chrono::milliseconds(50));
  for (int step = 1; step <= 20; ++step) move(60 + step * 35, 60 + step * 25);
  tessoru_test::pump(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
  EXPECT_TRUE(run_until([&] {
    return eval("return window.drags.some((d) => d[0] === 'shell:drag-drop');") == "true";
  })) << eval("return window.drags;");
  EXPECT_EQ(nlohmann::json::parse(eval("return window.drags;")),
            nlohmann::json::parse(R"([["shell:drag-enter",{"paths":["/tmp/a b.mp4","/tmp/c.srt"]}],)"
                                  R"(["shell:drag-drop",{"paths":["/tmp/a b.mp4","/tmp/c.srt"]}]])"));
  EXPECT_EQ(main_->uri(), "tessoru://localhost/index.html");

  // A drag that enters and leaves again without dropping reports the leave.
  eval("window.drags = []; return true;");
  move(60, 60);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XFlush(x);
  tessoru_test::pump(std::chrono::milliseconds(50));
  for (int step = 1; step <= 20; ++step) move(60 + step * 35, 60 + step * 25);
  for (int step = 19; step >= 0; --step) move(60 + step * 35, 60 + step * 25);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
  EXPECT_TRUE(run_until([&] { return eval("return window.drags.length;") == "2"; }));
  EXPECT_EQ(nlohmann::json::parse(eval("return window.drags;")),
            nlohmann::json::parse(R"([["shell:drag-enter",{"paths":["/tmp/a b.mp4","/tmp/c.srt"]}],)"
                                  R"(["shell:drag-leave",null]])"));
  gtk_widget_destroy(source);
}

// The open message dialog of this process, if any.
GtkMessageDialog* open_message_dialog() {
  GtkMessageDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_MESSAGE_DIALOG(l->data);
    }
  }
  g_list_free(all);
  return found;
}

GtkEntry* dialog_entry(GtkMessageDialog* dialog) {
  GtkEntry* entry = nullptr;
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
  for (GList* l = children; l; l = l->next) {
    if (GTK_IS_ENTRY(l->data)) entry = GTK_ENTRY(l->data);
  }
  g_list_free(children);
  return entry;
}

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

TEST_F(ShellWindowTest, ScriptDialogsAreOurOwnAndAnswerThePage) {
  struct Case {
    const char* theme;
    const char* call;  // run by the page, which answers its result
    const char* message;
    gint response;
    const char* typed;  // typed into a prompt's entry, or nullptr
    const char* answer;
  };
  const Case cases[] = {
      {"dark", "confirm('删除这个词?')", "删除这个词?", GTK_RESPONSE_OK, nullptr, "true"},
      {"light", "confirm('删除这个词?')", "删除这个词?", GTK_RESPONSE_CANCEL, nullptr, "false"},
      // Closing the dialog from the window manager answers as a cancel does.
      {"light", "confirm('x')", "x", GTK_RESPONSE_DELETE_EVENT, nullptr, "false"},
      {"dark", "prompt('名称', '默认')", "名称", GTK_RESPONSE_OK, nullptr, "\"默认\""},
      {"light", "prompt('名称', '默认')", "名称", GTK_RESPONSE_OK, "新的名字", "\"新的名字\""},
      {"light", "prompt('名称', '默认')", "名称", GTK_RESPONSE_CANCEL, "新的名字", "null"},
      {"light", "(alert('已保存'), 'after')", "已保存", GTK_RESPONSE_OK, nullptr, "\"after\""},
  };
  const bool dark_before = prefers_dark();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The theme reaches the shell before this call returns: the page's message goes first.
    ASSERT_EQ(eval(std::string("document.documentElement.setAttribute('data-theme', '") + c.theme +
                   "'); await new Promise((r) => setTimeout(r, 0)); return true;"),
              "true");
    // The page waits in the dialog, so its answer is the result of a call still running.
    auto call =
        tessoru_test::start_page_call(main_->web_view(), std::string("return ") + c.call + ";");
    GtkMessageDialog* dialog = nullptr;
    ASSERT_TRUE(run_until([&] { return (dialog = open_message_dialog()) != nullptr; }))
        << "no dialog";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "tessoru");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), main_->gtk_window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, c.message);
    g_free(text);
    EXPECT_EQ(prefers_dark(), std::string_view(c.theme) == "dark");
    GtkEntry* entry = dialog_entry(dialog);
    EXPECT_EQ(entry != nullptr, std::string_view(c.call).starts_with("prompt"));
    if (entry && c.typed) gtk_entry_set_text(entry, c.typed);
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    ASSERT_TRUE(run_until([&] { return call->done; })) << "the page still waits";
    EXPECT_EQ(call->value ? *call->value : "ERROR " + call->value.error(), c.answer);
    EXPECT_EQ(open_message_dialog(), nullptr);
    EXPECT_EQ(prefers_dark(), dark_before) << "the process's own theme is put back";
  }
}

// A window that goes before its first page has loaded: the page request still being answered on a
// worker is finished after the window and the whole application are gone.
class ShellWindowGoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new tessoru_test::Xvfb();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  static tessoru_test::Xvfb* xvfb_;
};

tessoru_test::Xvfb* ShellWindowGoneTest::xvfb_ = nullptr;

// Holds the page's document until the test opens it.
struct PageGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool open = false;
  bool answered = false;
};

std::unique_ptr<tessoru_shell::Application> gated_app(std::shared_ptr<PageGate> gate) {
  const auto& config = tessoru::builtin_config();
  tessoru_shell::AppOptions options;
  options.product_name = config.product_name;
  options.version = config.version_text;
  options.capability = config.capabilities.front().shell();
  options.page_server = [gate](std::string_view url, std::string_view origin) {
    const bool document = url.ends_with("/index.html");
    if (document) {
      std::unique_lock lock(gate->mutex);
      gate->asked = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
    }
    auto response = tessoru::serve_page_request(url, origin);
    if (document) {
      std::lock_guard lock(gate->mutex);
      gate->answered = true;
    }
    return response;
  };
  options.commands = [](Call call) { call.reply->reject("no commands here"); };
  auto app = tessoru_shell::Application::create(std::move(options));
  return app ? std::move(*app) : nullptr;
}

bool gate_says(PageGate& gate, bool PageGate::*flag) {
  std::lock_guard lock(gate.mutex);
  return gate.*flag;
}

TEST_F(ShellWindowGoneTest, AWindowClosedMidLoadAndItsApplicationGoQuietly) {
  const auto& config = tessoru::builtin_config();
  auto gate = std::make_shared<PageGate>();
  auto app = gated_app(gate);
  ASSERT_NE(app, nullptr);
  tessoru_shell::Window* window = app->create_window(config.windows.front());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(
      run_until([&] { return gate_says(*gate, &PageGate::asked); }, tessoru_test::kFirstLoad))
      << "the page was never asked for";
  // A page call made while the document is held, given up on before it is answered.
  auto call = tessoru_test::start_page_call(window->web_view(), "return document.readyState;");

  // The closed window is freed later, on the main loop: by then GTK has destroyed its widgets,
  // which it must not touch (GObject warns of the freed instance, where it does not crash).
  int object_warnings = 0;
  const guint handler = g_log_set_handler(
      "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
      +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
        ++*static_cast<int*>(count);
        std::fprintf(stderr, "GLib-GObject: %s\n", message);
      },
      &object_warnings);
  window->close();
  EXPECT_EQ(app->find_window("main"), nullptr);
  app.reset();
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  // The answer is posted to the main loop once the worker has it: let it, and all else, run.
  ASSERT_TRUE(run_until([&] { return gate_says(*gate, &PageGate::answered); }));
  ASSERT_TRUE(run_until([&] { return call->done && !g_main_context_pending(nullptr); }))
      << "the page call was never answered";
  g_log_remove_handler("GLib-GObject", handler);
  EXPECT_EQ(object_warnings, 0);

  // The process is sound afterwards: a new application's window loads its page.
  auto again = gated_app(gate);
  ASSERT_NE(again, nullptr);
  window = again->create_window(config.windows.front());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(tessoru_test::wait_page_ready(window->web_view()));
  again.reset();
  tessoru_test::pump(std::chrono::milliseconds(20));
}

}  // namespace
