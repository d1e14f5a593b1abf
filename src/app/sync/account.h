#pragma once
// The signed-in account as the application holds it: the session slot of the state, the refresh
// token kept in the credentials file, and the order of sign-ins, sign-outs and runs.
//
// Every sign-in and sign-out starts a new account generation. Work that began in an earlier
// generation (a run that refreshed its token while the learner signed out) stores neither its
// session nor its refresh token afterwards. A sign-out's logout call runs later on the blocking
// pool; a sign-in waits for pending logouts before it sends anything, so the backend never sees
// the new sign-in before the old logout.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "sync/session.h"

namespace tessoru {

struct AppState;

using AccountGeneration = std::uint64_t;

// The generation now.
AccountGeneration account_generation();

// What the session operations of `generation` need: the credentials file (written only while the
// generation is still current) and the system clock.
class AccountEnv {
 public:
  explicit AccountEnv(AccountGeneration generation);
  AccountEnv(const AccountEnv&) = delete;
  AccountEnv& operator=(const AccountEnv&) = delete;
  ~AccountEnv();

  const sync::SessionEnv& env() const { return env_; }

 private:
  std::unique_ptr<sync::TokenStore> tokens_;
  sync::SessionEnv env_;
};

// Copies the session out of the slot; nothing when signed out or the slot is broken.
std::optional<sync::Session> copy_session(AppState& state);

// Stores a session a run of `generation` left behind: only when the slot still holds a session and
// no sign-in or sign-out happened since; otherwise the session is dropped.
void put_session(AppState& state, sync::Session session, AccountGeneration generation);

// A successful sign-in: waits for pending logouts, signs in and puts the session in the slot
// (replacing any). Answers the sign-in's error unchanged.
std::expected<void, std::string> sign_in_account(AppState& state, const std::string& email,
                                                 const std::string& password);

// The start-up restore: with a stored refresh token, a refreshed session goes into the slot and
// the log gets "[tessoru] 同步已登录:{e-mail}". Answers whether a session was restored.
bool restore_account(AppState& state);

// Takes the session out of the slot, removes the stored refresh token and, with a store, restarts
// the card progress; the logout call is handed to the blocking pool. Never touches the network on
// the calling thread.
void sign_out_account(AppState& state);

}  // namespace tessoru
