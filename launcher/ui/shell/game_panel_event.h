// The events the game panel sends the home screen.
#pragma once

#include <string>
#include <variant>

#include "core/auth/account_flags.h"
#include "core/auth/tokens.h"
#include "core/game/preferences.h"
#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

struct GamePanelEvent {
  // A game session of `account` ended in a failure the player must see.
  struct SessionFailed {
    std::string account;
    i18n::LocalizedText message;
  };
  // A running game refreshed its account's tokens.
  struct AccountRefreshed {
    core::auth::AccountSession session;
  };
  struct FlagsChanged {
    std::string account;
    core::auth::ResolvedFlags flags;
  };
  struct Changed {};
  struct SignInRequested {};
  struct ReportBugRequested {};
  struct OpenGraphicsSettings {};
  struct GraphicsApiChosen {
    core::GraphicsApi api;
  };
  std::variant<SessionFailed, AccountRefreshed, FlagsChanged, Changed, SignInRequested, ReportBugRequested,
               OpenGraphicsSettings, GraphicsApiChosen>
      value;
};

}  // namespace tavrin::launcher::ui
