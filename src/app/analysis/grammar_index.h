#pragma once
// The grammar index of the grammar-in command: every grammar point and one matcher over their
// pattern texts, built on the first call and kept for the life of the process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/invoke.h"
#include "core/grammar_match.h"
#include "dict-grammar/grammar_dict.h"

namespace tessoru {

class GrammarIndex {
 public:
  explicit GrammarIndex(std::vector<tessoru_dict_grammar::GrammarPoint> points);

  const std::vector<tessoru_dict_grammar::GrammarPoint>& points() const { return points_; }
  const tessoru_core::grammar_match::Matcher& matcher() const { return matcher_; }

 private:
  std::vector<tessoru_dict_grammar::GrammarPoint> points_;
  tessoru_core::grammar_match::Matcher matcher_;
};

// One grammar point found in a sentence.
struct GrammarHitDto {
  std::string level;
  std::string point;
  std::string brief;
  std::string meaning;
  std::string usage;
  std::string surface;  // the matched text of the sentence
  void write_json(tessoru_base::json::Writer& w) const;
};

// The number of a level text: leading "N"s removed, the rest read as 0..255 ("N3" is 3).
std::optional<unsigned> level_number(std::string_view level);

// The hits of one sentence's tokens: levels far below the learner's skipped, each point once,
// at most six.
std::vector<GrammarHitDto> grammar_hits(const GrammarIndex& index,
                                        const std::vector<tessoru_core::lang::Token>& tokens,
                                        std::optional<unsigned> learner_level);

namespace grammar_commands {

Outcome grammar_in(Invocation& inv);

}  // namespace grammar_commands
}  // namespace tessoru
