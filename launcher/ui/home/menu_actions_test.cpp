/*
 * Sends commands to the home screen of the fixture and compares the calls its fakes recorded, and
 * the message shown, with what each command should cause. The fakes add up their calls, so a test
 * either clears them or expects the whole list so far.
 */
#include "launcher/ui/home/menu_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/ui/home/home_fixture_test.h"

namespace tavrin::launcher::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MenuActionsTest : public testing::HomeFixture {};

// Each row names the calls on three fakes, and an empty list asserts that the action leaves that
// fake alone.
TEST_F(MenuActionsTest, EachActionReachesItsOperation) {
  struct Row {
    MenuAction action;
    std::vector<std::string> panel_calls;
    std::vector<std::string> update_calls;
    std::vector<std::string> window_calls;
  };
  const std::vector<Row> rows = {
      {MenuAction::Play, {"play"}, {}, {}},
      {MenuAction::CheckUpdates, {"check"}, {"check"}, {}},
      {MenuAction::Repair, {"repair"}, {}, {}},
      {MenuAction::OpenSettings, {}, {}, {"activate", "open-settings"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.action));
    // Cleared before make, so calls from the row before do not count, while calls made by make
    // itself would.
    panel.calls.clear();
    launcher_update.calls.clear();
    windows = {};
    make({.servers = false, .news = false});
    home().menu.run_menu_action(row.action);
    EXPECT_EQ(panel.calls, row.panel_calls);
    EXPECT_EQ(launcher_update.calls, row.update_calls);
    EXPECT_EQ(windows.calls, row.window_calls);
    EXPECT_EQ(message(), "");
  }
}

TEST_F(MenuActionsTest, FoldersOpenOrRefuseWhenTheGameIsMissing) {
  make({.servers = false, .news = false});
  home().menu.run_menu_action(MenuAction::OpenLogs);  // opened even when missing
  home().menu.run_menu_action(MenuAction::OpenGameFolder);
  EXPECT_THAT(desktop.folders, ElementsAre(data() / "logs"));
  EXPECT_EQ(message(), "action-game-not-installed");

  // The folder is looked up at each command, so creating it between two commands is enough.
  std::filesystem::create_directories(data() / "game");
  home().menu.run_menu_action(MenuAction::OpenGameFolder);
  EXPECT_THAT(desktop.folders, ElementsAre(data() / "logs", data() / "game"));
}

TEST_F(MenuActionsTest, AccountCommandsRefuseWhatCannotBeDone) {
  make({.servers = false, .news = false});
  home().menu.copy_account_id();
  EXPECT_FALSE(desktop.clipboard) << "signed out: the clipboard is not touched";

  home().menu.choose_account({AccountCommand::SignOut{}});
  EXPECT_EQ(message(), "action-sign-out-blocked");

  home().menu.choose_account({AccountCommand::Switch{"gone"}});
  EXPECT_EQ(message(), "action-account-gone");
  // An empty id is looked up like any other and matches no saved account.
  home().menu.choose_account({AccountCommand::Switch{""}});
  EXPECT_EQ(message(), "action-account-gone");

  home().sign_in.set_active_session(core::auth::session_from_account("alice", "Alice", clock));
  // The refusal above would otherwise still stand in the message bar and hide whether the next
  // command adds one.
  state().status_message = {};
  home().menu.choose_account({AccountCommand::Switch{"alice"}});
  EXPECT_EQ(message(), "");
  EXPECT_FALSE(state().sign_in_task);
  home().menu.copy_account_id();
  EXPECT_EQ(desktop.clipboard, "alice");

  home().menu.choose_account({AccountCommand::Add{}});
  EXPECT_EQ(message(), "sign-in-browser-wait");
  EXPECT_FALSE(home().menu.can_sign_out()) << "not while a sign-in runs";
  // Cancelled and then waited for, so the sign-in job does not run on past the test.
  home().sign_in.cancel_sign_in();
  ASSERT_TRUE(sign_in_idle());
}

}  // namespace
}  // namespace tavrin::launcher::ui
