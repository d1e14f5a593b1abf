/*
 * Aligns two token lists and turns the alignment into a list of differences. compare tokenizes
 * both texts and hands them to compare_tokens, which has align write a flat run of Equal, Delete
 * and Insert steps, then folds neighbouring Delete and Insert steps into one substitution. Tokens
 * match by surface alone; part of speech matters only when a substitution is classified. The steps
 * point into the callers' token vectors, so those must stay alive and unchanged until the
 * differences are built.
 */
#include "core/fsi.h"

#include <algorithm>
#include <cstdint>

namespace tessoru_core::fsi {
namespace {

using lang::Pos;
using lang::Token;

enum class OpKind : std::uint8_t { Equal, Delete, Insert };

struct Op {
  OpKind kind;
  const Token* token;
};

bool inflecting(Pos p) {
  return p == Pos::verb || p == Pos::adj || p == Pos::aux;
}

// Takes the expected token first. は against が is Particle, a verb against a noun is Word. Lemmas
// are not compared, so two inflecting tokens give Conjugation whatever their stems.
Diff substitution(const Token& e, const Token& g) {
  Diff::Kind kind = Diff::Kind::Word;
  if (inflecting(e.pos)) {
    kind = inflecting(g.pos) ? Diff::Kind::Conjugation : Diff::Kind::Word;
  } else if (e.pos == Pos::particle && g.pos == Pos::particle) {
    kind = Diff::Kind::Particle;
  }
  return {kind, e.surface, g.surface};
}

// The longest-common-subsequence walk over A[a0, a1) and B[b0, b1), appended to `ops`.
void align(const std::vector<Token>& A, std::size_t a0, std::size_t a1, const std::vector<Token>& B,
           std::size_t b0, std::size_t b1, std::vector<Op>& ops) {
  const std::size_t n = a1 - a0;
  const std::size_t m = b1 - b0;
  std::size_t i = 0;
  std::size_t j = 0;
  if (n > 0 && m > 0) {
    const std::size_t w = m + 1;
    // at(r, c) is the length of the longest common subsequence of what remains from r and c
    // onward. The extra row and column stay zero and serve as the base case, and filling from the
    // end has the needed cells ready.
    std::vector<std::uint64_t> table((n + 1) * w, 0);
    auto at = [&](std::size_t r, std::size_t c) -> std::uint64_t& { return table[r * w + c]; };
    for (std::size_t r = n; r-- > 0;) {
      for (std::size_t c = m; c-- > 0;) {
        if (A[a0 + r].surface == B[b0 + c].surface) {
          at(r, c) = at(r + 1, c + 1) + 1;
        } else {
          at(r, c) = std::max(at(r + 1, c), at(r, c + 1));
        }
      }
    }
    while (i < n && j < m) {
      if (A[a0 + i].surface == B[b0 + j].surface) {
        ops.push_back({OpKind::Equal, &A[a0 + i]});
        ++i;
        ++j;
      } else if (at(i + 1, j) < at(i, j + 1)) {
        // A tie falls to Delete. For 私 は 行く against 私 が 行く, both ways on from は and が still reach
        // one match, so は is deleted first and が inserted next, which leaves the two side by side
        // for compare_tokens to pair as a Particle difference.
        ops.push_back({OpKind::Insert, &B[b0 + j]});
        ++j;
      } else {
        ops.push_back({OpKind::Delete, &A[a0 + i]});
        ++i;
      }
    }
  }
  // Once one side is used up, or was empty from the start, the rest of the other has no partner.
  for (; i < n; ++i) ops.push_back({OpKind::Delete, &A[a0 + i]});
  for (; j < m; ++j) ops.push_back({OpKind::Insert, &B[b0 + j]});
}

}  // namespace

bool Comparison::only_functional_errors() const {
  if (exact) return false;
  return std::all_of(diffs.begin(), diffs.end(), [](const Diff& d) {
    // Relies on the numbering of Diff::Kind: Same, Particle and Conjugation must stay below Word,
    // and Missing and Extra above it.
    return static_cast<std::uint8_t>(d.kind) < static_cast<std::uint8_t>(Diff::Kind::Word);
  });
}

Comparison compare(std::string_view expected, std::string_view answer,
                   const lang::LanguageProvider& provider) {
  const auto a = provider.tokenize(expected);
  const auto b = provider.tokenize(answer);
  return compare_tokens(a, b);
}

Comparison compare_tokens(const std::vector<Token>& A, const std::vector<Token>& B) {
  const std::size_t n = A.size();
  const std::size_t m = B.size();
  std::vector<Op> ops;
  ops.reserve(std::max(n, m));

  if (n <= kMaxAlignedTokens && m <= kMaxAlignedTokens) {
    align(A, 0, n, B, 0, m, ops);
  } else {
    // The walk matches equal tokens at the front before anything else, so setting the common
    // start aside changes nothing; the common end is set aside only for texts this long.
    std::size_t pre = 0;
    while (pre < n && pre < m && A[pre].surface == B[pre].surface) ++pre;
    // Bounding the suffix by n - pre and m - pre keeps a token already claimed by the common start
    // from being counted again at the end.
    std::size_t suf = 0;
    while (suf < n - pre && suf < m - pre && A[n - 1 - suf].surface == B[m - 1 - suf].surface) {
      ++suf;
    }
    for (std::size_t k = 0; k < pre; ++k) ops.push_back({OpKind::Equal, &A[k]});
    const std::size_t a_end = n - suf;
    const std::size_t b_end = m - suf;
    // With pre at 10 and the expected middle ending at 610, tokens 10 to 521 are aligned and the
    // other 88 become Delete steps.
    const std::size_t a_cut = std::min(a_end, pre + kMaxAlignedTokens);
    const std::size_t b_cut = std::min(b_end, pre + kMaxAlignedTokens);
    align(A, pre, a_cut, B, pre, b_cut, ops);
    for (std::size_t k = a_cut; k < a_end; ++k) ops.push_back({OpKind::Delete, &A[k]});
    for (std::size_t k = b_cut; k < b_end; ++k) ops.push_back({OpKind::Insert, &B[k]});
    for (std::size_t k = a_end; k < n; ++k) ops.push_back({OpKind::Equal, &A[k]});
  }

  Comparison out;
  out.diffs.reserve(ops.size());
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const Op& op = ops[k];
    if (op.kind == OpKind::Equal) {
      out.diffs.push_back(Diff::same(op.token->surface));
      continue;
    }
    // Only direct neighbours pair up, and the extra ++k consumes the partner. Delete, Delete,
    // Insert, Insert therefore gives one Missing, one substitution and one Extra.
    if (k + 1 < ops.size()) {
      const Op& next = ops[k + 1];
      if (op.kind == OpKind::Delete && next.kind == OpKind::Insert) {
        out.diffs.push_back(substitution(*op.token, *next.token));
        ++k;
        continue;
      }
      if (op.kind == OpKind::Insert && next.kind == OpKind::Delete) {
        // Here the expected token is the second step, so the arguments are swapped to keep it
        // first.
        out.diffs.push_back(substitution(*next.token, *op.token));
        ++k;
        continue;
      }
    }
    out.diffs.push_back(op.kind == OpKind::Delete ? Diff::missing(op.token->surface)
                                                  : Diff::extra(op.token->surface));
  }
  // Two empty token lists leave no differences and count as exact.
  out.exact = std::all_of(out.diffs.begin(), out.diffs.end(),
                          [](const Diff& d) { return d.kind == Diff::Kind::Same; });
  return out;
}

}  // namespace tessoru_core::fsi
