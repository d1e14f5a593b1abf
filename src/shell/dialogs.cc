/*
 * Answers open and save requests from the test variable first, then with no path in headless mode,
 * and otherwise from a GTK native chooser. choose runs the chooser directly on the main thread;
 * from another thread it posts the work there and blocks on a future. An empty path list stands
 * for a cancelled dialog until the public functions turn it into nothing.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <sstream>

#include "shell/application.h"

namespace tessoru_shell {
namespace {

enum class Mode { kOpen, kSave };

// Unset gives nullopt, so the caller goes on to a real dialog; "cancel" gives a list that is
// present but empty, which ends the matter.
std::optional<std::vector<std::filesystem::path>> from_test_hook() {
  const char* hook = std::getenv("TESSORU_TEST_DIALOG");
  if (!hook) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  if (std::string_view(hook) != "cancel") {
    std::istringstream lines{std::string(hook)};
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) paths.emplace_back(line);
    }
  }
  return paths;
}

// Must run on the main thread. gtk_native_dialog_run spins a nested main loop, so other queued
// tasks can run before this returns.
std::vector<std::filesystem::path> run_native(Application& app, const DialogOptions& options,
                                              Mode mode) {
  GtkWindow* parent = nullptr;
  // Without a window labelled "main" the dialog simply has no parent.
  if (Window* main = app.find_window("main")) parent = main->gtk_window();
  const GtkFileChooserAction action = mode == Mode::kSave ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    // The chooser takes over the filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, f);
  }
  if (mode == Mode::kSave) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_name.empty())
      gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
  } else {
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  }
  std::vector<std::filesystem::path> paths;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      // The names and the list both belong to the caller: each string is freed here, the list
      // cells after the loop.
      g_free(f->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return paths;
}

std::vector<std::filesystem::path> choose(Application& app, const DialogOptions& options,
                                          Mode mode) {
  if (auto hooked = from_test_hook()) return *hooked;
  if (app.headless()) return {};
  if (app.on_main_thread()) return run_native(app, options, mode);
  std::promise<std::vector<std::filesystem::path>> done;
  auto result = done.get_future();
  // Capturing by reference relies on this frame staying in place until get returns.
  app.post([&] {
    try {
      done.set_value(run_native(app, options, mode));
    } catch (...) {
      // An exception must not leave the task: the promise would stay unset and the waiting thread
      // blocked. It is answered as a cancelled dialog.
      done.set_value({});
    }
  });
  return result.get();
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> test_dialog_answer() {
  return from_test_hook();
}

std::optional<std::vector<std::filesystem::path>> open_dialog(Application& app,
                                                              const DialogOptions& options) {
  auto paths = choose(app, options, Mode::kOpen);
  if (paths.empty()) return std::nullopt;
  // The test variable may name several paths even for a single choice; the first one counts. The
  // list is not empty here, so this only shortens it.
  if (!options.multiple) paths.resize(1);
  return paths;
}

std::optional<std::filesystem::path> save_dialog(Application& app, const DialogOptions& options) {
  auto paths = choose(app, options, Mode::kSave);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

}  // namespace tessoru_shell
