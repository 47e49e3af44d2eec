// tavrin-test-launcher-<release>: a launcher without a window for the
// self-update tests, built once as release 11 and once as release 12
// (TAVRIN_TEST_LAUNCHER_RELEASE). It runs the launcher's real self-update
// code: the wait for an update helper at work beside it, the start-up
// roll-back and tidy-up, the release check, the staging and the hand-over to
// the update helper, through the home screen's flow.
//
// Environment:
//   TAVRIN_TEST_LAUNCHER_DATA  the data folder
//   TAVRIN_TEST_LAUNCHER_FEED  the launcher feed's manifest address
//   TAVRIN_TEST_LAUNCHER_KEY   the feed's public key (hexadecimal)
//   TAVRIN_TEST_LAUNCHER_LOG   one line per event: "<release> <event>"
//   TAVRIN_TEST_LAUNCHER_UNHEALTHY  set: never confirms its health
//   TAVRIN_TEST_LAUNCHER_SELF  the launcher file that started this build
//                              (a release's small script), else the program
//   TAVRIN_TEST_LAUNCHER_KILL_AT    "staging", or a hand-over checkpoint
//                                   ("handover.plan_written",
//                                   "handover.helper_started"): dies there
// and SSL_CERT_FILE to trust the feed. Started under the health variable it
// confirms its health at once (or exits 3 when unhealthy); started with the
// roll-back variable it logs "rolled-back <sequence>"; otherwise it checks
// for a release, downloads it, hands it over and exits, or logs "up-to-date".
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/patch/launcher_release.h"
#include "core/patch/launcher_startup.h"
#include "core/selfupdate/startup_roll_back.h"
#include "launcher/services/launcher_update.h"
#include "platform/checkpoint.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/system_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

constexpr std::uint64_t running_release = TAVRIN_TEST_LAUNCHER_RELEASE;

std::string variable(const char* name) { return platform::environment_variable(name).value_or(""); }

void log(std::string_view event) {
  std::ofstream(variable("TAVRIN_TEST_LAUNCHER_LOG"), std::ios::app)
      << running_release << ' ' << event << '\n';
}

void die_at(std::string_view step) {
  if (variable("TAVRIN_TEST_LAUNCHER_KILL_AT") == step) std::raise(SIGKILL);
}

// The GUI thread's queue.
struct Loop {
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(work));
    ready.notify_all();
  }
  void run() {
    while (!done) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !queue.empty(); });
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
    }
  }
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  bool done = false;
};

int run(const std::vector<std::string>& command_line) {
  const fs::path data = variable("TAVRIN_TEST_LAUNCHER_DATA");
  const bool health = platform::environment_variable("TAVRIN_UPDATE_HEALTH").has_value();
  const std::string self = variable("TAVRIN_TEST_LAUNCHER_SELF");
  std::expected<fs::path, platform::OsError> executable =
      self.empty() ? platform::current_exe() : std::expected<fs::path, platform::OsError>(fs::path(self));
  if (!executable) return 2;
  const core::patch::ExecutableLocator locate = [executable] { return executable; };
  log("started");

  // As the launcher does: an update helper at work beside it is waited for
  // before anything is rolled back, tidied up or recorded.
  auto& clock = platform::real_clock();
  auto swap_lock = core::selfupdate::wait_for_update_helper(
      *executable, health, clock, clock, [](const std::string& line) { log("startup: " + line); });
  const core::patch::SelfUpdateStartupInput startup_input{.data_folder = data,
                                                          .running_release = running_release,
                                                          .health_check = health,
                                                          .executable = *executable,
                                                          .helper_at_work = swap_lock.helper_at_work};
  auto startup = core::patch::roll_back_update_at_startup(startup_input);
  for (const auto& line : startup.log) log("startup: " + line);
  if (startup.restored_previous) {
    log("restarting");
    return core::patch::restart_launcher(*executable, command_line) ? 0 : 4;
  }
  for (const auto& line : core::patch::record_running_launcher(startup_input)) log("startup: " + line);
  swap_lock.lock.reset();
  if (health) {
    if (!variable("TAVRIN_TEST_LAUNCHER_UNHEALTHY").empty()) {
      log("unhealthy");
      return 3;
    }
    std::ofstream(variable("TAVRIN_UPDATE_HEALTH")) << "ok";
    log("healthy");
    return 0;
  }
  if (const auto rolled_back = platform::environment_variable("TAVRIN_UPDATE_ROLLED_BACK")) {
    log("rolled-back " + *rolled_back);
    return 0;
  }

  auto feed = core::parse_url(variable("TAVRIN_TEST_LAUNCHER_FEED"));
  if (!feed) return 2;
  auto updater = std::make_shared<core::patch::LauncherUpdater>(core::patch::new_launcher_updater(
      data, core::ReleaseFeed{*feed, variable("TAVRIN_TEST_LAUNCHER_KEY")}, running_release, command_line));
  updater->locate_executable = locate;
  Loop loop;
  std::vector<std::thread> workers;
  int exit_code = 0;
  bool applied = false;
  auto operations = launcher::services::launcher_update_operations(updater);
  auto stage = operations.stage;
  operations.stage = [stage](const core::patch::LauncherRelease& release,
                             const core::patch::ProgressCallback& progress) {
    return stage(release, [progress](const core::patch::InstallProgress& p) {
      die_at("staging");
      progress(p);
    });
  };
  std::shared_ptr<launcher::services::LauncherUpdateFlow> flow;
  launcher::services::LauncherUpdateHost host{
      .run_in_background = [&](std::function<void()> work) { workers.emplace_back(std::move(work)); },
      .post_to_gui = [&](std::function<void()> work) { loop.post(std::move(work)); },
      .auto_update = [] { return true; },
      .games_running = [] { return false; },
      .game_run_busy = [] { return false; },
      .set_panel_applying = [](bool) {},
      .install_folder = [&]() -> std::optional<fs::path> { return executable->parent_path(); },
      .show_message = [&](launcher::i18n::LocalizedText text) { log("message " + std::string(text.id())); },
      .log_info = [](std::string line) { log(line); },
      .quit = [&] { loop.done = true; },
      .changed =
          [&] {
            const auto& status = flow->status();
            if (status.is<launcher::services::LauncherUpdateStatus::Ready>()) {
              if (applied) {
                log("hand-over failed");
                exit_code = 6;
                loop.done = true;
                return;
              }
              applied = true;
              loop.post([&] { flow->apply_launcher_update(); });
            } else if (status.is<launcher::services::LauncherUpdateStatus::Idle>()) {
              log("idle " + std::string(flow->notice().id()));
              exit_code = flow->notice().id() == "update-up-to-date" ? 0 : 5;
              loop.done = true;
            }
          },
  };
  flow = launcher::services::LauncherUpdateFlow::create(operations, host, startup.rollback_failure,
                                                        platform::real_clock().steady_now());
  loop.post([&] { flow->check_launcher_update(); });
  loop.run();
  for (auto& worker : workers) worker.join();
  log("exiting");
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::set_checkpoint_hook([](std::string_view step) { die_at(step); });
  return run(std::vector<std::string>(argv, argv + argc));
}
