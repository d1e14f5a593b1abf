// Import with the shared analyser loaded (the process-wide slot is filled once, so this runs in an
// executable of its own).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/vocab/vocab_io_commands.h"
#include "base/unicode.h"
#include "core/kana.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru_core::lang::Lang;

TEST(VocabIoReading, RowsWithoutReadingGetTheAnalysersReading) {
  ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::mini_unidic_dir()), nullptr);
  const fs::path dir =
      fs::temp_directory_path() / ("tessoru-vocab-reading-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  tessoru::AppState state;
  state.store = std::shared_ptr<tessoru_store::SqliteStore>(
      std::move(*tessoru_store::SqliteStore::open(dir / "t.db")));

  const auto r = tessoru::import_vocab(state, "食べる\n猫,ネコ,cat", "auto", "ja");
  EXPECT_EQ(r.added, 2u);
  EXPECT_EQ(state.store->get_vocab(*state.store->vocab_id(Lang::ja, "食べる"))->reading, "たべる");
  EXPECT_EQ(state.store->get_vocab(*state.store->vocab_id(Lang::ja, "猫"))->reading, "ネコ");
  // The Japanese analyser reads English-language rows too.
  ASSERT_EQ(tessoru::import_vocab(state, "食べる", "txt", "en").added, 1u);
  EXPECT_EQ(state.store->get_vocab(*state.store->vocab_id(Lang::en, "食べる"))->reading, "たべる");
  fs::remove_all(dir);
}

// A long import finds its missing readings on several threads: every row gets the reading it gets
// in short imports, which one thread reads in order, and that is the written kana of the
// analyser's tokens joined.
TEST(VocabIoReading, ALongImportReadsEveryRowAsShortOnesDo) {
  ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::mini_unidic_dir()), nullptr);
  const fs::path dir =
      fs::temp_directory_path() / ("tessoru-vocab-reading-long-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto open = [&](tessoru::AppState& state, const char* name) {
    state.store = std::shared_ptr<tessoru_store::SqliteStore>(
        std::move(*tessoru_store::SqliteStore::open(dir / name)));
  };
  // Lemmas whose readings differ from row to row; every hundredth row brings its own reading.
  const std::vector<std::string> words = {"食べる", "学校", "東京", "天気", "水", "本", "私", "箸"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 9'000; ++i) {
    lines.push_back(words[i % words.size()] + std::to_string(i) +
                    words[(i / words.size()) % words.size()] +
                    (i % 100 == 0 ? "\tよみ" + std::to_string(i) + "\t义" : ""));
  }
  tessoru::AppState whole, parts;
  open(whole, "whole.db");
  open(parts, "parts.db");
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  EXPECT_EQ(tessoru::import_vocab(whole, all, "tsv", "ja").added, lines.size());
  for (std::size_t from = 0; from < lines.size(); from += 1'000) {
    std::string part;
    for (std::size_t i = from; i < from + 1'000; ++i) part += lines[i] + "\n";
    EXPECT_EQ(tessoru::import_vocab(parts, part, "tsv", "ja").added, 1'000u);
  }
  const auto* analyser = tessoru_lang_ja::shared();
  const auto tokens_kana = [&](const std::string& lemma) {
    std::string kana;
    for (const auto& t : analyser->tokenize(lemma)) {
      if (t.reading.empty()) continue;
      kana += tessoru_base::unicode::kata_to_hira(
          tessoru_core::kana::token_kana(t.surface, t.lemma_reading, t.lemma, t.reading));
    }
    return kana;
  };
  std::size_t read = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    const std::string lemma = line.substr(0, line.find('\t'));
    const auto a = whole.store->get_vocab(*whole.store->vocab_id(Lang::ja, lemma));
    const auto b = parts.store->get_vocab(*parts.store->vocab_id(Lang::ja, lemma));
    ASSERT_TRUE(a && b) << lemma;
    EXPECT_EQ(a->reading, b->reading) << lemma;
    if (i % 100 != 0) {
      EXPECT_EQ(a->reading, tokens_kana(lemma)) << lemma;
    }
    read += a->reading.empty() ? 0 : 1;
  }
  EXPECT_EQ(read, lines.size());
  EXPECT_EQ(whole.store->find_vocab(Lang::ja, "食べる0食べる")->reading, "よみ0");
  fs::remove_all(dir);
}
