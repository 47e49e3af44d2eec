/*
 * Checks the menu's rows, the commands behind their ids and the detection of changed snapshots,
 * without showing a real menu. Row trees are flattened to text by outline, so one string
 * comparison covers order, labels and flags together. Labels depend on the process-wide UI
 * language, so tests that compare translated labels first pin it with a LanguageScope.
 */
#include "launcher/ui/tray_menu.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::ui {
namespace {

using Kind = TrayMenuRow::Kind;

// Sets the UI language for one scope and puts the previous one back on leaving, even when an
// ASSERT returns early, so no test passes its language on to the next.
struct LanguageScope {
  explicit LanguageScope(i18n::UiLanguage language) : previous(i18n::current_ui_language()) {
    i18n::set_current_ui_language(language);
  }
  ~LanguageScope() { i18n::set_current_ui_language(previous); }
  i18n::UiLanguage previous;
};

// One line per row, with a submenu's rows between "[label]" and "[/]" through recursion. Only
// departures from a plain row are marked: "off" when disabled, "(x)" or "( )" when checkable,
// "icon" for the game icon. A submenu's own enabled flag is not printed.
std::string outline(const std::vector<TrayMenuRow>& rows) {
  std::string out;
  for (const TrayMenuRow& row : rows) {
    switch (row.kind) {
      case Kind::Separator:
        out += "--\n";
        break;
      case Kind::Submenu:
        out += "[" + row.label + "]\n" + outline(row.rows) + "[/]\n";
        break;
      case Kind::Item:
        out += row.id + " \"" + row.label + "\"" + (row.enabled ? "" : " off") +
               (row.checkable ? (row.checked ? " (x)" : " ( )") : "") + (row.game_icon ? " icon" : "") + "\n";
        break;
    }
  }
  return out;
}

TEST(TrayMenu, RowsWithoutAccounts) {
  LanguageScope english(i18n::UiLanguage::En);
  // Fields left out keep their false defaults, which is why repair, folder and sign-in come out
  // "off".
  TrayState state{.play_label = "Enter world", .play_enabled = true, .check_enabled = true};
  EXPECT_EQ(outline(tray_menu(state)),
            "show \"Open Tavrin\" icon\n"
            "--\n"
            "action:play \"Enter world\"\n"
            "action:check \"Check for updates\"\n"
            "action:repair \"Repair game files\" off\n"
            "action:folder \"Open game folder\" off\n"
            "--\n"
            "account-add \"Sign in…\" off\n"
            "--\n"
            "action:settings \"Settings\"\n"
            "action:logs \"Open logs folder\"\n"
            "--\n"
            "quit \"Quit\"\n");
}

TEST(TrayMenu, AccountsSubmenu) {
  LanguageScope english(i18n::UiLanguage::En);
  TrayState state{.accounts = {{"sub-a", "Ayla", false}, {"sub-b", "Borin", false}},
                  .add_account_enabled = true,
                  .switch_enabled = true,
                  .sign_out_enabled = true};
  const auto none_active = tray_menu(state);
  // Index 7 is the accounts entry: show, a separator, four actions and another separator take 0 to
  // 6. The ASSERT stops the test before a wrong row is compared.
  ASSERT_EQ(none_active[7].kind, Kind::Submenu);
  EXPECT_EQ(outline({none_active[7]}),
            "[Accounts]\n"
            "account-switch:sub-a \"Ayla\" ( )\n"
            "account-switch:sub-b \"Borin\" ( )\n"
            "--\n"
            "account-add \"Add account…\"\n"
            "[/]\n");

  // An active account adds the sign-out row and moves the check mark. Turning off switching
  // disables the account rows but leaves adding and signing out enabled.
  state.accounts[1].active = true;
  state.switch_enabled = false;
  EXPECT_EQ(outline({tray_menu(state)[7]}),
            "[Accounts]\n"
            "account-switch:sub-a \"Ayla\" off ( )\n"
            "account-switch:sub-b \"Borin\" off (x)\n"
            "--\n"
            "account-add \"Add account…\"\n"
            "account-sign-out \"Sign out of Borin\"\n"
            "[/]\n");
}

TEST(TrayMenu, LabelsFollowTheLanguage) {
  // The scope is what makes the labels French; tray_menu does not read the snapshot's language
  // field.
  LanguageScope french(i18n::UiLanguage::Fr);
  const auto rows = tray_menu(TrayState{.language = i18n::UiLanguage::Fr});
  EXPECT_EQ(rows[0].label, "Ouvrir Tavrin");
  EXPECT_EQ(rows.back().label, "Quitter");
}

TEST(TrayMenu, ClickedIdsBecomeCommands) {
  struct Case {
    std::string_view id;
    std::optional<AppCommand> expected;
  };
  // Besides each fixed id, the table holds near misses: an unknown action, a bare prefix, a wrong
  // capital, a trailing space and an empty id. A bare "account-switch:" still gives a command,
  // while a bare "action:" gives none.
  const Case cases[] = {
      {"show", app_command::Show{}},
      {"quit", app_command::Quit{}},
      {"account-add", app_command::Account{{AccountCommand::Kind::Add, ""}}},
      {"account-sign-out", app_command::Account{{AccountCommand::Kind::SignOut, ""}}},
      {"account-switch:sub-a", app_command::Account{{AccountCommand::Kind::Switch, "sub-a"}}},
      {"account-switch:", app_command::Account{{AccountCommand::Kind::Switch, ""}}},
      {"action:play", app_command::Action{MenuAction::Play}},
      {"action:check", app_command::Action{MenuAction::CheckUpdates}},
      {"action:repair", app_command::Action{MenuAction::Repair}},
      {"action:folder", app_command::Action{MenuAction::OpenGameFolder}},
      {"action:settings", app_command::Action{MenuAction::OpenSettings}},
      {"action:logs", app_command::Action{MenuAction::OpenLogs}},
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
  TrayState state{.play_label = "Enter world"};
  EXPECT_TRUE(snapshot.replace(state));
  // The same state again is no change. The steps below alter one field at a time, so each true
  // result can be traced to that field.
  EXPECT_FALSE(snapshot.replace(state));
  state.language = i18n::UiLanguage::Es;  // only the language changed
  EXPECT_TRUE(snapshot.replace(state));
  state.version_row = "Game v1.2";  // not shown in the tray, still a change
  EXPECT_TRUE(snapshot.replace(state));
  state.accounts.push_back({"a", "Ayla", false});
  EXPECT_TRUE(snapshot.replace(state));
  // A change inside an account counts as well, since the lists are compared element by element.
  state.accounts[0].active = true;
  EXPECT_TRUE(snapshot.replace(state));
  EXPECT_FALSE(snapshot.replace(state));
}

}  // namespace
}  // namespace tavrin::launcher::ui
