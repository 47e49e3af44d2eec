/*
 * Gathers world, account, token and preferences from the home state into one push for the game
 * panel, and on the way hands a fresh token and the upload switch to the tokens port.
 * sync_session_context reads the state without changing it, so callers change the state first and
 * sync afterwards. on_game_panel_event works in that order too: it lets the event act, then syncs,
 * then redraws. Account flags are compared with the set kept in home_.state, so applying the same
 * set twice reports nothing the second time.
 */
#include "launcher/ui/home/session_context.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "launcher/ui/home/home_behaviour.h"
#include "platform/error.h"

namespace tavrin::launcher::ui {

using platform::Overloaded;

namespace {

// The variant counts as well: a feature that stays on but gains the variant "beta" has changed and
// is reported again.
bool same_feature(const core::auth::FeatureFlag& a, const core::auth::FeatureFlag& b) {
  return a.on == b.on && a.name == b.name && a.variant == b.variant;
}

}  // namespace

void SessionContext::sync_session_context() {
  auto& state = home_.state;
  HomeSessionPush push;

  const auto world = std::find_if(state.worlds.begin(), state.worlds.end(),
                                  [&](const auto& w) { return w.id == state.preferences.selected_server; });
  // Without a match, selected_world stays empty; no other world is put in its place.
  if (world != state.worlds.end()) push.selected_world = *world;

  if (state.auth_client && state.session) {
    push.sign_in = SignInContext{*state.auth_client, home_.setup.accounts, *state.session};
  }

  if (state.session) {
    const auto& clock = home_.ports.clock;
    const auto token = core::auth::access_token_if_fresh(*state.session, token_push_margin, clock);
    if (token) {
      // The margin is counted as already used, so the remembered life ends 30 s before the token
      // does: a 300 s token that is 200 s old gives 230 s used and 70 s remaining.
      const auto used = clock.steady_now() - state.session->obtained + token_push_margin;
      // The clock may have moved on since the freshness check, so the difference is held at zero
      // and no negative life goes out.
      const auto remaining =
          std::max(platform::Duration::zero(),
                   std::chrono::duration_cast<platform::Duration>(state.session->lifetime) - used);
      home_.ports.tokens.remember(state.session->subject, *token, remaining);
    }
  }

  // Reads the stored flags, so apply_account_flags has to run before the sync for a new account's
  // setting to take effect.
  home_.ports.tokens.set_report_uploads_enabled(state.account_flags.features.test(0));

  push.restart_after_update = state.preferences.restart_after_update;
  push.parallel_downloads = state.preferences.parallel_downloads;
  push.auto_update = state.preferences.auto_update;
  // A choice whose save has not landed yet still counts: the offered API
  // must be the one the retry starts with.
  push.graphics_api = home_.preferences.latest().graphics_api;
  push.sign_in_running = state.sign_in_task.has_value();
  push.sign_in_available = state.auth_client.has_value();
  home_.ports.panel.apply_session_context(std::move(push));
}

void SessionContext::apply_account_flags(core::auth::ResolvedFlags flags) {
  auto& stored = home_.state.account_flags;
  auto& tokens = home_.ports.tokens;
  for (std::size_t i = 0; i < core::auth::feature_flag_count; ++i) {
    auto next = core::auth::feature_flag(flags, i);
    if (same_feature(next, core::auth::feature_flag(stored, i))) continue;
    tokens.feature_flag_evaluated({std::string(next.name), next.variant, next.on});
  }
  // Account flags carry no variant: name and on/off decide whether one changed, and the event goes
  // out with an empty variant.
  for (std::size_t i = 0; i < core::auth::account_flag_count; ++i) {
    const auto next = core::auth::account_flag(flags, i);
    const auto old = core::auth::account_flag(stored, i);
    if (next.on == old.on && next.name == old.name) continue;
    tokens.feature_flag_evaluated({std::string(next.name), std::nullopt, next.on});
  }
  // Stored last, because both loops still need the old values to compare with.
  stored = std::move(flags);
}

void SessionContext::on_game_panel_event(const GamePanelEvent& event) {
  auto& state = home_.state;
  // False while nobody is signed in, so a late event for an account that has signed out cannot
  // bring its session or flags back.
  const auto is_active = [&](const std::string& account) {
    return state.session && state.session->subject == account;
  };
  std::visit(
      Overloaded{
          [&](const GamePanelEvent::SessionFailed& e) {
            // A failure of another account's game leaves the session alone; its message is shown
            // all the same.
            if (is_active(e.account)) home_.menu.forget_active_account();
            state.status_message = e.message;
            home_.sign_in.reload_accounts();
          },
          [&](const GamePanelEvent::AccountRefreshed& e) {
            if (!is_active(e.session.subject)) return;
            apply_account_flags(core::auth::account_flags_from_token(e.session.access_token));
            // Assigned directly, since the subject is the same one and there is no previous
            // account to forget.
            state.session = e.session;
          },
          [&](const GamePanelEvent::FlagsChanged& e) {
            if (is_active(e.account)) apply_account_flags(e.flags);
          },
          [](const GamePanelEvent::Changed&) {},
          [&](const GamePanelEvent::SignInRequested&) { home_.sign_in.start_browser_sign_in(); },
          [&](const GamePanelEvent::ReportBugRequested&) { home_.ports.windows.show_report_window(); },
          [&](const GamePanelEvent::OpenGraphicsSettings&) { home_.settings.open_settings_window(true); },
          [&](const GamePanelEvent::GraphicsApiChosen& e) {
            // The panel hears of the choice at once; the save in the next line lands later.
            home_.ports.panel.choose_game_graphics_api(e.api);
            home_.settings.set_graphics_api(e.api);
          },
      },
      event.value);
  // Runs after the visit so the push carries what the handler changed. Changed has an empty
  // handler and relies on this push and the restart check below.
  sync_session_context();
  // A waiting update is held back while the panel is busy. Each later event asks again, so the
  // first one after the panel falls idle applies it.
  if (home_.ports.launcher_update.restart_waiting() && !home_.ports.panel.busy()) {
    home_.ports.launcher_update.apply_launcher_update();
  }
  home_.redraw();
}

}  // namespace tavrin::launcher::ui
