/*
 * Carries out menu and account commands by calling the home screen's ports and its sign-in part.
 * It keeps no state but the reference to the home screen. The account panel's sign-out goes
 * through run_menu_action, so it meets the same can_sign_out check as the menu entry. A command
 * that cannot be done ends in refuse, which overwrites the status message and redraws.
 */
#include "launcher/ui/home/menu_actions.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "launcher/ui/home/home_behaviour.h"
#include "platform/error.h"

namespace tavrin::launcher::ui {

using platform::Overloaded;

std::optional<std::filesystem::path> existing_game_folder(const std::filesystem::path& data_folder) {
  auto folder = data_folder / "game";
  // The error_code overload does not throw, so a missing folder, a plain file named "game" and a
  // failed lookup all give nullopt.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

void MenuActions::refuse(const char* message_id) {
  home_.state.status_message = i18n::LocalizedText(message_id);
  home_.redraw();
}

void MenuActions::run_menu_action(MenuAction action) {
  auto& panel = home_.ports.panel;
  switch (action) {
    case MenuAction::Play:
      panel.press_main_button();
      return;
    case MenuAction::CheckUpdates:
      panel.check_for_game_updates();
      home_.ports.launcher_update.check_launcher_update();
      return;
    case MenuAction::Repair:
      panel.repair_game();
      return;
    case MenuAction::OpenGameFolder:
      if (auto folder = existing_game_folder(home_.setup.data_folder)) {
        home_.ports.desktop.open_folder(*folder);
      } else {
        refuse("action-game-not-installed");
      }
      return;
    case MenuAction::OpenSettings:
      home_.settings.open_settings_window(false);
      return;
    case MenuAction::OpenLogs:
      home_.ports.desktop.open_folder(home_.setup.data_folder / "logs");
      return;
    case MenuAction::SignOut:
      if (can_sign_out()) {
        home_.sign_in.sign_out_active_account();
      } else {
        refuse("action-sign-out-blocked");
      }
      return;
  }
}

void MenuActions::choose_account(AccountCommand command) {
  std::visit(Overloaded{
                 [&](AccountCommand::Add&) { home_.sign_in.start_browser_sign_in(); },
                 [&](AccountCommand::SignOut&) { run_menu_action(MenuAction::SignOut); },
                 [&](AccountCommand::Switch& s) {
                   const auto& state = home_.state;
                   // Tested before the lookup, so choosing the active account does nothing at all:
                   // no refusal and no change to the message bar.
                   if (state.session && state.session->subject == s.account) return;
                   const auto found = std::find_if(state.saved_accounts.begin(), state.saved_accounts.end(),
                                                   [&](const auto& a) { return a.sub == s.account; });
                   if (found == state.saved_accounts.end()) {
                     refuse("action-account-gone");
                     return;
                   }
                   home_.sign_in.switch_account(*found);
                 },
             },
             command.value);
}

bool MenuActions::can_sign_out() const {
  const auto& state = home_.state;
  // The session test must come before the count, which reads the session's subject.
  if (state.sign_in_task || !state.session) return false;
  return home_.sign_in.count_account_games(state.session->subject) == 0;
}

void MenuActions::forget_active_account() {
  // The session is cleared before the flags and the profile, so both later steps run with no
  // active account set. An empty flag set replaces the account's own.
  home_.sign_in.set_active_session(std::nullopt);
  home_.session.apply_account_flags({});
  home_.sign_in.show_cached_profile();
}

void MenuActions::copy_account_id() {
  if (home_.state.session) home_.ports.desktop.copy_to_clipboard(home_.state.session->subject);
}

}  // namespace tavrin::launcher::ui
