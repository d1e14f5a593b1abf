/*
 * Turns one line of EDICT text into an entry, or into the reason it gave none. The line is cut at
 * the first " /" into a head and a body. The head yields the written forms and readings, stripped
 * of their trailing marks; the body is split at slashes and fed field by field, in order, to a
 * builder that takes off leading code groups and gathers glosses into senses. Head and body share
 * the entry's common flag, which either can set and neither clears.
 */
#include "tessoru-dicts/edict_line.h"

#include <algorithm>
#include <optional>

#include "tessoru-dicts/edict_codes.h"

namespace tessoru_dicts {
namespace {

// EDICT's header line begins with this headword (an ideographic space and three question marks).
constexpr std::string_view kHeaderHead = "\u3000\uFF1F\uFF1F\uFF1F";

// '\r' is trimmed only at the end. Ideographic spaces are left alone.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::unexpected<EdictSkip> broken(std::string why) {
  return std::unexpected(EdictSkip{EdictSkip::Kind::broken, std::move(why)});
}

template <class F>
void for_each_piece(std::string_view text, char sep, F f) {
  // Empty pieces are passed on as well: "a;;b" calls f with "a", "" and "b". An empty gloss field
  // is ignored, but an empty form makes the line broken.
  while (true) {
    const auto at = text.find(sep);
    f(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

bool code_shaped(std::string_view item) {
  // Dialect codes such as "ksb:" end in a colon, so one is allowed.
  if (item.ends_with(':')) item.remove_suffix(1);
  if (item.empty()) return false;
  return std::all_of(item.begin(), item.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A group of codes: every item looks like a code and at least one is known (an unknown code
// beside known ones is dropped; a lone unknown word such as "(a)" is gloss text).
std::optional<std::vector<std::string_view>> code_group(std::string_view inner) {
  std::vector<std::string_view> items;
  bool known = false, shaped = true;
  for_each_piece(inner, ',', [&](std::string_view item) {
    item = trim_spaces(item);
    shaped = shaped && code_shaped(item);
    known = known || is_code(item);
    items.push_back(item);
  });
  // "(v5k,zz)" passes on the strength of v5k, and zz is returned with it; add_label later ignores
  // it for want of a label. A space or a full stop inside an item makes the whole group gloss
  // text.
  if (!shaped || !known) return std::nullopt;
  return items;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A headword or reading with its trailing marks taken off: "(P)" sets `common`, others ("(iK)", a
// reading's restriction "(漢字)") are dropped.
std::optional<std::string> strip_form(std::string_view form, bool& common) {
  form = trim_spaces(form);
  // Marks come off from the right, one per turn. In "X(ok)(P)", "(P)" goes first and sets common,
  // then "(ok)" is dropped, leaving "X".
  while (form.ends_with(')')) {
    const auto open = form.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    if (form.substr(open + 1, form.size() - open - 2) == "P") common = true;
    form = trim_spaces(form.substr(0, open));
  }
  // Whatever remains must be one bare word; a leftover bracket, slash or inner space means the
  // line was cut wrongly.
  if (form.empty() || form.find_first_of(" /[]()") != std::string_view::npos) return std::nullopt;
  return std::string(form);
}

// A bad piece does not stop the walk, so out may be partly filled when this answers false; the
// caller then discards the entry.
bool split_forms(std::string_view text, std::vector<std::string>& out, bool& common) {
  bool ok = true;
  for_each_piece(text, ';', [&](std::string_view piece) {
    auto form = strip_form(piece, common);
    if (!form) {
      ok = false;
      return;
    }
    if (std::find(out.begin(), out.end(), *form) == out.end()) out.push_back(std::move(*form));
  });
  return ok;
}

// Collects the senses of the gloss fields.
class SenseBuilder {
 public:
  explicit SenseBuilder(EdictEntry& e) : e_(e) {}

  void field(std::string_view f) {
    f = trim_spaces(f);
    if (f.empty() || f.starts_with("EntL")) return;
    if (f == "(P)") {
      e_.common = true;
      return;
    }
    bool numbered = false;
    // Peels groups off the front until one is neither a number nor codes. "(v5k) (1) to write"
    // adds a label, sets numbered and leaves "to write"; "(a) dog" stays whole.
    while (!f.empty() && (f.front() == '(' || f.front() == '{')) {
      const auto close = f.find(f.front() == '(' ? ')' : '}');
      if (close == std::string_view::npos) break;
      const auto inner = f.substr(1, close - 1);
      if (all_digits(inner)) {
        numbered = true;
      } else if (auto codes = code_group(inner)) {
        for (auto code : *codes) add_label(code);
      } else {
        break;
      }
      f = trim_spaces(f.substr(close + 1));
    }
    // A number closes the sense before it, so this must run before the new gloss is appended. At
    // the first number nothing has been gathered yet and no sense is pushed.
    if (numbered) finish_sense();
    if (f.empty()) return;
    if (e_.brief.empty()) e_.brief = f;
    if (!current_.empty()) current_ += "; ";
    current_ += f;
  }

  void finish_sense() {
    if (!current_.empty()) e_.senses.push_back(std::move(current_));
    // A moved-from string has unspecified content, so it is cleared before the next sense starts.
    current_.clear();
  }

 private:
  void add_label(std::string_view code) {
    const auto label = pos_label(code);
    if (!label) return;
    if (std::find(e_.pos.begin(), e_.pos.end(), *label) == e_.pos.end())
      e_.pos.emplace_back(*label);
  }

  // Held by reference: the entry must outlive the builder.
  EdictEntry& e_;
  std::string current_;
};

}  // namespace

std::expected<EdictEntry, EdictSkip> parse_edict_line(std::string_view line) {
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (trim_spaces(line).empty()) return std::unexpected(EdictSkip{EdictSkip::Kind::blank, {}});
  if (line.starts_with(kHeaderHead)) return std::unexpected(EdictSkip{EdictSkip::Kind::header, {}});

  const auto slash = line.find(" /");
  if (slash == std::string_view::npos) return broken("no gloss field");
  const std::string_view head = line.substr(0, slash);
  std::string_view body = line.substr(slash + 2);
  if (!body.ends_with('/')) return broken("the glosses do not end with /");
  body.remove_suffix(1);

  EdictEntry e;
  const auto bracket = head.find(" [");
  if (bracket != std::string_view::npos) {
    if (!head.ends_with(']')) return broken("the reading is not closed");
    // The 3 counts " [" and "]": in "AB [C]" the bracket is at 2 and the size is 6, leaving one
    // byte from position 4.
    const auto kana = head.substr(bracket + 2, head.size() - bracket - 3);
    if (!split_forms(head.substr(0, bracket), e.written, e.common) ||
        !split_forms(kana, e.readings, e.common))
      return broken("a malformed headword or reading");
  } else if (!split_forms(head, e.readings, e.common)) {
    return broken("a malformed headword");
  }

  SenseBuilder senses(e);
  for_each_piece(body, '/', [&](std::string_view f) { senses.field(f); });
  // No number follows the last sense to close it, so without this call an unnumbered line would
  // have no senses.
  senses.finish_sense();
  if (e.senses.empty()) return broken("no gloss");
  return e;
}

std::string join_labels(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) {
    if (!out.empty()) out += "、";
    out += l;
  }
  return out;
}

}  // namespace tessoru_dicts
