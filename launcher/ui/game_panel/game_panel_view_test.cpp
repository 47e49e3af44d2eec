/*
 * Checks the panel's pure functions by taking a snapshot in which entering the world is allowed,
 * changing a few fields, and comparing the derived values with literal expectations. In the table
 * tests a row states just what differs from that ready snapshot, and rows that set competing
 * conditions together pin which one wins. The footer and instance-row tests instead change one
 * snapshot step by step, so their statements depend on their order. The animation test likewise
 * carries one object through its calls, since the generation it checks adds up.
 */
#include "launcher/ui/game_panel/game_panel_view.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin::launcher::ui {
namespace {

using core::GraphicsApi;
using core::patch::Availability;
using core::patch::InstallStage;
using i18n::LocalizedText;
using services::InstanceState;
using services::RunningInstance;

// Availability and endpoint vary independently, so the two conditions of world_admits_start can
// each be made to fail alone.
core::patch::Server world(Availability availability, bool endpoint) {
  core::patch::Server server{.id = "ember", .name = "Ember", .availability = availability, .endpoint = {}};
  if (endpoint) server.endpoint = core::parse_url("https://ember.example").value();
  return server;
}

// Signed in as "a", game installed, an online world: ENTER WORLD enabled.
PanelSnapshot ready_panel() {
  // Fields not set here keep the header's defaults: no instances, no run, no pending update, stage
  // Checking, Dx12. Some rows rely on this; the "checking" row, for one, sets no stage.
  PanelSnapshot p;
  p.has_installation = true;
  p.installed_version = "1.2.0";
  // The subject "a" decides whose game an instance is: instance("a", ...) is the signed-in
  // account's own, instance("b", ...) somebody else's.
  p.session = SessionInfo{"a", "Ann", true};
  p.sign_in_available = true;
  p.selected_world = world(Availability::Online, true);
  return p;
}

// The display name is built from the account, so "a" gives "a-name" and not the session's "Ann". A
// row title of "a-name · Ember" therefore shows that the name comes from the instance and not from
// the session.
RunningInstance instance(std::string account, std::uint64_t id,
                         InstanceState state = InstanceState::Running) {
  return {account, account + "-name", "Ember", id, state};
}

using Change = std::function<void(PanelSnapshot&)>;

// The order pinned here is running games, then a pending update, then a busy run that is not
// quiet. A quiet run is passed over, so the status beneath it shows.
TEST(GameStatusTable, FirstMatchingRowWins) {
  struct Row {
    const char* name;
    Change change;
    GameStatus status;
    std::string_view title;
  };
  const std::vector<Row> rows = {
      {"one game hides a busy run",
       [](auto& p) {
         // All three conditions hold at once and the game still wins. The expected count stays 0,
         // because comparison covers count and only RunningMany fills it.
         p.instances = {instance("a", 0)};
         p.run_busy = p.run_has_stages = true;
         p.pending_update = true;
       },
       {GameStatusKind::Running},
       "footer-title-running"},
      {"many games",
       [](auto& p) {
         // A game that is still starting counts as well as a running one, which makes the count 2.
         p.instances = {instance("a", 0), instance("b", 1, InstanceState::Starting)};
       },
       {GameStatusKind::RunningMany, 2},
       "footer-title-running-many"},
      {"update ready beats a run",
       [](auto& p) {
         // Without the pending update this busy run would give Verifying, as the row for
         // validation or activation shows.
         p.pending_update = true;
         p.run_busy = true;
       },
       {GameStatusKind::UpdateReady},
       "footer-title-update-ready"},
      {"listing shows preparing",
       [](auto& p) {
         // Listing has no status of its own and shares Preparing with the stage of that name.
         p.run_busy = p.run_has_stages = true;
         p.install_stage = InstallStage::Listing;
       },
       {GameStatusKind::Preparing},
       "footer-title-preparing"},
      {"preparing",
       [](auto& p) {
         p.run_busy = p.run_has_stages = true;
         p.install_stage = InstallStage::Preparing;
       },
       {GameStatusKind::Preparing},
       "footer-title-preparing"},
      {"checking",
       [](auto& p) { p.run_busy = p.run_has_stages = true; },
       {GameStatusKind::Checking},
       "footer-title-checking"},
      {"downloading",
       [](auto& p) {
         p.run_busy = p.run_has_stages = true;
         p.install_stage = InstallStage::Downloading;
       },
       {GameStatusKind::Downloading},
       "footer-title-downloading"},
      {"installing",
       [](auto& p) {
         p.run_busy = p.run_has_stages = true;
         p.install_stage = InstallStage::Installing;
       },
       {GameStatusKind::Installing},
       "footer-title-installing"},
      {"stage verifying",
       [](auto& p) {
         // Two inputs lead to Verifying: this stage, and in the next row a busy run without
         // stages. There install_stage still holds its default, Checking, and must be ignored.
         p.run_busy = p.run_has_stages = true;
         p.install_stage = InstallStage::Verifying;
       },
       {GameStatusKind::Verifying},
       "footer-title-verifying"},
      {"validation or activation",
       [](auto& p) { p.run_busy = true; },
       {GameStatusKind::Verifying},
       "footer-title-verifying"},
      {"quiet run keeps the paused title",
       [](auto& p) {
         // The same fields without quiet_run would give Downloading. Being quiet hides the stage
         // and lets paused decide.
         p.run_busy = p.run_has_stages = p.quiet_run = true;
         p.install_stage = InstallStage::Downloading;
         p.paused = true;
       },
       {GameStatusKind::Paused},
       "footer-title-paused"},
      {"quiet run keeps ready",
       [](auto& p) { p.run_busy = p.run_has_stages = p.quiet_run = true; },
       {GameStatusKind::Ready},
       "footer-title-ready"},
      {"not installed",
       [](auto& p) { p.installed_version.reset(); },
       {GameStatusKind::NotInstalled},
       "footer-title-install"},
      {"no feed",
       [](auto& p) {
         // Both fields are cleared so that the missing installation has to win over the missing
         // version, which alone gives NotInstalled.
         p.installed_version.reset();
         p.has_installation = false;
       },
       {GameStatusKind::Unconfigured},
       "footer-title-unconfigured"},
      {"ready", [](auto&) {}, {GameStatusKind::Ready}, "footer-title-ready"},
  };
  // Each row changes its own fresh snapshot, so nothing leaks from one row to the next. Only the
  // title's id is compared here; its argument is checked after the loop.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PanelSnapshot p = ready_panel();
    row.change(p);
    EXPECT_EQ(game_status(p), row.status);
    EXPECT_EQ(footer_title(game_status(p)).id(), row.title);
  }
  // The status is built by hand with 3, a number no row uses, to show that count reaches the
  // message as its argument.
  EXPECT_EQ(footer_title({GameStatusKind::RunningMany, 3}),
            LocalizedText("footer-title-running-many").with_u64_arg("count", 3));
}

// State and refusal are checked side by side because they depend on each other: a refusal is due
// only when the button is disabled but still has an action. A disabled "main-running" has no
// action and so expects none.
TEST(MainButtonTable, LabelActionEnabledAndRefusal) {
  struct Row {
    const char* name;
    Change change;
    MainButtonState state;
    std::optional<LocalizedText> refusal;
  };
  const auto none = std::optional<LocalizedText>();
  // Covers refusals without arguments. The game limit carries a number, so its row uses
  // game_limit_line() instead.
  const auto why = [](const char* id) { return std::optional<LocalizedText>(LocalizedText(id)); };
  const std::vector<Row> rows = {
      {"enter world", [](auto&) {}, {"main-enter-world", MainAction::EnterWorld, true}, none},
      {"signed out", [](auto& p) { p.session.reset(); }, {"main-sign-in", MainAction::SignIn, true}, none},
      {"signed out during an account change",
       [](auto& p) {
         // The button is disabled but keeps the SignIn action; without an action there would be no
         // refusal to show.
         p.session.reset();
         p.account_change_running = true;
       },
       {"main-sign-in", MainAction::SignIn, false},
       why("why-account-change")},
      {"sign-in not configured",
       [](auto& p) {
         p.session.reset();
         p.sign_in_available = false;
       },
       {"main-sign-in", MainAction::SignIn, false},
       why("why-sign-in-unconfigured")},
      {"own game starting",
       [](auto& p) { p.instances = {instance("a", 0, InstanceState::Starting)}; },
       {"main-starting", std::nullopt, false},
       none},
      {"own game running",
       [](auto& p) { p.instances = {instance("a", 0)}; },
       {"main-running", std::nullopt, false},
       none},
      {"another account's game does not change the label",
       [](auto& p) { p.instances = {instance("b", 0)}; },
       {"main-enter-world", MainAction::EnterWorld, true},
       none},
      {"update ready",
       [](auto& p) { p.pending_update = true; },
       {"main-apply-update", MainAction::ApplyUpdate, true},
       none},
      {"update ready while another account plays",
       [](auto& p) {
         // An update needs every game closed, including those of other accounts. The same game of
         // "b" without an update leaves the button enabled, as the row before these update rows
         // shows.
         p.pending_update = true;
         p.instances = {instance("b", 0)};
       },
       {"main-apply-update", MainAction::ApplyUpdate, false},
       why("why-close-games")},
      {"update ready while the launcher updates",
       [](auto& p) {
         // The launcher's own update gives the same refusal as a busy run, with no run under way
         // here.
         p.pending_update = true;
         p.launcher_update_applying = true;
       },
       {"main-apply-update", MainAction::ApplyUpdate, false},
       why("why-busy")},
      {"ten games of other accounts",
       [](auto& p) {
         // Two refusals apply, the limit and the busy run, and the limit must be the one reported.
         // The games belong to "b" because a game of "a" would change the label to its own running
         // state.
         for (std::uint64_t i = 0; i < 10; ++i) p.instances.push_back(instance("b", i));
         p.run_busy = true;
       },
       {"main-enter-world", MainAction::EnterWorld, false},
       game_limit_line()},
      {"nine games admit one more",
       [](auto& p) {
         // Nine is the highest count that still admits a start: the tenth game fills the limit and
         // an eleventh is refused.
         for (std::uint64_t i = 0; i < 9; ++i) p.instances.push_back(instance("b", i));
       },
       {"main-enter-world", MainAction::EnterWorld, true},
       none},
      {"busy run",
       [](auto& p) { p.run_busy = true; },
       {"main-enter-world", MainAction::EnterWorld, false},
       why("why-busy")},
      {"not installed",
       [](auto& p) { p.installed_version.reset(); },
       {"main-enter-world", MainAction::EnterWorld, false},
       why("why-install-first")},
      {"world offline",
       [](auto& p) { p.selected_world = world(Availability::Offline, true); },
       {"main-enter-world", MainAction::EnterWorld, false},
       why("why-world-unavailable")},
      {"world without endpoint",
       [](auto& p) { p.selected_world = world(Availability::Online, false); },
       {"main-enter-world", MainAction::EnterWorld, false},
       why("why-world-unavailable")},
      {"no world",
       [](auto& p) { p.selected_world.reset(); },
       {"main-enter-world", MainAction::EnterWorld, false},
       why("why-world-unavailable")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PanelSnapshot p = ready_panel();
    row.change(p);
    EXPECT_EQ(main_button(p), row.state);
    EXPECT_EQ(main_button_refusal(p), row.refusal);
  }
  // The row for ten games compares against game_limit_line() itself, so the number 10 is pinned
  // only here.
  EXPECT_EQ(game_limit_line(), LocalizedText("game-limit-reached").with_u64_arg("max", 10));
}

// These functions need just a MainButtonState, so the states are written by hand. The accessible
// name takes a different route for each of the three: sign-in uses the account's message, an
// update borrows the menu label, and a starting game keeps its button label.
TEST(MainButtonTable, MenuRowAndAccessibleNames) {
  EXPECT_EQ(main_menu_label({"main-running", std::nullopt, false}), "main-menu-running");
  EXPECT_EQ(main_menu_label({"main-sign-in", MainAction::SignIn, false}), "main-menu-sign-in");
  EXPECT_EQ(main_button_accessible_name({"main-sign-in", MainAction::SignIn, true}), "account-sign-in");
  EXPECT_EQ(main_button_accessible_name({"main-apply-update", MainAction::ApplyUpdate, true}),
            "main-menu-apply-update");
  EXPECT_EQ(main_button_accessible_name({"main-starting", std::nullopt, false}), "main-starting");
  // The line switches at the limit: nine games still get the ordinary text, ten get the limit
  // message.
  EXPECT_EQ(running_status_line(9).id(), "game-running");
  EXPECT_EQ(running_status_line(10), game_limit_line());
}

// FooterButtons holds values derived at the time of the call, so b must be computed again after
// each change to p that it is meant to reflect.
TEST(FooterButtons, VisibilityAndRefusals) {
  PanelSnapshot p = ready_panel();
  FooterButtons b = footer_buttons(p);
  EXPECT_FALSE(b.instances.visible);
  EXPECT_FALSE(b.pause.visible);
  EXPECT_FALSE(b.try_graphics.visible);
  EXPECT_EQ(b.download.caption.id(), "footer-check-updates");
  // The conjunction demands that both buttons are enabled; the negated disjunctions further down
  // demand that both are disabled.
  EXPECT_TRUE(b.download.enabled && b.repair.enabled);

  // A quiet check shows no pause button but refuses download and repair.
  p.run_busy = p.run_has_stages = p.quiet_run = true;
  b = footer_buttons(p);
  EXPECT_FALSE(b.pause.visible);
  EXPECT_FALSE(b.download.enabled || b.repair.enabled);

  // Visible download: pause enabled until pressed, and while installing disabled.
  p.quiet_run = false;
  p.install_stage = InstallStage::Downloading;
  b = footer_buttons(p);
  EXPECT_TRUE(b.pause.visible && b.pause.enabled);
  p.pause_requested = true;
  EXPECT_FALSE(footer_buttons(p).pause.enabled);
  p.pause_requested = false;
  // The request is withdrawn first, so that the stage alone accounts for the disabled pause
  // button.
  p.install_stage = InstallStage::Installing;
  EXPECT_FALSE(footer_buttons(p).pause.enabled);

  // Paused: both buttons resume.
  p = ready_panel();
  // No run is busy in this fresh panel, yet the pause button must be visible, because it now
  // serves to resume.
  p.paused = true;
  b = footer_buttons(p);
  EXPECT_TRUE(b.pause.visible && b.pause.enabled);
  EXPECT_EQ(b.pause.caption.id(), "footer-resume");
  EXPECT_EQ(b.download.caption.id(), "footer-resume");

  // The launcher's own update refuses runs too.
  p = ready_panel();
  p.launcher_update_applying = true;
  EXPECT_FALSE(footer_buttons(p).download.enabled || footer_buttons(p).repair.enabled);

  p = ready_panel();
  p.installed_version.reset();
  EXPECT_EQ(footer_buttons(p).download.caption.id(), "footer-install");
  // The version is still cleared from the step before, so this adds the missing installation to an
  // empty install.
  p.has_installation = false;
  EXPECT_FALSE(footer_buttons(p).download.enabled);

  // After an early crash with dx12: the offer names Vulkan, the link DirectX 12.
  p = ready_panel();
  // The current API stays at the default Dx12, so the offer and the link must name different ones
  // and a mix-up would show.
  p.offered_graphics_api = GraphicsApi::Vulkan;
  p.instances = {instance("a", 0), instance("b", 1)};
  b = footer_buttons(p);
  EXPECT_TRUE(b.try_graphics.visible);
  EXPECT_EQ(
      b.try_graphics.caption,
      LocalizedText("footer-try-graphics").with_message_arg("api", LocalizedText("graphics-api-vulkan")));
  EXPECT_EQ(b.graphics.caption,
            LocalizedText("footer-graphics").with_message_arg("api", LocalizedText("graphics-api-dx12")));
  EXPECT_EQ(b.instances.caption, LocalizedText("footer-running").with_u64_arg("count", 2));
}

TEST(InstanceRows, RowsAndStartAnother) {
  PanelSnapshot p = ready_panel();
  p.instances = {instance("a", 0), instance("b", 1, InstanceState::Starting)};
  auto rows = instance_rows(p);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "a-name · Ember");
  EXPECT_EQ(rows[0].state.id(), "footer-instance-running");
  EXPECT_EQ(rows[1].state.id(), "footer-instance-starting");
  // A start is admitted although "a" already has a game, where the main button would offer no
  // action. The pending update set next refuses it.
  EXPECT_TRUE(start_another_enabled(p));
  p.pending_update = true;
  EXPECT_FALSE(start_another_enabled(p));
}

TEST(ProgressPercent, ClampsAndRoundsHalvesAway) {
  struct Row {
    double fraction;
    int percent;
  };
  // 0.125 gives exactly 12.5, which rounding to even would turn into 12. NaN needs its own care,
  // since it passes through a plain clamp and has no int value, and 1e300 must be clamped before
  // the conversion for the same reason.
  for (const Row row : {Row{0.125, 13}, Row{0.124, 12}, Row{0.005, 1}, Row{1.5, 100}, Row{-0.2, 0},
                        Row{std::nan(""), 0}, Row{1e300, 100}, Row{1.0, 100}}) {
    EXPECT_EQ(progress_percent(row.fraction), row.percent) << row.fraction;
  }
  // A float argument widens to double without change, and 0.125 is exact in both, so the half
  // still rounds up.
  EXPECT_EQ(progress_percent(0.125f), 13);
}

}  // namespace
}  // namespace tavrin::launcher::ui

namespace tavrin::launcher::ui {
namespace {

// The generation goes up just for the moves 0 to 0.5, 0.5 to 1 and 1 to 0. The other calls must
// leave it alone, or the bar would restart its animation on repeated reports.
TEST(ProgressAnimation, RestartsOnlyWhenTheClampedTargetMoves) {
  ProgressAnimation animation;
  // A new animation already has target 0, so a first report of 0 starts nothing.
  EXPECT_FALSE(retarget_progress(animation, 0.0f));
  EXPECT_FALSE(retarget_progress(animation, -1.0f));  // clamps to the same 0
  EXPECT_TRUE(retarget_progress(animation, 0.5f));
  EXPECT_FALSE(retarget_progress(animation, 0.5f));
  EXPECT_TRUE(retarget_progress(animation, 2.0f));
  EXPECT_EQ(animation.target, 1.0f);
  // 2.0 and 1.5 both clamp to 1, so going from one to the other is no move.
  EXPECT_FALSE(retarget_progress(animation, 1.5f));
  EXPECT_EQ(animation.generation, 2u);
  // Back to the start of a new run: a move down is a new animation too.
  EXPECT_TRUE(retarget_progress(animation, 0.0f));
  EXPECT_EQ(animation.generation, 3u);
}

// Each line drops the condition that won in the line before, so the next one in rank comes
// through.
TEST(MainButtonSkin, DisabledWinsThenPressedThenHovered) {
  EXPECT_EQ(main_button_skin(false, true, true), "ui/button-primary-disabled.png");
  EXPECT_EQ(main_button_skin(true, true, true), "ui/button-primary-pressed.png");
  EXPECT_EQ(main_button_skin(true, true, false), "ui/button-primary-hover.png");
  EXPECT_EQ(main_button_skin(true, false, false), "ui/button-primary-normal.png");
}

}  // namespace
}  // namespace tavrin::launcher::ui
