#pragma once
// Shared libraries opened when first used instead of linked.
//
// Every library the executable links is loaded and relocated at every process start, before
// `main`, whether the run needs it or not. A library that only some features use (media decoding,
// HTTP) is opened here with dlopen by its soname on the first call of such a feature, and the
// functions that feature calls are looked up with dlsym into a table of typed pointers. The
// pointer types are taken from the library's own headers (`decltype(&::function)`), so the
// compiler still checks every call against the installed declarations.
//
// A library that cannot be opened, or lacks one of the functions, gives an error text that names
// it; the feature answers its usual failure with that text instead of the process failing to
// start or crashing.

#include <dlfcn.h>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessoru_base::lazy {

// Opens libraries and resolves functions from them; the first failure is kept and later calls do
// nothing.
class Resolver {
 public:
  // Makes `soname` the library the following `bind` calls resolve from.
  void library(const std::string& soname);

  template <class F>
  void bind(const char* name, F*& slot) {
    slot = reinterpret_cast<F*>(find(name));
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void* find(const char* name);

  void* handle_ = nullptr;
  std::string soname_;
  std::string error_;
};

// For tests: when a library called `soname` is opened, `replacement` is opened in its place
// (a name that does not exist stands for a missing library). An empty replacement removes it.
void replace_soname_for_tests(const std::string& soname, const std::string& replacement);

// A table of function pointers, filled by `Bind(resolver, table)` on the first `get` (once, with
// any number of threads asking) and kept for the life of the process.
template <class Table, void (*Bind)(Resolver&, Table&)>
class Api {
 public:
  // The filled table, or the text of the failure naming the library.
  std::expected<const Table*, std::string> get() {
    if (const Table* ready = ready_.load(std::memory_order_acquire)) return ready;
    std::lock_guard lock(mutex_);
    if (!tried_) {
      tried_ = true;
      auto table = std::make_unique<Table>();
      Resolver resolver;
      Bind(resolver, *table);
      if (resolver.ok()) {
        loaded_ = std::move(table);
        ready_.store(loaded_.get(), std::memory_order_release);
      } else
        error_ = resolver.error();
    }
    if (loaded_) return loaded_.get();
    return std::unexpected(error_);
  }

  // For tests: the next `get` opens the libraries again (after `replace_soname_for_tests`).
  // Tables handed out before stay valid.
  void reload_for_tests() {
    std::lock_guard lock(mutex_);
    ready_.store(nullptr, std::memory_order_release);
    if (loaded_) retired_.push_back(std::move(loaded_));
    error_.clear();
    tried_ = false;
  }

 private:
  std::atomic<const Table*> ready_{nullptr};  // the filled table, read without the lock
  std::mutex mutex_;
  bool tried_ = false;  // a failure is kept too: the libraries are not searched for at every call
  std::unique_ptr<Table> loaded_;
  std::string error_;
  std::vector<std::unique_ptr<Table>> retired_;
};

}  // namespace tessoru_base::lazy
