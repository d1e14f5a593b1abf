#pragma once
// The fixture of the commands that talk to the language model: the store fixture, the mini
// analyser, a language-model key in the state, and the client pointed at a loopback fake.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "fakes/chat_completions_fake.h"
#include "fixtures/mini_unidic.h"
#include "lang-ja/shared.h"
#include "model-deepseek/deepseek_client.h"
#include "store_state_fixture.h"

namespace tessoru_test {

class ModelStateTest : public StoreStateTest {
 protected:
  ModelStateTest(std::string tag, std::string key) : StoreStateTest(std::move(tag)), key_(std::move(key)) {}

  void SetUp() override {
    ASSERT_NE(tessoru_lang_ja::init_shared(mini_unidic_dir()), nullptr);
    StoreStateTest::SetUp();
    if (HasFatalFailure()) return;
    state_.cloud_key.with([this](auto& k) { k = key_; });
    unsetenv("DEEPSEEK_API_KEY");
    setenv(std::string(tessoru_model_deepseek::kBaseUrlVariable).c_str(), fake_.base_url().c_str(), 1);
  }
  void TearDown() override {
    unsetenv(std::string(tessoru_model_deepseek::kBaseUrlVariable).c_str());
    StoreStateTest::TearDown();
  }

  std::string key_;
  tessoru_fakes::ChatCompletionsFake fake_;
};

}  // namespace tessoru_test
