/*
 * Names the roles and turns a model's free-form answer into word/sentence pairs. The text is
 * narrowed step by step, first to the inside of the fence, then to the outermost brackets, before
 * the strict parser sees it.
 */
#include "core/model.h"

#include "base/json_reader.h"
#include "base/unicode.h"

namespace tessoru_core::model {

namespace unicode = tessoru_base::unicode;

std::string_view role_name(Role role) {
  switch (role) {
    case Role::system:
      return "system";
    case Role::assistant:
      return "assistant";
    case Role::user:
      break;
  }
  return "user";
}

std::string_view strip_code_fence(std::string_view text) {
  text = unicode::trim(text);
  // The longer opening is tested first; otherwise "json" would stay in front of the text.
  if (text.starts_with("```json")) {
    text.remove_prefix(7);
  } else if (text.starts_with("```")) {
    text.remove_prefix(3);
  }
  if (text.ends_with("```")) text.remove_suffix(3);
  return unicode::trim(text);
}

std::vector<WordSentence> parse_pairs(std::string_view text) {
  text = strip_code_fence(text);
  const auto open = text.find('[');
  const auto close = text.rfind(']');
  // "Here: [{…}] Done" is cut to "[{…}]". Without such brackets the text goes to the parser whole.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    text = text.substr(open, close - open + 1);
  }
  auto doc = tessoru_base::json::parse_strict(text);
  if (!doc || !doc->is_array()) return {};

  std::vector<WordSentence> pairs;
  for (const auto& item : *doc) {
    // One malformed item also discards the pairs already read.
    if (!item.is_object()) return {};
    const auto word = item.find("word");
    const auto sentence = item.find("sentence");
    if (word == item.end() || sentence == item.end() || !word->is_string() ||
        !sentence->is_string()) {
      return {};
    }
    pairs.push_back({word->get<std::string>(), sentence->get<std::string>()});
  }
  std::erase_if(pairs, [](const WordSentence& p) { return unicode::trim(p.sentence).empty(); });
  return pairs;
}

}  // namespace tessoru_core::model
