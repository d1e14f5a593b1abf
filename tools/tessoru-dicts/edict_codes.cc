/*
 * Classifies the codes that stand in brackets in EDICT glosses. One table pairs part-of-speech
 * codes with Chinese labels and is searched by bisection; the other lists the remaining tags and
 * is searched through a hash set. The line parser asks whether a code is in either table to decide
 * if a bracketed group is made of codes, then asks for the label, which only part-of-speech codes
 * have. Matching is exact and case-sensitive in both tables, so "eK" and "ek" are separate tags.
 */
#include "tessoru-dicts/edict_codes.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

namespace tessoru_dicts {
namespace {

using Label = std::pair<std::string_view, std::string_view>;

// Sorted by code for binary search.
constexpr auto kPos = std::to_array<Label>({
    {"adj-f", "连体修饰语"},
    {"adj-i", "形容词"},
    {"adj-ix", "形容词"},
    {"adj-kari", "古典形容词"},
    {"adj-ku", "古典形容词"},
    {"adj-na", "な形容词"},
    {"adj-nari", "古典な形容词"},
    {"adj-no", "带の名词"},
    {"adj-pn", "连体词"},
    {"adj-shiku", "古典形容词"},
    {"adj-t", "タルト形容词"},
    {"adv", "副词"},
    {"adv-to", "と副词"},
    {"aux", "助动词"},
    {"aux-adj", "补助形容词"},
    {"aux-v", "助动词"},
    {"conj", "接续词"},
    {"cop", "系词"},
    {"ctr", "量词"},
    {"exp", "惯用语"},
    {"int", "感叹词"},
    {"n", "名词"},
    {"n-adv", "副词性名词"},
    {"n-pr", "专有名词"},
    {"n-pref", "接头名词"},
    {"n-suf", "接尾名词"},
    {"n-t", "时间名词"},
    {"num", "数词"},
    {"pn", "代词"},
    {"pref", "接头词"},
    {"prt", "助词"},
    {"suf", "接尾词"},
    {"unc", "未分类"},
    {"v-unspec", "动词"},
    {"v1", "一段动词"},
    {"v1-s", "一段动词"},
    {"v2a-s", "古典动词"},
    {"v2b-k", "古典动词"},
    {"v2b-s", "古典动词"},
    {"v2d-k", "古典动词"},
    {"v2d-s", "古典动词"},
    {"v2g-k", "古典动词"},
    {"v2g-s", "古典动词"},
    {"v2h-k", "古典动词"},
    {"v2h-s", "古典动词"},
    {"v2k-k", "古典动词"},
    {"v2k-s", "古典动词"},
    {"v2m-k", "古典动词"},
    {"v2m-s", "古典动词"},
    {"v2n-s", "古典动词"},
    {"v2r-k", "古典动词"},
    {"v2r-s", "古典动词"},
    {"v2s-s", "古典动词"},
    {"v2t-k", "古典动词"},
    {"v2t-s", "古典动词"},
    {"v2w-s", "古典动词"},
    {"v2y-k", "古典动词"},
    {"v2y-s", "古典动词"},
    {"v2z-s", "古典动词"},
    {"v4b", "古典动词"},
    {"v4g", "古典动词"},
    {"v4h", "古典动词"},
    {"v4k", "古典动词"},
    {"v4m", "古典动词"},
    {"v4n", "古典动词"},
    {"v4r", "古典动词"},
    {"v4s", "古典动词"},
    {"v4t", "古典动词"},
    {"v5aru", "五段动词"},
    {"v5b", "五段动词"},
    {"v5g", "五段动词"},
    {"v5k", "五段动词"},
    {"v5k-s", "五段动词"},
    {"v5m", "五段动词"},
    {"v5n", "五段动词"},
    {"v5r", "五段动词"},
    {"v5r-i", "五段动词"},
    {"v5s", "五段动词"},
    {"v5t", "五段动词"},
    {"v5u", "五段动词"},
    {"v5u-s", "五段动词"},
    {"v5uru", "五段动词"},
    {"vi", "自动词"},
    {"vk", "カ变动词"},
    {"vn", "古典动词"},
    {"vr", "古典动词"},
    {"vs", "サ变动词"},
    {"vs-c", "古典动词"},
    {"vs-i", "サ变动词"},
    {"vs-s", "サ变动词"},
    {"vt", "他动词"},
    {"vz", "サ变动词"},
});
// pos_label's binary search depends on this order, so a row added in the wrong place stops the
// build. The order is by byte, where '-' comes before digits and letters: "n-t" goes before "num",
// and "v1-s" before "v2a-s". Only codes are compared, because labels repeat from row to row. Two
// equal neighbouring codes would pass the check, and the search would then find the first.
static_assert(std::is_sorted(kPos.begin(), kPos.end(),
                             [](const Label& a, const Label& b) { return a.first < b.first; }));

// Usage and spelling marks, fields of application and dialects (the latter written "ksb:").
constexpr auto kTags = std::to_array<std::string_view>({
    "Buddh",    "Christn", "MA",      "Shinto",  "X",       "abbr",  "agric",    "anat",
    "archeol",  "archit",  "arch",    "art",     "astron",  "ateji", "audvid",   "aviat",
    "baseb",    "biochem", "biol",    "bot",     "boxing",  "bra:",  "bus",      "cards",
    "chem",     "chmyth",  "chn",     "civeng",  "clothes", "col",   "comp",     "cryst",
    "dated",    "dent",    "derog",   "ecol",    "econ",    "eK",    "ek",       "elec",
    "electr",   "embryo",  "engr",    "ent",     "euph",    "fam",   "fem",      "figskt",
    "film",     "finc",    "fish",    "food",    "form",    "gardn", "genet",    "geogr",
    "geol",     "geom",    "gikun",   "go",      "golf",    "gramm", "grmyth",   "hanaf",
    "hist",     "hob:",    "hon",     "horse",   "hum",     "iK",    "id",       "ik",
    "internet", "io",      "joc",     "jpmyth",  "kabuki",  "ksb:",  "ktb:",     "kyb:",
    "kyu:",     "law",     "ling",    "litf",    "logic",   "m-sl",  "mahj",     "male",
    "manga",    "math",    "mech",    "med",     "met",     "mil",   "min",      "mining",
    "motor",    "music",   "myth",    "nab:",    "net-sl",  "noh",   "oK",       "obs",
    "obsc",     "ok",      "on-mim",  "ornith",  "osb:",    "paleo", "pathol",   "pharm",
    "phil",     "photo",   "physics", "physiol", "poet",    "pol",   "politics", "print",
    "proverb",  "prowres", "psy",     "psyanal", "psych",   "quote", "rK",       "rail",
    "rare",     "rkb:",    "rommyth", "sK",      "sens",    "shogi", "sk",       "ski",
    "sl",       "sports",  "stat",    "stockm",  "sumo",    "surg",  "telec",    "thb:",
    "tradem",   "tsb:",    "tsug:",   "tv",      "uK",      "uk",    "vet",      "vidg",
    "vulg",     "yoji",    "zool",
});

}  // namespace

// The label is a view of a string literal, so it stays valid for the whole run. Many codes share
// one label: "v5k" and "v5b" give the same text, so a caller collecting labels has to remove
// duplicates itself.
std::optional<std::string_view> pos_label(std::string_view code) {
  // lower_bound gives the first row not less than the code, which need not be a match. "v5" lands
  // on "v5aru", and a code past the last row lands on end(), so both tests below are needed, with
  // the end test first.
  const auto it = std::lower_bound(kPos.begin(), kPos.end(), code,
                                   [](const Label& l, std::string_view c) { return l.first < c; });
  if (it == kPos.end() || it->first != code) return std::nullopt;
  return it->second;
}

bool is_tag(std::string_view code) {
  // Built once, on the first call. kTags is not in byte order ("archit" stands before "arch"), so
  // it could not be bisected as it is; with a set, new tags can go anywhere. The set holds views
  // of string literals, so nothing in it can dangle. Dialect tags are stored with their colon:
  // "ksb:" is found, "ksb" is not.
  static const std::unordered_set<std::string_view> tags(kTags.begin(), kTags.end());
  return tags.contains(code);
}

}  // namespace tessoru_dicts
