#include "launcher/app/run.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/net/release_http.h"
#include "crash/panic.h"
#include "launcher/app/environment.h"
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
#include "platform/system_paths.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;

namespace {

// What is stopped in order at the very end: the log writer, then telemetry.
struct RunGuard {
  std::optional<services::LogGuard> log;
  std::optional<services::TelemetryHandles> telemetry;

  ~RunGuard() {
    log.reset();
    if (telemetry) telemetry->shutdown();
    telemetry.reset();
  }
};

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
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
  if (!services::telemetry_switched_off(environment_text("TAVRIN_OTLP_DISABLED"))) {
    auto endpoint = services::choose_telemetry_endpoint(environment_text("TAVRIN_OTLP_ENDPOINT"));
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

bool display_available() {
#ifdef _WIN32
  return true;
#else
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#endif
}

// A windowed program's standard error is seen by nobody: say it in a box too.
void show_fatal_error(const std::string& text, int& argc, char** argv) {
  if (!display_available()) return;
  if (QCoreApplication::instance() == nullptr) {
    QApplication application(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("Tavrin"), QString::fromStdString(text));
  } else {
    QMessageBox::critical(nullptr, QStringLiteral("Tavrin"), QString::fromStdString(text));
  }
}

}  // namespace

std::expected<void, StartupError> run_launcher(const UserFolders& folders, int& argc, char** argv,
                                               const RunHooks& hooks) {
  RunGuard guard;
  set_up_observability(folders, guard);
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

  std::expected<void, StartupError> result;
  {
    QApplication application(argc, argv);
    LauncherApp launcher(std::move(**context));
    if (auto built = launcher.build(); !built) {
      result = std::unexpected(StartupError{built.error()});
    } else {
      if (hooks.built) hooks.built(launcher);
      application.exec();
    }
    ui::wait_for_background_work();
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
  // A second launch: the running launcher shows its window instead of a box.
  if (result.error().another_launcher_runs &&
      ask_running_launcher_to_show(folders->config, std::chrono::milliseconds(1000))) {
    return 1;
  }
  show_fatal_error(result.error().text, argc, argv);
  return 1;
}

}  // namespace tavrin::launcher::app
