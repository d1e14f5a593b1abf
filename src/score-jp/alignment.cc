/*
 * Finds the best path by filling a table frame by frame, then walking it backwards. Each frame
 * extends the best scores of the previous one and records how many states the path moved; the walk
 * follows these steps from the better of the two final states and widens a label's span at each
 * visit.
 */
#include "score-jp/alignment.h"

#include <limits>

namespace tessoru_score_jp {
namespace {

// Marks states that no path can have reached yet.
constexpr double kMinus = -std::numeric_limits<double>::infinity();

// Back-pointers are kept as the step back (0, 1 or 2 states), one byte each; scores only for the
// previous and the current frame.
using Step = std::uint8_t;

}  // namespace

std::vector<LabelSpan> align_labels(const Posteriors& rows, std::span<const std::uint64_t> labels,
                                    std::uint64_t blank) {
  const std::size_t frames = rows.frames();
  const std::size_t count = labels.size();
  std::vector<LabelSpan> spans(count);
  if (frames == 0 || count == 0) return spans;

  // Blanks sit at even states and labels at odd ones: labels 7 and 9 with blank 0 give 0 7 0 9 0.
  const std::size_t states = 2 * count + 1;
  auto label = [&](std::size_t s) { return s % 2 == 0 ? blank : labels[s / 2]; };
  std::vector<double> score(states, kMinus);
  std::vector<double> next(states, kMinus);
  std::vector<Step> back(frames * states, 0);

  score[0] = rows.at(0, blank);
  score[1] = rows.at(0, label(1));
  for (std::size_t t = 1; t < frames; ++t) {
    Step* step = back.data() + t * states;
    next[0] = score[0] + rows.at(t, blank);
    const bool from_blank = score[0] > score[1];
    next[1] = (from_blank ? score[0] : score[1]) + rows.at(t, label(1));
    step[1] = from_blank ? 1 : 0;
    for (std::size_t s = 2; s < states; ++s) {
      Step choice = 0;
      double best = score[s];
      if (score[s - 1] > best) {
        choice = 1;
        best = score[s - 1];
      }
      const std::uint64_t e = label(s);
      // The blank between two labels may be skipped only when they differ, since CTC merges equal
      // neighbours into one.
      if (e != blank && e != label(s - 2) && score[s - 2] > best) {
        choice = 2;
        best = score[s - 2];
      }
      next[s] = best + rows.at(t, e);
      step[s] = choice;
    }
    score.swap(next);
  }

  std::size_t s = score[states - 2] > score[states - 1] ? states - 2 : states - 1;
  std::vector<bool> seen(count, false);
  for (std::size_t t = frames; t-- > 0;) {
    if (s % 2 == 1) {
      const std::size_t k = s / 2;
      // Walking backwards: the first visit seen is the span's end, the last one its start.
      if (!seen[k]) {
        seen[k] = true;
        spans[k].end = t + 1;
      }
      spans[k].start = t;
    }
    s -= back[t * states + s];
  }
  return spans;
}

}  // namespace tessoru_score_jp
