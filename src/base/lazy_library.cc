#include "base/lazy_library.h"

#include <map>

namespace tessoru_base::lazy {
namespace {

std::mutex replacements_mutex;
std::map<std::string, std::string>& replacements() {
  static std::map<std::string, std::string> map;
  return map;
}

std::string dl_error_text() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

void replace_soname_for_tests(const std::string& soname, const std::string& replacement) {
  std::lock_guard lock(replacements_mutex);
  if (replacement.empty())
    replacements().erase(soname);
  else
    replacements()[soname] = replacement;
}

void Resolver::library(const std::string& soname) {
  if (!ok()) return;
  std::string name = soname;
  {
    std::lock_guard lock(replacements_mutex);
    if (auto it = replacements().find(soname); it != replacements().end()) name = it->second;
  }
  // Never closed: the functions stay valid for the life of the process. Local, so that its
  // symbols are not found by later libraries in place of their own dependencies' ones.
  soname_ = soname;
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = "cannot load " + soname + ": " + dl_error_text();
}

void* Resolver::find(const char* name) {
  if (!ok()) return nullptr;
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) error_ = "cannot load " + soname_ + ": " + dl_error_text();
  return address;
}

}  // namespace tessoru_base::lazy
