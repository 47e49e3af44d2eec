/*
 * Checks the tray's id parsing against a table of accepted and refused strings, then changes one
 * snapshot step by step to see which changes call for a rebuild.
 */
#include "launcher/ui/home/tray_menu.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::ui {
namespace {

TEST(TrayMenu, ClickedIdsBecomeCommands) {
  struct Case {
    std::string_view id;
    std::optional<AppCommand> expected;
  };
  // Matching is exact: "Show" differs in case and "quit " ends in a space, so neither gives a
  // command. "account-switch:" does parse, with an empty account id, so whoever handles the
  // command must cope with that.
  const Case cases[] = {
      {"show", app_command::Show{}},
      {"quit", app_command::Quit{}},
      {"account-add", app_command::Account{{AccountCommand::Add{}}}},
      {"account-sign-out", app_command::Account{{AccountCommand::SignOut{}}}},
      {"account-switch:sub-a", app_command::Account{{AccountCommand::Switch{"sub-a"}}}},
      {"account-switch:", app_command::Account{{AccountCommand::Switch{""}}}},
      {"action:play", app_command::Action{MenuAction::Play}},
      {"action:check", app_command::Action{MenuAction::CheckUpdates}},
      {"action:repair", app_command::Action{MenuAction::Repair}},
      {"action:folder", app_command::Action{MenuAction::OpenGameFolder}},
      {"action:settings", app_command::Action{MenuAction::OpenSettings}},
      {"action:logs", app_command::Action{MenuAction::OpenLogs}},
      {"copy-user-id", std::nullopt},
      {"action:sign-out", std::nullopt},
      {"action:", std::nullopt},
      {"Show", std::nullopt},
      {"quit ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_tray_event(c.id), c.expected) << c.id;
  }
}

TEST(TrayMenu, SnapshotRebuildsOnlyOnChange) {
  TraySnapshot snapshot;
  MenuSnapshot state{.play_label = "Enter world"};
  EXPECT_TRUE(snapshot.replace(state));
  // Each call is compared with the snapshot taken last, not with the first one, so every step
  // below changes just one thing.
  EXPECT_FALSE(snapshot.replace(state));
  state.language = i18n::UiLanguage::Es;  // only the language changed
  EXPECT_TRUE(snapshot.replace(state));
  state.version_row = "Game v1.2";  // not shown in the tray, still a change
  EXPECT_TRUE(snapshot.replace(state));
  state.accounts.push_back({"a", "Ayla", false});
  EXPECT_TRUE(snapshot.replace(state));
  // Same list length, one flag flipped: the comparison reaches into the account rows.
  state.accounts[0].active = true;
  EXPECT_TRUE(snapshot.replace(state));
  EXPECT_FALSE(snapshot.replace(state));
}

}  // namespace
}  // namespace tavrin::launcher::ui
