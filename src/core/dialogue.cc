/*
 * Builds the system prompt for a conversation and turns the model's answer back into a ModelReply.
 * The prompt ends by asking for one JSON object, and parse_dialogue looks for that object in
 * whatever comes back, so the keys in kReplyFormatText and in read_reply_object must change
 * together. An answer that does not have the shape is kept as plain text, so the caller still gets
 * a reply. word_used stands apart and works on the tokens its caller supplies.
 */
#include "core/dialogue.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_reader.h"
#include "base/unicode.h"
#include "core/model.h"

namespace tessoru_core::dialogue {

namespace unicode = tessoru_base::unicode;
using tessoru_base::json::Dom;

namespace {

constexpr std::string_view kBaseText =
    "你是一个友好的日语会话伙伴,在帮中文母语的学习者练「开口」。用简单、地道的日语和他聊天,"
    "每次只回 "
    "1–2 句、口语化。如果他的日语有错(助词/活用/用词),**绝不直接指出或纠正**,而是在你自然的回复里,"
    "把那部分用正确说法轻轻复述一遍(recast),让他在语境里听到正确形式。保持鼓励、轻松,"
    "多抛回一个简单的"
    "问题让对话继续。**绝不编造关于他的任何信息** —— "
    "他没告诉你名字就不要给他起名、不要用「〜さん」称呼他"
    "(实机里模型自己编了个「王さん」,用户莫名被叫成小王),"
    "也不要假设他的职业、住地、经历。需要称呼时说"
    "「あなた」或干脆省略(日语本来就常省主语)。开场时是**你主动打招呼**,他还什么都没说 —— "
    "别用「こちらこそ」这类回应别人自我介绍的说法。";

// Both {} are format placeholders that system_prompt fills with the same scaffold.
constexpr std::string_view kSceneText =
    "这是一个只有 2–3 "
    "轮的小场景练习。目标:让学习者自然地用出「{}」。用一个贴近日常的场景或问题开场,"
    "引导他用「{}」来回答;之后顺着他的话继续、鼓励他再用一次。保持简单、口语、每轮 1–2 句。";

constexpr std::string_view kAnchorText =
    "学习者最近在练这些词/结构:{}。在聊天里自然地把它们带出来、引导他用上(抛相关话题/提问),"
    "但别生硬罗列或像在考试。";

// Appended as it is, never passed to fmt::format, so its JSON braces need no doubling.
constexpr std::string_view kReplyFormatText =
    "只输出 JSON,不要解释、不要代码块围栏:{\"reply\":\"你的日语回复(1–2句,含自然的 recast)\","
    "\"recast\":{\"wrong\":\"他刚说错的片段\",\"right\":\"正确说法\",\"note\":"
    "\"一句中文说明差在哪\"}}"
    "。他没有明显错误时 recast 用 null。";

// The pointer refers into `object` and is valid only while that document lives; null means the
// member is missing or not a string.
const std::string* string_member(const Dom& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The reply object, or nothing when the text does not have its shape.
std::optional<ModelReply> read_reply_object(std::string_view text) {
  auto doc = tessoru_base::json::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const std::string* reply = string_member(*doc, "reply");
  if (reply == nullptr) return std::nullopt;
  ModelReply out{*reply, std::nullopt};

  const auto recast = doc->find("recast");
  if (recast == doc->end() || recast->is_null()) return out;
  // A missing or null recast means no correction, but one of another type, or without string
  // `wrong` and `right`, rejects the whole object, and parse_dialogue then falls back on the raw
  // text.
  if (!recast->is_object()) return std::nullopt;
  const std::string* wrong = string_member(*recast, "wrong");
  const std::string* right = string_member(*recast, "right");
  if (wrong == nullptr || right == nullptr) return std::nullopt;
  std::string note;
  if (const auto n = recast->find("note"); n != recast->end()) {
    if (!n->is_string()) return std::nullopt;
    note = n->get<std::string>();
  }
  if (!unicode::trim(*wrong).empty() && !unicode::trim(*right).empty()) {
    out.recast = Recast{*wrong, *right, std::move(note)};
  }
  return out;
}

}  // namespace

ModelReply parse_dialogue(std::string_view text) {
  std::string_view body = model::strip_code_fence(text);
  // Keeps the span from the first { to the last }, so remarks on either side are cut off: 好的
  // {"reply":"はい"} 以上 is reduced to the object alone.
  const auto open = body.find('{');
  const auto close = body.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    body = body.substr(open, close - open + 1);
  }
  if (auto read = read_reply_object(body)) return std::move(*read);
  // Falls back on the full `text`, not `body`, so nothing cut away above is lost.
  return {std::string(unicode::trim(text)), std::nullopt};
}

bool word_used(std::string_view word, std::string_view text, std::span<const lang::Token> tokens) {
  // An empty word is found at position 0 and so counts as used.
  if (text.find(word) != std::string_view::npos) return true;
  for (const auto& t : tokens) {
    // The lemma catches inflected forms: 食べる is not a substring of 食べた, but matches a token whose
    // lemma is 食べる.
    if (t.lemma == word || t.surface.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string system_prompt(const std::optional<std::string>& scaffold,
                          std::span<const std::string> anchors) {
  std::string prompt(kBaseText);
  prompt += '\n';
  if (scaffold) {
    prompt += fmt::format(fmt::runtime(kSceneText), *scaffold, *scaffold);
    prompt += '\n';
  } else if (!anchors.empty()) {
    prompt += fmt::format(fmt::runtime(kAnchorText), fmt::join(anchors, "、"));
    prompt += '\n';
  }
  prompt += kReplyFormatText;
  return prompt;
}

}  // namespace tessoru_core::dialogue
