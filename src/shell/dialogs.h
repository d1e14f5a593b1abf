#pragma once
// Native open and save dialogs.
//
// Callable from any thread except the main one (the dialog itself runs on the main thread and the
// caller waits for it). For tests, TESSORU_TEST_DIALOG answers in place of the user: "cancel", or
// the chosen path (several paths for a multiple choice separated by new lines). Without a display
// (headless mode) and without that variable every dialog answers "cancelled".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessoru_shell {

class Application;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "json"
};

struct DialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;  // save dialogs: the suggested file name
  bool directory = false;    // open dialogs: choose a folder
  bool multiple = false;     // open dialogs: allow several files
};

// What TESSORU_TEST_DIALOG answers for a dialog (no path for "cancel"); nothing when it is not
// set. For callers without a shell application (the command driver).
std::optional<std::vector<std::filesystem::path>> test_dialog_answer();

// The chosen paths, or nothing when cancelled.
std::optional<std::vector<std::filesystem::path>> open_dialog(Application& app,
                                                              const DialogOptions& options);
std::optional<std::filesystem::path> save_dialog(Application& app, const DialogOptions& options);

}  // namespace tessoru_shell
