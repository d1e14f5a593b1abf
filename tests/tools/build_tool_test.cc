// The tessoru-dicts command: what it writes is what the dictionaries read, and it never leaves a
// half-made or replaced file behind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "accent/accent_dict.h"
#include "fixtures/build_dirs.h"
#include "jmdict/jmdict_dict.h"

namespace {

namespace fs = std::filesystem;

// Converts through ICU into a buffer of twice the input bytes plus 16, then cuts it to the length
// ICU reports: 橋 is three bytes in UTF-8 and two in EUC-JP. The fixture needs this because the
// tool is fed its EDICT source in EUC-JP, while this test's text is UTF-8.
std::string euc_jp(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() * 2 + 16, '\0');
  const int32_t n = ucnv_convert("EUC-JP", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                 utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A file that cannot be opened reads as an empty string, so a wrong path shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The status stays -1 unless the tool exits by itself, which keeps a crash apart from its own exit
// codes 0, 1 and 2.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

class BuildTool : public ::testing::Test {
 protected:
  // The directory name joins the process id and the test name, so tests running side by side do
  // not share files. Only src is created: out/dict is left for the tool to make, and a test that
  // wants it there beforehand creates it.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessoru-dicts-tool-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "src");
    edict_ = dir_ / "src" / "edict";
    lex_ = dir_ / "src" / "lex.csv";
    out_ = dir_ / "out" / "dict";
    // Six lines: the header, three entries, one line of invalid bytes and one with no gloss. The
    // invalid bytes are written raw, since passing them through euc_jp would not keep them as they
    // are.
    std::ofstream(edict_, std::ios::binary)
        << euc_jp(
               "\u3000？？？ /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic Dictionary "
               "Files/\n"
               "橋 [きょう] /(n,adj-no) pons (pontes)/pons Varolii/\n"
               "橋 [はし] /(n) bridge/(P)/\n"
               "食べる [たべる] /(v1,vt) (1) to eat/(v1,vt) (2) to live on (e.g. a salary)/(P)/\n")
        << "\xA4\xFF\xFF broken bytes /(n) x/\n"
        << euc_jp("４° [しど] /\n");
    // The surname 橋 with kernel 1 comes before the common noun 橋 with kernel 2, both read ハシ, so
    // the accent that ends up in the database shows which of them won. The last line is there to
    // be skipped and counted.
    std::ofstream(lex_, std::ios::binary)
        << "橋,4043,7183,5782,名詞,固有名詞,人名,姓,*,*,ハシ,ハシ,橋,ハシ,橋,ハシ,固,*,*,*,*,*,*,"
           "姓,ハシ,ハシ,ハシ,ハシ,1,*,*,1,1\n"
           "橋,5342,8584,2453,名詞,普通名詞,一般,*,*,*,ハシ,橋,橋,ハシ,橋,ハシ,和,ハ濁,基本形,*,*,"
           "*,*,体,ハシ,ハシ,ハシ,ハシ,2,C3,*,2,2\n"
           "箸,7034,11383,4712,名詞,普通名詞,一般,*,*,*,ハシ,箸,箸,ハシ,箸,ハシ,和,ハ濁,基本形,*,*,"
           "*,*,体,ハシ,ハシ,ハシ,ハシ,1,C3,*,3,3\n"
           "not a lexicon line\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Arguments are wrapped in single quotes without escaping, so they must not contain a single
  // quote themselves. popen gives only standard output, so standard error goes to a file in dir_,
  // which is read once the tool has ended.
  ToolRun run(const std::vector<std::string>& args) {
    const fs::path tool = tessoru_test::binary_dir() / "bin" / "tessoru-dicts";
    std::string cmd = "'" + tool.string() + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>'" + (dir_ / "err").string() + "'";
    ToolRun r;
    FILE* pipe = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    // pclose waits for the tool and returns a wait status, not the exit code, so it has to be
    // unpacked; death by a signal becomes -1.
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(dir_ / "err");
    return r;
  }
  ToolRun build(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"build",       "--edict", edict_.string(), "--unidic-lex",
                                     lex_.string(), "--out",   out_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // A missing directory gives the same empty list as an empty one; without the check the iterator
  // would throw. The names are sorted because directory order is unspecified.
  std::vector<std::string> files_in_out() {
    std::vector<std::string> names;
    if (fs::exists(out_))
      for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, edict_, lex_, out_;
};

TEST_F(BuildTool, WritesWhatTheDictionariesRead) {
  const auto r = build();
  ASSERT_EQ(r.status, 0) << r.err;
  // The six forms are 橋 and きょう, 橋 and はし, 食べる and たべる. The header counts as a line but not as
  // skipped, which leaves the two broken lines as the skipped ones.
  EXPECT_NE(r.out.find("jmdict.db: 3 entries, 6 forms from 6 lines (2 skipped)"), std::string::npos)
      << r.out;
  // Three of the four lines parse, but the surname and the common noun share 橋 and はし and become
  // one row; 箸 is the other.
  EXPECT_NE(r.out.find("accent.db: 2 rows from 4 lexicon lines (1 skipped)"), std::string::npos)
      << r.out;
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"accent.db", "jmdict.db"}));

  ::setenv("TESSORU_DICT_ZH", "", 1);
  auto jm = tessoru_dict_jmdict::JmdictDict::open(out_ / "jmdict.db");
  ASSERT_TRUE(jm);
  const auto hashi = jm->lookup("橋", 6);
  ASSERT_EQ(hashi.size(), 2u);
  EXPECT_EQ(hashi[0].readings, std::vector<std::string>{"はし"});  // the common entry first
  EXPECT_TRUE(hashi[0].common);
  // Glosses without sense numbers share one sense, joined by a semicolon, whereas the numbered
  // ones of 食べる below stay two senses.
  EXPECT_EQ(hashi[1].senses, std::vector<std::string>{"pons (pontes); pons Varolii"});
  EXPECT_EQ(hashi[1].pos, "名词、带の名词");
  const auto eat = jm->lookup("たべる", 6);
  ASSERT_EQ(eat.size(), 1u);
  EXPECT_EQ(eat[0].senses, (std::vector<std::string>{"to eat", "to live on (e.g. a salary)"}));
  EXPECT_EQ(eat[0].brief, "to eat");
  EXPECT_TRUE(jm->has("食べる"));
  EXPECT_FALSE(jm->has("しど"));

  auto accent = tessoru_accent_jp::AccentDict::open(out_ / "accent.db");
  ASSERT_TRUE(accent);
  // Kernel 2 is the common noun's, although the surname with kernel 1 stands earlier in the
  // source.
  EXPECT_EQ(accent->accent("橋", "はし"), 2);
  EXPECT_EQ(accent->accent("箸", "はし"), 1);
  EXPECT_EQ(accent->accent("雨", "あめ"), std::nullopt);
}

// An existing file is no failure: the tool leaves it, says so on standard error, still builds the
// other database and exits with 0. The text "mine" is no database, so a successful open after
// --force proves the replacement.
TEST_F(BuildTool, KeepsAnExistingFileUnlessForced) {
  fs::create_directories(out_);
  std::ofstream(out_ / "jmdict.db") << "mine";
  auto r = build();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out_ / "jmdict.db"), "mine");
  EXPECT_NE(r.err.find("jmdict.db is already there"), std::string::npos) << r.err;
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"accent.db", "jmdict.db"}));

  r = build({"--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tessoru_dict_jmdict::JmdictDict::open(out_ / "jmdict.db"));
  EXPECT_EQ(files_in_out(), (std::vector<std::string>{"accent.db", "jmdict.db"}));
}

TEST_F(BuildTool, AMissingOrUselessSourceFailsInOneLineAndLeavesNothing) {
  fs::remove(lex_);
  auto r = build();
  EXPECT_EQ(r.status, 1);
  // Compares the whole of standard error, so a second line of output would fail the test as well.
  EXPECT_EQ(r.err, "tessoru-dicts: cannot read " + lex_.string() + ": No such file or directory\n");
  EXPECT_EQ(files_in_out(), std::vector<std::string>{});

  // A file in another format: every line is skipped, which is an error, not an empty dictionary.
  std::ofstream(lex_) << "garbage\n";
  std::ofstream(edict_) << "garbage\n";
  r = build();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(edict_.string() + ": holds no EDICT entries"), std::string::npos) << r.err;
  EXPECT_EQ(files_in_out(), std::vector<std::string>{});

  // Wrong usage exits with 2, a build that fails on its sources with 1.
  EXPECT_EQ(run({"build", "--edict", edict_.string()}).status, 2);  // no --out
  EXPECT_EQ(run({"make"}).status, 2);
}

}  // namespace
