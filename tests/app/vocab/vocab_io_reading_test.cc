// Import with the shared analyser loaded (the process-wide slot is filled once, so this runs in an
// executable of its own).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/state/app_state.h"
#include "app/vocab/vocab_io_commands.h"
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
