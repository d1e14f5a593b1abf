#pragma once
// A loopback cloud backend for one test, with the backend variables pointing at it, a memory token
// store and a clock the test sets.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/cloud_backend_fake.h"
#include "sync/session.h"

namespace tessoru_sync_test {

// Keeps the refresh token in memory, counting what was done to it.
class MemoryTokens : public tessoru::sync::TokenStore {
 public:
  std::optional<std::string> load() override { return token; }
  void save(std::string_view t) override {
    token = std::string(t);
    ++saves;
  }
  void erase() override {
    token.reset();
    ++erases;
  }

  std::optional<std::string> token;
  int saves = 0;
  int erases = 0;
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_unique<tessoru_fakes::CloudBackendFake>();
    point_at(fake->base_url(), fake->anon_key());
    fake->add_user("learner@example.com", "pa55-Wörd");
  }
  void TearDown() override {
    ::unsetenv("TESSORU_SUPABASE_URL");
    ::unsetenv("TESSORU_SUPABASE_ANON_KEY");
  }

  static void point_at(const std::string& url, const std::string& key) {
    ::setenv("TESSORU_SUPABASE_URL", url.c_str(), 1);
    ::setenv("TESSORU_SUPABASE_ANON_KEY", key.c_str(), 1);
  }

  tessoru::sync::SessionEnv env() {
    tessoru::sync::SessionEnv e;
    e.tokens = &tokens;
    e.clock.unix_secs = [this] { return now; };
    return e;
  }

  tessoru::sync::Session signed_in() {
    auto s = tessoru::sync::sign_in(env(), "learner@example.com", "pa55-Wörd");
    EXPECT_TRUE(s.has_value()) << s.error();
    return s.value_or(tessoru::sync::Session{});
  }

  std::unique_ptr<tessoru_fakes::CloudBackendFake> fake;
  MemoryTokens tokens;
  std::int64_t now = 1'700'000'000;
};

}  // namespace tessoru_sync_test
