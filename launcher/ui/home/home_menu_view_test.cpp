/*
 * Checks the menus as data: a LauncherState goes through menu_snapshot, the snapshot through
 * menu_rows, and describe() flattens the rows so that a whole menu compares as one string. The
 * menu tests start from installed_state() and change only what their case is about. Label checks
 * depend on the current UI language, which the fixture sets to English before the test body. The
 * way back, from a row id to a command, is checked separately with parse_menu_item.
 */
#include "launcher/ui/home/home_menu_view.h"

#include <gtest/gtest.h>

#include "launcher/i18n/ui_language_testing.h"

namespace tavrin::launcher::ui {
namespace {

using i18n::UiLanguage;

class HomeMenu : public ::testing::Test {
 protected:
  // Set before the body runs, because menu_snapshot resolves labels as it is called: an
  // expectation such as "Enter world" holds only with English current.
  i18n::ScopedUiLanguage english_{UiLanguage::En};
};

// "id:label" with "-" for disabled rows, "*" for checked ones, nested rows
// in brackets: the menu as one line.
std::string describe(const std::vector<MenuRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += " | ";
    if (row.kind == MenuRowKind::Separator) {
      out += "---";
      continue;
    }
    // The marks keep this order, so a disabled and checked row reads "-*account-switch:sub-1".
    if (!row.enabled) out += "-";
    if (row.checked) out += "*";
    // Rows without an action have no id and appear by label, such as the game row "Tavrin" and the
    // submenu "Accounts".
    out += row.id.empty() ? row.label : row.id;
    if (row.kind == MenuRowKind::Submenu) out += " [" + describe(row.children) + "]";
  }
  return out;
}

// The baseline has no saved account and no session; tests that need them add them, and some table
// rows undo single parts of it.
LauncherState installed_state() {
  LauncherState state;
  state.sign_in_configured = true;
  state.game.installed_version = "1.4.2";
  state.game.game_release_configured = true;
  state.game.main_action = HomeMainAction::EnterWorld;
  state.game_folder_exists = true;
  return state;
}

TEST_F(HomeMenu, SnapshotFields) {
  LauncherState state = installed_state();
  state.saved_accounts = {{"sub-1", "Aria", 2}, {"sub-2", "Bren", 1}};
  // Accounts keep the saved order, and the one whose id equals the session's is active: sub-2
  // here, though it comes second.
  state.session = AccountSessionView{"sub-2", "Bren"};
  MenuSnapshot s = menu_snapshot(state);
  EXPECT_EQ(s.version_row, "Game v1.4.2");
  EXPECT_EQ(s.play_label, "Enter world");
  EXPECT_TRUE(s.play_enabled);
  EXPECT_EQ(s.accounts, (std::vector<MenuAccount>{{"sub-1", "Aria", false}, {"sub-2", "Bren", true}}));
  EXPECT_TRUE(s.check_enabled && s.repair_enabled && s.game_folder_enabled && s.add_account_enabled &&
              s.switch_enabled && s.sign_out_enabled);

  struct Row {
    const char* name;
    void (*change)(LauncherState&);
    bool check, repair, sign_out, add;
    std::string play_label;
    bool play;
  };
  const Row rows[] = {
      {"no game installed", [](LauncherState& s) { s.game.installed_version.reset(); }, true, false, true,
       true, "Enter world", true},
      {"no release feed, launcher updater idle",
       [](LauncherState& s) {
         // Without a game release feed the check row stays enabled here, as the launcher updater
         // is present and idle; repair goes off even though a version is installed.
         s.game.game_release_configured = false;
         s.launcher_updater_present = true;
       },
       true, false, true, true, "Enter world", true},
      {"no release feed, launcher updater busy",
       [](LauncherState& s) {
         s.game.game_release_configured = false;
         s.launcher_updater_present = true;
         // The one difference from the case before, and enough to turn the check row off.
         s.launcher_update.kind = LauncherUpdateView::Kind::Checking;
       },
       false, false, true, true, "Enter world", true},
      {"update waits to be applied",
       [](LauncherState& s) {
         s.game.update_pending = true;
         s.game.main_action = HomeMainAction::ApplyUpdate;
       },
       false, false, true, true, "Apply update", true},
      {"a game of the account runs",
       [](LauncherState& s) {
         s.game.main_action.reset();
         // Keyed by the session's account, sub-2. Sign-out is off while its game runs, yet adding
         // and switching stay possible; with no main action the play row is disabled.
         s.running_games["sub-2"] = 1;
       },
       true, true, false, true, "Game is running", false},
      {"sign-in running", [](LauncherState& s) { s.sign_in = SignInTaskView{true}; }, true, true, false,
       false, "Enter world", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LauncherState changed = state;
    row.change(changed);
    MenuSnapshot snap = menu_snapshot(changed);
    EXPECT_EQ(snap.check_enabled, row.check);
    EXPECT_EQ(snap.repair_enabled, row.repair);
    EXPECT_EQ(snap.sign_out_enabled, row.sign_out);
    EXPECT_EQ(snap.add_account_enabled, row.add);
    EXPECT_EQ(snap.switch_enabled, row.add);
    EXPECT_EQ(snap.play_label, row.play_label);
    EXPECT_EQ(snap.play_enabled, row.play);
  }
}

TEST_F(HomeMenu, RowsInEachState) {
  struct Row {
    const char* name;
    void (*change)(LauncherState&);
    std::string home;
  };
  const Row rows[] = {
      {"no accounts saved", [](LauncherState&) {},
       "Tavrin | --- | action:play | action:check | action:repair | action:folder | --- | account-add | --- "
       "| "
       "action:settings | action:logs"},
      {"nothing installed, no accounts, no sign-in",
       [](LauncherState& s) {
         // Drops the baseline's installed version and release setting, so check and repair are
         // expected as disabled; the main action set next keeps the play row enabled.
         s.game = GamePanelView{};
         s.game.main_action = HomeMainAction::SignIn;
         s.game_folder_exists = false;
         s.sign_in_configured = false;
       },
       "Tavrin | --- | action:play | -action:check | -action:repair | -action:folder | --- | -account-add | "
       "--- | "
       "action:settings | action:logs"},
      {"signed in with two saved accounts",
       [](LauncherState& s) {
         s.saved_accounts = {{"sub-1", "Aria", 2}, {"sub-2", "Bren", 1}};
         s.session = AccountSessionView{"sub-2", "Bren"};
       },
       "Tavrin | --- | action:play | action:check | action:repair | action:folder | --- | Accounts "
       "[account-switch:sub-1 | *account-switch:sub-2 | --- | account-add | account-sign-out] | --- | "
       "action:settings | action:logs"},
      {"signed in, not saved: no check mark, no sign-out row",
       [](LauncherState& s) {
         s.saved_accounts = {{"sub-1", "Aria", 2}};
         s.session = AccountSessionView{"sub-9", "Zed"};
       },
       "Tavrin | --- | action:play | action:check | action:repair | action:folder | --- | Accounts "
       "[account-switch:sub-1 | --- | account-add] | --- | action:settings | action:logs"},
      {"sign-in running: account rows disabled",
       [](LauncherState& s) {
         s.saved_accounts = {{"sub-1", "Aria", 2}};
         s.session = AccountSessionView{"sub-1", "Aria"};
         // A task holding false disables the account rows just as the one holding true does in
         // SnapshotFields: its presence decides, not its value.
         s.sign_in = SignInTaskView{false};
       },
       "Tavrin | --- | action:play | action:check | action:repair | action:folder | --- | Accounts "
       "[-*account-switch:sub-1 | --- | -account-add | -account-sign-out] | --- | action:settings | "
       "action:logs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LauncherState state = installed_state();
    row.change(state);
    EXPECT_EQ(describe(menu_rows(menu_snapshot(state), MenuTarget::HomeScreen)), row.home);
  }
}

TEST_F(HomeMenu, LabelsOfTheRows) {
  LauncherState state = installed_state();
  state.saved_accounts = {{"sub-1", "Aria", 2}};
  state.session = AccountSessionView{"sub-1", "Aria"};
  // The indexes follow the order checked above: 0 game row, 1 separator, 2 play, 3 check, 4
  // repair, 5 folder, 6 separator, 7 Accounts, whose last child is sign-out.
  auto rows = menu_rows(menu_snapshot(state), MenuTarget::HomeScreen);
  EXPECT_EQ(rows[0].kind, MenuRowKind::Game);
  EXPECT_EQ(rows[0].detail, "Game v1.4.2");
  EXPECT_EQ(rows[2].label, "Enter world");
  EXPECT_EQ(rows[2].icon, "icons/play.png");
  EXPECT_EQ(rows[7].children.back().label, "Sign out of Aria");

  // The tray shares the rows, opened by "Open Tavrin" and closed by "Quit".
  auto tray = menu_rows(menu_snapshot(state), MenuTarget::Tray);
  EXPECT_EQ(tray.front().id, "show");
  EXPECT_EQ(tray.back().id, "quit");
  EXPECT_EQ(tray.size(), rows.size() + 2);

  EXPECT_EQ(describe(copy_id_menu_rows()), "copy-user-id");
}

TEST_F(HomeMenu, LanguageChangeChangesTheSnapshot) {
  LauncherState state = installed_state();
  MenuSnapshot en = menu_snapshot(state);
  i18n::set_current_ui_language(UiLanguage::Fr);
  MenuSnapshot fr = menu_snapshot(state);
  // The snapshots must differ for a rebuild to happen, since the menus compare them field by
  // field; the state itself is the same for both.
  EXPECT_NE(en, fr);
  EXPECT_EQ(fr.language, UiLanguage::Fr);
  // Row 3 is the check row, whose label has no field in the snapshot: the `language` field is what
  // makes its change visible to a comparison.
  EXPECT_NE(menu_rows(fr, MenuTarget::HomeScreen)[3].label, "Check for updates");
}

TEST(ParseMenuItemTest, EveryItemOfTheMenusHasItsCommand) {
  EXPECT_EQ(std::get<MenuAction>(*parse_menu_item("action:play")), MenuAction::Play);
  EXPECT_EQ(std::get<MenuAction>(*parse_menu_item("action:check")), MenuAction::CheckUpdates);
  EXPECT_EQ(std::get<MenuAction>(*parse_menu_item("action:repair")), MenuAction::Repair);
  EXPECT_EQ(std::get<MenuAction>(*parse_menu_item("action:folder")), MenuAction::OpenGameFolder);
  EXPECT_EQ(std::get<MenuAction>(*parse_menu_item("action:settings")), MenuAction::OpenSettings);
  EXPECT_EQ(std::get<MenuAction>(*parse_menu_item("action:logs")), MenuAction::OpenLogs);
  // Only the prefix up to the first colon is removed: the account keeps its own colon and comes
  // out as "acct:7".
  const auto switched = std::get<AccountCommand>(*parse_menu_item("account-switch:acct:7"));
  EXPECT_EQ(std::get<AccountCommand::Switch>(switched.value).account, "acct:7");
  EXPECT_TRUE(std::holds_alternative<AccountCommand::Add>(
      std::get<AccountCommand>(*parse_menu_item("account-add")).value));
  EXPECT_TRUE(std::holds_alternative<CopyUserId>(*parse_menu_item("copy-user-id")));
  // A known prefix is not enough; the whole id must match.
  EXPECT_FALSE(parse_menu_item("action:dance"));
  EXPECT_FALSE(parse_menu_item(""));
}

}  // namespace
}  // namespace tavrin::launcher::ui
