// The push of the home screen's state to the game panel, telemetry and bug
// reports, the account flags with their evaluation events, and the handler
// of the game panel's events.
//
// sync_session_context runs after every change of account, token, world
// list, selected world or preferences. The access token leaves only while
// more than 30 s of its lifetime are left; the uploader's enabled flag
// follows the account's bugreport.enabled feature (off when signed out).
#pragma once

#include <chrono>

#include "core/auth/account_flags.h"
#include "launcher/ui/shell/game_panel_event.h"

namespace tavrin::launcher::ui {

class HomeBehaviour;

inline constexpr std::chrono::seconds token_push_margin{30};

class SessionContext {
 public:
  explicit SessionContext(HomeBehaviour& home) : home_(home) {}

  void sync_session_context();
  // Reports every flag whose value changed, features first, then stores them.
  void apply_account_flags(core::auth::ResolvedFlags flags);
  void on_game_panel_event(const GamePanelEvent& event);

 private:
  HomeBehaviour& home_;
};

}  // namespace tavrin::launcher::ui
