// What the game panel's footer shows, derived from a snapshot of the panel:
// the status and its title, the big button, the refusal that Play writes
// into the status line, the footer buttons and the instance rows. Pure
// functions on plain values; the model copies its fields into a
// PanelSnapshot and the views bind to the results.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/preferences.h"
#include "core/patch/install_progress.h"
#include "core/patch/notes_and_servers.h"
#include "launcher/i18n/localization.h"
#include "launcher/services/instances.h"

namespace tavrin::launcher::ui {

// The signed-in account as the panel needs it.
struct SessionInfo {
  std::string subject;
  std::string display_name;
  bool has_refresh_token = false;
  bool operator==(const SessionInfo&) const = default;
};

struct PanelSnapshot {
  services::Instances instances;
  bool has_installation = false;
  std::optional<std::string> installed_version;
  bool pending_update = false;
  bool run_busy = false;
  bool run_has_stages = false;
  bool quiet_run = false;
  bool run_is_repair = false;
  bool paused = false;
  bool pause_requested = false;
  core::patch::InstallStage install_stage = core::patch::InstallStage::Checking;
  float progress_fraction = 0;
  std::optional<SessionInfo> session;
  std::optional<core::patch::Server> selected_world;
  bool sign_in_available = false;
  bool account_change_running = false;
  bool launcher_update_applying = false;
  core::GraphicsApi graphics_api = core::GraphicsApi::Dx12;
  std::optional<core::GraphicsApi> offered_graphics_api;
};

enum class GameStatusKind {
  Running,
  RunningMany,
  UpdateReady,
  Preparing,
  Checking,
  Verifying,
  Downloading,
  Installing,
  Paused,
  Unconfigured,
  NotInstalled,
  Ready,
};

struct GameStatus {
  GameStatusKind kind = GameStatusKind::Ready;
  std::size_t count = 0;  // RunningMany only
  bool operator==(const GameStatus&) const = default;
};

GameStatus game_status(const PanelSnapshot& panel);
i18n::LocalizedText footer_title(const GameStatus& status);
// "icons/play.png" and the like.
std::string_view footer_status_icon(const GameStatus& status);

enum class MainAction { ApplyUpdate, SignIn, EnterWorld };

struct MainButtonState {
  std::string_view label;  // a message id
  std::optional<MainAction> action;
  bool enabled = false;
  bool operator==(const MainButtonState&) const = default;
};

// Busy for the big button: a run, an account change or the launcher's own
// update.
bool panel_busy(const PanelSnapshot& panel);
// The stage of the run under way (an install, update, repair, validation or
// activation); none while no run is busy. A run's stage ends when this
// changes from a stage to another value.
std::optional<core::patch::InstallStage> run_stage(const PanelSnapshot& panel);
// The selected world admits a start: online, with an endpoint.
bool world_admits_start(const PanelSnapshot& panel);

MainButtonState main_button(const PanelSnapshot& panel);
// The label of the big button's row in the home screen's menu.
std::string_view main_menu_label(const MainButtonState& state);
// The big button's accessible name (a message id).
std::string_view main_button_accessible_name(const MainButtonState& state);
// What Play writes into the status line when the big button is disabled
// and has an action; none otherwise.
std::optional<i18n::LocalizedText> main_button_refusal(const PanelSnapshot& panel);

i18n::LocalizedText game_limit_line();
i18n::LocalizedText running_status_line(std::size_t instance_count);

struct FooterButton {
  bool visible = true;
  bool enabled = true;
  std::string_view icon;
  i18n::LocalizedText caption;
};

struct FooterButtons {
  FooterButton instances;
  FooterButton download;
  FooterButton pause;
  FooterButton repair;
  FooterButton try_graphics;
  FooterButton graphics;
  FooterButton report_bug;
};

FooterButtons footer_buttons(const PanelSnapshot& panel);

struct InstanceRow {
  std::string title;  // "Ann · Ember"
  i18n::LocalizedText state;
};
std::vector<InstanceRow> instance_rows(const PanelSnapshot& panel);
bool start_another_enabled(const PanelSnapshot& panel);

// 100 × the fraction clamped to 0..1, rounded half away from zero.
int progress_percent(double fraction);

}  // namespace tavrin::launcher::ui

namespace tavrin::launcher::ui {

// The progress bar's animation target: a new animation (a new generation),
// from the value drawn to the target, starts only when the clamped fraction
// moves by more than the float epsilon, up or down.
struct ProgressAnimation {
  float target = 0;
  std::uint64_t generation = 0;
};
// True when a new animation starts.
bool retarget_progress(ProgressAnimation& animation, float fraction);

// The big button's skin: disabled, pressed, hovered or normal.
std::string_view main_button_skin(bool enabled, bool hovered, bool pressed);

}  // namespace tavrin::launcher::ui
