// Signing in, switching and signing out accounts on the home screen.
//
// One sign-in job runs at a time (HomeState::sign_in_task): the device-code
// flow, the browser flow, resuming a saved account, or signing out. Each
// runs its blocking steps on the background runner with copies of what it
// needs and applies its result in one step on the GUI thread, always ending
// in a message the player can read; no job can stay "working" forever (the
// device code expires, the browser wait ends after 900 s, cancel ends both
// within about 100 ms).
//
// Guarantees beyond the plain flows:
// - A sign-in whose tokens arrive after Cancel was pressed is discarded and
//   "sign-in-cancelled" shown. It records when it starts which accounts were
//   saved, in which order, and which was active: an account it added is
//   signed out again (its refresh token revoked); one that was saved stays
//   saved, the active one signed in (with the tokens just stored); the
//   order of accounts.json, and so the account the next start signs in,
//   comes back.
// - A sign-in for an account with a game starting, running or closing is
//   not stored; its refresh token is revoked.
// - When the active account changes or signs out, the token slots of the
//   previous account are emptied.
// - A profile refresh whose account is no longer the active one is dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/auth/account_errors.h"
#include "core/auth/account_records.h"
#include "core/auth/device_sign_in.h"
#include "core/auth/session_errors.h"
#include "core/auth/tokens.h"
#include "launcher/ui/home/home_state.h"

namespace tavrin::launcher::ui {

class HomeBehaviour;

// What a device or browser flow hands back.
struct SignInSuccess {
  core::auth::AccountSession session;
  std::optional<core::AccountsError> warning;  // why it is kept for this run only
};
using SignInOutcome = std::expected<SignInSuccess, core::SignInError>;

class SignInFlows {
 public:
  explicit SignInFlows(HomeBehaviour& home) : home_(home) {}

  void start_code_sign_in();
  void start_browser_sign_in();
  void switch_account(core::StoredAccount account);
  void sign_out_active_account();
  void cancel_sign_in();
  // The device window went away, however it was closed.
  void on_device_window_released();

  std::size_t count_account_games(const std::string& account) const;
  void load_account_profile();
  void show_cached_profile();
  void reload_accounts();
  void close_device_window();

  // Makes `session` the active one (or none), emptying the previous
  // account's token slots when the account changes.
  void set_active_session(std::optional<core::auth::AccountSession> session);

 private:
  void start_task(SignInKind kind, bool cancellable);
  void poll_device(std::uint64_t task, core::auth::DeviceSignIn sign_in);
  void apply_sign_in_result(std::uint64_t task, SignInOutcome outcome);
  void apply_success(SignInSuccess success);
  bool is_current(std::uint64_t task) const;

  HomeBehaviour& home_;
  std::uint64_t next_task_ = 0;
  std::uint64_t profile_generation_ = 0;
};

}  // namespace tavrin::launcher::ui
