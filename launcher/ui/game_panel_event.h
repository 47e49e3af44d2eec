// The events the game panel sends the home screen, and the commands that
// reach the home screen from the menus, the tray and the key bindings.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/auth/account_flags.h"
#include "core/auth/tokens.h"
#include "core/game/preferences.h"
#include "launcher/i18n/localization.h"

namespace tavrin::launcher::ui {

struct HomePanelEvent {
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

// The commands of the menus, the tray and the key bindings; the values are
// those the tray and the context menu carry.
enum class HomeMenuAction : std::uint8_t {
  Play = 0,
  CheckUpdates = 1,
  Repair = 2,
  OpenGameFolder = 3,
  OpenSettings = 4,
  OpenLogs = 5,
  SignOut = 6,
};

struct HomeAccountCommand {
  struct Add {};
  struct SignOut {};
  struct Switch {
    std::string account;  // a subject
  };
  std::variant<Add, SignOut, Switch> value;
};

}  // namespace tavrin::launcher::ui
