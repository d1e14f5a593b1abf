#pragma once
// CTC over the scorer's log-probability rows: the forward log-likelihood of a label sequence and
// the model's own best-path ("free") decoding.

#include <cstdint>
#include <span>
#include <vector>

#include "score-jp/posteriors.h"

namespace tessoru_score_jp {

// ln P(labels | rows) summed over every CTC path, in 64-bit float, unnormalised. −infinity when
// there are no labels or more labels than frames. An id outside the rows scores −infinity.
double ctc_forward_loglik(const Posteriors& rows, std::span<const std::uint64_t> labels,
                          std::uint64_t blank);

// Each frame's best index (the first on ties, 0 for a row without a largest value), runs of one
// index merged, blanks dropped.
std::vector<std::uint64_t> free_decoding(const Posteriors& rows, std::uint64_t blank);

}  // namespace tessoru_score_jp
