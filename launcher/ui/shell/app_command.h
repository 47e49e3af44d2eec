// Requests that arise outside any view (the tray icon and its menu, the
// tray's start-up, the closing of the last window), carried to the one
// consumer on the GUI thread (AppCommandPump, app_command_pump.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tavrin::launcher::ui {

// The commands of the menus, the tray and the key bindings; the values are
// those the tray and the context menu carry.
enum class MenuAction : std::uint8_t {
  Play = 0,
  CheckUpdates = 1,
  Repair = 2,
  OpenGameFolder = 3,
  OpenSettings = 4,
  OpenLogs = 5,
  SignOut = 6,
};

// The account rows of both menus.
struct AccountCommand {
  struct Add {
    bool operator==(const Add&) const = default;
  };
  struct SignOut {
    bool operator==(const SignOut&) const = default;
  };
  struct Switch {
    std::string account;  // a saved account's subject, possibly empty
    bool operator==(const Switch&) const = default;
  };
  std::variant<Add, SignOut, Switch> value;
  bool operator==(const AccountCommand&) const = default;
};

namespace app_command {
struct TrayReady {
  bool operator==(const TrayReady&) const = default;
};
struct TrayFailed {
  std::string text;
  bool operator==(const TrayFailed&) const = default;
};
struct Show {
  bool operator==(const Show&) const = default;
};
struct Action {
  MenuAction action;
  bool operator==(const Action&) const = default;
};
struct Account {
  AccountCommand command;
  bool operator==(const Account&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace app_command

using AppCommand = std::variant<app_command::TrayReady, app_command::TrayFailed, app_command::Show,
                                app_command::Action, app_command::Account, app_command::Quit>;

}  // namespace tavrin::launcher::ui
