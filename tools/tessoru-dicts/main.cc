// tessoru-dicts: builds the JMdict and pitch-accent databases from Debian's EDICT and UniDic.
//
//   tessoru-dicts build [--edict FILE] [--unidic-lex FILE] --out DIR [--force]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tessoru-dicts/build.h"
#include "tessoru-dicts/pending_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tessoru_dicts;

constexpr const char* kUsage =
    "usage: tessoru-dicts build [--edict FILE] [--unidic-lex FILE] --out DIR [--force]\n"
    "  Writes DIR/jmdict.db from EDICT (EUC-JP; default /usr/share/edict/edict) and\n"
    "  DIR/accent.db from UniDic's lexicon (default /usr/share/mecab/dic/unidic/lex_3_1.csv).\n"
    "  A file already in DIR is left as it is unless --force is given.\n";

struct Options {
  fs::path edict = "/usr/share/edict/edict";
  fs::path lexicon = "/usr/share/mecab/dic/unidic/lex_3_1.csv";
  fs::path out;
  bool force = false;
};

// Returns nothing for any command line it cannot use, and main then prints the usage and exits
// with 2. An option given last without its value matches no branch: with `build --out`, i is 2 and
// argc is 3, so has_value is false and the final else rejects it. When an option is repeated, the
// last value wins.
std::optional<Options> parse_args(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "build") return std::nullopt;
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--force") {
      o.force = true;
    } else if (a == "--edict" && has_value) {
      o.edict = argv[++i];
    } else if (a == "--unidic-lex" && has_value) {
      o.lexicon = argv[++i];
    } else if (a == "--out" && has_value) {
      o.out = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (o.out.empty()) return std::nullopt;
  return o;
}

// Returns 1 so that callers can write `return fail(...)`; usage errors exit with 2 instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "tessoru-dicts: %s\n", message.c_str());
  return 1;
}

// What one database is made by: the summary line, or the error.
using Writer = std::expected<std::string, std::string> (*)(std::istream&, const fs::path&);

// A source that parses to zero entries counts as a failure although the write succeeded. build
// then returns before any commit, so a wrong input file cannot replace an existing database even
// with --force.
std::expected<std::string, std::string> jmdict_from_edict(std::istream& in, const fs::path& db) {
  auto n = write_jmdict(in, db);
  if (!n) return std::unexpected(n.error());
  if (n->entries == 0) return std::unexpected("holds no EDICT entries");
  return fmt::format("jmdict.db: {} entries, {} forms from {} lines ({} skipped)", n->entries,
                     n->forms, n->lines, n->broken);
}

std::expected<std::string, std::string> accent_from_lexicon(std::istream& in, const fs::path& db) {
  auto n = write_accent(in, db);
  if (!n) return std::unexpected(n.error());
  if (n->rows == 0) return std::unexpected("holds no accents");
  return fmt::format("accent.db: {} rows from {} lexicon lines ({} skipped)", n->rows, n->lines,
                     n->broken);
}

// One database to write: its source, its destination and the temporary file being filled.
struct Job {
  Writer write;
  fs::path source;
  fs::path dest;
  std::ifstream in;
  // Empty until build has opened every source. Once set, the job owns the temporary file, and
  // destroying the job removes it unless it was committed.
  std::optional<PendingFile> file;
};

// Returns the error text, or nothing on success. The folder test comes first because opening a
// folder as a stream can succeed and fail only on reading; a missing path passes that test and is
// reported by the open.
std::optional<std::string> open_source(Job& job) {
  std::error_code ec;
  if (fs::is_directory(job.source, ec)) return "cannot read " + job.source.string() + ": a folder";
  job.in.open(job.source, std::ios::binary);
  if (!job.in) return "cannot read " + job.source.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Needs a source opened by open_source and a `file` already set. The result stays under its
// temporary name, since moving it is left to build.
std::expected<std::string, std::string> fill(Job& job) {
  const auto t0 = std::chrono::steady_clock::now();
  std::fprintf(stderr, "tessoru-dicts: %s from %s\n", job.dest.filename().c_str(),
               job.source.c_str());
  auto summary = job.write(job.in, job.file->temp());
  if (!summary) return std::unexpected(job.source.string() + ": " + summary.error());
  return fmt::format("{} in {:.1f} s", *summary, seconds_since(t0));
}

int build(const Options& o) {
  std::vector<Job> jobs;
  jobs.reserve(2);
  const auto want = [&](const char* name, const fs::path& source, Writer write) {
    const fs::path dest = o.out / name;
    std::error_code ec;
    // An error from the existence test counts as absent. A file that turns up later is still kept,
    // because commit is given the same `force` flag and refuses to replace it when that is false.
    if (!o.force && fs::exists(dest, ec)) {
      std::fprintf(stderr,
                   "tessoru-dicts: %s is already there; left as it is (--force rebuilds it)\n",
                   dest.c_str());
      return;
    }
    jobs.push_back({write, source, dest, {}, {}});
  };
  want("jmdict.db", o.edict, jmdict_from_edict);
  want("accent.db", o.lexicon, accent_from_lexicon);
  // Every source is checked before anything is written.
  for (auto& job : jobs)
    if (auto why = open_source(job)) return fail(*why);
  // Everything is already in place, so this is a success and the output folder is not touched.
  if (jobs.empty()) return 0;

  std::error_code ec;
  fs::create_directories(o.out, ec);
  if (ec) return fail("cannot create " + o.out.string() + ": " + ec.message());
  remove_pending_files_on_signal();
  std::vector<std::string> summaries;
  for (auto& job : jobs) {
    auto file = PendingFile::create(job.dest);
    if (!file) return fail(file.error());
    // The move empties the local object's temporary name, so its destructor does not delete the
    // file about to be filled.
    job.file.emplace(std::move(*file));
    auto summary = fill(job);
    if (!summary) return fail(summary.error());
    summaries.push_back(std::move(*summary));
  }
  // Moving starts only after both databases are filled: if the lexicon fails, the finished
  // jmdict.db is discarded with its job too. The two moves are separate, so an error in the second
  // leaves the first file in place.
  for (auto& job : jobs)
    if (auto ok = job.file->commit(o.force); !ok) return fail(ok.error());
  for (const auto& s : summaries) std::printf("%s\n", s.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_args(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return build(*options);
}
