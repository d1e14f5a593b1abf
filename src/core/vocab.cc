/*
 * Derives a card's learning state and progress from its interval and repetition count alone.
 */
#include "core/vocab.h"

#include <algorithm>

namespace tessoru_core::vocab {

std::string_view status_text(WordStatus status) {
  switch (status) {
    case WordStatus::fresh:
      return "new";
    case WordStatus::learning:
      return "learning";
    case WordStatus::known:
      return "known";
  }
  return "new";
}

WordStatus word_status(const Card& card) {
  if (card.interval_days == 0 && card.reps == 0) return WordStatus::fresh;
  // Both limits must hold: 21 days after one repetition, or one day after five, is already known.
  if (card.interval_days <= 20 && card.reps <= 4) return WordStatus::learning;
  return WordStatus::known;
}

std::uint32_t mastery(const Card& card) {
  if (card.reps == 0) return 0;
  // 10 days give 1000 / 21 = 47; 21 days reach 100.
  const std::uint64_t percent = static_cast<std::uint64_t>(card.interval_days) * 100 / 21;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(100, percent));
}

}  // namespace tessoru_core::vocab
