#include "score-jp/ctc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessoru_score_jp {
namespace {

constexpr double kMinus = -std::numeric_limits<double>::infinity();

double lse(double x, double y) {
  if (y == kMinus) return x;
  if (x == kMinus) return y;
  // m + ln(exp(x − m) + exp(y − m)), where one of the two terms is exp(0).
  const double m = std::max(x, y);
  return m + std::log1p(std::exp(std::min(x, y) - m));
}

}  // namespace

double ctc_forward_loglik(const Posteriors& rows, std::span<const std::uint64_t> labels,
                          std::uint64_t blank) {
  const std::size_t frames = rows.frames();
  const std::size_t count = labels.size();
  if (count == 0 || count > frames) return kMinus;

  // Extended sequence b, l1, b, l2, …, b, lL, b: odd states are labels, even states blanks.
  const std::size_t states = 2 * count + 1;
  auto label = [&](std::size_t s) { return s % 2 == 0 ? blank : labels[s / 2]; };
  // The skip from s − 2 is open to a label that is not the blank and differs from the one before.
  auto may_skip = [&](std::size_t s) {
    const std::uint64_t e = label(s);
    return e != blank && e != label(s - 2);
  };

  std::vector<double> alpha(states, kMinus);
  std::vector<double> next(states, kMinus);
  alpha[0] = rows.at(0, blank);
  alpha[1] = rows.at(0, labels[0]);
  for (std::size_t t = 1; t < frames; ++t) {
    next[0] = alpha[0] + rows.at(t, blank);
    next[1] = lse(alpha[1], alpha[0]) + rows.at(t, label(1));
    for (std::size_t s = 2; s < states; ++s) {
      double a = lse(alpha[s], alpha[s - 1]);
      if (may_skip(s)) a = lse(a, alpha[s - 2]);
      next[s] = a + rows.at(t, label(s));
    }
    alpha.swap(next);
  }
  return lse(alpha[states - 1], alpha[states - 2]);
}

std::vector<std::uint64_t> free_decoding(const Posteriors& rows, std::uint64_t blank) {
  std::vector<std::uint64_t> out;
  std::uint64_t previous = 0;
  for (std::size_t t = 0; t < rows.frames(); ++t) {
    const auto row = rows.row(t);
    std::uint64_t best = 0;
    float best_value = -std::numeric_limits<float>::infinity();
    for (std::size_t v = 0; v < row.size(); ++v) {
      if (row[v] > best_value) {
        best_value = row[v];
        best = v;
      }
    }
    if ((t == 0 || best != previous) && best != blank) out.push_back(best);
    previous = best;
  }
  return out;
}

}  // namespace tessoru_score_jp
