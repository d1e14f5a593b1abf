// The scorer on the stand-in models, without the analyser (it is never set up in this test).
#include "score-jp/jp_voice_scorer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixtures/archive_test_key.h"
#include "fixtures/score_fixtures.h"
#include "score-jp/tone.h"

namespace {

namespace fs = std::filesystem;
using tessoru_core::pitch::MoraPitch;
using tessoru_core::voice::Recording;
using tessoru_core::voice::VoiceVerdict;
using tessoru_score_jp::JpVoiceScorer;
using tessoru_score_jp::text_to_ids;
using tessoru_test::score_fixture;
using tessoru_test::tone_pcm;
using Texts = std::vector<std::string>;

// Loaded once per fixture and kept for the whole run, as the application keeps its scorer.
const JpVoiceScorer& load(const std::string& name) {
  // The map has no lock. Code that starts threads must call load beforehand and share the
  // reference, as the concurrency test does.
  static std::map<std::string, std::unique_ptr<JpVoiceScorer>> loaded;
  auto& slot = loaded[name];
  // A failed load throws and leaves the slot empty, so the next call for that name tries again.
  // Because the scorer sits behind a pointer, references already handed out stay valid while
  // further fixtures are added.
  if (!slot) {
    auto scorer = JpVoiceScorer::load(score_fixture(name));
    if (!scorer) throw std::runtime_error(name + ": " + scorer.error());
    slot = std::make_unique<JpVoiceScorer>(std::move(*scorer));
  }
  return *slot;
}

// A copy of a fixture folder in a fresh temporary folder, with files replaced or removed.
class Folder {
 public:
  explicit Folder(const std::string& from) {
    // The process id keeps parallel test runs apart, and the counter keeps apart the folders made
    // within one run.
    dir_ = fs::temp_directory_path() /
           ("tessoru-score-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // A killed run may have left a folder under the same process id, and copying onto its existing
    // files would fail.
    fs::remove_all(dir_);
    // Without options, copy takes the files directly inside the folder and does not descend into
    // subfolders.
    fs::copy(score_fixture(from), dir_);
  }
  ~Folder() { fs::remove_all(dir_); }
  Folder& write(const std::string& name, const std::string& text) {
    // Opening truncates, so the old content is replaced whole. The temporary stream closes at the
    // end of the statement, which puts the text on disk before a scorer is loaded from the folder.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return *this;
  }
  Folder& remove(const std::string& name) {
    fs::remove(dir_ / name);
    return *this;
  }
  const fs::path& path() const { return dir_; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

Recording tone_recording(double seconds = 0.5, double hz = 200, std::uint32_t rate = 16000) {
  // The sample count is cut down to a whole number: 0.5 s at 16000 Hz gives 8000 samples.
  return {tone_pcm(hz, static_cast<std::size_t>(seconds * rate), rate), rate};
}

// The verdict and what rescoring wrote to standard error.
std::pair<VoiceVerdict, std::string> rescore(const JpVoiceScorer& scorer, const Texts& candidates,
                                             const Recording& recording = tone_recording()) {
  // Only one capture of standard error can be open at a time, so threads must not call this
  // helper; they need a single capture around all of them.
  testing::internal::CaptureStderr();
  const VoiceVerdict verdict = scorer.rescore(recording, candidates);
  return {verdict, testing::internal::GetCapturedStderr()};
}

TEST(Load, SettingsFromMetaAndVocab) {
  const auto& fixed = load("fixed");
  EXPECT_EQ(fixed.blank_id(), 0u);
  EXPECT_EQ(fixed.unk_id(), 1u);  // "<unk>"
  EXPECT_EQ(fixed.sample_rate(), 16000u);
  EXPECT_TRUE(fixed.do_normalize());
  EXPECT_EQ(fixed.ood_gap_max(), 0.8f);
  EXPECT_TRUE(fixed.kana_only());

  const auto& kanji = load("fixed-kanji");
  EXPECT_EQ(kanji.unk_id(), 1u);  // "[UNK]"
  EXPECT_FALSE(kanji.do_normalize());
  EXPECT_FALSE(kanji.kana_only());  // one kanji token

  const auto& energy = load("energy");
  EXPECT_EQ(energy.unk_id(), 0u);  // neither
  EXPECT_TRUE(energy.kana_only());
}

TEST(Load, ErrorTextsOfTheDirectoryForm) {
  const struct {
    const char* name;
    std::function<void(Folder&)> change;
    std::string error_prefix;
  } cases[] = {
      {"meta missing", [](Folder& f) { f.remove("meta.json"); },
       "meta.json: No such file or directory"},
      {"meta not JSON", [](Folder& f) { f.write("meta.json", "{\"pad_token_id\": 0,"); },
       "meta.json: [json.exception.parse_error"},
      {"vocab missing", [](Folder& f) { f.remove("vocab.json"); },
       "vocab.json: No such file or directory"},
      {"vocab not a map", [](Folder& f) { f.write("vocab.json", "[\"あ\"]"); },
       "vocab.json: invalid type: array"},
      {"vocab id negative", [](Folder& f) { f.write("vocab.json", "{\"あ\": -3}"); },
       "vocab.json: invalid value for token \"あ\": -3"},
      {"model missing", [](Folder& f) { f.remove("model.onnx"); }, "载入 model.onnx: "},
      {"model not ONNX", [](Folder& f) { f.write("model.onnx", "not a model"); },
       "载入 model.onnx: "},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next, so the expected message
    // can come only from the change just made.
    Folder folder("fixed");
    c.change(folder);
    const auto scorer = JpVoiceScorer::load(folder.path());
    ASSERT_FALSE(scorer) << c.name;
    // Only the beginning is compared, because the remainder can be wording from the system, the
    // JSON library or the model runtime.
    EXPECT_EQ(scorer.error().substr(0, c.error_prefix.size()), c.error_prefix)
        << c.name << ": " << scorer.error();
  }
  const auto broken = JpVoiceScorer::load(score_fixture("broken-meta"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("meta.json: ")) << broken.error();
}

TEST(Load, FromTheInMemoryFilesOfAnArchive) {
  auto files =
      tessoru_assets::decrypt_model(score_fixture("fixed.enc"), tessoru_test::archive_test_key());
  ASSERT_TRUE(files) << files.error();
  const auto scorer = JpVoiceScorer::load_from_files(*files);
  ASSERT_TRUE(scorer) << scorer.error();
  EXPECT_TRUE(scorer->kana_only());
  const auto rows = scorer->log_posteriors(std::vector<float>(320, 0.0f));
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->frames(), 8u);

  for (const char* name : {"meta.json", "vocab.json", "model.onnx"}) {
    // Starting again from the full set leaves exactly one file absent, so the error has to name
    // that file (缺 means "missing").
    auto without = *files;
    without.erase(name);
    const auto missing = JpVoiceScorer::load_from_files(without);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string("缺 ") + name);
  }
  auto garbage = *files;
  garbage["model.onnx"] = {1, 2, 3};
  const auto bad = JpVoiceScorer::load_from_files(garbage);
  ASSERT_FALSE(bad);
  // The suffix 内存 ("in memory") distinguishes this failure from the one reported when loading from
  // a folder.
  EXPECT_TRUE(bad.error().starts_with("载入 model.onnx(内存): ")) << bad.error();
  // The good model is put back first, so that meta.json is the only damaged file.
  garbage = *files;
  garbage["meta.json"] = {'{'};
  EXPECT_TRUE(JpVoiceScorer::load_from_files(garbage).error().starts_with("meta.json: "));
}

TEST(LogPosteriors, RowsOfLogProbabilities) {
  const auto& scorer = load("fixed");
  // An empty input and a single sample are accepted as well. This model answers eight frames
  // whatever the length.
  for (std::size_t n : {0u, 1u, 16000u}) {
    const auto rows = scorer.log_posteriors(std::vector<float>(n, 0.1f));
    ASSERT_TRUE(rows) << n << ": " << rows.error();
    ASSERT_EQ(rows->frames(), 8u);
    for (std::size_t t = 0; t < rows->frames(); ++t) {
      double total = 0;
      for (float v : rows->row(t)) total += std::exp(v);
      EXPECT_NEAR(total, 1.0, 1e-5);
    }
    // Frame 1 spells ね (logit 12 against 0).
    const auto ne = scorer.vocab().at("ね");
    // The row has 90 entries, 89 of them with logit 0, so the log-probability is 12 - ln(e^12 +
    // 89) = -ln(1 + 89e^-12), about -0.00055.
    EXPECT_NEAR(rows->at(1, ne), -std::log1p(89 * std::exp(-12.0)), 1e-5);
  }
  // Frames follow the input for the energy model: one a whole 320 samples.
  const auto& energy = load("energy");
  EXPECT_EQ(energy.log_posteriors(std::vector<float>(1000, 0.1f))->frames(), 3u);
  // Too little sound for one frame is a success with zero rows, not an error; 1000 samples above
  // give 3 because the remaining 40 are dropped.
  EXPECT_EQ(energy.log_posteriors(std::vector<float>(100, 0.1f))->frames(), 0u);
}

TEST(LogPosteriors, ErrorTexts) {
  const struct {
    const char* fixture;
    std::size_t samples;
    std::string error_prefix;
  } cases[] = {
      {"dims2", 320, "logits 维度异常: [8, 90]"},
      {"dims4", 320, "logits 维度异常: [1, 1, 8, 90]"},
      {"odd-fails", 321, "推理: "},
      {"int-logits", 320, "取 logits: "},
      {"no-logits", 320, "取 logits: "},
  };
  // The prefix tells the stage that failed: 推理 is the run itself, 取 logits the fetching of the
  // output, and 维度异常 an output with an unexpected number of dimensions, here two and four instead
  // of three.
  for (const auto& c : cases) {
    const auto& scorer = load(c.fixture);
    const auto rows = scorer.log_posteriors(std::vector<float>(c.samples, 0.1f));
    ASSERT_FALSE(rows) << c.fixture;
    EXPECT_TRUE(rows.error().starts_with(c.error_prefix)) << c.fixture << ": " << rows.error();
  }
  // The model that fails on odd lengths runs on even ones; nothing is broken by a failed run.
  const auto& odd = load("odd-fails");
  // The failing run comes first on purpose of the check: a session left unusable by it would show
  // in the next line.
  EXPECT_FALSE(odd.log_posteriors(std::vector<float>(3, 0.1f)));
  EXPECT_TRUE(odd.log_posteriors(std::vector<float>(4, 0.1f)));
}

TEST(TextToIds, OneIdPerCharacterUnknownsToTheUnknownId) {
  const auto& fixed = load("fixed");
  const auto& v = fixed.vocab();
  // X and 猫 are both missing from the vocabulary and give two separate 1s. Neighbouring unknowns
  // are not merged, so the label count equals the character count.
  EXPECT_EQ(text_to_ids("ねこX猫", fixed),
            (std::vector<std::uint64_t>{v.at("ね"), v.at("こ"), 1, 1}));
  EXPECT_TRUE(text_to_ids("", fixed).empty());
  const auto& energy = load("energy");
  EXPECT_EQ(text_to_ids("Xあ", energy), (std::vector<std::uint64_t>{0, energy.vocab().at("あ")}));
}

TEST(Rescore, DesignedCasesPickOrAbstain) {
  const auto& scorer = load("fixed-kanji");  // candidates are scored as written
  {
    const auto [verdict, diag] = rescore(scorer, {"ねこ", "いぬ"});
    ASSERT_FALSE(verdict.abstained()) << diag;
    EXPECT_EQ(verdict.pick->picked, 0u);
    EXPECT_GT(verdict.pick->confidence, 0.99f);
    EXPECT_TRUE(diag.starts_with("[score-jp] frames=8 gap=0.00 conf=1.00 margin=")) << diag;
    EXPECT_TRUE(diag.ends_with(" picked=0\n")) << diag;
  }
  {
    // The same two texts in reverse order: the picked index follows the position in the caller's
    // list.
    const auto [verdict, diag] = rescore(scorer, {"いぬ", "ねこ"});
    EXPECT_EQ(verdict.pick->picked, 1u);
  }
  // The second row gives two equal scores, hence margin 0 and confidence 1 / 2. The third has nine
  // characters for eight frames, so no path exists.
  const struct {
    const char* name;
    Texts candidates;
  } abstaining[] = {
      {"neither was said: the gap", {"いぬ", "さる"}},
      {"the same text twice: confidence 0.5", {"ねこ", "ねこ"}},
      {"longer than the frames", {"ねこねこねこねこね"}},
      {"an unknown character scores low", {"ね猫", "ねこね"}},
  };
  for (const auto& c : abstaining) {
    const auto [verdict, diag] = rescore(scorer, c.candidates);
    EXPECT_TRUE(verdict.abstained()) << c.name << ": " << diag;
    // An abstention still writes its stats, which is how a user of the log can tell which limit
    // was missed.
    EXPECT_TRUE(diag.starts_with("[score-jp] frames=8 ")) << c.name << ": " << diag;
  }
  EXPECT_TRUE(rescore(scorer, {"ねこねこねこねこね"}).second.find("gap=999.00 conf=0.00") !=
              std::string::npos);
}

TEST(Rescore, NoCandidatesOrAnyRecordingStillGiveAVerdict) {
  const auto& scorer = load("fixed-kanji");
  const auto [none, diag] = rescore(scorer, {});
  EXPECT_TRUE(none.abstained());
  EXPECT_EQ(diag, "");  // the model does not run
  // The fixed logits do not depend on the sound: an empty or 48 kHz recording scores the same.
  EXPECT_FALSE(rescore(scorer, {"ねこ", "いぬ"}, Recording{{}, 16000}).first.abstained());
  EXPECT_FALSE(
      rescore(scorer, {"ねこ", "いぬ"}, tone_recording(0.1, 200, 48000)).first.abstained());
}

TEST(Rescore, AKanaOnlyModelWithoutTheAnalyserAbstains) {
  // Both candidates are kana already, yet the scorer abstains: the conversion step is not skipped
  // for text that would not need it.
  const auto [verdict, diag] = rescore(load("fixed"), {"ねこ", "いぬ"});
  EXPECT_TRUE(verdict.abstained());
  EXPECT_EQ(diag, "[score-jp] UniDic 未就位,纯假名模型无法转候选正字 → 弃权\n");
}

TEST(Rescore, InferenceErrorsAbstainWithTheirText) {
  // 321 is an odd length, the kind this model fails on.
  const Recording odd{std::vector<std::int16_t>(321, 100), 16000};
  const auto [verdict, diag] = rescore(load("odd-fails"), {"ねこ"}, odd);
  EXPECT_TRUE(verdict.abstained());
  // The runtime logs the failure itself before our line.
  EXPECT_NE(diag.find("\n[score-jp] 推理: "), std::string::npos) << diag;
  EXPECT_TRUE(diag.ends_with("\n"));
}

// A vocabulary that does not fit its model must not read past the rows.
TEST(Rescore, IdsBeyondTheModelsWidth) {
  Folder blank("fixed-kanji");
  blank.write("meta.json", R"({"pad_token_id": 500, "do_normalize": false})");
  // Loading does not compare the ids with the model's output width, so blank 500 is accepted here
  // and the mismatch appears only when rows are scored.
  const auto wide_blank = JpVoiceScorer::load(blank.path());
  ASSERT_TRUE(wide_blank) << wide_blank.error();
  const auto [verdict, diag] = rescore(*wide_blank, {"ねこ", "いぬ"});
  EXPECT_TRUE(verdict.abstained());
  EXPECT_TRUE(diag.starts_with("[score-jp] ")) << diag;
  // The text has two labels, so the empty list is due to the unusable blank. With an unusable
  // label, further down, contour still answers one entry per label.
  EXPECT_EQ(wide_blank->contour(tone_recording(), "ねこ"), std::vector<MoraPitch>{});

  // A label beyond the width scores -inf: no path runs through it.
  Folder label("fixed-kanji");
  // The 猫 entry matters although no candidate uses it: without a kanji the vocabulary would count
  // as kana-only, and rescore would abstain for want of the analyser before the label 4000 was
  // ever scored.
  label.write("vocab.json", R"({"<pad>": 0, "[UNK]": 1, "ね": 4000, "こ": 12, "猫": 90})");
  const auto wide_label = JpVoiceScorer::load(label.path());
  ASSERT_TRUE(wide_label) << wide_label.error();
  const auto [only, only_diag] = rescore(*wide_label, {"ねこ"});
  EXPECT_TRUE(only.abstained());
  EXPECT_NE(only_diag.find("gap=999.00"), std::string::npos) << only_diag;
  EXPECT_EQ(wide_label->contour(tone_recording(), "ねこ").size(), 2u);
}

TEST(Rescore, ConcurrentCallsShareOneSession) {
  const auto& scorer = load("fixed-kanji");
  std::vector<std::thread> threads;
  std::atomic<int> picked{0};
  // The calls write diagnostics from several threads, so one capture spans the whole run, opened
  // before the first thread starts and closed after the last is joined.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        const Texts candidates{"ねこ", "いぬ"};
        if (!scorer.rescore(tone_recording(0.1), candidates).abstained()) ++picked;
      }
    });
  }
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStderr();
  // 4 threads times 5 calls, each of which must pick.
  EXPECT_EQ(picked.load(), 20);
}

// The energy model puts sound on the labels and silence on the blank.
TEST(Contour, AToneGivesEveryKanaItsPitch) {
  // This model is kana-only and there is no analyser, but contour, unlike rescore, still answers:
  // the characters of the text serve as labels as they stand.
  const auto& scorer = load("energy");
  const auto out = scorer.contour(tone_recording(1.0), "あいう");
  ASSERT_EQ(out.size(), 3u);
  const char* kana[] = {"あ", "い", "う"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].mora, kana[i]);
    ASSERT_TRUE(out[i].f0) << i;
    EXPECT_NEAR(*out[i].f0, 200.0f, 1.0f);
  }
  // Small kana are labels of their own.
  const auto kyou = scorer.contour(tone_recording(1.0), "きょう");
  ASSERT_EQ(kyou.size(), 3u);
  EXPECT_EQ(kyou[1].mora, "ょ");
  // A 48 kHz recording is brought to the model's rate first.
  const auto high = scorer.contour(tone_recording(1.0, 200, 48000), "あい");
  ASSERT_EQ(high.size(), 2u);
  // value_or(0) turns a missing pitch into an ordinary failure, 200 away from the expected value,
  // instead of reading an empty optional.
  EXPECT_NEAR(high[0].f0.value_or(0), 200.0f, 1.0f);
}

TEST(Contour, TheAlignmentFollowsTheSound) {
  // Silence, a tone, silence: both labels fall on the tone, so both have its pitch; a label
  // placed in the silence would have none.
  Recording rec{std::vector<std::int16_t>(8000, 0), 16000};
  const auto middle = tone_pcm(250, 8000);
  rec.samples.insert(rec.samples.end(), middle.begin(), middle.end());
  rec.samples.insert(rec.samples.end(), 8000, 0);
  const auto out = load("energy").contour(rec, "あい");
  ASSERT_EQ(out.size(), 2u);
  for (const auto& m : out) EXPECT_NEAR(m.f0.value_or(0), 250.0f, 1.5f) << m.mora;
}

TEST(Contour, UnvoicedEmptyAndOverlongCases) {
  const auto& scorer = load("energy");
  const auto silent = scorer.contour(Recording{std::vector<std::int16_t>(16000, 0), 16000}, "あい");
  EXPECT_EQ(silent, (std::vector<MoraPitch>{{"あ", std::nullopt}, {"い", std::nullopt}}));
  // Fewer than 1024 samples: no pitch frames, every label present without pitch.
  const auto brief = scorer.contour(tone_recording(0.05), "あいう");
  ASSERT_EQ(brief.size(), 3u);
  for (const auto& m : brief) EXPECT_FALSE(m.f0);
  // Fewer model frames than labels still answers one entry per label.
  EXPECT_EQ(scorer.contour(tone_recording(0.07), "あいうえおかきくけこ").size(), 10u);
  EXPECT_TRUE(scorer.contour(tone_recording(), "").empty());

  std::string longest;
  for (int i = 0; i < 1000; ++i) longest += "あ";
  // The limit of 1000 counts characters, not bytes: this text is 3000 bytes in UTF-8. One
  // character more gives an empty list rather than a shortened one.
  EXPECT_EQ(scorer.contour(tone_recording(0.2), longest).size(), 1000u);
  EXPECT_TRUE(scorer.contour(tone_recording(0.2), longest + "あ").empty());
  // Inference errors answer an empty list.
  EXPECT_TRUE(load("dims2").contour(tone_recording(), "あい").empty());
}

}  // namespace
