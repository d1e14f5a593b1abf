#pragma once
// The analysis commands: analyze, tokenize, ja_status, repair_vocab_readings, and the look-up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/router/invoke.h"
#include "app/router/records.h"

namespace tessoru {

// One word unit as the page receives it.
struct AnalyzedTokenDto {
  std::string surface;
  std::string lemma;
  std::string reading;        // hiragana pronunciation, for ruby
  std::string lemma_reading;  // hiragana dictionary-form reading, stored when the word is saved
  std::string pos;
  std::string status;  // "known", "learning", "new", "particle", "grammar", "plain"
  bool in_vocab = false;
  std::optional<std::int64_t> vocab_id;  // null when not saved
  std::string gloss;
  std::optional<std::uint8_t> accent;  // null when unknown
  std::vector<PartDto> parts;          // left out when empty
  bool suggest = false;
  void write_json(tessoru_base::json::Writer& w) const;
};

// One bare token.
struct TokenDto {
  std::string surface;
  std::string lemma;
  std::string reading;
  std::string pos;
  void write_json(tessoru_base::json::Writer& w) const;
};

namespace analysis_commands {

Outcome analyze(Invocation& inv);
Outcome tokenize(Invocation& inv);
Outcome ja_status(Invocation& inv);
Outcome repair_vocab_readings(Invocation& inv);
Outcome lookup(Invocation& inv);

}  // namespace analysis_commands
}  // namespace tessoru
