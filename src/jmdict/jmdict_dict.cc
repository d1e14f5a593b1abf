/*
 * Looks up Japanese words in a JMdict database and adds Chinese glosses from a second, optional
 * database joined by entry number. open() fixes the pair of connections, their paths and a
 * combined stamp, and reopen() makes an equal pair from them. The queries find entries through the
 * form table, ordered common first and then by number. lookup() fills the glosses while it still
 * holds the JMdict guard, whereas zh_gloss() leaves that guard before it enters the other.
 */
#include "jmdict/jmdict_dict.h"

#include <cstdlib>
#include <utility>

#include "base/file_stamp.h"
#include "base/guarded.h"
#include "base/read_only_db.h"
#include "base/unicode.h"

namespace tessoru_dict_jmdict {
namespace {

using tessoru_base::Query;
using tessoru_base::ReadOnlyDb;

constexpr std::string_view kHasSql = "SELECT 1 FROM form WHERE key = ? LIMIT 1";
constexpr std::string_view kLookupSql =
    "SELECT e.seq, e.kana, e.common, e.pos, e.brief, e.senses\n"
    "  FROM form f JOIN entry e ON e.seq = f.seq\n"
    "  WHERE f.key = ?1\n"
    "  ORDER BY e.common DESC, e.seq ASC\n"
    "  LIMIT ?2";
// zh_gloss() compares readings among these eight entries only; a matching entry further down is
// not seen.
constexpr std::string_view kCandidatesSql =
    "SELECT e.seq, e.kana FROM form f JOIN entry e ON e.seq = f.seq\n"
    "  WHERE f.key = ?1 ORDER BY e.common DESC, e.seq ASC LIMIT 8";
constexpr std::string_view kGlossSql = "SELECT gloss FROM zh WHERE seq = ?1 AND q >= 2";
constexpr std::string_view kReadingSep = "、";

using Conn = tessoru_base::Guarded<ReadOnlyDb>;

std::optional<ReadOnlyDb> open_zh(const std::filesystem::path& path) {
  return ReadOnlyDb::open(path, "SELECT 1 FROM zh LIMIT 1");
}

// The first usable gloss of an entry; nothing for no row or any error.
std::optional<std::string> gloss_of(ReadOnlyDb& db, std::int64_t seq) {
  auto q = db.prepare_cached(kGlossSql);
  if (!q || !q->bind(1, seq)) return std::nullopt;
  if (q->step() != SQLITE_ROW) return std::nullopt;
  return q->text(0);
}

struct Label {
  std::string_view pos;
  std::vector<std::string_view> labels;
};

const std::vector<Label>& label_table() {
  static const std::vector<Label> table{
      {"noun", {"名词"}},
      {"verb", {"一段动词", "五段动词", "サ变动词", "カ变动词", "他动词", "自动词", "古典动词"}},
      {"adj", {"形容词", "连体词"}},
      {"adv", {"副词"}},
      {"particle", {"助词"}},
      {"aux", {"助动词", "系词"}},
      {"pron", {"代词"}},
      {"conj", {"接续词"}},
      {"interj", {"感叹词"}},
  };
  return table;
}

}  // namespace

struct JmdictDict::Connections {
  explicit Connections(ReadOnlyDb jm_db) : jm(std::move(jm_db)) {}
  Conn jm;
  std::unique_ptr<Conn> zh;  // null: no gloss database
  std::string stamp;
  // Kept so that reopen() can open the same files; zh_path stays empty when no gloss database was
  // attached.
  std::filesystem::path jm_path, zh_path;
};

JmdictDict::JmdictDict(std::unique_ptr<Connections> c) : c_(std::move(c)) {}
JmdictDict::JmdictDict(JmdictDict&&) noexcept = default;
JmdictDict& JmdictDict::operator=(JmdictDict&&) noexcept = default;
JmdictDict::~JmdictDict() = default;

std::optional<std::filesystem::path> zh_path(const std::filesystem::path& jmdict_path) {
  if (const char* env = std::getenv("TESSORU_DICT_ZH")) {
    // A variable that is set but empty turns the glosses off, and the file beside the JMdict file
    // is not tried.
    if (*env == '\0') return std::nullopt;
    return std::filesystem::path(env);
  }
  // A path such as dict/jm.db leads to dict/zh-ja.db, while a bare jm.db has no parent and gives
  // nothing.
  if (!jmdict_path.has_parent_path()) return std::nullopt;
  return jmdict_path.parent_path() / "zh-ja.db";
}

std::optional<JmdictDict> JmdictDict::open(const std::filesystem::path& path) {
  auto jm = ReadOnlyDb::open(path, "SELECT 1 FROM entry LIMIT 1");
  if (!jm) return std::nullopt;
  auto c = std::make_unique<Connections>(std::move(*jm));
  std::string zh_stamp;
  if (auto zp = zh_path(path)) {
    // A gloss file that is missing or unreadable does not fail the opening: zh stays null and
    // look-ups simply carry no glosses.
    if (auto zh = open_zh(*zp)) {
      c->zh = std::make_unique<Conn>(std::move(*zh));
      c->zh_path = *zp;
      zh_stamp = tessoru_base::file_stamp(*zp);
    }
  }
  // No stamp when either file has none: the answers come from both.
  const auto jm_stamp = tessoru_base::file_stamp(path);
  // Without a gloss database the stamp is the JMdict stamp and a newline. With one attached but
  // unstamped it stays empty, so that it never stands for only half of the sources.
  if (!jm_stamp.empty() && (!c->zh || !zh_stamp.empty())) c->stamp = jm_stamp + "\n" + zh_stamp;
  c->jm_path = path;
  return JmdictDict(std::move(c));
}

std::optional<JmdictDict> JmdictDict::reopen() const {
  if (!c_) return std::nullopt;
  auto jm = ReadOnlyDb::open(c_->jm_path, "SELECT 1 FROM entry LIMIT 1");
  if (!jm) return std::nullopt;
  auto c = std::make_unique<Connections>(std::move(*jm));
  if (c_->zh) {
    auto zh = open_zh(c_->zh_path);
    // Stricter than open(): a copy without the glosses would give other answers under the same
    // stamp, so the reopening fails as a whole.
    if (!zh) return std::nullopt;
    c->zh = std::make_unique<Conn>(std::move(*zh));
  }
  // Copied and not taken anew, so the copy carries the stamp from the first opening even if the
  // files have changed since.
  c->stamp = c_->stamp;
  c->jm_path = c_->jm_path;
  c->zh_path = c_->zh_path;
  return JmdictDict(std::move(c));
}

const std::string& JmdictDict::stamp() const {
  // The return is a reference, so a moved-from object needs a string that outlives the call.
  static const std::string none;
  return c_ ? c_->stamp : none;
}

bool JmdictDict::has_chinese() const {
  return c_ && c_->zh != nullptr;
}

bool JmdictDict::has(std::string_view word) const {
  if (!c_) return false;
  return c_->jm.with_or(false, [&](ReadOnlyDb& db) {
    auto q = db.prepare(kHasSql);
    return q && q->bind(1, word) && q->step() == SQLITE_ROW;
  });
}

std::vector<DictEntry> JmdictDict::lookup(std::string_view word, std::uint32_t limit) const {
  if (!c_) return {};
  return c_->jm.with_or(std::vector<DictEntry>{}, [&](ReadOnlyDb& db) {
    std::vector<DictEntry> out;
    {
      // The inner block ends the life of the statement before the gloss database is queried.
      auto q = db.prepare(kLookupSql);
      if (!q || !q->bind(1, word) || !q->bind(2, static_cast<std::int64_t>(limit))) return out;
      while (q->step() == SQLITE_ROW) {
        auto seq = q->int64(0);
        auto kana = q->text(1);
        auto common = q->int64(2);
        auto pos = q->text(3);
        auto brief = q->text(4);
        auto senses = q->text(5);
        // A row with an unreadable column is dropped after SQLite has counted it towards the
        // limit, so fewer than `limit` entries can come back although more exist.
        if (!seq || !kana || !common || !pos || !brief || !senses) continue;
        out.push_back(DictEntry{*seq, split_nonempty(*kana, kReadingSep), *common != 0,
                                std::move(*pos), std::move(*brief), split_nonempty(*senses, '\n'),
                                std::nullopt});
      }
    }
    // Still under the JMdict lock: the gloss lock nests inside it, never the other way round.
    fill_zh(out);
    return out;
  });
}

void JmdictDict::fill_zh(std::vector<DictEntry>& entries) const {
  // Dereferences c_ unchecked; the caller, lookup(), has already tested it. With no entries the
  // gloss lock is not taken at all.
  if (!c_->zh || entries.empty()) return;
  c_->zh->with([&](ReadOnlyDb& db) {
    // One lock covers the whole list. An entry without a gloss row keeps an empty zh, as do all of
    // them when the guard gives no access.
    for (auto& e : entries) e.zh = gloss_of(db, e.seq);
  });
}

std::optional<std::string> JmdictDict::zh_gloss(std::string_view word,
                                                std::string_view reading) const {
  if (!c_ || !c_->zh) return std::nullopt;
  struct Candidate {
    std::int64_t seq;
    std::string kana;
  };
  // The JMdict lock is released before the gloss lock is taken.
  auto candidates = c_->jm.with_or(std::vector<Candidate>{}, [&](ReadOnlyDb& db) {
    std::vector<Candidate> out;
    auto q = db.prepare_cached(kCandidatesSql);
    if (!q || !q->bind(1, word)) return out;
    while (q->step() == SQLITE_ROW) {
      auto seq = q->int64(0);
      auto kana = q->text(1);
      if (seq && kana) out.push_back({*seq, std::move(*kana)});
    }
    return out;
  });
  if (candidates.empty()) return std::nullopt;
  const std::string key = kana_key(reading);
  // The first candidate stands unless a reading matches, so an empty or unknown reading still gets
  // the gloss of the top-ranked entry.
  const Candidate* chosen = &candidates.front();
  if (!key.empty()) {
    for (const auto& cand : candidates) {
      bool match = false;
      for (const auto& piece : split_nonempty(cand.kana, kReadingSep)) {
        // Both sides are folded, so the script of the reading does not matter: ニッポン becomes にっぽん
        // and matches the second piece of にほん、にっぽん.
        if (kana_key(piece) == key) {
          match = true;
          break;
        }
      }
      if (match) {
        chosen = &cand;
        // Stops at the first match, which in query order is a common entry before an uncommon one,
        // then the lowest number.
        break;
      }
    }
  }
  const std::int64_t seq = chosen->seq;
  // Only the chosen entry is asked; when it has no gloss the result is nothing, even if another
  // candidate has one.
  auto gloss = c_->zh->with([&](ReadOnlyDb& db) { return gloss_of(db, seq); });
  return gloss ? *gloss : std::nullopt;
}

std::string kana_key(std::string_view text) {
  return tessoru_base::unicode::kata_to_hira(text);
}

// Works by substring, so an entry text with several labels matches on any of them. The verb row
// lists no bare 动词, which is why 助动词 matches the hint aux but not verb. A hint without a row in
// the table matches nothing.
bool pos_matches(std::string_view hint, std::string_view entry_pos) {
  for (const auto& row : label_table()) {
    if (row.pos != hint) continue;
    for (auto label : row.labels) {
      if (entry_pos.find(label) != std::string_view::npos) return true;
    }
    return false;
  }
  return false;
}

std::vector<std::string> split_nonempty(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would be found at `start` each time without moving it on, and the loop
  // below would not end; the text is returned whole instead.
  if (sep.empty()) {
    if (!text.empty()) out.emplace_back(text);
    return out;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    // Steps over the separator in bytes. For a、、b, where 、 takes three bytes, start goes 0, 4, 7
    // and then 11, past the size of 8; the empty piece at 4 is dropped, leaving a and b.
    start = end + sep.size();
  }
  return out;
}

std::vector<std::string> split_nonempty(std::string_view text, char sep) {
  // The view of the parameter is valid only during this call, which is enough because the pieces
  // are copied into strings.
  return split_nonempty(text, std::string_view(&sep, 1));
}

}  // namespace tessoru_dict_jmdict
