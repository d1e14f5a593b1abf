#include "tessoru-dicts/unidic_lex.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

#include "base/unicode.h"

namespace tessoru_dicts {
namespace {

// Columns of a lexicon line: four before the features, then UniDic's feature order.
constexpr std::size_t kFeatures = 4;
constexpr std::size_t kPos2 = kFeatures + 1;
constexpr std::size_t kLForm = kFeatures + 6;
constexpr std::size_t kOrth = kFeatures + 8;
constexpr std::size_t kKana = kFeatures + 20;
constexpr std::size_t kAType = kFeatures + 24;

}  // namespace

bool CsvFields::parse(std::string_view line) {
  fields_.clear();
  unescaped_.clear();
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  std::size_t i = 0;
  while (true) {
    if (i < line.size() && line[i] == '"') {
      std::string text;
      bool doubled = false;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= line.size()) return false;
        if (line[j] != '"') continue;
        if (j + 1 < line.size() && line[j + 1] == '"') {
          doubled = true;
          ++j;
          continue;
        }
        break;
      }
      const std::string_view inner = line.substr(i + 1, j - i - 1);
      if (doubled) {
        for (std::size_t k = 0; k < inner.size(); ++k) {
          text.push_back(inner[k]);
          if (inner[k] == '"') ++k;
        }
        fields_.push_back(unescaped_.emplace_back(std::move(text)));
      } else {
        fields_.push_back(inner);
      }
      i = j + 1;
      if (i < line.size() && line[i] != ',') return false;
    } else {
      const auto comma = line.find(',', i);
      const auto end = comma == std::string_view::npos ? line.size() : comma;
      fields_.push_back(line.substr(i, end - i));
      i = end;
    }
    if (i >= line.size()) return true;
    ++i;  // past the comma
  }
}

std::expected<LexAccent, LexSkip> parse_lex_line(std::string_view line) {
  // One parser per thread: the lexicon is read line by line, and its buffers are reused.
  thread_local CsvFields f;
  if (!f.parse(line) || f.size() <= kAType) return std::unexpected(LexSkip{LexSkip::Kind::broken});
  const auto orth = f[kOrth], kana = f[kKana], atype = f[kAType];
  if (orth.empty() || orth == "*" || kana.empty() || kana == "*")
    return std::unexpected(LexSkip{LexSkip::Kind::no_accent});
  // aType lists one or more kernels ("0", "1,0"); the first is the word's own.
  const auto first = atype.substr(0, atype.find(','));
  std::int64_t kernel = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), kernel);
  if (first.empty() || ec != std::errc() || end != first.data() + first.size() || kernel < 0)
    return std::unexpected(LexSkip{LexSkip::Kind::no_accent});
  LexAccent a;
  a.surface = std::string(orth);
  a.reading = tessoru_base::unicode::kata_to_hira(kana);
  a.accent = kernel;
  a.proper = f[kPos2] == "固有名詞";
  a.variant = kana != f[kLForm];
  return a;
}

void AccentRows::add(LexAccent row) {
  rows_.push_back({std::move(row), rows_.size()});
}

std::vector<LexAccent> AccentRows::take() {
  // Per (surface, reading), the row that wins: common before proper, then lexicon order.
  std::sort(rows_.begin(), rows_.end(), [](const Row& x, const Row& y) {
    return std::tie(x.a.surface, x.a.reading, x.a.proper, x.order) <
           std::tie(y.a.surface, y.a.reading, y.a.proper, y.order);
  });
  const auto last = std::unique(rows_.begin(), rows_.end(), [](const Row& x, const Row& y) {
    return x.a.surface == y.a.surface && x.a.reading == y.a.reading;
  });
  rows_.erase(last, rows_.end());
  // The order of the rows of one surface decides the kernel for a reading it does not list.
  std::sort(rows_.begin(), rows_.end(), [](const Row& x, const Row& y) {
    return std::tie(x.a.surface, x.a.proper, x.a.variant, x.order) <
           std::tie(y.a.surface, y.a.proper, y.a.variant, y.order);
  });
  std::vector<LexAccent> out;
  out.reserve(rows_.size());
  for (auto& r : rows_) out.push_back(std::move(r.a));
  rows_.clear();
  return out;
}

}  // namespace tessoru_dicts
