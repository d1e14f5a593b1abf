/*
 * Keeps the session slot, the stored refresh token and the backend calls in step by means of one
 * process-wide generation counter. Work on a session notes the generation, builds an `AccountEnv`
 * from it and later stores its results through checks against the counter. Sign-in and sign-out
 * advance the counter, which turns the late writes of older work into no-ops. A second counter
 * tracks logouts still under way, and `sign_in_account` blocks until it is zero.
 */
#include "app/sync/account.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/log.h"
#include "app/state/secrets.h"
#include "base/task_runtime.h"
#include "store/sqlite_store.h"
#include "sync/progress_prefs.h"

namespace tessoru {
namespace {

// The generation and the logouts not yet sent. Its lock is taken alone or inside the slot's lock,
// never around it, and only for local work (the credentials file), never for a network call.
struct AccountOrder {
  std::mutex mutex;
  std::condition_variable logouts_done;
  AccountGeneration generation = 0;
  int pending_logouts = 0;
};

AccountOrder& order() {
  static AccountOrder o;
  return o;
}

// The credentials file, for as long as the generation it was made for is current.
class GenerationTokens final : public sync::TokenStore {
 public:
  explicit GenerationTokens(AccountGeneration generation) : generation_(generation) {}

  std::optional<std::string> load() override { return secrets::get(secrets::kRefreshToken); }
  void save(std::string_view refresh_token) override {
    std::lock_guard lock(order().mutex);
    // Comparing and writing share one lock, so the generation cannot move between them. A store
    // made in generation 4 saves nothing once a sign-out has made it 5.
    if (order().generation == generation_)
      (void)secrets::set(secrets::kRefreshToken, refresh_token);
  }
  void erase() override {
    std::lock_guard lock(order().mutex);
    if (order().generation == generation_) (void)secrets::remove(secrets::kRefreshToken);
  }

 private:
  AccountGeneration generation_;
};

// Starts a new generation; answers it.
AccountGeneration next_generation() {
  std::lock_guard lock(order().mutex);
  return ++order().generation;
}

void wait_for_logouts() {
  std::unique_lock lock(order().mutex);
  order().logouts_done.wait(lock, [] { return order().pending_logouts == 0; });
}

void logout_later(sync::Session session) {
  {
    std::lock_guard lock(order().mutex);
    // Counted on the calling thread before the task is queued; counted inside the task, a sign-in
    // could see zero while the logout still waits for a thread.
    ++order().pending_logouts;
  }
  auto done = [] {
    {
      std::lock_guard lock(order().mutex);
      --order().pending_logouts;
    }
    order().logouts_done.notify_all();
  };
  try {
    // The task gets its own copy of `done`, so the handler below can still call it when the task
    // could not be queued.
    tessoru_base::TaskRuntime::global().spawn_blocking(
        [session = std::move(session), done]() mutable {
          sync::logout(session);
          done();
        });
  } catch (...) {
    done();  // no pool: the backend lets the token expire on its own
  }
}

}  // namespace

AccountGeneration account_generation() {
  std::lock_guard lock(order().mutex);
  return order().generation;
}

// `env_` holds a bare pointer into `tokens_`, so `tokens_` must stay declared first: members are
// built in that order and destroyed in reverse.
AccountEnv::AccountEnv(AccountGeneration generation)
    : tokens_(std::make_unique<GenerationTokens>(generation)),
      env_{tokens_.get(), tessoru_core::clock::Clock::system()} {}

AccountEnv::~AccountEnv() = default;

std::optional<sync::Session> copy_session(AppState& state) {
  return state.sync_session
      .with([](auto& slot) -> std::optional<sync::Session> {
        if (!slot) return std::nullopt;
        // A copy lets a run work on its session over the network without holding the slot's lock.
        return *slot;
      })
      .value_or(std::nullopt);
}

void put_session(AppState& state, sync::Session session, AccountGeneration generation) {
  state.sync_session.with([&](std::shared_ptr<sync::Session>& slot) {
    // Both tests are needed. A sign-out empties the slot before it advances the generation, so the
    // empty slot reveals it first; a sign-in advances the generation before it fills the slot, so
    // there the generation reveals it.
    if (!slot) return;
    if (account_generation() != generation) return;
    slot = std::make_shared<sync::Session>(std::move(session));
  });
}

std::expected<void, std::string> sign_in_account(AppState& state, const std::string& email,
                                                 const std::string& password) {
  wait_for_logouts();
  // Advanced before the request, so this sign-in's token store is the current one and an older run
  // can no longer overwrite the token it saves.
  const AccountGeneration generation = next_generation();
  const AccountEnv account(generation);
  auto session = sync::sign_in(account.env(), email, password);
  if (!session) return std::unexpected(session.error());
  auto shared = std::make_shared<sync::Session>(std::move(*session));
  state.sync_session.with([&](auto& slot) { slot = std::move(shared); });
  return {};
}

bool restore_account(AppState& state) {
  const AccountEnv account(account_generation());
  std::optional<sync::Session> restored = sync::restore(account.env());
  if (!restored) return false;
  log_line("[tessoru] 同步已登录:{}", restored->email);
  auto shared = std::make_shared<sync::Session>(std::move(*restored));
  state.sync_session.with([&](auto& slot) { slot = std::move(shared); });
  return true;
}

void sign_out_account(AppState& state) {
  std::shared_ptr<sync::Session> taken;
  state.sync_session.with([&](std::shared_ptr<sync::Session>& slot) { taken = std::move(slot); });
  {
    std::lock_guard lock(order().mutex);
    // Advancing and removing form one step under the lock. An older run either saved its token
    // before this, and it is removed here, or it comes later and finds its generation past.
    ++order().generation;
    (void)secrets::remove(secrets::kRefreshToken);
  }
  if (state.store) sync::restart_card_progress(*state.store);
  if (taken) logout_later(std::move(*taken));
}

}  // namespace tessoru
