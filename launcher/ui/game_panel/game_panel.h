// The game panel: everything the launcher knows about the local game. It
// holds whether the game is installed and in which version, runs the
// start-up validation and the install, update, repair and activation runs
// with their progress, keeps a verified update that waits for activation,
// admits, starts and follows the games started from the launcher, and
// quits them in order.
//
// The panel lives on the GUI thread and is only touched there. Work that
// blocks (the installation pipeline, the game start, the closing of the
// sessions at quit) runs through the PanelExecutor and comes back as posted
// calls, each dropped when the panel is gone. A run's progress crosses in a
// bounded channel (8 messages); the job closes its end when it finishes, and
// a channel that closes without the job's result counts as a failed run, so
// the panel never stays busy. The panel closes its end before it lets a run
// go, so a job blocked on a full channel always returns.
//
// What it tells the home screen goes out as GamePanelEvents; what the home
// screen knows (account, world, preferences) comes in through
// sync_session_context. GamePanelModel shows it to QML.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/game/game_launch.h"
#include "core/game/game_sessions.h"
#include "core/game/installed_game.h"
#include "core/install/installation.h"
#include "core/patch/install_run.h"
#include "launcher/i18n/localization.h"
#include "launcher/services/instances.h"
#include "launcher/services/progress_channel.h"
#include "launcher/ui/game_panel/game_panel_view.h"
#include "launcher/ui/game_panel/install_progress_view.h"
#include "launcher/ui/game_panel/run_accounting.h"
#include "launcher/ui/shell/game_panel_event.h"
#include "platform/clock.h"

namespace tavrin::launcher::ui {

inline constexpr std::chrono::seconds auto_update_interval{300};
inline constexpr std::chrono::seconds quit_wait_limit{5};
// A game that ends with a non-zero code within this many whole seconds (so
// up to 9.999 s) is offered the other API.
inline constexpr std::chrono::seconds early_exit_limit{9};
// The game's exit code when it lost its graphics device.
inline constexpr std::uint32_t device_lost_exit_code = 3;

// Runs blocking work off the GUI thread and posts calls back to it. A run
// (validation, install, update, repair, activation) may last minutes: it
// goes to run(), never where the short work waits.
class PanelExecutor {
 public:
  virtual ~PanelExecutor() = default;
  virtual void background(std::function<void()> work) = 0;
  virtual void run(std::function<void()> work) = 0;
  virtual void post(std::function<void()> call) = 0;
};

// The signed-in account as the home screen hands it over.
struct PanelSession {
  core::game::AccountSession session;
  // Refreshes and stores the account's tokens for the game's broker.
  std::shared_ptr<core::game::AccountLink> accounts;
};

// What the home screen pushes after every account, world, token or
// preferences change.
struct SessionPush {
  std::optional<core::patch::Server> selected_world;
  std::optional<PanelSession> session;
  bool sign_in_available = false;
  bool account_change_running = false;
  bool reopen_after_update = false;
  bool parallel_downloads = true;
  bool auto_update = false;
  std::optional<core::GraphicsApi> graphics_api;  // as the player chose it; none when never chosen
};

// The API a game really used: its graphics report's api when that names
// dx12 or vulkan exactly, otherwise the API requested for its start.
core::GraphicsApi used_graphics_api(const std::optional<std::string>& reported, core::GraphicsApi requested);

// The other API offered after an exit: none while quitting, after a failed
// wait or a clean exit; after a lost device or a run of 9 whole seconds or
// less, the first of dx12 and vulkan that differs from the used one.
std::optional<core::GraphicsApi> graphics_api_offer(bool quitting,
                                                    const std::optional<std::uint32_t>& exit_code,
                                                    std::chrono::nanoseconds run_time,
                                                    core::GraphicsApi used);

using LaunchGame =
    std::function<std::expected<core::game::OneShotReceiver<core::game::GameExit>, core::game::LaunchFailure>(
        core::game::LaunchRequest)>;

struct GamePanelOptions {
  // Present only when the launcher has a game release feed.
  std::optional<core::install::Installation> installation;
  std::shared_ptr<PanelExecutor> executor;
  platform::Clock* clock = &platform::real_clock();
  // Telemetry; the launcher's product events when empty.
  std::function<void(const AccountedEvent&)> record_event;
  // Checks the installed release before a validation or a start.
  core::game::InstalledGameVerifier verify = core::game::verify_installed_game;
  // Game starts.
  LaunchGame launch = core::game::launch_game;
  core::game::LauncherIdentity launcher;
  std::shared_ptr<core::game::LaunchShell> shell = core::game::quiet_shell();
  core::game::IpcOptions ipc;
  std::filesystem::path pipe_folder;
  // The output log: a new source named "game N" and its line sink, and
  // emptying it when the first of a new set of games starts.
  std::function<core::game::GameOutputSink(std::uint64_t number)> add_output_source;
  std::function<void()> clear_output;
  std::function<core::Language()> language = [] { return core::Language::En; };
  // How long quitting waits for the sessions to close, and what closes
  // them (the sessions' own closing by default).
  std::chrono::milliseconds quit_wait = quit_wait_limit;
  std::function<void(const core::game::GameInstances&, const core::game::GameSessions&)> close_sessions;
};

class GamePanel {
 public:
  explicit GamePanel(GamePanelOptions options);
  ~GamePanel();
  GamePanel(const GamePanel&) = delete;
  GamePanel& operator=(const GamePanel&) = delete;

  // `view` after every change of what is shown; `event` for the home screen.
  void set_listeners(std::function<void()> view, std::function<void(const GamePanelEvent&)> event);
  // Starts the validation when there is an installation.
  void start();

  PanelSnapshot snapshot() const;
  const i18n::LocalizedText& status_line() const { return display_.status_line; }
  float progress_fraction() const { return display_.progress_fraction; }
  const std::optional<std::string>& installed_version() const { return installed_version_; }
  bool run_busy() const { return run_busy_; }
  bool paused() const { return paused_; }
  bool has_pending_update() const { return pending_update_ != nullptr; }
  bool play_after_check() const { return play_after_check_; }
  const services::Instances& instances() const { return instances_; }
  std::optional<core::GraphicsApi> offered_graphics_api() const { return offered_graphics_api_; }
  core::GraphicsApi graphics_api() const { return graphics_api_; }
  const core::game::GameInstances& quit_gate() const { return quit_gate_; }
  const core::game::GameSessions& game_sessions() const { return game_sessions_; }

  // The big button and Play.
  void press_main_button();
  void click_main_button();
  void check_for_game_updates();
  void repair_game();
  void enter_world();
  void auto_update_check();
  // Footer buttons.
  void click_download();
  void click_pause();
  void click_repair();
  void click_try_graphics();
  void click_graphics();
  void click_report_bug();
  void start_another_instance();

  // The operations of the runs.
  void start_install_run(bool repair, bool quiet);
  void apply_pending_update();

  // From the home screen.
  void sync_session_context(SessionPush push);
  void set_launcher_update_applying(bool applying);
  // The GraphicsApiChosen answer: the API for the next start, then a start.
  void use_graphics_api(core::GraphicsApi api);

  // Applies the broker events queued by running games' brokers.
  void drain_broker_events();

  // Quitting: refuses every later start, asks the installation run under way
  // to stop as a pause does (what it completed stays), then closes the
  // sessions on a thread of its own and calls `done` on the GUI thread once
  // they closed or the wait limit passed, whichever is first.
  void shut_down_game_sessions(std::function<void()> done);

 private:
  struct RunMessage;
  struct RunChannel;
  struct Alive {};

  template <typename F>
  void post(F call);
  void notify_view();
  void send_event(GamePanelEvent event);
  void emit_changed() { send_event({GamePanelEvent::Changed{}}); }

  void start_validation();
  struct RunLink;
  // Opens a new run's channel (the previous run's is closed).
  RunLink open_run(platform::SteadyTime started);
  void drain_run(const std::shared_ptr<RunChannel>& channel);
  void validation_finished(RunMessage message);
  void install_finished(RunMessage message, platform::SteadyTime started);
  void run_ended_without_result(const std::shared_ptr<RunChannel>& channel);
  void activation_finished(std::expected<std::string, core::InstallError> result,
                           std::shared_ptr<const core::patch::Generation> generation);
  void play_after_check_start();

  std::optional<core::game::SessionHold> begin_game_start(std::uint64_t instance, const std::string& account,
                                                          const std::string& name);
  void abandon_game_start(std::uint64_t instance, i18n::LocalizedText message);
  void report_session_failure(const std::string& account, i18n::LocalizedText message);
  void launch_failed(std::uint64_t instance, core::game::LaunchFailure failure);
  void launch_started(std::uint64_t instance);
  struct ExitContext;
  void game_exit_notice(std::uint64_t instance, core::game::GameExit exit, const ExitContext& context);
  void finish_hold(core::game::HoldEnd end);

  GamePanelOptions options_;
  std::function<void()> view_;
  std::function<void(const GamePanelEvent&)> event_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

  services::Instances instances_;
  std::uint64_t next_instance_id_ = 0;
  std::optional<core::patch::Server> selected_world_;
  std::optional<PanelSession> session_;
  std::optional<std::string> installed_version_;
  std::shared_ptr<const core::patch::Generation> pending_update_;
  std::shared_ptr<RunChannel> run_;
  bool run_busy_ = false;
  bool run_has_stages_ = false;
  bool run_is_repair_ = false;
  bool paused_ = false;
  std::shared_ptr<std::stop_source> pause_request_ = std::make_shared<std::stop_source>();
  ProgressDisplay display_;
  RunAccounting accounting_;
  bool play_after_check_ = false;
  bool sign_in_available_ = false;
  bool account_change_running_ = false;
  bool launcher_update_applying_ = false;
  bool auto_update_ = false;
  bool parallel_downloads_ = true;
  bool reopen_after_update_ = false;
  core::GraphicsApi graphics_api_ = core::GraphicsApi::Dx12;
  std::optional<core::GraphicsApi> requested_graphics_api_;  // none: the player chose none
  std::optional<core::GraphicsApi> offered_graphics_api_;
  core::game::GameInstances quit_gate_;
  core::game::GameSessions game_sessions_;
  core::game::SessionEvents broker_events_;
};

}  // namespace tavrin::launcher::ui
