/*
 * Works out what the footer and the main button show from a PanelSnapshot: titles, icons, labels,
 * enabled flags and the reason for a refusal. The functions keep no state of their own, and
 * retarget_progress() changes only the animation passed to it. Conditions are tested in order of
 * priority, so moving one changes which state wins. main_button() is the centre: the menu label,
 * the accessible name and the refusal text all follow from its result and have to stay in step
 * with its conditions.
 */
#include "launcher/ui/game_panel/game_panel_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "launcher/ui/shell/graphics_choice.h"

namespace tavrin::launcher::ui {

using core::GraphicsApi;
using core::patch::InstallStage;
using i18n::LocalizedText;
using services::InstanceState;
using services::max_running_games;

// The first match wins: open games hide a waiting update, which hides a run, which hides a pause.
// With one game open and an update staged the result is Running, and UpdateReady appears once the
// game has closed.
GameStatus game_status(const PanelSnapshot& panel) {
  const std::size_t running = panel.instances.size();
  if (running == 1) return {GameStatusKind::Running};
  if (running >= 2) return {GameStatusKind::RunningMany, running};
  if (panel.pending_update) return {GameStatusKind::UpdateReady};
  // A quiet run fails this test and the one after the switch, so the title stays as it would be
  // with no run.
  if (panel.run_busy && panel.run_has_stages && !panel.quiet_run) {
    switch (panel.install_stage) {
      case InstallStage::Checking:
        return {GameStatusKind::Checking};
      case InstallStage::Verifying:
        return {GameStatusKind::Verifying};
      case InstallStage::Downloading:
        return {GameStatusKind::Downloading};
      case InstallStage::Installing:
        return {GameStatusKind::Installing};
      case InstallStage::Listing:
      case InstallStage::Preparing:
        return {GameStatusKind::Preparing};
    }
  }
  // Reached by a run that has no stages to report.
  if (panel.run_busy && !panel.quiet_run) return {GameStatusKind::Verifying};
  if (panel.paused) return {GameStatusKind::Paused};
  if (!panel.installed_version) {
    return {panel.has_installation ? GameStatusKind::NotInstalled : GameStatusKind::Unconfigured};
  }
  return {GameStatusKind::Ready};
}

LocalizedText footer_title(const GameStatus& status) {
  switch (status.kind) {
    case GameStatusKind::Running:
      return LocalizedText("footer-title-running");
    case GameStatusKind::RunningMany:
      return LocalizedText("footer-title-running-many").with_u64_arg("count", status.count);
    case GameStatusKind::UpdateReady:
      return LocalizedText("footer-title-update-ready");
    case GameStatusKind::Preparing:
      return LocalizedText("footer-title-preparing");
    case GameStatusKind::Checking:
      return LocalizedText("footer-title-checking");
    case GameStatusKind::Verifying:
      return LocalizedText("footer-title-verifying");
    case GameStatusKind::Downloading:
      return LocalizedText("footer-title-downloading");
    case GameStatusKind::Installing:
      return LocalizedText("footer-title-installing");
    case GameStatusKind::Paused:
      return LocalizedText("footer-title-paused");
    case GameStatusKind::Unconfigured:
      return LocalizedText("footer-title-unconfigured");
    case GameStatusKind::NotInstalled:
      return LocalizedText("footer-title-install");
    // Ready leaves the switch for the return below. Without a default label, compilers can warn
    // when a new kind is not handled here.
    case GameStatusKind::Ready:
      break;
  }
  return LocalizedText("footer-title-ready");
}

std::string_view footer_status_icon(const GameStatus& status) {
  switch (status.kind) {
    case GameStatusKind::Running:
    case GameStatusKind::RunningMany:
      return "icons/play.png";
    case GameStatusKind::Checking:
    case GameStatusKind::Verifying:
      return "icons/repair.png";
    case GameStatusKind::UpdateReady:
    case GameStatusKind::Preparing:
    case GameStatusKind::Downloading:
    case GameStatusKind::Installing:
    case GameStatusKind::NotInstalled:
      return "icons/download.png";
    case GameStatusKind::Paused:
      return "icons/pause.png";
    case GameStatusKind::Unconfigured:
      return "icons/status-error.png";
    case GameStatusKind::Ready:
      break;
  }
  return "icons/check.png";
}

bool panel_busy(const PanelSnapshot& panel) {
  return panel.run_busy || panel.account_change_running || panel.launcher_update_applying;
}

// The snapshot has an install stage even when nothing runs, so it counts only during a run. Quiet
// runs are included.
std::optional<core::patch::InstallStage> run_stage(const PanelSnapshot& panel) {
  if (!panel.run_busy) return std::nullopt;
  return panel.install_stage;
}

bool world_admits_start(const PanelSnapshot& panel) {
  // Being online is not enough: without an endpoint the world does not admit a start.
  return panel.selected_world && panel.selected_world->availability == core::patch::Availability::Online &&
         panel.selected_world->endpoint.has_value();
}

// Decides in a fixed order: sign in, the account's own game, a waiting update, then entering the
// world. A result without an action is a plain state label and is always disabled.
MainButtonState main_button(const PanelSnapshot& panel) {
  if (!panel.session) {
    return {"main-sign-in", MainAction::SignIn, panel.sign_in_available && !panel.account_change_running};
  }
  bool own_running = false;
  for (const auto& instance : panel.instances) {
    // Games of other accounts do not count as the player's own, so a second account can still
    // enter while the first one plays.
    if (instance.account_id != panel.session->subject) continue;
    // Returns at once, so one starting game outranks a running one of the same account, wherever
    // each stands in the list.
    if (instance.state == InstanceState::Starting) return {"main-starting", std::nullopt, false};
    own_running = true;
  }
  if (own_running) return {"main-running", std::nullopt, false};
  if (panel.pending_update) {
    // Here the games of all accounts count: the update can be applied only when none is open.
    return {"main-apply-update", MainAction::ApplyUpdate, !panel_busy(panel) && panel.instances.empty()};
  }
  const bool enabled = !panel_busy(panel) && panel.installed_version && world_admits_start(panel) &&
                       panel.instances.size() < max_running_games;
  return {"main-enter-world", MainAction::EnterWorld, enabled};
}

std::string_view main_menu_label(const MainButtonState& state) {
  if (!state.action) return "main-menu-running";
  switch (*state.action) {
    case MainAction::ApplyUpdate:
      return "main-menu-apply-update";
    case MainAction::SignIn:
      return "main-menu-sign-in";
    case MainAction::EnterWorld:
      break;
  }
  return "main-menu-enter-world";
}

std::string_view main_button_accessible_name(const MainButtonState& state) {
  // Keeps "main-starting" and "main-running" apart, where main_menu_label() would give one text
  // for both.
  if (!state.action) return state.label;
  if (*state.action == MainAction::SignIn) return "account-sign-in";
  return main_menu_label(state);
}

// Gives a reason only when the button has an action but is disabled. The tests mirror the
// conditions of main_button(); a new condition there needs its reason here, or the last line will
// blame the world.
std::optional<LocalizedText> main_button_refusal(const PanelSnapshot& panel) {
  const MainButtonState state = main_button(panel);
  if (state.enabled || !state.action) return std::nullopt;
  switch (*state.action) {
    case MainAction::SignIn:
      // With sign-in available, a running account change is the one thing left that can disable
      // the button.
      return LocalizedText(panel.sign_in_available ? "why-account-change" : "why-sign-in-unconfigured");
    case MainAction::ApplyUpdate:
      return LocalizedText(panel.instances.empty() ? "why-busy" : "why-close-games");
    case MainAction::EnterWorld:
      break;
  }
  if (panel.instances.size() >= max_running_games) return game_limit_line();
  if (panel_busy(panel)) return LocalizedText("why-busy");
  if (!panel.installed_version) return LocalizedText("why-install-first");
  // Limit, busy and missing installation are ruled out by now, which leaves the chosen world.
  return LocalizedText("why-world-unavailable");
}

LocalizedText game_limit_line() {
  return LocalizedText("game-limit-reached").with_u64_arg("max", max_running_games);
}

LocalizedText running_status_line(std::size_t instance_count) {
  return instance_count < max_running_games ? LocalizedText("game-running") : game_limit_line();
}

FooterButtons footer_buttons(const PanelSnapshot& panel) {
  FooterButtons b;
  b.instances = {!panel.instances.empty(), true, "icons/play.png",
                 LocalizedText("footer-running").with_u64_arg("count", panel.instances.size())};

  // Shared by the download and repair buttons, so both are refused for the same reasons. A paused
  // run is not among them, since it must be possible to resume it.
  const bool runs_refused =
      !panel.has_installation || panel.run_busy || panel.pending_update || panel.launcher_update_applying;
  // Paused comes before the installed version, so a paused update also offers to resume. The pause
  // button below turns into a second resume button.
  if (panel.paused) {
    b.download = {true, !runs_refused, "icons/play.png", LocalizedText("footer-resume")};
  } else if (!panel.installed_version) {
    b.download = {true, !runs_refused, "icons/download.png", LocalizedText("footer-install")};
  } else {
    b.download = {true, !runs_refused, "icons/check.png", LocalizedText("footer-check-updates")};
  }

  const bool visible_run = panel.run_busy && panel.run_has_stages && !panel.quiet_run;
  if (panel.paused) {
    b.pause = {true, true, "icons/play.png", LocalizedText("footer-resume")};
  } else {
    const bool stage_blocks =
        panel.install_stage == InstallStage::Installing || panel.install_stage == InstallStage::Verifying;
    // Visible and enabled differ on purpose: after a click on pause, or while verifying or
    // installing, the button stays in place but is disabled. A quiet run does not show it.
    b.pause = {visible_run, panel.run_busy && !panel.pause_requested && !stage_blocks, "icons/pause.png",
               LocalizedText("footer-pause")};
  }

  b.repair = {true, !runs_refused, "icons/repair.png", LocalizedText("footer-repair")};
  // The fallback only fills the caption of a button that is hidden when there is no offer.
  const GraphicsApi offered = panel.offered_graphics_api.value_or(GraphicsApi::Vulkan);
  b.try_graphics = {panel.offered_graphics_api.has_value(), true, "icons/repair.png",
                    LocalizedText("footer-try-graphics")
                        .with_message_arg("api", LocalizedText(graphics_api_name_id(offered)))};
  b.graphics = {true, true, "icons/settings.png",
                LocalizedText("footer-graphics")
                    .with_message_arg("api", LocalizedText(graphics_api_name_id(panel.graphics_api)))};
  b.report_bug = {true, true, "icons/report-bug.png", LocalizedText("footer-report-bug")};
  return b;
}

std::vector<InstanceRow> instance_rows(const PanelSnapshot& panel) {
  std::vector<InstanceRow> rows;
  rows.reserve(panel.instances.size());
  for (const auto& instance : panel.instances) {
    rows.push_back({instance.account_name + " · " + instance.world_name,
                    LocalizedText(instance.state == InstanceState::Running ? "footer-instance-running"
                                                                           : "footer-instance-starting")});
  }
  return rows;
}

// Unlike main_button(), this does not ask whether the account already has a game open, so the same
// account can start a further one up to the limit.
bool start_another_enabled(const PanelSnapshot& panel) {
  return panel.session && panel.installed_version && world_admits_start(panel) && !panel.pending_update &&
         !panel_busy(panel) && panel.instances.size() < max_running_games;
}

int progress_percent(double fraction) {
  if (!(fraction > 0)) return 0;  // also NaN
  if (fraction >= 1) return 100;
  // Rounds to the nearest whole number, so 0.996 already gives 100 and 0.004 still gives 0.
  return static_cast<int>(std::lround(fraction * 100));
}

}  // namespace tavrin::launcher::ui

namespace tavrin::launcher::ui {

bool retarget_progress(ProgressAnimation& animation, float fraction) {
  // NaN fails the comparison and becomes 0, like a negative fraction; 1.5 becomes 1.
  const float clamped = fraction > 0 ? std::min(fraction, 1.0f) : 0.0f;
  // An equal or nearly equal fraction leaves the target and the generation alone. Tiny steps are
  // not lost: the target stays put, so their sum is measured against it until it is large enough.
  if (std::fabs(clamped - animation.target) <= std::numeric_limits<float>::epsilon()) return false;
  animation.target = clamped;
  ++animation.generation;
  return true;
}

std::string_view main_button_skin(bool enabled, bool hovered, bool pressed) {
  // Disabled outranks pressed, and pressed outranks hovered.
  if (!enabled) return "ui/button-primary-disabled.png";
  if (pressed) return "ui/button-primary-pressed.png";
  if (hovered) return "ui/button-primary-hover.png";
  return "ui/button-primary-normal.png";
}

}  // namespace tavrin::launcher::ui
