#include "launcher/app/run.h"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/net/release_http.h"
#include "crash/panic.h"
#include "launcher/app/instance_channel.h"
#include "launcher/app/launcher_app.h"
#include "launcher/app/qt_messages.h"
#include "launcher/i18n/localization.h"
#include "launcher/i18n/system_language.h"
#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "launcher/services/log_file.h"
#include "launcher/services/log_filter.h"
#include "launcher/services/panic_hooks.h"
#include "launcher/services/telemetry.h"
#include "launcher/ui/kit/background.h"
#include "platform/environment.h"
#include "platform/file_ops.h"
#include "platform/native_window.h"
#include "platform/system_paths.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;

namespace {

// How long a second launch waits for the running launcher's answer.
constexpr std::chrono::milliseconds show_request_wait{1000};

// What is stopped in order at the very end: the log writer, then telemetry.
struct RunGuard {
  std::optional<services::LogGuard> log;
  std::optional<services::TelemetryHandles> telemetry;

  ~RunGuard() { stop(); }
  void stop() {
    log.reset();
    if (telemetry) telemetry->shutdown();
    telemetry.reset();
  }
};

// Nothing stays on screen, frozen, while the work of the run ends. The
// window system is told at once; no event of the ended loop runs any more.
void hide_windows(LauncherApp& launcher) {
  for (QWindow* window : QGuiApplication::topLevelWindows()) window->hide();
  if (QSystemTrayIcon* tray = launcher.tray_icon()) tray->hide();
  QGuiApplication::sync();
}

// Work that was asked to stop at Quit and still runs at the quit's deadline
// (a request without a way to cut it short, a refresh or a save on a slow
// disk) may point into the views and the statics, so nothing is destroyed
// under it: the temporary files of writes into the config folder still under
// way go while the lock still keeps any other launcher out of it (no new
// write begins once the quit did: the settings saver refuses them), then the
// lock is let go, the log (its last line this one) and telemetry stop as at
// any end, and the process ends with the work, with the status the run would
// have ended with (after its "Error: " line when start-up failed).
[[noreturn]] void leave_work_behind(std::shared_ptr<core::PreferencesStore> lock, RunGuard& guard,
                                    const std::expected<void, StartupError>& result) {
  services::log_info("Work still running at quit was left behind");
  if (lock) {
    if (auto entries = platform::read_dir(lock->preferences_path().parent_path())) {
      for (const platform::DirEntry& entry : *entries) {
        if (entry.type == platform::FileType::File && platform::is_temporary_file_name(entry.name)) {
          (void)platform::remove_file(entry.path);
        }
      }
    }
  }
  lock.reset();
  guard.stop();
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().text.c_str());
    std::fflush(stderr);
  }
  std::_Exit(result ? 0 : 1);
}

// Logging, telemetry, the subscriber, the opening events and the panic
// hooks. Without a log file (its folder or today's file cannot be created)
// none of them exists and the run goes on; a folder or file that stays open
// to other users is only a warning in the log.
void set_up_observability(const UserFolders& folders, RunGuard& guard) {
  auto log = services::set_up_log_file(folders.data / "logs", services::LogFilter::from_environment());
  if (!log) return;
  std::optional<services::TelemetrySetup> telemetry;
  std::optional<std::string> telemetry_error;
  std::vector<std::string> warnings;
  if (!services::telemetry_switched_off(platform::environment_variable("TAVRIN_OTLP_DISABLED"))) {
    auto endpoint =
        services::choose_telemetry_endpoint(platform::environment_variable("TAVRIN_OTLP_ENDPOINT"));
    if (endpoint.warning) warnings.push_back(std::move(*endpoint.warning));
    auto setup = services::init_telemetry(endpoint.endpoint);
    if (setup) {
      telemetry = std::move(*setup);
    } else {
      telemetry_error = setup.error().text();
    }
  }
  std::vector<std::shared_ptr<core::Sink>> layers;
  if (telemetry) layers = telemetry->layers;
  services::install_log_subscriber(log->layer, std::move(layers));
  services::write_set_up_warnings(*log);
  forward_qt_messages();
  if (telemetry_error) {
    core::log_event(core::Level::Warn, services::telemetry_target, "Telemetry export disabled: {}",
                    *telemetry_error);
  }
  if (telemetry) warnings.insert(warnings.end(), telemetry->warnings.begin(), telemetry->warnings.end());
  services::write_telemetry_warnings(warnings);
  services::write_opening_events(
      services::collect_session_facts(std::string(i18n::language_code(i18n::detect_system_language()))));
  services::install_panic_hooks(log->guard.writer(),
                                telemetry ? telemetry->handles.crash_telemetry() : nullptr);
  guard.log = std::move(log->guard);
  if (telemetry) guard.telemetry = std::move(telemetry->handles);
}

// The toolkit's platform draws without any window system.
bool draws_off_screen() {
  const std::string platform = platform::environment_variable("QT_QPA_PLATFORM").value_or("");
  return platform.starts_with("offscreen") || platform.starts_with("minimal");
}

// A box needs a window system that answers: without one the toolkit could
// not even start (it would end the program), and a platform that draws off
// screen would wait for a click nobody can make.
bool box_can_show() { return !draws_off_screen() && platform::window_system_answers(); }

// The toolkit ends the program (an abort, nothing logged) when its window
// system does not answer; the launcher says why and ends with status 1
// instead. A platform the environment names other than the X one is left
// to the toolkit.
std::expected<void, StartupError> check_window_system() {
  if (draws_off_screen() || platform::window_system_answers()) return {};
  const std::string platform = platform::environment_variable("QT_QPA_PLATFORM").value_or("");
  if (!platform.empty() && !platform.starts_with("xcb")) return {};
  constexpr std::string_view no_display = "No display to open the launcher's window on";
  services::log_info("{}", no_display);
  return std::unexpected(StartupError{std::string(no_display), {}});
}

// A windowed program's standard error is seen by nobody: say it in a box
// too, in the player's language (the system's when start-up never read the
// preferences).
void show_fatal_error(const StartupError& error, int& argc, char** argv) {
  if (!box_can_show()) return;
  i18n::set_current_ui_language(error.language ? i18n::ui_language_for(*error.language)
                                               : i18n::detect_system_language());
  const QString text = QString::fromStdString(
      error.message.empty() ? error.text : i18n::resolve_localized_text(error.message));
  std::optional<QApplication> application;
  if (QCoreApplication::instance() == nullptr) application.emplace(argc, argv);
  // The button too: the toolkit's own would stay English.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrin"), text);
  box.addButton(QString::fromStdString(i18n::resolve_localized_text(i18n::LocalizedText("common-close"))),
                QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

std::expected<void, StartupError> run_launcher(const UserFolders& folders, int& argc, char** argv,
                                               const RunHooks& hooks) {
  auto folder_warnings = keep_user_folders_private(folders);
  if (!folder_warnings) return std::unexpected(std::move(folder_warnings.error()));
  RunGuard guard;
  set_up_observability(folders, guard);
  for (const std::string& warning : *folder_warnings) {
    core::log_event(core::Level::Warn, services::log_target, "{}", warning);
  }
  // The log writer's and telemetry's, which the guard stops last.
  const std::size_t observing_threads = crash::running_threads();
  // Every release request names this launcher's version.
  core::set_program_launcher_version(std::string(services::launcher_version_text()));

  StartupInputs inputs;
  inputs.folders = folders;
  for (int i = 0; i < argc; ++i) inputs.arguments.emplace_back(argv[i]);
  if (auto executable = platform::current_exe()) inputs.executable = *executable;
  inputs.handover = take_update_handover(inputs.executable);
  auto context = prepare_launcher(inputs);
  if (!context) return std::unexpected(context.error());
  // The restored launcher took over.
  if (!*context) return {};
  // Only a run that holds the lock counts as a session.
  if (guard.telemetry) guard.telemetry->count_session();

  if (auto display = check_window_system(); !display) return display;
  std::expected<void, StartupError> result;
  {
    QApplication application(argc, argv);
    std::shared_ptr<core::PreferencesStore> lock;
    std::chrono::steady_clock::time_point deadline;
    {
      LauncherApp launcher(std::move(**context));
      lock = launcher.preferences_lock();
      if (auto built = launcher.build(); !built) {
        result = std::unexpected(std::move(built.error()));
      } else {
        if (hooks.built) hooks.built(launcher);
        application.exec();
        hide_windows(launcher);
      }
      launcher.close_instance_channel();
      deadline = launcher.quit_deadline();
      if (!ui::wait_for_background_work(deadline)) leave_work_behind(std::move(lock), guard, result);
    }
    // Threads that outlive the views (the closing of the game sessions, and
    // the panel's waits for games' exits, which end with the sessions) end
    // before the toolkit, the statics and the log go, or the run ends
    // without them.
    if (!crash::wait_for_running_threads(observing_threads, deadline)) {
      leave_work_behind(std::move(lock), guard, result);
    }
  }
  return result;
}

int launcher_main(int argc, char** argv, const RunHooks& hooks) {
  crash::install_panic_handling();
  auto folders = locate_user_folders();
  std::expected<void, StartupError> result =
      folders ? run_launcher(*folders, argc, argv, hooks) : std::unexpected(folders.error());
  if (result) return 0;
  std::fprintf(stderr, "Error: %s\n", result.error().text.c_str());
  std::fflush(stderr);
  // A second launch: the lock's owner is a launcher of this same user, which
  // shows its window (or will, once it has one) instead of a box here.
  if (result.error().another_launcher_runs) {
    (void)ask_running_launcher_to_show(folders->config, show_request_wait);
    return 1;
  }
  show_fatal_error(result.error(), argc, argv);
  return 1;
}

}  // namespace tavrin::launcher::app
