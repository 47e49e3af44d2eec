// The commands that reach the home screen from the key bindings, the tray,
// the context menu, the account panel and the settings window, and their
// refusals. A refusal is never a dialog: it replaces the message bar.
#pragma once

#include <filesystem>
#include <optional>

#include "launcher/ui/shell/app_command.h"
#include "launcher/ui/shell/game_panel_event.h"

namespace tavrin::launcher::ui {

class HomeBehaviour;

// The data folder's "game" folder when it is an existing directory.
std::optional<std::filesystem::path> existing_game_folder(const std::filesystem::path& data_folder);

class MenuActions {
 public:
  explicit MenuActions(HomeBehaviour& home) : home_(home) {}

  void run_menu_action(MenuAction action);
  void choose_account(AccountCommand command);
  // No sign-in job, an active account, and no game of it running.
  bool can_sign_out() const;
  // The active account goes, with its flags and profile; no push, no redraw.
  void forget_active_account();
  void copy_account_id();

 private:
  void refuse(const char* message_id);

  HomeBehaviour& home_;
};

}  // namespace tavrin::launcher::ui
