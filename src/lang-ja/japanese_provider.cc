#include "lang-ja/japanese_provider.h"

#include <fcntl.h>
#include <mecab.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "base/file_stamp.h"
#include "lang-ja/bounded_runs.h"
#include "lang-ja/features.h"

namespace tessoru_lang_ja {
namespace {

namespace u = tessoru_base::unicode;
namespace col = unidic;

bool present(std::string_view v) {
  return !v.empty() && v != "*";
}

// Each thread parses in a lattice of its own. The lattice does not depend on the model, so one per
// thread serves every provider; a nested parse on the same thread takes a fresh one.
struct ThreadLattice {
  std::unique_ptr<MeCab::Lattice> lattice{MeCab::createLattice()};
  Features features;
  bool busy = false;
};

thread_local ThreadLattice t_lattice;

}  // namespace

struct JapaneseProvider::Engine {
  std::unique_ptr<MeCab::Model> model;
  std::unique_ptr<MeCab::Tagger> tagger;  // thread-safe for parse(Lattice*)
  std::filesystem::path dir;              // canonical, to find its files among the mappings
  std::string stamp;
};

namespace {

// The compiled files MeCab reads its answers from.
std::string dictionary_stamp(const std::filesystem::path& dir) {
  if (tessoru_base::file_stamp(dir / "sys.dic").empty()) return {};
  std::string stamp;
  for (const char* name : {"sys.dic", "matrix.bin", "char.bin", "unk.dic", "dicrc"}) {
    stamp += tessoru_base::file_stamp(dir / name);
    stamp += '\n';
  }
  return stamp;
}

}  // namespace

Token make_token(std::string_view surface, const Features& f) {
  // Features read a missing column as "*", so the value tests below also cover short lines.
  Token t;
  t.surface = std::string(surface);
  t.lemma = present(f[col::kOrthBase]) ? std::string(f[col::kOrthBase]) : t.surface;
  if (f[col::kPron] != "*") t.reading = u::kata_to_hira(f[col::kPron]);
  t.lemma_reading = present(f[col::kLForm]) ? u::kata_to_hira(f[col::kLForm]) : t.reading;

  t.tags.reserve(5);
  // Empty columns read as "*" too, so one test leaves out missing, empty and "*" values.
  const auto add = [&](std::size_t i, std::string_view name) {
    if (f[i] == "*") return;
    std::string tag;
    tag.reserve(name.size() + 1 + f[i].size());
    tag.append(name).push_back('=');
    tag.append(f[i]);
    t.tags.push_back(std::move(tag));
  };
  add(col::kCType, "cType");
  add(col::kCForm, "cForm");
  add(col::kPos1, "pos1");
  add(col::kPos2, "pos2");
  add(col::kPos3, "pos3");
  t.pos = map_pos(f[col::kPos1]);
  return t;
}

std::expected<JapaneseProvider, std::string> JapaneseProvider::try_new(
    const std::filesystem::path& dir) {
  // Path bytes that are not UTF-8 are replaced, as for any text handed to the analyser. The empty
  // resource file keeps MeCab from reading the system-wide mecabrc.
  std::string dir_text = u::to_utf8(u::code_points(dir.native()));
  std::array<const char*, 5> argv = {"mecab", "-r", "/dev/null", "-d", dir_text.c_str()};
  std::unique_ptr<MeCab::Model> model(
      MeCab::createModel(static_cast<int>(argv.size()), const_cast<char**>(argv.data())));
  if (!model) return std::unexpected(std::string(MeCab::getLastError()));
  std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
  if (!tagger) return std::unexpected(std::string(MeCab::getLastError()));
  auto engine = std::make_shared<Engine>();
  engine->model = std::move(model);
  engine->tagger = std::move(tagger);
  std::error_code ec;
  engine->dir = std::filesystem::weakly_canonical(dir, ec);
  engine->stamp = dictionary_stamp(dir);
  return JapaneseProvider(std::move(engine));
}

JapaneseProvider::JapaneseProvider(std::shared_ptr<const Engine> engine)
    : engine_(std::move(engine)) {}
JapaneseProvider::JapaneseProvider(JapaneseProvider&&) noexcept = default;
JapaneseProvider& JapaneseProvider::operator=(JapaneseProvider&&) noexcept = default;
JapaneseProvider::~JapaneseProvider() = default;

bool JapaneseProvider::parse(std::string_view text, Visit visit, void* ctx, bool first_only) const {
  ThreadLattice& local = t_lattice;
  std::unique_ptr<MeCab::Lattice> nested;
  Features nested_features;
  MeCab::Lattice* lattice = local.lattice.get();
  Features* features = &local.features;
  if (local.busy || !lattice) {
    nested.reset(MeCab::createLattice());
    lattice = nested.get();
    features = &nested_features;
  }
  if (!lattice) return false;

  struct Busy {
    bool& flag;
    bool was;
    ~Busy() { flag = was; }
  } busy{local.busy, local.busy};
  local.busy = true;

  bool visited = false;
  // Over-long runs of one script go in pieces of their own (see bounded_runs.h).
  for (const std::string_view piece : bounded_runs(text)) {
    lattice->set_sentence(piece.data(), piece.size());
    const bool ok = engine_->tagger->parse(lattice);
    if (ok && first_only) {
      const MeCab::Node* first = lattice->bos_node()->next;
      if (!visited && first && first->stat != MECAB_EOS_NODE) {
        features->parse(first->feature);
        visit(ctx, 1, std::string_view(first->surface, first->length), *features);
        visited = true;
      }
    } else if (ok) {
      std::size_t count = 0;
      const MeCab::Node* first = lattice->bos_node()->next;
      for (const MeCab::Node* node = first; node && node->stat != MECAB_EOS_NODE; node = node->next)
        ++count;
      for (const MeCab::Node* node = first; node && node->stat != MECAB_EOS_NODE;
           node = node->next) {
        features->parse(node->feature);
        visit(ctx, count, std::string_view(node->surface, node->length), *features);
      }
    }
    lattice->clear();
    if (!ok) return false;
  }
  return true;
}

std::vector<Token> JapaneseProvider::tokenize(std::string_view text) const {
  std::vector<Token> tokens;
  const bool ok = parse(
      text,
      [](void* ctx, std::size_t count, std::string_view surface, const Features& f) {
        auto& out = *static_cast<std::vector<Token>*>(ctx);
        if (out.capacity() < count) out.reserve(count);
        out.push_back(make_token(surface, f));
      },
      &tokens);
  if (!ok) tokens.clear();
  return tokens;
}

std::optional<std::string> JapaneseProvider::lemma(std::string_view text) const {
  auto tokens = tokenize(text);
  if (tokens.empty()) return std::nullopt;
  return std::move(tokens.front().lemma);
}

std::optional<std::string> JapaneseProvider::reading(std::string_view text) const {
  std::string joined;
  for (const auto& t : tokenize(text)) joined += t.reading;
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::optional<Pos> JapaneseProvider::pos(std::string_view text) const {
  // Only the first token counts: the word list asks this of every saved term, however long, and
  // making a token of every other one would cost more than the analysis.
  std::optional<Pos> first;
  const bool ok = parse(
      text,
      [](void* ctx, std::size_t, std::string_view, const Features& f) {
        *static_cast<std::optional<Pos>*>(ctx) = map_pos(f[col::kPos1]);
      },
      &first, true);
  if (!ok) return std::nullopt;
  return first;
}

namespace {

struct Mapping {
  std::uintptr_t start, end;
};

// The read-only mappings of the files under `dir`.
std::vector<Mapping> dictionary_mappings(const std::filesystem::path& dir) {
  std::vector<Mapping> out;
  if (dir.empty()) return out;
  const std::string prefix = dir.string() + "/";
  std::ifstream maps("/proc/self/maps");
  // "start-end perms offset dev inode path"; only read-only mappings of the dictionary's files.
  for (std::string line; std::getline(maps, line);) {
    const auto path_at = line.find(prefix);
    if (path_at == std::string::npos) continue;
    std::uintptr_t start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3 ||
        perms[1] == 'w' || end <= start)
      continue;
    out.push_back({start, end});
  }
  return out;
}

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Drops the pages [from, to) of a read-only file mapping: a later read fetches them again from the
// file cache, so nothing is lost.
void drop(std::uintptr_t from, std::uintptr_t to) {
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace

JapaneseProvider::PageMark JapaneseProvider::held_pages() const {
  PageMark mark;
  const auto mappings = dictionary_mappings(engine_->dir);
  if (mappings.empty()) return mark;
  // One 64-bit entry a page; bit 63 tells whether the page is present in this process.
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return mark;
  const std::size_t page = page_size();
  std::vector<std::uint64_t> entries;
  for (const auto& m : mappings) {
    const std::size_t pages = (m.end - m.start) / page;
    entries.resize(pages);
    const auto bytes = static_cast<std::ptrdiff_t>(pages * sizeof(std::uint64_t));
    const auto offset = static_cast<off_t>(m.start / page * sizeof(std::uint64_t));
    if (::pread(fd, entries.data(), static_cast<std::size_t>(bytes), offset) != bytes) continue;
    auto& range = mark.ranges.emplace_back();
    range.start = m.start;
    range.held.resize(pages);
    for (std::size_t i = 0; i < pages; ++i) range.held[i] = (entries[i] >> 63) != 0;
  }
  ::close(fd);
  return mark;
}

void JapaneseProvider::release_pages(const PageMark& keep) const {
  const std::size_t page = page_size();
  for (const auto& m : dictionary_mappings(engine_->dir)) {
    const PageMark::Range* kept = nullptr;
    for (const auto& r : keep.ranges) {
      if (r.start == m.start) kept = &r;
    }
    if (kept == nullptr) {
      drop(m.start, m.end);
      continue;
    }
    // Runs of pages not held at the mark.
    const std::size_t pages = (m.end - m.start) / page;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= pages; ++i) {
      const bool stays = i == pages || (i < kept->held.size() && kept->held[i]);
      if (!stays) continue;
      drop(m.start + run * page, m.start + i * page);
      run = i + 1;
    }
  }
}

const std::string& JapaneseProvider::stamp() const {
  return engine_->stamp;
}

std::vector<std::string> JapaneseProvider::lookup(std::string_view) const {
  return {};
}

std::vector<std::pair<std::string, std::string>> JapaneseProvider::kana_tokens(
    std::string_view text) const {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Pairs pairs;
  const bool ok = parse(
      text,
      [](void* ctx, std::size_t count, std::string_view surface, const Features& f) {
        auto& out = *static_cast<Pairs*>(ctx);
        if (out.capacity() < count) out.reserve(count);
        // Columns that do not exist read as "*", which is what the kana rule expects.
        const std::string kana =
            token_kana(surface, f[col::kLForm], f[col::kOrthBase], f[col::kPron]);
        out.emplace_back(std::string(surface), u::kata_to_hira(kana));
      },
      &pairs);
  if (!ok) return {{std::string(text), std::string(text)}};
  return pairs;
}

std::string JapaneseProvider::kana_orthographic(std::string_view text) const {
  std::string joined;
  for (const auto& [surface, kana] : kana_tokens(text)) joined += kana;
  return joined;
}

std::vector<std::pair<std::string, std::optional<std::string>>> JapaneseProvider::readings_katakana(
    std::string_view text) const {
  using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
  Pairs pairs;
  const bool ok = parse(
      text,
      [](void* ctx, std::size_t count, std::string_view surface, const Features& f) {
        auto& out = *static_cast<Pairs*>(ctx);
        if (out.capacity() < count) out.reserve(count);
        std::optional<std::string> pron;
        const std::string_view p = f[col::kPron];
        if (present(p) && p != "UNK") pron = std::string(p);
        out.emplace_back(std::string(surface), std::move(pron));
      },
      &pairs);
  if (!ok) pairs.clear();
  return pairs;
}

bool JapaneseProvider::dangling_tail(std::string_view text) const {
  const auto tokens = tokenize(text);
  if (tokens.empty()) return false;
  const Token& last = tokens.back();
  const auto cform_starts = [&](std::string_view prefix) {
    const auto v = last.tag("cForm");
    return v && v->starts_with(prefix);
  };
  switch (last.pos) {
    case Pos::verb:
      return cform_starts("連用形");
    case Pos::particle:
      for (const auto& t : last.tags)
        if (t == "pos2=終助詞") return false;
      return true;
    case Pos::adv:
    case Pos::conj:
      return true;
    case Pos::aux:
      return cform_starts("仮定形") || cform_starts("連用形");
    default:
      return false;
  }
}

bool JapaneseProvider::phrase_continues(std::string_view previous, std::string_view next) const {
  const auto prev = tokenize(previous);
  const auto head = tokenize(next);
  if (prev.empty() || head.empty()) return false;
  if (prev.back().pos != Pos::noun) return false;
  static constexpr std::array<std::string_view, 12> kParticles = {
      "で", "に", "を", "が", "は", "も", "へ", "と", "の", "から", "まで", "より"};
  for (auto p : kParticles)
    if (head.front().surface == p) return true;
  return false;
}

bool JapaneseProvider::continuation_head(std::string_view text) const {
  const auto tokens = tokenize(text);
  if (tokens.empty()) return false;
  return tokens.front().pos == Pos::particle || tokens.front().pos == Pos::aux;
}

}  // namespace tessoru_lang_ja
