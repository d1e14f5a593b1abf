#include "asr-jp/tokens.h"

#include "base/unicode.h"

#include <charconv>
#include <optional>

namespace tessoru_asr_jp::rnnt {
namespace {

std::optional<std::uint64_t> parse_id(std::string_view text) {
  text = tessoru_base::unicode::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace

TokenTable TokenTable::parse(std::string_view text) {
  TokenTable table;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tab = line.rfind('\t');
    const std::string_view label = tab == std::string_view::npos ? "" : line.substr(0, tab);
    const auto id = parse_id(tab == std::string_view::npos ? line : line.substr(tab + 1));
    if (!id) continue;
    table.texts_[*id] = std::string(label);
    if (*id >= table.size_) table.size_ = *id == UINT64_MAX ? *id : *id + 1;
  }
  return table;
}

std::string_view TokenTable::text(std::uint64_t id) const {
  const auto at = texts_.find(id);
  return at == texts_.end() ? std::string_view() : std::string_view(at->second);
}

}  // namespace tessoru_asr_jp::rnnt
