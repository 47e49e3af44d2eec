/*
 * Runs the game panel: it checks, installs, repairs and updates the game, starts games and follows
 * them to their exit. Slow work goes to the executor; a run's messages come back through its own
 * channel and other results are posted directly, and both touch the panel only after a check that
 * it still exists. One run is busy at a time, and a staged update is activated only while no game
 * is listed. Entering a world is itself a run: play_after_check_ keeps the wish until the run, or
 * the activation after it, has ended. start() must follow the construction to begin the first
 * check.
 */
#include "launcher/ui/game_panel/game_panel.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/game/game_process.h"
#include "crash/panic.h"
#include "launcher/i18n/error_messages.h"
#include "launcher/services/log.h"
#include "launcher/services/product_events.h"
#include "launcher/ui/shell/graphics_choice.h"

namespace tavrin::launcher::ui {

using core::GraphicsApi;
using core::InstallError;
using core::patch::InstallOutcome;
using core::patch::InstallProgress;
using core::patch::InstallStage;
using i18n::describe_error;
using i18n::LocalizedText;
using services::log_info;

// The name the game reported wins over the requested interface. Without a report, or with a name
// that matches neither candidate, the requested one is taken as used.
GraphicsApi used_graphics_api(const std::optional<std::string>& reported, GraphicsApi requested) {
  if (reported) {
    static constexpr std::array<GraphicsApi, 2> candidates = {GraphicsApi::Dx12, GraphicsApi::Vulkan};
    if (auto api = core::graphics_api_by_name(candidates, *reported)) return *api;
  }
  return requested;
}

// Offers the other graphics interface after a failed run. A Dx12 game that ends with
// device_lost_exit_code after an hour gets Vulkan offered; the same run with exit code 0, without
// a known code, or during a quit gets nothing.
std::optional<GraphicsApi> graphics_api_offer(bool quitting, const std::optional<std::uint32_t>& exit_code,
                                              std::chrono::nanoseconds run_time, GraphicsApi used) {
  if (quitting || !exit_code || *exit_code == 0) return std::nullopt;
  // Other failure codes count only for an early exit. The cast drops fractions of a second, so a
  // run that goes half a second past a limit of whole seconds still counts as early.
  if (*exit_code != device_lost_exit_code &&
      std::chrono::duration_cast<std::chrono::seconds>(run_time) > early_exit_limit) {
    return std::nullopt;
  }
  return used == GraphicsApi::Dx12 ? GraphicsApi::Vulkan : GraphicsApi::Dx12;
}

// What a run's job sends to the panel. Progress may come many times; either kind of result is the
// last message, and drain_run stops reading after it.
struct GamePanel::RunMessage {
  using ValidationResult = std::expected<std::optional<std::string>, InstallError>;
  using InstallResult = std::expected<InstallOutcome, InstallError>;
  explicit RunMessage(const InstallProgress& report) : value(report) {}
  explicit RunMessage(ValidationResult result) : value(std::move(result)) {}
  explicit RunMessage(InstallResult result) : value(std::move(result)) {}
  std::variant<InstallProgress, ValidationResult, InstallResult> value;
};

// The foreground end of one validation or install run.
struct GamePanel::RunChannel {
  RunChannel(services::ChannelReceiver<RunMessage> receiver, platform::SteadyTime started)
      : receiver(std::move(receiver)), started(started) {}
  services::ChannelReceiver<RunMessage> receiver;
  platform::SteadyTime started;
  // Set once the result, or the loss of the run, is being handled. Notices still queued for the
  // channel then find nothing to do.
  bool finished = false;
};

// What the exit notice needs from the start. The requested interface is kept as it was then, so a
// later change of the setting does not alter what this game is taken to have used.
struct GamePanel::ExitContext {
  std::shared_ptr<core::game::GameReportState> report;
  GraphicsApi requested = GraphicsApi::Dx12;
};

// Hooks left empty get their defaults here, so the later code calls close_sessions and
// record_event without a check.
GamePanel::GamePanel(GamePanelOptions options) : options_(std::move(options)) {
  display_.status_line =
      LocalizedText(options_.installation ? "game-checking-installed" : "game-feed-unconfigured");
  reset_transfer_meter(display_.transfer_meter, 0, options_.clock->steady_now());
  if (!options_.close_sessions) {
    options_.close_sessions = [](const core::game::GameInstances& gate,
                                 const core::game::GameSessions& sessions) {
      gate.end_all_game_sessions(sessions);
    };
  }
  if (!options_.record_event) {
    options_.record_event = [](const AccountedEvent& event) {
      std::vector<services::EventAttribute> attributes;
      for (const auto& a : event.attributes) attributes.push_back({a.key, a.value});
      services::record_event(event.name, std::move(attributes));
    };
  }
  // Busy already before start() is called, so no install run can slip in ahead of the first
  // validation. A panel without an installation never validates and must not stay busy.
  if (options_.installation) run_busy_ = true;
}

GamePanel::~GamePanel() {
  // A running pipeline stops after its current read; a job blocked on a
  // full channel returns at once.
  pause_request_->request_stop();
  if (run_) run_->receiver.close();
}

// Either listener may be empty; notify_view and send_event check before they call.
void GamePanel::set_listeners(std::function<void()> view, std::function<void(const GamePanelEvent&)> event) {
  view_ = std::move(view);
  event_ = std::move(event);
}

void GamePanel::start() {
  if (options_.installation) start_validation();
}

template <typename F>
void GamePanel::post(F call) {
  std::weak_ptr<Alive> alive = alive_;
  options_.executor->post([alive, call = std::move(call)]() mutable {
    if (alive.lock()) call();
  });
}

void GamePanel::notify_view() {
  if (view_) view_();
}

void GamePanel::send_event(GamePanelEvent event) {
  if (event_) event_(event);
}

// Copies the state into plain values, from which the button rules decide. A handler takes a new
// snapshot for each decision, so it never acts on what an earlier render showed.
PanelSnapshot GamePanel::snapshot() const {
  PanelSnapshot p;
  p.instances = instances_;
  p.has_installation = options_.installation.has_value();
  p.installed_version = installed_version_;
  p.pending_update = pending_update_ != nullptr;
  p.run_busy = run_busy_;
  p.run_has_stages = run_has_stages_;
  p.quiet_run = display_.quiet_run;
  p.run_is_repair = run_is_repair_;
  p.paused = paused_;
  p.pause_requested = pause_request_->stop_requested();
  p.install_stage = display_.install_stage;
  p.progress_fraction = display_.progress_fraction;
  // The session's tokens stay out of the snapshot; it tells only whether there is a refresh token.
  if (session_) {
    p.session = SessionInfo{session_->session.subject, session_->session.display_name,
                            session_->session.refresh_token.has_value()};
  }
  p.selected_world = selected_world_;
  p.sign_in_available = sign_in_available_;
  p.account_change_running = account_change_running_;
  p.launcher_update_applying = launcher_update_applying_;
  p.graphics_api = graphics_api_;
  p.offered_graphics_api = offered_graphics_api_;
  return p;
}

// ---- The big button and the menu actions ----

void GamePanel::press_main_button() {
  const PanelSnapshot panel = snapshot();
  const MainButtonState state = main_button(panel);
  if (state.enabled) {
    click_main_button();
    return;
  }
  // A press on the disabled button is not lost: where a reason is known, it becomes the status
  // line.
  if (auto refusal = main_button_refusal(panel)) {
    display_.status_line = std::move(*refusal);
    notify_view();
  }
}

void GamePanel::click_main_button() {
  // The state is worked out again, so a direct call is held to the same rules as a press.
  const MainButtonState state = main_button(snapshot());
  if (!state.enabled || !state.action) return;
  switch (*state.action) {
    case MainAction::ApplyUpdate:
      apply_pending_update();
      return;
    case MainAction::SignIn:
      send_event({GamePanelEvent::SignInRequested{}});
      return;
    case MainAction::EnterWorld:
      enter_world();
      return;
  }
}

void GamePanel::check_for_game_updates() {
  if (!options_.installation || run_busy_ || pending_update_) return;
  // run_is_repair_ keeps its value after a run has ended, so it counts only together with paused_.
  // A paused repair goes on as a repair, while a check after a finished repair is an ordinary one.
  start_install_run(run_is_repair_ && paused_, false);
}

void GamePanel::repair_game() {
  if (!options_.installation || run_busy_ || pending_update_ || !installed_version_) return;
  start_install_run(true, false);
}

// Does not start the game itself. It sets the wish to play and begins a visible run; once the game
// is known to be current, install_finished starts it. The wish is set only after the guards, so a
// refused call leaves nothing behind that a later run would act on.
void GamePanel::enter_world() {
  if (run_busy_ || account_change_running_ || launcher_update_applying_ || pending_update_ ||
      !installed_version_ || !options_.installation) {
    return;
  }
  play_after_check_ = true;
  start_install_run(false, false);
}

// Leaves a paused run alone, since starting one here would undo the user's pause. The check is
// quiet, so the progress bar is not reset for it.
void GamePanel::auto_update_check() {
  if (run_busy_ || paused_ || pending_update_ || !installed_version_ || !auto_update_) return;
  start_install_run(false, true);
}

void GamePanel::click_download() {
  if (footer_buttons(snapshot()).download.enabled) start_install_run(run_is_repair_ && paused_, false);
}

void GamePanel::click_pause() {
  const FooterButton pause = footer_buttons(snapshot()).pause;
  if (!pause.visible || !pause.enabled) return;
  // While paused the same button resumes, with the repair flag of the paused run.
  if (paused_) {
    start_install_run(run_is_repair_, false);
    return;
  }
  // This only asks for the pause. The panel stays busy until the job answers with its outcome, and
  // only then does install_finished set paused_.
  pause_request_->request_stop();
  display_.status_line = LocalizedText("footer-pausing");
  notify_view();
}

void GamePanel::click_repair() {
  if (footer_buttons(snapshot()).repair.enabled) start_install_run(true, false);
}

void GamePanel::click_try_graphics() {
  if (offered_graphics_api_) send_event({GamePanelEvent::GraphicsApiChosen{*offered_graphics_api_}});
}

void GamePanel::click_graphics() { send_event({GamePanelEvent::OpenGraphicsSettings{}}); }

void GamePanel::click_report_bug() { send_event({GamePanelEvent::ReportBugRequested{}}); }

void GamePanel::start_another_instance() {
  if (start_another_enabled(snapshot())) enter_world();
}

// The choice counts as both the requested and the effective interface, where a session push may
// turn the requested one into another. The view is told of the change even if enter_world then
// refuses.
void GamePanel::use_graphics_api(GraphicsApi api) {
  const bool changed = graphics_api_ != api;
  graphics_api_ = api;
  requested_graphics_api_ = api;
  if (changed) notify_view();
  enter_world();
}

void GamePanel::sync_session_context(SessionPush push) {
  selected_world_ = std::move(push.selected_world);
  session_ = std::move(push.session);
  sign_in_available_ = push.sign_in_available;
  account_change_running_ = push.account_change_running;
  reopen_after_update_ = push.reopen_after_update;
  parallel_downloads_ = push.parallel_downloads;
  graphics_api_ = effective_graphics_api(push.graphics_api);
  requested_graphics_api_ = push.graphics_api;
  // Only the change from off to on starts a check, so repeated pushes with the setting on do not.
  // If the installed version is not known yet the check returns at once, and validation_finished
  // tries it again.
  const bool turned_on = push.auto_update && !auto_update_;
  auto_update_ = push.auto_update;
  notify_view();
  if (turned_on) auto_update_check();
}

void GamePanel::set_launcher_update_applying(bool applying) {
  launcher_update_applying_ = applying;
  notify_view();
}

// ---- Runs ----

struct GamePanel::RunLink {
  std::shared_ptr<services::ChannelSender<RunMessage>> sender;
  std::function<void()> notify;  // drains the run's messages on the GUI thread, unless the panel is gone
};

// Opens the channel of a new run and makes it the current one. Closing the previous receiver lets
// a job blocked on that channel return. The notice holds the channel weakly, so a late one for a
// replaced run does not keep it alive or reach the new run.
GamePanel::RunLink GamePanel::open_run(platform::SteadyTime started) {
  auto [sender, receiver] = services::bounded_channel<RunMessage>();
  auto channel = std::make_shared<RunChannel>(std::move(receiver), started);
  if (run_) run_->receiver.close();
  run_ = channel;
  std::weak_ptr<Alive> alive = alive_;
  std::weak_ptr<RunChannel> weak_channel = channel;
  auto notify = [this, alive, executor = options_.executor, weak_channel] {
    // The job may call this from its own thread, so the drain is posted. The panel is touched only
    // after alive.lock() has succeeded, as the job can outlast it.
    executor->post([this, alive, weak_channel] {
      auto channel = weak_channel.lock();
      if (alive.lock() && channel) drain_run(channel);
    });
  };
  return {std::make_shared<services::ChannelSender<RunMessage>>(std::move(sender)), std::move(notify)};
}

// run_has_stages_ stays false here, and by that drain_run tells the progress of a validation from
// that of an install run.
void GamePanel::start_validation() {
  run_busy_ = true;
  display_.status_line = LocalizedText("game-checking-installed");
  auto [shared_sender, notify] = open_run(options_.clock->steady_now());
  options_.executor->run([installation = *options_.installation, verify = options_.verify,
                          clock = options_.clock, shared_sender, notify] {
    try {
      services::ProgressSink<RunMessage> sink(*shared_sender, *clock);
      auto result = core::game::validate_installed_game(
          installation, verify, [&](std::uint64_t done, std::uint64_t total) {
            sink(InstallProgress{
                .stage = InstallStage::Checking, .done = done, .total = total, .pipeline = std::nullopt});
            notify();
          });
      shared_sender->send(RunMessage(std::move(result)));
    } catch (...) {
      // Closing without a result tells the panel the run failed.
    }
    // The order matters: result, close, notice. The last notice comes after the close, so the
    // drain it causes finds either the result or a closed channel. With the notice first, a job
    // that threw could leave the panel busy for good.
    shared_sender->close();
    notify();
  });
  notify_view();
}

// Begins an install, update check or repair. The guards return without a word, so callers need not
// know whether another run is going on. State and display are set before the job is handed over,
// and the job takes its own copies, so it can finish without the panel.
void GamePanel::start_install_run(bool repair, bool quiet) {
  // While the launcher's own files are being replaced no run starts either.
  if (run_busy_ || pending_update_ || launcher_update_applying_) return;
  if (!options_.installation) return;
  core::install::Installation installation = *options_.installation;

  run_busy_ = true;
  run_has_stages_ = true;
  paused_ = false;
  display_.install_stage = InstallStage::Checking;
  run_is_repair_ = repair;
  display_.quiet_run = quiet;
  display_.status_line = LocalizedText("game-opening-update");
  display_.run_bytes = 0;
  if (accounting_.begin_run(installed_version_.has_value()))
    options_.record_event(AccountedEvent{"game_install_started", {}});
  // A quiet check leaves the bar's fraction as it was. A visible run starts again from 0 and names
  // what it is about to do: repair, update or first install.
  if (!quiet) {
    display_.progress_fraction = 0;
    display_.status_line = LocalizedText(repair               ? "game-opening-repair"
                                         : installed_version_ ? "game-opening-update"
                                                              : "game-opening-install");
    display_.install_stage = repair ? InstallStage::Checking : InstallStage::Preparing;
  }
  // Each run gets a fresh stop source: a pause is asked for once per run.
  pause_request_ = std::make_shared<std::stop_source>();
  const platform::SteadyTime started = options_.clock->steady_now();

  auto [shared_sender, notify] = open_run(started);
  installation.parallel_downloads = parallel_downloads_ ? 1 : 0;
  options_.executor->run([installation = std::move(installation), repair, pause = pause_request_,
                          clock = options_.clock, shared_sender, notify] {
    try {
      services::ProgressSink<RunMessage> sink(*shared_sender, *clock);
      core::patch::ProgressCallback progress = [&](const InstallProgress& report) {
        sink(report);
        notify();
      };
      auto result =
          core::patch::install_or_update_game(installation, repair, pause->get_token(), progress, *clock);
      // Logged by the job itself, so the outcome reaches the log even when the panel is gone and
      // nobody reads the channel.
      if (!result) {
        log_info("game installation failed (repair={}): {}", repair, result.error().debug());
      } else if (std::holds_alternative<InstallOutcome::Pending>(result->value)) {
        log_info("game installation waiting for running games");
      } else if (std::holds_alternative<InstallOutcome::Paused>(result->value)) {
        log_info("game installation paused; completed packs retained");
      } else {
        log_info("game installation activated: {}", std::get<InstallOutcome::Ready>(result->value).version);
      }
      shared_sender->send(RunMessage(std::move(result)));
    } catch (...) {
      // Closing without a result tells the panel the run failed.
    }
    shared_sender->close();
    notify();
  });
  notify_view();
}

// One drain takes all waiting messages, so the drains posted for the same messages find the
// channel empty and just return. Messages of a run that is no longer the current one are dropped
// here.
void GamePanel::drain_run(const std::shared_ptr<RunChannel>& channel) {
  if (channel != run_ || channel->finished) return;
  while (true) {
    bool closed = false;
    auto message = channel->receiver.try_receive(closed);
    if (!message) {
      // Closed and empty without a result means that the job threw. Empty but open means that more
      // is to come.
      if (closed) run_ended_without_result(channel);
      return;
    }
    const bool final_message = !std::holds_alternative<InstallProgress>(message->value);
    if (final_message) {
      // Marked finished before the result is handled, because the handler may begin the next run:
      // a validation can lead to the automatic update check, which replaces run_. The loop returns
      // afterwards for the same reason.
      channel->finished = true;
      channel->receiver.close();
    }
    // A result shows its kind by its type, but progress looks the same for both kinds of run, so
    // run_has_stages_ decides where it goes.
    if (std::holds_alternative<RunMessage::ValidationResult>(message->value) ||
        (std::holds_alternative<InstallProgress>(message->value) && !run_has_stages_)) {
      validation_finished(std::move(*message));
    } else {
      install_finished(std::move(*message), channel->started);
    }
    if (final_message) return;
  }
}

void GamePanel::run_ended_without_result(const std::shared_ptr<RunChannel>& channel) {
  channel->finished = true;
  channel->receiver.close();
  display_.quiet_run = false;
  play_after_check_ = false;
  // Only install runs were counted at their start, so only they are counted at their end. This has
  // to be read before the flag is cleared below.
  if (run_has_stages_) {
    if (auto event = accounting_.end_run(options_.clock->steady_now() - channel->started, display_.run_bytes,
                                         RunAccounting::End::Failed, "other")) {
      options_.record_event(*event);
    }
  }
  run_busy_ = false;
  run_has_stages_ = false;
  emit_changed();
  display_.status_line = LocalizedText("error-run-lost");
  notify_view();
}

void GamePanel::validation_finished(RunMessage message) {
  if (auto* report = std::get_if<InstallProgress>(&message.value)) {
    show_install_progress(display_, *report, options_.clock->steady_now());
    notify_view();
    return;
  }
  auto& result = std::get<RunMessage::ValidationResult>(message.value);
  run_busy_ = false;
  emit_changed();
  // A successful check may still hold no version: then nothing is installed and the panel offers
  // the install. A failed check leaves installed_version_ as it was.
  if (result) {
    installed_version_ = *result;
    if (installed_version_) {
      display_.progress_fraction = 1;
      display_.status_line = LocalizedText("game-version-ready").with_str_arg("version", *installed_version_);
    } else {
      display_.status_line = LocalizedText("game-ready-to-install");
    }
    notify_view();
    // Comes after run_busy_ was cleared and the version stored; the check refuses to start without
    // either.
    auto_update_check();
    return;
  }
  log_info("installed game verification failed: {}", result.error().debug());
  display_.status_line = describe_error(result.error());
  notify_view();
}

// Takes the messages of an install run. A progress report only updates the display. A result is
// first entered in the accounting, then the run's flags are cleared, and only then is the outcome
// acted on.
void GamePanel::install_finished(RunMessage message, platform::SteadyTime started) {
  if (auto* report = std::get_if<InstallProgress>(&message.value)) {
    show_install_progress(display_, *report, options_.clock->steady_now());
    notify_view();
    return;
  }
  auto& result = std::get<RunMessage::InstallResult>(message.value);
  // Read and cleared in one step: the text for an unchanged version depends on whether this run
  // was quiet, and the next run sets the flag anew.
  const bool was_quiet = std::exchange(display_.quiet_run, false);
  const auto duration = options_.clock->steady_now() - started;

  using End = RunAccounting::End;
  std::optional<AccountedEvent> event;
  if (!result) {
    event =
        accounting_.end_run(duration, display_.run_bytes, End::Failed, install_error_type(result.error()));
  } else if (auto* ready = std::get_if<InstallOutcome::Ready>(&result->value)) {
    event = accounting_.end_run(duration, display_.run_bytes, End::Activated, {}, ready->version);
  } else if (std::holds_alternative<InstallOutcome::Pending>(result->value)) {
    event = accounting_.end_run(duration, display_.run_bytes, End::Staged);
  } else {
    event = accounting_.end_run(duration, display_.run_bytes, End::Paused);
  }
  if (event) options_.record_event(*event);

  // Cleared before the outcome is handled, since apply_pending_update and play_after_check_start
  // both do nothing while a run is busy.
  run_busy_ = false;
  run_has_stages_ = false;
  emit_changed();

  if (!result) {
    play_after_check_ = false;
    display_.status_line = describe_error(result.error());
  } else if (std::holds_alternative<InstallOutcome::Paused>(result->value)) {
    play_after_check_ = false;
    paused_ = true;
    display_.status_line = LocalizedText("game-paused");
  } else if (auto* pending = std::get_if<InstallOutcome::Pending>(&result->value)) {
    display_.progress_fraction = 1;
    display_.status_line = LocalizedText("game-update-ready");
    // The update is staged but not active. Without games it is activated at once; otherwise it
    // waits until the last one leaves the list. play_after_check_ stays set, so
    // activation_finished can still enter the world.
    pending_update_ = pending->generation;
    if (instances_.empty()) apply_pending_update();
  } else {
    const std::string& version = std::get<InstallOutcome::Ready>(result->value).version;
    const bool installed_before = installed_version_.has_value();
    const bool same = installed_before && *installed_version_ == version;
    // For example, a first install of v1 gives game-up-to-date; v1 found again gives
    // game-version-ready after a quiet check and game-up-to-date after a visible one; v1 followed
    // by v2 gives game-updated.
    const char* id = !installed_before ? "game-up-to-date"
                     : same            ? (was_quiet ? "game-version-ready" : "game-up-to-date")
                                       : "game-updated";
    display_.status_line = LocalizedText(id).with_str_arg("version", version);
    installed_version_ = version;
    display_.progress_fraction = 1;
    // Comes after installed_version_ was set, because the start is refused without an installed
    // version.
    if (play_after_check_) play_after_check_start();
    play_after_check_ = false;
  }
  notify_view();
}

// Activates the staged update if nothing stands in the way. The guards return silently, so it can
// be called whenever a game leaves the list: with one of two games still listed nothing happens,
// and the call for the last one activates.
void GamePanel::apply_pending_update() {
  if (!instances_.empty() || run_busy_ || launcher_update_applying_) return;
  if (!options_.installation) return;
  if (!pending_update_) return;
  // The generation leaves the panel while the activation runs and comes back if it fails, so the
  // same update can be tried again without another download.
  std::shared_ptr<const core::patch::Generation> generation = std::move(pending_update_);
  pending_update_ = nullptr;
  run_busy_ = true;
  display_.status_line = LocalizedText("game-applying");
  // Lets go of the finished run's channel, so its late notices are ignored while the activation is
  // busy.
  if (run_) run_->receiver.close();
  run_ = nullptr;
  std::weak_ptr<Alive> alive = alive_;
  auto executor = options_.executor;
  executor->run(
      [this, alive, executor, installation = *options_.installation, generation, clock = options_.clock] {
        // Empty means that the activation threw, which is different from an error it returned; the
        // two are told apart on the GUI thread.
        std::optional<std::expected<std::string, InstallError>> result;
        try {
          result = core::patch::activate_game_update(installation, *generation, *clock);
        } catch (...) {
        }
        executor->post([this, alive, generation, result = std::move(result)]() mutable {
          if (!alive.lock()) return;
          if (!result) {
            // The activation ended without a result: the update stays ready.
            run_busy_ = false;
            pending_update_ = generation;
            emit_changed();
            display_.status_line = LocalizedText("error-run-lost");
            notify_view();
            return;
          }
          activation_finished(std::move(*result), generation);
        });
      });
  notify_view();
}

void GamePanel::activation_finished(std::expected<std::string, InstallError> result,
                                    std::shared_ptr<const core::patch::Generation> generation) {
  run_busy_ = false;
  emit_changed();
  if (!result) {
    // The failed update is kept as pending, so it still blocks new runs and can be applied again.
    pending_update_ = std::move(generation);
    display_.status_line = describe_error(result.error());
    notify_view();
    return;
  }
  installed_version_ = *result;
  display_.status_line = LocalizedText("game-applied");
  // The wish is taken before enter_world sets it again for its own run. That run checks the game
  // once more, now with the new version installed, and then starts it.
  const bool play = std::exchange(play_after_check_, false);
  notify_view();
  if (play || reopen_after_update_) enter_world();
}

// ---- Game starts and exits ----

void GamePanel::play_after_check_start() {
  // Taking the wish here makes one request start at most one game. The conditions of enter_world
  // are checked again, because the account, the launcher update or the world may have changed
  // while the run was going on.
  if (!std::exchange(play_after_check_, false)) return;
  if (run_busy_ || account_change_running_ || launcher_update_applying_ || pending_update_ ||
      !installed_version_) {
    return;
  }
  if (!options_.installation) return;
  // A new start withdraws the offer made after an earlier exit.
  offered_graphics_api_.reset();
  if (!selected_world_ || !session_) return;
  const core::patch::Server world = *selected_world_;
  const PanelSession session = *session_;

  // Only the first game clears the output; with another one still listed, its lines would go too.
  if (instances_.empty() && options_.clear_output) options_.clear_output();
  if (instances_.size() >= services::max_running_games) {
    display_.status_line = game_limit_line();
    notify_view();
    return;
  }
  const std::uint64_t id = next_instance_id_++;
  // Listed as starting before the launch begins, so the game counts towards the limit at once and
  // no update can be activated under it. Each path that fails must take the entry out again.
  instances_.push_back({session.session.subject, session.session.display_name, world.name, id,
                        services::InstanceState::Starting});
  core::game::GameOutputSink relay =
      options_.add_output_source ? options_.add_output_source(id + 1) : core::game::GameOutputSink{};
  auto report = std::make_shared<core::game::GameReportState>();

  auto hold = begin_game_start(id, session.session.subject, session.session.display_name);
  // A refusal has already removed the entry and set the status line, so there is nothing left to
  // undo.
  if (!hold) return;
  display_.status_line = LocalizedText("game-starting").with_str_arg("name", session.session.display_name);
  emit_changed();

  core::game::LaunchRequest request;
  request.instance = id;
  request.hold.emplace(std::move(*hold));
  request.sessions = game_sessions_;
  request.instances = quit_gate_;
  request.session = session.session;
  request.accounts = session.accounts;
  request.server = world;
  auto verify = options_.verify;
  request.starter = [installation = *options_.installation, verify](
                        const core::patch::Server& server, std::string_view pipe, std::string_view nonce,
                        const std::vector<std::pair<std::string, std::string>>& extra,
                        core::game::GameOutputSink sink) {
    return core::game::start_game(installation, verify, server, pipe, nonce, extra, std::move(sink));
  };
  request.relay = std::move(relay);
  request.report = report;
  request.events = broker_events_;
  request.language = options_.language();
  request.api = graphics_api_;
  request.requested_api = requested_graphics_api_;
  request.launcher = options_.launcher;
  request.shell = options_.shell;
  // The panel's clock outlives every game it starts (the real clock, or a test's).
  request.clock = std::shared_ptr<platform::Clock>(std::shared_ptr<void>{}, options_.clock);
  request.ipc = options_.ipc;
  request.pipe_folder = options_.pipe_folder;

  // The report is shared with the request, so the exit notice can read what was reported while the
  // game ran.
  const ExitContext context{report, graphics_api_};
  std::weak_ptr<Alive> alive = alive_;
  auto executor = options_.executor;
  auto shared_request = std::make_shared<core::game::LaunchRequest>(std::move(request));
  executor->background([this, alive, executor, launch = options_.launch, shared_request, id, context] {
    auto launched = launch(std::move(*shared_request));
    if (!launched) {
      auto failure = std::make_shared<core::game::LaunchFailure>(std::move(launched.error()));
      executor->post([this, alive, id, failure] {
        if (alive.lock()) launch_failed(id, std::move(*failure));
      });
      return;
    }
    // Queued before the thread that awaits the exit is started, so the notice of the start is
    // posted ahead of that of the exit.
    executor->post([this, alive, id] {
      if (alive.lock()) launch_started(id);
    });
    // The game may run for hours: its exit is awaited on a thread of its
    // own, not on the bounded pool.
    auto receiver = std::make_shared<core::game::OneShotReceiver<core::game::GameExit>>(std::move(*launched));
    auto waiter = crash::spawn_thread("game-exit", [this, alive, executor, receiver, id, context] {
      auto exit = receiver->receive();
      // No exit arrives when the channel ends without one; then there is nothing to report to the
      // panel.
      if (!exit) return;
      auto shared_exit = std::make_shared<core::game::GameExit>(std::move(*exit));
      executor->post([this, alive, id, shared_exit, context] {
        if (alive.lock()) game_exit_notice(id, std::move(*shared_exit), context);
      });
    });
    // It owns what it touches and lives until the game's exit or the quit's
    // close of the sessions, which ends the game's watcher and so its exit
    // channel; the run's end sees it in the thread census.
    if (waiter) {
      waiter->detach();
    } else {
      core::log_event(core::Level::Warn, services::log_target,
                      "the game's exit cannot be watched: no thread could start")
          .field("error", waiter.error().text());
    }
  });
  notify_view();
}

// Checks whether the account may start a game and reserves its session. The reservation comes
// last, so the earlier refusals have nothing to give back. An empty result means that
// abandon_game_start has already cleaned up.
std::optional<core::game::SessionHold> GamePanel::begin_game_start(std::uint64_t instance,
                                                                   const std::string& account,
                                                                   const std::string& name) {
  auto refuse = [&](core::StartError error) {
    abandon_game_start(instance, describe_error(error));
    return std::nullopt;
  };
  if (launcher_update_applying_ || account_change_running_) return refuse(core::StartError::AccountBusy{});
  // The game is started for the account it was asked for; if another one has signed in since, the
  // start is refused.
  if (!session_ || session_->session.subject != account) return refuse(core::StartError::AccountChanged{});
  if (!session_->session.refresh_token && game_sessions_.game_session_status(account) != 2) {
    return refuse(core::StartError::SignInRequired{name});
  }
  auto hold = core::game::reserve_game_start(quit_gate_, game_sessions_, account);
  if (!hold) return refuse(hold.error());
  return std::optional<core::game::SessionHold>(std::move(*hold));
}

// Undoes the list entry of a start that was refused. That entry may have been the last one holding
// back a staged update, so the update is tried once the entry is gone.
void GamePanel::abandon_game_start(std::uint64_t instance, LocalizedText message) {
  services::take_instance(instances_, instance);
  display_.status_line = std::move(message);
  emit_changed();
  apply_pending_update();
  notify_view();
}

void GamePanel::report_session_failure(const std::string& account, LocalizedText message) {
  // The session is dropped only if it belongs to the failed account. A failure of another
  // account's game still sets the status line and reaches the listeners, but leaves the present
  // sign-in alone.
  if (session_ && session_->session.subject == account) session_.reset();
  display_.status_line = message;
  send_event({GamePanelEvent::SessionFailed{account, std::move(message)}});
  notify_view();
}

// Settles what a game held when its launch failed or it exited. Both parts are optional; a last
// session is passed to the listeners, so they learn the account's latest state.
void GamePanel::finish_hold(core::game::HoldEnd end) {
  if (end.ticket) core::game::remove_game_session(std::move(*end.ticket));
  if (end.last_session) send_event({GamePanelEvent::AccountRefreshed{std::move(*end.last_session)}});
}

namespace {
// True only for an expired sign-in. Other launch errors, other sign-in errors among them, only
// change the status line and do not cost the user the session.
bool sign_in_expired(const core::game::LaunchError& error) {
  const auto* auth = std::get_if<core::game::LaunchError::Auth>(&error.value());
  return auth && std::holds_alternative<core::AuthError::Expired>(auth->error.value());
}
}  // namespace

void GamePanel::launch_failed(std::uint64_t instance, core::game::LaunchFailure failure) {
  // Taken out first: the entry names the account whose sign-in may have failed, and the staged
  // update below can go ahead only when the list is empty.
  auto taken = services::take_instance(instances_, instance);
  finish_hold(std::move(failure.end));
  LocalizedText message = i18n::describe_error_chain(failure.error);
  if (sign_in_expired(failure.error)) {
    report_session_failure(taken ? taken->account_id : std::string(), std::move(message));
  } else {
    display_.status_line = std::move(message);
  }
  emit_changed();
  apply_pending_update();
  notify_view();
}

void GamePanel::launch_started(std::uint64_t instance) {
  services::mark_instance_running(instances_, instance);
  // The count takes in games that are still starting, since they are listed too.
  display_.status_line = running_status_line(instances_.size());
  emit_changed();
  notify_view();
}

// Handles the end of a game: works out the graphics offer, takes the game off the list, settles
// its session and lets a waiting update go ahead. The update comes after the removal, because it
// needs an empty list.
void GamePanel::game_exit_notice(std::uint64_t instance, core::game::GameExit exit,
                                 const ExitContext& context) {
  const bool quitting = quit_gate_.is_closing();
  const auto graphics = context.report->snapshot().graphics;
  const GraphicsApi used =
      used_graphics_api(graphics ? graphics->api : std::optional<std::string>{}, context.requested);
  const std::optional<std::uint32_t> code =
      exit.status ? std::optional<std::uint32_t>(*exit.status) : std::optional<std::uint32_t>();
  offered_graphics_api_ = graphics_api_offer(quitting, code, exit.duration, used);

  if (auto taken = services::take_instance(instances_, instance)) {
    // An unknown exit code does not equal 0, so an exit without a status is also shown as
    // unexpected.
    display_.status_line = LocalizedText(code == 0u ? "game-closed" : "game-exited-unexpectedly")
                               .with_str_arg("account", taken->account_name)
                               .with_str_arg("server", taken->world_name);
  }
  finish_hold(core::game::HoldEnd{std::move(exit.ticket), std::move(exit.last_session)});
  emit_changed();
  apply_pending_update();
  notify_view();
}

// Takes all queued events and tells the view once at the end. Where several of them set the status
// line, the last one stays.
void GamePanel::drain_broker_events() {
  bool any = false;
  while (auto event = broker_events_.try_receive()) {
    any = true;
    // The game may have left the list already: the broker names its account.
    const std::string& name = event->account_name;
    std::visit(
        [&](const auto& status) {
          using S = std::decay_t<decltype(status)>;
          if constexpr (std::is_same_v<S, core::game::BrokerStatus::Revoked>) {
            // Revoked sign-ins take the same way as expired ones: the panel drops the session if
            // it is this account's, and the listeners are told.
            report_session_failure(event->account,
                                   LocalizedText("game-sign-in-revoked").with_str_arg("name", name));
          } else if constexpr (std::is_same_v<S, core::game::BrokerStatus::Trouble>) {
            display_.status_line = LocalizedText("game-trouble")
                                       .with_str_arg("name", name)
                                       .with_message_arg("reason", describe_error(*status.trouble));
          } else if constexpr (std::is_same_v<S, core::game::BrokerStatus::Refreshed>) {
            display_.status_line = running_status_line(instances_.size());
          } else {
            send_event({GamePanelEvent::FlagsChanged{event->account, status.flags}});
          }
        },
        event->status.value);
  }
  if (any) notify_view();
}

// ---- Quitting ----

void GamePanel::shut_down_game_sessions(std::function<void()> done) {
  // The gate is closed first, so that it already counts as closing when the sessions are ended and
  // when exits caused by the quit come in; those then make no graphics offer.
  quit_gate_.set_closing();
  pause_request_->request_stop();
  struct Completion {
    std::mutex mutex;
    std::condition_variable signalled;
    bool finished = false;
  };
  auto executor = options_.executor;
  // The wait happens on a background thread, so the GUI thread stays free. The job has copies of
  // what it needs and does not use the panel. done is posted without a check for the panel, so it
  // must not rely on it.
  executor->background([executor, gate = quit_gate_, sessions = game_sessions_,
                        close = options_.close_sessions, wait = options_.quit_wait, done = std::move(done)] {
    // Shared with the closing thread, which may go on after the wait below has given up.
    auto completion = std::make_shared<Completion>();
    auto closing = crash::spawn_thread("session-closing", [completion, gate, sessions, close] {
      close(gate, sessions);
      {
        std::lock_guard lock(completion->mutex);
        completion->finished = true;
      }
      completion->signalled.notify_all();
    });
    // Past the wait it may still run: it owns what it touches, and the run's
    // end sees it in the thread census.
    if (closing) {
      closing->detach();
    } else {
      // Without a thread the sessions are closed right here, beyond the reach of the time limit.
      // finished is then already true and the wait below returns at once.
      close(gate, sessions);
      completion->finished = true;
    }
    {
      std::unique_lock lock(completion->mutex);
      completion->signalled.wait_for(lock, wait, [&] { return completion->finished; });
    }
    // Posted whether the closing ended or the time ran out, so a stuck session cannot hold up the
    // quit for longer than the wait.
    executor->post(done);
  });
}

}  // namespace tavrin::launcher::ui
