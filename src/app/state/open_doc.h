#pragma once
// The open document of the Material screen: the slot `AppState::doc` holds it while a document is
// open, so that a sentence saved from it knows its file.

#include <filesystem>
#include <string>

namespace tessoru {

struct OpenDoc {
  std::filesystem::path path{};
  std::string name{};  // the name shown for it, as in the origin "文档:{}"
};

}  // namespace tessoru
