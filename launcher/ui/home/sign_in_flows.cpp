/*
 * Runs sign-in by code or browser, account switching and sign-out, and keeps session, flags,
 * profile and saved accounts in step. Slow work goes to home_.run with copies of what it needs;
 * the completion it returns is what changes the home state. One task at a time sits in
 * state.sign_in_task, and a completion first checks by id that its task is still the current one.
 * Both sign-in ways end in apply_sign_in_result, which also undoes a sign-in cancelled too late.
 * Paths that end a task clear it before they sync, so the panel sees it as finished.
 */
#include "launcher/ui/home/sign_in_flows.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/auth/account_flags.h"
#include "core/auth/accounts.h"
#include "core/auth/browser_sign_in.h"
#include "core/auth/cancellable_clock.h"
#include "core/auth/device_sign_in.h"
#include "core/auth/profile.h"
#include "core/game/account_link.h"
#include "launcher/i18n/error_messages.h"
#include "launcher/ui/home/home_behaviour.h"
#include "platform/error.h"

namespace tavrin::launcher::ui {

using core::AccountsError;
using core::AuthError;
using core::SignInError;
using core::auth::AccountSession;
using i18n::LocalizedText;

namespace {

// The window system's error, as a SignInError::Window carries it.
class WindowError final : public platform::Error {
 public:
  explicit WindowError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  std::string debug() const override { return "WindowError(" + text_ + ")"; }

 private:
  std::string text_;
};

// After the token answer, on the background thread: a cancelled sign-in is
// thrown away (its refresh token revoked so it cannot outlive the cancel);
// otherwise it is stored unless a game of the account is alive.
SignInOutcome finish_sign_in(std::expected<AccountSession, AuthError> tokens, const std::stop_source& cancel,
                             const core::game::GameSessions& sessions, core::game::AccountLink& link) {
  if (!tokens) return std::unexpected(SignInError(SignInError::Auth{std::move(tokens.error())}));
  // Asked after the token answer and before anything is stored. A cancel that comes later than
  // this is undone by apply_sign_in_result.
  if (cancel.stop_requested()) {
    if (tokens->refresh_token) (void)link.revoke_refresh_token(*tokens->refresh_token);
    // The error only fills the result: for a cancelled task apply_sign_in_result shows the cancel
    // message instead.
    return std::unexpected(SignInError(SignInError::Auth{AuthError::TimedOut{}}));
  }
  // Gives a pair, the warning first and the session second, which is why the two change places in
  // SignInSuccess.
  auto saved = sessions.save_account_unless_playing(link, *tokens);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return SignInSuccess{std::move(saved->second), std::move(saved->first)};
}

}  // namespace

// A completion may arrive after its task has ended and another has begun; comparing ids keeps it
// from acting on the newer one.
bool SignInFlows::is_current(std::uint64_t task) const {
  const auto& job = home_.state.sign_in_task;
  return job && job->id == task;
}

// Expects that no task is running, which the callers check. A task that is not cancellable gets no
// stop source, so cancel_sign_in does not stop it.
void SignInFlows::start_task(SignInKind kind, bool cancellable) {
  auto& state = home_.state;
  SignInTask task{kind, cancellable ? std::make_shared<std::stop_source>() : nullptr, ++next_task_};
  // The saved accounts and the active one are noted now, because a cancelled sign-in is undone
  // against this list and not against a later reload.
  for (const core::StoredAccount& account : state.saved_accounts) task.saved_before.push_back(account.sub);
  if (state.session) task.active_before = state.session->subject;
  state.sign_in_task = std::move(task);
  // The panel learns from this push that a sign-in is running.
  home_.session.sync_session_context();
  home_.redraw();
}

// Works in two background jobs: the first asks for the code, and its completion opens the device
// window and starts the second, which polls for the tokens.
void SignInFlows::start_code_sign_in() {
  auto& state = home_.state;
  if (!state.auth_client || state.sign_in_task) return;
  state.status_message = LocalizedText("sign-in-requesting-code");
  start_task(SignInKind::DeviceCode, true);
  const std::uint64_t task = state.sign_in_task->id;
  home_.run([this, task, client = *state.auth_client]() -> Completion {
    auto code = core::auth::start_device_sign_in(client);
    return [this, task, code = std::move(code)]() mutable {
      if (!is_current(task)) return;
      auto& state = home_.state;
      if (!code) {
        // Read before the reset below destroys the task.
        const bool cancelled = state.sign_in_task->cancelled();
        state.sign_in_task.reset();
        close_device_window();
        state.status_message =
            cancelled ? LocalizedText("sign-in-cancelled") : i18n::describe_error(code.error());
        reload_accounts();
        home_.session.sync_session_context();
        home_.redraw();
        return;
      }
      auto opened = home_.ports.windows.open_device_window(*code);
      if (!opened) {
        // A window that cannot open ends the task like any other failed sign-in, so the clean-up
        // stays in one place.
        apply_sign_in_result(task, std::unexpected(SignInError(SignInError::Window{
                                       std::make_shared<WindowError>(std::move(opened.error()))})));
        return;
      }
      state.device_window_open = true;
      poll_device(task, std::move(*code));
    };
  });
}

// Needs a running cancellable task and an auth client, since both are dereferenced here; the
// caller has just checked that the task is current.
void SignInFlows::poll_device(std::uint64_t task, core::auth::DeviceSignIn sign_in) {
  auto& state = home_.state;
  // The stop source is shared with the task in the state, so a cancel made there reaches this job
  // while it waits.
  home_.run([this, task, client = *state.auth_client, cancel = state.sign_in_task->cancel,
             sessions = home_.ports.panel.game_sessions(), accounts = home_.setup.accounts,
             refreshes = home_.setup.refreshes, sign_in = std::move(sign_in),
             &clock = home_.ports.clock]() -> Completion {
    auto tokens = core::auth::poll_device_sign_in(client, sign_in,
                                                  core::auth::CancellableClock(clock, cancel->get_token()));
    core::game::StoredAccountLink link(client, accounts, refreshes, clock);
    auto outcome = finish_sign_in(std::move(tokens), *cancel, sessions, link);
    return [this, task, outcome = std::move(outcome)]() mutable {
      apply_sign_in_result(task, std::move(outcome));
    };
  });
}

void SignInFlows::start_browser_sign_in() {
  auto& state = home_.state;
  if (!state.auth_client || state.sign_in_task) return;
  // Begun before start_task, so a failure here leaves no task to clear.
  auto begun = core::auth::begin_browser_sign_in(*state.auth_client);
  if (!begun) {
    state.status_message = i18n::describe_error(begun.error());
    home_.redraw();
    return;
  }
  home_.ports.desktop.open_url(begun->authorization_url());
  state.status_message = LocalizedText("sign-in-browser-wait");
  start_task(SignInKind::Browser, true);
  const std::uint64_t task = state.sign_in_task->id;
  // The listener moves into the task; shared so the task stays copyable.
  auto sign_in = std::make_shared<core::auth::BrowserSignIn>(std::move(*begun));
  home_.run([this, task, client = *state.auth_client, cancel = state.sign_in_task->cancel,
             sessions = home_.ports.panel.game_sessions(), accounts = home_.setup.accounts,
             refreshes = home_.setup.refreshes, sign_in, &clock = home_.ports.clock]() -> Completion {
    // Moves the sign-in out of the shared pointer, so the job can run once only.
    auto tokens = core::auth::run_loopback_listener(client, std::move(*sign_in),
                                                    core::auth::CancellableClock(clock, cancel->get_token()));
    core::game::StoredAccountLink link(client, accounts, refreshes, clock);
    auto outcome = finish_sign_in(std::move(tokens), *cancel, sessions, link);
    return [this, task, outcome = std::move(outcome)]() mutable {
      apply_sign_in_result(task, std::move(outcome));
    };
  });
}

// The common end of both sign-in ways: the task is cleared, then the outcome is shown as an error,
// undone after a late cancel, or applied.
void SignInFlows::apply_sign_in_result(std::uint64_t task, SignInOutcome outcome) {
  if (!is_current(task)) return;
  auto& state = home_.state;
  // Read before the next line moves the task out of the state.
  const bool cancelled = state.sign_in_task->cancelled();
  const SignInTask job = std::move(*state.sign_in_task);
  // Cleared before the window closes, so a release of the window during the close finds no task to
  // stop.
  state.sign_in_task.reset();
  close_device_window();
  if (!outcome) {
    state.status_message =
        cancelled ? LocalizedText("sign-in-cancelled") : i18n::describe_error(outcome.error());
  } else if (cancelled) {
    // Cancel was pressed after the tokens were stored: the player asked for
    // no sign-in, so the accounts go back to what they were when it started
    // (judged from then: a reload since may list the new account already).
    // An account this sign-in added is signed out again the way a sign-out
    // would, its refresh token revoked. One the player had stays saved with
    // the tokens just stored, the active one still active with them, so the
    // session and the stored secret agree. Storing put the account first in
    // accounts.json, and start-up signs in the first one: the order from
    // before comes back. Should that fail, only the next start's choice
    // differs.
    const bool was_active = job.active_before == outcome->session.subject;
    // Say a and b were saved and a was active. Signing in as c counts as added and is signed out
    // again; b was saved before and stays so; a is the active one and takes the new tokens.
    const bool added = !was_active && std::ranges::find(job.saved_before, outcome->session.subject) ==
                                          job.saved_before.end();
    // The session is moved out once at most, since an added account is never the active one.
    if (was_active) apply_success(std::move(*outcome));
    std::optional<AccountSession> to_sign_out;
    if (added) to_sign_out = std::move(outcome->session);
    home_.run([this, client = *state.auth_client, accounts = home_.setup.accounts,
               to_sign_out = std::move(to_sign_out), order = job.saved_before]() -> Completion {
      // The account is signed out before the old order is restored. Both results are dropped, as
      // the player has already been told of the cancel.
      if (to_sign_out) (void)core::auth::sign_out_account(*accounts, client, *to_sign_out);
      (void)core::auth::restore_account_order(accounts->accounts_path(), order);
      // The saved list and the menus follow.
      return [this] {
        // Needed besides the reload at the end of this method, which may read the file before this
        // job has changed it.
        reload_accounts();
        home_.redraw();
      };
    });
    // Set after apply_success, which writes a status message of its own.
    state.status_message = LocalizedText("sign-in-cancelled");
  } else {
    apply_success(std::move(*outcome));
  }
  reload_accounts();
  home_.session.sync_session_context();
  home_.redraw();
}

// Makes the session the active one. The caller clears the task and does the sync, the account
// reload and the redraw.
void SignInFlows::apply_success(SignInSuccess success) {
  auto& state = home_.state;
  // The token has to be read here, because the next line moves the session away.
  home_.session.apply_account_flags(core::auth::account_flags_from_token(success.session.access_token));
  set_active_session(std::move(success.session));
  // Comes after set_active_session, as it loads the profile of whichever account is active.
  load_account_profile();
  if (success.warning) {
    state.status_message = LocalizedText("sign-in-session-only")
                               .with_message_arg("reason", i18n::describe_error(*success.warning));
  } else {
    state.status_message = LocalizedText();
  }
}

// An empty session signs out. The tokens port forgets the old account only when the subject
// changes, so new tokens for the same account do not trigger it.
void SignInFlows::set_active_session(std::optional<AccountSession> session) {
  auto& state = home_.state;
  if (state.session && (!session || session->subject != state.session->subject)) {
    home_.ports.tokens.forget(state.session->subject);
  }
  state.session = std::move(session);
}

// The status of the account's game decides: 0 resumes the account through the service, 2 adopts it
// from the running game, and other values refuse the switch.
void SignInFlows::switch_account(core::StoredAccount account) {
  auto& state = home_.state;
  if (!state.auth_client || state.sign_in_task) return;
  const auto sessions = home_.ports.panel.game_sessions();
  switch (sessions.game_session_status(account.sub)) {
    case 0: {
      // The old message is taken out before start_task and put into the task after it, since the
      // task does not exist until then.
      LocalizedText before = std::exchange(
          state.status_message, LocalizedText("sign-in-resuming").with_string_arg("name", account.name));
      start_task(SignInKind::Resume, false);
      state.sign_in_task->message_before = std::move(before);
      const std::uint64_t task = state.sign_in_task->id;
      home_.run([this, task, client = *state.auth_client, accounts = home_.setup.accounts,
                 refreshes = home_.setup.refreshes, account = std::move(account),
                 &clock = home_.ports.clock]() -> Completion {
        auto resumed = core::auth::resume_account(*accounts, client, *refreshes, account, clock);
        return [this, task, resumed = std::move(resumed)]() mutable {
          if (!is_current(task)) return;
          // Taken out before the reset, which would destroy it along with the task.
          LocalizedText before = std::move(home_.state.sign_in_task->message_before);
          home_.state.sign_in_task.reset();
          close_device_window();
          if (!resumed) {
            // A failed resume changes the message alone; the account that was active stays active.
            home_.state.status_message = i18n::describe_error(resumed.error());
          } else {
            // Noted before the next line moves the warning away.
            const bool warned = resumed->warning.has_value();
            apply_success(SignInSuccess{std::move(resumed->session), std::move(resumed->warning)});
            // A resume only says how it went: what the bar showed before it
            // (the notice of a rolled-back update, above all) shows again,
            // unless that was an earlier word of the sign-in itself.
            if (!warned && !before.id().starts_with("sign-in-"))
              home_.state.status_message = std::move(before);
          }
          reload_accounts();
          home_.session.sync_session_context();
          home_.redraw();
        };
      });
      return;
    }
    case 2: {
      // The game runs on its own tokens: adopt the account without asking
      // the service anything (the flags of the token the game holds now;
      // reading them never refreshes it here).
      home_.session.apply_account_flags(
          sessions.peek_game_session_flags(account.sub).value_or(core::auth::ResolvedFlags{}));
      set_active_session(core::auth::session_from_account(account, home_.ports.clock));
      // Reads the new session's subject, so it has to follow set_active_session.
      show_cached_profile();
      state.status_message = LocalizedText();
      home_.session.sync_session_context();
      home_.redraw();
      return;
    }
    default:
      state.status_message = LocalizedText("sign-in-game-busy").with_string_arg("name", account.name);
      home_.redraw();
      return;
  }
}

void SignInFlows::sign_out_active_account() {
  auto& state = home_.state;
  // Checked before the task starts, because the job below copies both the client and the session.
  if (!state.auth_client || !state.session || !home_.menu.can_sign_out()) return;
  state.status_message = LocalizedText("sign-in-signing-out");
  start_task(SignInKind::SignOut, false);
  const std::uint64_t task = state.sign_in_task->id;
  home_.run([this, task, client = *state.auth_client, accounts = home_.setup.accounts,
             session = *state.session]() -> Completion {
    auto signed_out = core::auth::sign_out_account(*accounts, client, session);
    return [this, task, signed_out = std::move(signed_out)] {
      if (!is_current(task)) return;
      auto& state = home_.state;
      state.sign_in_task.reset();
      // Runs whether or not the service accepted the sign-out: the account is forgotten here in
      // both cases, and an error is only shown.
      home_.menu.forget_active_account();
      home_.session.sync_session_context();
      state.status_message = signed_out ? LocalizedText() : i18n::describe_error(signed_out.error());
      // Comes after the message is set, so a failure to read the accounts replaces it.
      reload_accounts();
      home_.redraw();
    };
  });
}

// Only asks the job to stop. The task stays in the state until its completion runs, and a new
// sign-in is refused until then.
void SignInFlows::cancel_sign_in() {
  auto& job = home_.state.sign_in_task;
  if (job && job->cancel) job->cancel->request_stop();
  close_device_window();
}

// Closing the device window counts as a cancel. When close_device_window is the cause at the end
// of a task, that task is already gone and nothing is stopped.
void SignInFlows::on_device_window_released() {
  auto& state = home_.state;
  state.device_window_open = false;
  if (state.sign_in_task && state.sign_in_task->cancel) state.sign_in_task->cancel->request_stop();
}

void SignInFlows::close_device_window() {
  auto& state = home_.state;
  if (!state.device_window_open) return;
  // Cleared before the port is called, so a nested close returns at once.
  state.device_window_open = false;
  home_.ports.windows.close_device_window();
}

// Counts one entry per instance: an account listed for two instances gives 2, an unknown one 0.
std::size_t SignInFlows::count_account_games(const std::string& account) const {
  const auto accounts = home_.ports.panel.instance_accounts();
  return static_cast<std::size_t>(std::count(accounts.begin(), accounts.end(), account));
}

void SignInFlows::show_cached_profile() {
  auto& state = home_.state;
  ++profile_generation_;  // a running refresh's result is dropped
  // With nobody signed in the profile becomes empty, so the last account's does not stay on
  // screen.
  state.profile = state.session
                      ? core::auth::load_profile(home_.setup.profiles_folder, state.session->subject)
                      : core::auth::AccountProfile{};
}

// Shows the cached profile at once and replaces it when the refresh answers. An adopted account
// without an access token keeps the cached one.
void SignInFlows::load_account_profile() {
  show_cached_profile();
  auto& state = home_.state;
  if (!state.auth_client || !state.session || state.session->access_token.empty()) return;
  // Read after show_cached_profile has raised it. If it was 5 here and another account is shown
  // meanwhile, it becomes 6 and this refresh is dropped.
  const std::uint64_t generation = profile_generation_;
  home_.run([this, generation, client = *state.auth_client, profiles = home_.setup.profiles_folder,
             subject = state.session->subject, token = state.session->access_token]() -> Completion {
    auto profile = core::auth::refresh_profile(profiles, client, subject, token);
    return [this, generation, subject, profile = std::move(profile)]() mutable {
      auto& state = home_.state;
      // A failed refresh also ends here and leaves the cached profile in place.
      if (generation != profile_generation_ || !profile || !state.session ||
          state.session->subject != subject)
        return;
      state.profile = std::move(*profile);
      home_.redraw();
    };
  });
}

// If the file cannot be read, the previous list stays and the error takes the status line, so
// callers set their own message before this call.
void SignInFlows::reload_accounts() {
  auto loaded = core::auth::load_accounts(home_.setup.accounts->accounts_path());
  if (loaded) {
    home_.state.saved_accounts = std::move(*loaded);
  } else {
    home_.state.status_message = i18n::describe_error(loaded.error());
  }
}

}  // namespace tavrin::launcher::ui
