// The analysis commands while the analyser is still loading (this process never loads it).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "dict-grammar/grammar_dict.h"
#include "jmdict/dict_fixtures.h"
#include "store/sqlite_store.h"

namespace {

namespace fs = std::filesystem;

TEST(AnalysisNotReady, EveryCommandAnswersItsPlaceholder) {
  tessoru::StateRegistry states;
  auto app = std::make_shared<tessoru::HeadlessApp>("0.0.0-test");
  // The router gets the registry while it is still empty; the state is published further down,
  // before the first call.
  tessoru::Router router{{&states, app, nullptr, {}}};
  const fs::path dir = tessoru_test::fresh_dir("not-ready");
  auto state = std::make_shared<tessoru::AppState>();
  state->data_root = dir;
  auto store = tessoru_store::SqliteStore::open(dir / "tessoru.db");
  ASSERT_TRUE(store.has_value());
  state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
  // The entry 〜ている occurs in the text sent to grammar_in, and the grammar slot is filled. The
  // empty answer there thus points to the analyser and not to a missing grammar database.
  tessoru_test::write_grammar(dir / "grammar.db", {{"N5", "〜ている", "m", "u", ""}});
  auto grammar = tessoru_dict_grammar::GrammarDict::open(dir / "grammar.db");
  ASSERT_TRUE(grammar);
  state->grammar->set(std::make_shared<tessoru_dict_grammar::GrammarDict>(std::move(*grammar)));
  states.publish(state);

  const auto call = [&](const std::string& name, const std::string& body) {
    auto c = tessoru_test::make_call(name, body);
    EXPECT_TRUE(router.route(c.call));
    return tessoru_test::describe(c.get());
  };
  EXPECT_EQ(call("analyze", R"({"text":"食べている","lang":"ja"})"), "OK []");
  EXPECT_EQ(call("tokenize", R"({"text":"食べている","lang":"ja"})"), "OK []");
  EXPECT_EQ(call("grammar_in", R"({"text":"食べている"})"), "OK []");
  // The early call must not leave a filled index behind, as that one would have been built without
  // an analyser.
  EXPECT_FALSE(state->grammar_index.filled());
  // The answer null does not tell whether a repair was recorded, so the preference is read from
  // the store as well.
  EXPECT_EQ(call("repair_vocab_readings", "{}"), "OK null");
  EXPECT_EQ(state->store->get_pref("reading_repair_v1"), std::nullopt);  // tried again later
  // Checked by its beginning, which fixes the state and leaves the value of `unidic` open.
  const std::string status = call("ja_status", "{}");
  EXPECT_TRUE(status.starts_with(R"(OK {"state":"loading","unidic":")")) << status;
}

}  // namespace
