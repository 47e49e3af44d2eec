/*
 * Runs the view functions over hand-built LauncherState values and compares what they return, so
 * no window, network or account is involved. Most tests are tables: each row names its case for
 * SCOPED_TRACE, builds a state and lists the expected result. The states start from a default
 * LauncherState or from signed_in_state() and change only the fields under test. Expected texts
 * are the English ones, which is why every test uses the AccountPanel fixture.
 */
#include "launcher/ui/home/account_panel_view.h"

#include <gtest/gtest.h>

#include "launcher/i18n/ui_language_testing.h"

namespace tavrin::launcher::ui {
namespace {

using i18n::BadgeStyle;
using i18n::LocalizedText;
using i18n::UiLanguage;

class AccountPanel : public ::testing::Test {
 protected:
  // Held for the whole of each test, because the functions resolve their texts in the current UI
  // language and the expected strings are English.
  i18n::ScopedUiLanguage english_{UiLanguage::En};
};

// Keeps only the words and their order, so a row can list plain strings. Style and colour are lost
// here and are checked for the VIP badge after the loop.
std::vector<std::string> texts(const std::vector<i18n::Badge>& badges) {
  std::vector<std::string> out;
  for (const auto& badge : badges) out.push_back(badge.text);
  return out;
}

TEST_F(AccountPanel, BadgeOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    std::optional<std::string> example_variant;  // the feature is on when set
    // Kept apart from the variant because the feature can be on with no variant: the badge then
    // reads "Example", as it does for "wide", while "compact" shortens it to "Ex".
    bool example_on;
    std::vector<std::string> badges;
  };
  // Only the best VIP claim gives a badge, and it moves to the front: staff, vip_lite, vip_max,
  // dev becomes VIP Max, Staff, Dev, with vip_lite dropped. A claim with no badge of its own is
  // shown as its words, so gold_member becomes "Gold Member".
  const Row rows[] = {
      {"best VIP first, others in order",
       {"staff", "vip_lite", "vip_max", "dev"},
       std::nullopt,
       false,
       {"VIP Max", "Staff", "Dev"}},
      {"no VIP, unknown claim plain",
       {"gold_member", "early_believer"},
       std::nullopt,
       false,
       {"Gold Member", "Early Believer"}},
      {"vip_plus over vip_lite", {"vip_lite", "vip_plus"}, std::nullopt, false, {"VIP Plus"}},
      {"example compact", {"staff"}, "compact", true, {"Staff", "Ex"}},
      {"example other variant", {}, "wide", true, {"Example"}},
      {"example without variant", {}, std::nullopt, true, {"Example"}},
      {"nothing", {}, std::nullopt, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AccountProfileView profile{row.flags, std::nullopt, std::nullopt};
    AccountFlagsView flags;
    flags.features.set(example_badge_feature, row.example_on);
    // Assigned for every row, so a row without a variant stores an empty one, and an enabled
    // feature must cope with that.
    flags.variants[example_badge_feature] = row.example_variant;
    EXPECT_EQ(texts(account_badges(profile, flags)), row.badges);
  }
  auto vip = account_badges({{"vip_max"}, std::nullopt, std::nullopt}, {});
  EXPECT_EQ(vip.front().style, BadgeStyle::Filled);
  EXPECT_EQ(vip.front().colour, 0xE6BF47u);
}

// Folds each button's id and enabled flag into one string, such as "sign-out (disabled)", so one
// comparison covers which buttons show, their order and whether they work. Labels and the primary
// flag are not compared.
std::vector<std::string> button_ids(const AccountPanelView& view) {
  std::vector<std::string> ids;
  for (const auto& b : view.buttons) ids.push_back(b.id + (b.enabled ? "" : " (disabled)"));
  return ids;
}

// The session's subject matches the first saved account, so that row is the active one in the
// accounts menu, and "sub-2" stands for a saved account that is not signed in. No beta flag is
// set, so the panel carries a beta line.
LauncherState signed_in_state() {
  LauncherState state;
  state.sign_in_configured = true;
  state.session = AccountSessionView{"sub-1", "Aria"};
  state.saved_accounts = {{"sub-1", "Aria", 10}, {"sub-2", "Bren", 5}};
  state.profile.email = "a***@example.com";
  return state;
}

// A running sign-in task decides the mode even when a session exists: the signing-out row has both
// and is expected as SigningIn.
TEST_F(AccountPanel, ThreeStates) {
  struct Row {
    const char* name;
    LauncherState state;
    AccountPanelMode mode;
    std::optional<std::string> status;
    std::vector<std::string> buttons;
    // The dot goes with the SignedIn mode, the beta line with the session. Signing out tells them
    // apart: the session is still there, so the beta line stays while the dot is gone.
    bool dot, beta;
  };
  LauncherState signed_out;
  signed_out.sign_in_configured = true;
  // Left at its defaults, where sign-in is not configured. Both sign-in buttons still show, but
  // disabled, and the status line gives the reason.
  LauncherState unconfigured;
  LauncherState saved_out = signed_out;
  saved_out.saved_accounts = {{"sub-1", "Aria", 1}};
  LauncherState browser = signed_out;
  // With true the panel offers "sign-in-cancel" and nothing else; with false, as in the switching
  // and signing-out states, it keeps the usual buttons and disables them all.
  browser.sign_in = SignInTaskView{true};
  browser.status_message = LocalizedText("sign-in-browser-wait");
  LauncherState switching = saved_out;
  switching.sign_in = SignInTaskView{false};
  switching.status_message = LocalizedText("sign-in-resuming").with_str_arg("name", "Aria");
  LauncherState in = signed_in_state();
  LauncherState playing = signed_in_state();
  // Games are counted per subject. Two for the signed-in "sub-1" give the "2 running" status and
  // disable sign-out, while the accounts button keeps working.
  playing.running_games["sub-1"] = 2;
  LauncherState signing_out = signed_in_state();
  signing_out.sign_in = SignInTaskView{false};
  signing_out.status_message = LocalizedText("sign-in-signing-out");

  // The accounts button appears as soon as one account is saved, even with nobody signed in;
  // without saved accounts it is left out rather than disabled.
  const Row rows[] = {
      {"signed out",
       signed_out,
       AccountPanelMode::SignedOut,
       "Sign in to play",
       {"sign-in", "sign-in-device"},
       false,
       false},
      {"not configured",
       unconfigured,
       AccountPanelMode::SignedOut,
       "Sign-in is not configured",
       {"sign-in (disabled)", "sign-in-device (disabled)"},
       false,
       false},
      {"signed out with a saved account",
       saved_out,
       AccountPanelMode::SignedOut,
       "Sign in to play",
       {"sign-in", "sign-in-device", "accounts"},
       false,
       false},
      {"browser sign-in",
       browser,
       AccountPanelMode::SigningIn,
       "Finish signing in in your browser",
       {"sign-in-cancel"},
       false,
       false},
      {"switching",
       switching,
       AccountPanelMode::SigningIn,
       "Signing in as Aria",
       {"sign-in (disabled)", "sign-in-device (disabled)", "accounts (disabled)"},
       false,
       false},
      {"signed in", in, AccountPanelMode::SignedIn, std::nullopt, {"accounts", "sign-out"}, true, true},
      {"two games running",
       playing,
       AccountPanelMode::SignedIn,
       "\xE2\x97\x8F 2 running",
       {"accounts", "sign-out (disabled)"},
       true,
       true},
      {"signing out",
       signing_out,
       AccountPanelMode::SigningIn,
       "Signing out",
       {"accounts (disabled)", "sign-out (disabled)"},
       false,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AccountPanelView view = account_panel(row.state);
    EXPECT_EQ(view.mode, row.mode);
    // Turned into an optional text, so a row can also expect that no status line exists, as the
    // plain signed-in row does.
    EXPECT_EQ(view.status_line ? std::optional(view.status_line->text) : std::nullopt, row.status);
    EXPECT_EQ(button_ids(view), row.buttons);
    EXPECT_EQ(view.online_dot, row.dot);
    EXPECT_EQ(view.beta.has_value(), row.beta);
    // Also covers the browser and switching rows: a sign-in under way does not change the main
    // line until a session exists.
    if (!row.state.session) {
      EXPECT_EQ(view.main_line, "Not signed in");
    }
  }
  // The running-games line and the line of a sign-in in progress have different colours, which the
  // table does not compare.
  EXPECT_EQ(account_panel(playing).status_line->colour, 0xA2B990u);
  EXPECT_EQ(account_panel(browser).status_line->colour, 0xD0B984u);
}

// The display name takes the main line and moves the e-mail to the small one; without a name the
// e-mail takes the main line and the small one is empty. A display name equal to the subject
// counts as no name, so "sub-1" for subject "sub-1" leaves both lines empty.
TEST_F(AccountPanel, IdentityLines) {
  struct Row {
    const char* name;
    std::string display_name;
    std::optional<std::string> email;
    std::optional<std::string> main, small;
  };
  const Row rows[] = {
      {"name and e-mail", "Aria", "a***@x.test", "Aria", "a***@x.test"},
      {"only an e-mail", "", "a***@x.test", "a***@x.test", std::nullopt},
      {"display name with an at sign", "aria@x.test", std::nullopt, "aria@x.test", std::nullopt},
      {"display name is the subject", "sub-1", std::nullopt, std::nullopt, std::nullopt},
      {"name only", "Aria", std::nullopt, "Aria", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LauncherState state;
    state.session = AccountSessionView{"sub-1", row.display_name};
    state.profile.email = row.email;
    AccountPanelView view = account_panel(state);
    EXPECT_EQ(view.main_line, row.main);
    EXPECT_EQ(view.email_line, row.small);
  }
}

// Access decides the text and the path: /account with it, /downloads without. The program flag
// only picks the label for an account that has access. The issuer's port 8443 must survive, while
// /realms/main, ?x=1 and #f must not.
TEST_F(AccountPanel, BetaLine) {
  auto issuer = core::parse_url("https://id.tavrin.test:8443/realms/main?x=1#f");
  ASSERT_TRUE(issuer);
  struct Row {
    const char* name;
    bool access, program;
    BetaLine line;
  };
  const Row rows[] = {
      {"member of the program",
       true,
       true,
       {"", "Manage beta program", "https://id.tavrin.test:8443/account"}},
      {"access only", true, false, {"", "Join the beta program", "https://id.tavrin.test:8443/account"}},
      {"no access",
       false,
       true,
       {"Closed beta \xE2\x80\x94 invite only", "Request access", "https://id.tavrin.test:8443/downloads"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LauncherState state = signed_in_state();
    state.issuer = *issuer;
    state.account_flags.account.set(static_cast<std::size_t>(AccountFlag::ClosedBetaAccess), row.access);
    state.account_flags.account.set(static_cast<std::size_t>(AccountFlag::BetaProgram), row.program);
    // An empty optional never equals a line, so this also fails when the panel has no beta line at
    // all.
    EXPECT_EQ(account_panel(state).beta, row.line);
  }
  // An issuer that cannot take a path leaves out the link.
  auto opaque = core::parse_url("mailto:someone@tavrin.test");
  // Makes sure the address parsed, so that the empty result below comes from beta_address and not
  // from a failed parse.
  ASSERT_TRUE(opaque);
  EXPECT_EQ(beta_address(*opaque, "/account"), std::nullopt);
  // The link goes to the browser: a plain-http issuer gives none.
  auto plain = core::parse_url("http://id.tavrin.test/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(beta_address(*plain, "/account"), std::nullopt);
}

// Rows follow the order of the saved accounts. The running marker belongs to each row's own
// subject, so "sub-2" shows its game although "sub-1" is signed in. Once the session is gone the
// saved rows remain, but none is checked and the add rows disappear.
TEST_F(AccountPanel, AccountsMenuRows) {
  LauncherState state = signed_in_state();
  state.running_games["sub-2"] = 1;
  AccountsMenu menu = accounts_menu(state);
  ASSERT_EQ(menu.rows.size(), 2u);
  EXPECT_EQ(menu.rows[0], (AccountMenuRow{"sub-1", "Aria", "", true}));
  EXPECT_EQ(menu.rows[1], (AccountMenuRow{"sub-2", "Bren", "\xE2\x97\x8F 1 running", false}));
  EXPECT_TRUE(menu.add_rows);
  state.session.reset();
  menu = accounts_menu(state);
  EXPECT_FALSE(menu.add_rows);
  EXPECT_FALSE(menu.rows[0].active);
}

// While a sign-in runs, the account panel shows the status message in its own line, as the browser
// row of ThreeStates expects, and the bar stays hidden even though the message is still set.
TEST_F(AccountPanel, MessageBarHidesDuringSignIn) {
  LauncherState state;
  EXPECT_FALSE(message_bar(state).visible);
  state.status_message = LocalizedText("action-game-not-installed");
  EXPECT_EQ(message_bar(state).text, "The game is not installed yet");
  EXPECT_TRUE(message_bar(state).visible);
  state.sign_in = SignInTaskView{true};
  EXPECT_FALSE(message_bar(state).visible);
}

}  // namespace
}  // namespace tavrin::launcher::ui
