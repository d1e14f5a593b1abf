#pragma once
// The JLPT grammar-point library: one read-only SQLite table behind one lock.
//
// Nothing here reports errors: a failed query answers an empty list or nothing, and a lock broken
// by an exception keeps answering those for good.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_dict_grammar {

struct GrammarPoint {
  std::string level;    // "N5" .. "N1"
  std::string point;    // the pattern text as shown to the learner
  std::string meaning;  // Chinese
  std::string usage;
  std::string example;  // may be empty

  bool operator==(const GrammarPoint&) const = default;
};

class GrammarDict {
 public:
  // Opens the file read-only and checks that the `grammar` table can be read (an empty one is
  // fine); nothing on any failure.
  static std::optional<GrammarDict> open(const std::filesystem::path& path);

  GrammarDict(GrammarDict&&) noexcept;
  GrammarDict& operator=(GrammarDict&&) noexcept;
  ~GrammarDict();

  // Every point, in table order.
  std::vector<GrammarPoint> all() const;
  // The point with exactly this level and pattern text (plain text equality).
  std::optional<GrammarPoint> find(std::string_view level, std::string_view point) const;
  // The level's points, those with an example first, each group in table order.
  std::vector<GrammarPoint> by_level(std::string_view level) const;

 private:
  struct Connection;
  explicit GrammarDict(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> c_;
};

}  // namespace tessoru_dict_grammar
