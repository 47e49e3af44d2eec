// The update helper's process tests: the real tavrin-update-helper against
// fake launcher releases (testing/fake_launcher) in real folders, and the
// launcher's next start after it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/system_paths.h"
#include "platform/utf8.h"
#include "testing/temp_dir.h"

namespace tavrin::helper::test {

namespace fs = std::filesystem;
namespace selfupdate = core::selfupdate;
using namespace std::chrono_literals;
using platform::ExitStatus;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The instrumented helper reads the test settings (helper/test_hooks.h); the
// shipped one must not.
inline const fs::path helper_program = TAVRIN_UPDATE_HELPER_PATH;
inline const fs::path shipped_helper_program = TAVRIN_SHIPPED_HELPER_PATH;
inline const fs::path fake_launcher_program = TAVRIN_FAKE_LAUNCHER_PATH;
// Upper bound for events that come in milliseconds; never reached when all goes well.
inline constexpr auto event_bound = 20s;
// POSIX replaces a running program's file like any other; Windows only
// renames it, so its name is missing between two renamings.
inline const bool running_files_replaced = platform::running_files_renamed_only().empty();

using Snapshot = std::map<std::string, std::string>;

// Every entry below `folder`: a file as its size and a hash of its bytes
// (launcher executables are large), a folder as "<dir>". The install
// folder's lock, which the helper and every launcher start create and which
// stays as lock files do, is no release file and left out.
inline Snapshot snapshot(const fs::path& folder) {
  Snapshot out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).generic_string();
    if (name == selfupdate::swap_lock_file_name) continue;
    if (it->is_directory()) {
      out[name] = "<dir>";
    } else {
      std::string bytes(fs::file_size(it->path()), '\0');
      std::ifstream(it->path(), std::ios::binary)
          .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return out;
}

inline void put(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  write_file(path, contents);
}

// A copy of the fake launcher whose bytes tell the releases apart.
inline void put_launcher(const fs::path& path, std::string_view release) {
  fs::create_directories(path.parent_path());
  fs::copy_file(fake_launcher_program, path);
  std::ofstream(path, std::ios::app) << "\nrelease " << release << "\n";
}

struct LauncherStart {
  std::string release;
  int pid = 0;
  std::string arguments;
  std::string health;
  std::string rolled_back;
};

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

struct HelperRun {
  ExitStatus status;
  std::chrono::milliseconds elapsed;
};

struct RunOptions {
  // "<exit wait ms>,<health wait ms>,<health poll ms>"
  std::string timings = "5000,3000,20";
  bool launcher_exits = true;
  std::optional<std::string> kill_at;
  // The helper waits at this checkpoint ("<step>#<n>") while `at_pause` runs.
  std::optional<std::string> pause_at;
  std::function<void()> at_pause;
  std::optional<std::vector<std::string>> arguments;  // default: the plan's path
  fs::path program = helper_program;
};

inline const std::vector<std::string> release_files = {"tavrin-launcher", "fake-launcher.txt", "lib/data.bin",
                                                       "new.txt"};

class HelperProcess : public ::testing::Test {
 protected:
  // The previous release (5) installed, the new one (6) staged; the new
  // launcher behaves as `behaviour` says. `with_helper`: both releases ship
  // the (instrumented) helper too, to be run from the install folder.
  void make_releases(std::string_view behaviour, bool with_helper = false) {
    put_launcher(install / "tavrin-launcher", "5");
    put(install / "fake-launcher.txt", "previous healthy");
    put(install / "lib" / "data.bin", "data of 5");
    put(install / "only-in-5.txt", "dropped by 6");

    put_launcher(staged / "tavrin-launcher", "6");
    put(staged / "fake-launcher.txt", "new " + std::string(behaviour));
    put(staged / "lib" / "data.bin", "data of 6");
    put(staged / "new.txt", "new in 6");

    plan_files = release_files;
    if (with_helper) {
      fs::copy_file(helper_program, installed_helper);
      fs::copy_file(helper_program, staged / selfupdate::update_helper_program_name);
      std::ofstream(staged / selfupdate::update_helper_program_name, std::ios::app | std::ios::binary)
          << "\nrelease 6\n";
      plan_files.emplace_back(selfupdate::update_helper_program_name);
    }
    previous = snapshot(install);
    next = previous;
    for (const auto& [name, value] : snapshot(staged)) next[name] = value;

    write_plan(plan());
  }

  selfupdate::UpdatePlan plan() const {
    return {.install_dir = install,
            .staged = staged,
            .files = plan_files,
            .executable = "tavrin-launcher",
            .previous_executable = install / "tavrin-launcher",
            .data_root = data,
            .previous = {.sequence = 5},
            .target = {.sequence = 6},
            .arguments = selfupdate::update_plan_arguments(
                std::vector<std::string>{"tavrin-launcher", "--restarted", "--profile", "a b"})};
  }

  void write_plan(const selfupdate::UpdatePlan& p) {
    write_file(plan_path, *selfupdate::serialize_update_plan(p));
  }

  HelperRun run_helper(const RunOptions& options = {}) {
    platform::Command command{
        .program = options.program,
        .arguments = options.arguments.value_or(std::vector{platform::path_to_utf8(plan_path)}),
        .remove_environment = {"TAVRIN_TEST_HELPER_KILL_AT", "TAVRIN_TEST_HELPER_PAUSE_AT",
                               "TAVRIN_TEST_HELPER_PAUSE_FILE"},
        .set_environment = {{"TAVRIN_TEST_HELPER_TIMINGS", options.timings},
                            {"TAVRIN_FAKE_LAUNCHER_LOG", platform::path_to_utf8(launcher_log)},
                            // Left over from the launcher that handed over.
                            {"TAVRIN_UPDATE_HEALTH", "/stale/marker"},
                            {"TAVRIN_UPDATE_ROLLED_BACK", "99"}},
        .input = platform::Stdio::Pipe};
    if (options.kill_at) command.set_environment.emplace_back("TAVRIN_TEST_HELPER_KILL_AT", *options.kill_at);
    const fs::path paused = dir / "helper-paused";
    if (options.pause_at) {
      command.set_environment.emplace_back("TAVRIN_TEST_HELPER_PAUSE_AT", *options.pause_at);
      command.set_environment.emplace_back("TAVRIN_TEST_HELPER_PAUSE_FILE", platform::path_to_utf8(paused));
    }
    const auto started = std::chrono::steady_clock::now();
    auto helper = platform::Process::start(command);
    EXPECT_TRUE(helper) << helper.error().debug();
    if (!helper) return {};
    auto launcher_pipe = helper->take_input();
    if (options.launcher_exits) launcher_pipe.reset();
    if (options.pause_at) {
      const auto give_up = started + event_bound;
      while (!fs::exists(paused) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(fs::exists(paused)) << "the helper never reached " << *options.pause_at;
      if (options.at_pause) options.at_pause();
      fs::remove(paused);
    }
    auto status = helper->wait_for(event_bound);
    EXPECT_TRUE(status && *status) << "the helper did not end";
    if (!status || !*status) {
      (void)helper->terminate();
      (void)helper->wait();
      return {};
    }
    return {**status, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            started)};
  }

  // The helper's log lines without their time stamps.
  std::vector<std::string> log_lines() const {
    const fs::path log = data / "logs" / "update-helper.log";
    if (!fs::exists(log)) return {};
    std::vector<std::string> lines;
    for (const auto& line : split(read_file(log), '\n')) {
      const auto blank = line.find(' ');
      EXPECT_NE(blank, std::string::npos);
      EXPECT_GT(std::stoll(line.substr(0, blank)), 1'700'000'000) << line;
      lines.push_back(line.substr(blank + 1));
    }
    return lines;
  }

  // The launchers started so far, once `count` of them have logged.
  std::vector<LauncherStart> launcher_starts(std::size_t count) const {
    std::vector<LauncherStart> starts;
    const auto deadline = std::chrono::steady_clock::now() + event_bound;
    for (;;) {
      starts.clear();
      if (fs::exists(launcher_log)) {
        for (const auto& line : split(read_file(launcher_log), '\n')) {
          auto f = split(line, '\t');
          if (f.size() == 5) starts.push_back({f[0], std::stoi(f[1]), f[2], f[3], f[4]});
        }
      }
      if (starts.size() >= count || std::chrono::steady_clock::now() > deadline) return starts;
      std::this_thread::sleep_for(10ms);
    }
  }

  // One start of the installed launcher, as the player makes it, stopped
  // dead at `kill_at` when given; how it ended.
  std::optional<ExitStatus> run_installed_launcher(const fs::path& log,
                                                   const std::optional<std::string>& kill_at = {}) {
    platform::Command command{.program = install / "tavrin-launcher",
                              .remove_environment = {"TAVRIN_UPDATE_HEALTH", "TAVRIN_UPDATE_ROLLED_BACK",
                                                     "TAVRIN_FAKE_LAUNCHER_KILL_AT"},
                              .set_environment = {{"TAVRIN_FAKE_LAUNCHER_LOG", platform::path_to_utf8(log)}}};
    if (kill_at) command.set_environment.emplace_back("TAVRIN_FAKE_LAUNCHER_KILL_AT", *kill_at);
    auto launcher = platform::Process::start(command);
    EXPECT_TRUE(launcher) << launcher.error().text();
    if (!launcher) return std::nullopt;
    auto status = launcher->wait_for(event_bound);
    if (status && *status) return **status;
    (void)launcher->terminate();
    (void)launcher->wait();
    return std::nullopt;
  }

  std::optional<selfupdate::State> state() const {
    if (!fs::exists(data / selfupdate::state_file_name)) return std::nullopt;
    return *selfupdate::read_state_file(data);
  }

  // The launcher's next ordinary start, as the player makes it: the
  // installed launcher runs its start-up roll-back and tidy-up. After a
  // roll-back the restored launcher is started as well, as the launcher
  // hands over to it. Its start-up log lines, in order.
  std::vector<std::string> start_installed_launcher() {
    std::vector<std::string> lines;
    for (int start = 0; start < 2; ++start) {
      const fs::path log = dir / ("next-start-" + std::to_string(start) + ".log");
      const auto status = run_installed_launcher(log);
      EXPECT_TRUE(status) << "the launcher did not end";
      bool rolled_back = false;
      for (const auto& line : split(read_file(log), '\n')) {
        auto f = split(line, '\t');
        if (f.size() != 2 || f[0] != "startup") continue;
        lines.push_back(f[1]);
        rolled_back = rolled_back || f[1] == "Rolled back an unfinished launcher update";
      }
      if (!rolled_back) break;
    }
    return lines;
  }

  testing::TempDir dir;
  const fs::path install = dir / "install";
  const fs::path staged = dir / "staged";
  const fs::path data = dir / "data";
  const fs::path plan_path = dir / "update-plan.json";
  const fs::path launcher_log = dir / "launchers.log";
  const fs::path installed_helper = install / selfupdate::update_helper_program_name;
  std::vector<std::string> plan_files;
  Snapshot previous;
  Snapshot next;
};

}  // namespace tavrin::helper::test
