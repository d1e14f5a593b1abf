/*
 * Makes answer candidates for a drill by changing one token of the target sentence at a time.
 * generate_candidates tokenizes the target, looks up replacements for particles and for ます in the
 * tables here, and rebuilds the sentence around each one. The unchanged target comes first and is
 * the only candidate flagged true; at most eight are returned, and their order is not shuffled.
 * practice_key separately derives a fixed-width key from a pattern.
 */
#include "core/drill.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tessoru_core::drill {
namespace {

struct ParticleRow {
  std::string_view particle;
  std::array<std::string_view, 2> replacements;
};

constexpr std::array<ParticleRow, 7> kParticles{{
    {"を", {"が", "に"}},
    {"が", {"は", "を"}},
    {"に", {"で", "へ"}},
    {"は", {"が", "も"}},
    {"も", {"は", "が"}},
    {"で", {"に", "を"}},
    {"へ", {"に", "で"}},
}};

struct FormRow {
  std::string_view form;
  std::string_view label;
};

constexpr std::array<FormRow, 3> kMasuForms{{
    {"ました", "过去"},
    {"ません", "否定"},
    {"ましょう", "意志/劝诱"},
}};

constexpr std::size_t kMaxCandidates = 8;

// Joins the token surfaces with the one at `at` replaced, so it relies on the surfaces together
// giving the whole sentence.
std::string variant(const std::vector<std::string>& surfaces, std::size_t at,
                    std::string_view replacement) {
  std::string out;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (i == at) {
      out += replacement;
    } else {
      out += surfaces[i];
    }
  }
  return out;
}

}  // namespace

std::string_view kind_name(DrillKind kind) {
  // Any value other than transformation is named "substitution".
  return kind == DrillKind::transformation ? "transformation" : "substitution";
}

std::optional<DrillKind> kind_from_name(std::string_view name) {
  if (name == "substitution") return DrillKind::substitution;
  if (name == "transformation") return DrillKind::transformation;
  return std::nullopt;
}

std::vector<DrillCandidate> generate_candidates(std::string_view target,
                                                const lang::LanguageProvider& provider) {
  const auto tokens = provider.tokenize(target);
  std::vector<std::string> surfaces;
  surfaces.reserve(tokens.size());
  for (const auto& t : tokens) surfaces.push_back(t.surface);

  std::vector<DrillCandidate> base{{std::string(target), "目标句", true}};
  std::vector<DrillCandidate> variants;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (t.pos == lang::Pos::particle) {
      auto row = std::find_if(kParticles.begin(), kParticles.end(),
                              [&](const ParticleRow& r) { return r.particle == t.surface; });
      // A particle without a row in kParticles yields no variants.
      if (row == kParticles.end()) continue;
      for (auto rep : row->replacements) {
        variants.push_back(
            {variant(surfaces, i, rep), fmt::format("非目标助词 {}→{}", t.surface, rep), false});
      }
    } else if (t.pos == lang::Pos::aux && t.surface == "ます") {
      for (const auto& row : kMasuForms) {
        variants.push_back({variant(surfaces, i, row.form),
                            fmt::format("非目标形式 {}:ます→{}", row.label, row.form), false});
      }
    }
  }

  // The 1 is the target itself, so up to seven variants are all kept.
  if (variants.size() + 1 <= kMaxCandidates) {
    base.insert(base.end(), std::make_move_iterator(variants.begin()),
                std::make_move_iterator(variants.end()));
    return base;
  }
  // Seven picks spread evenly from the first variant to the last; texts already present are
  // skipped.
  const std::size_t n = variants.size();
  for (std::size_t j = 0; j <= 6; ++j) {
    // n is at least 8 here, so the seven indices differ and include both ends: n = 10 gives 0, 1,
    // 3, 4, 6, 7, 9. A pick skipped as a repeat is not replaced, so fewer than eight candidates
    // can result.
    const auto& pick = variants[j * (n - 1) / 6];
    const bool seen = std::any_of(base.begin(), base.end(),
                                  [&](const DrillCandidate& c) { return c.text == pick.text; });
    if (!seen) base.push_back(pick);
  }
  return base;
}

std::string practice_key(std::string_view pattern) {
  // 64-bit FNV-1a: xor the byte first, then multiply, with unsigned overflow wrapping. Bytes are
  // read as unsigned char because sign extension would change the hash of non-ASCII text. Changing
  // any step changes the key of every pattern.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : pattern) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  // Zero padding keeps each key at 16 hex digits.
  return fmt::format("{:016x}", hash);
}

}  // namespace tessoru_core::drill
