// The launcher program itself, started as a real process against real
// folders: how it ends when start-up cannot go on.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

struct Ended {
  int code = -1;
  std::string error_output;
};

// Runs tavrin-launcher with its per-user folders under `home`, offscreen and
// without telemetry; gives its exit code and standard error.
Ended run_launcher_program(const fs::path& home) {
  platform::Command command{
      .program = TAVRIN_LAUNCHER_PATH,
      .remove_environment = {"DISPLAY", "WAYLAND_DISPLAY", "TAVRIN_UPDATE_HEALTH"},
      .set_environment = {{"XDG_CONFIG_HOME", (home / "config").string()},
                          {"XDG_DATA_HOME", (home / "data").string()},
                          {"QT_QPA_PLATFORM", "offscreen"},
                          {"TAVRIN_OTLP_DISABLED", "1"}},
      .error = platform::Stdio::Pipe,
  };
  auto process = platform::Process::start(command);
  if (!process) return {};
  Ended ended;
  platform::PipeReader error = *process->take_error();
  std::array<std::byte, 4096> buffer;
  while (auto n = error.read(buffer)) {
    if (*n == 0) break;
    ended.error_output.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  auto status = process->wait();
  if (status && status->code) ended.code = *status->code;
  return ended;
}

TEST(LauncherProcess, EndsWithStatusOneAndLeavesTheFilesWhenStartUpCannotGoOn) {
  struct Case {
    const char* name;
    std::string preferences;
    std::string services;
    bool hold_lock;
    std::string message;
  };
  const Case cases[] = {
      {"another launcher holds the lock", "", "", true,
       "Another launcher is already using these preferences"},
      {"corrupt preferences.json", "{\"schema\": 1,", "", false,
       "Launcher preferences are invalid; existing file was preserved"},
      {"corrupt services.json", "", "[null, null]", false,
       "Invalid services.json; existing configuration was preserved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrin::testing::TempDir home;
    const fs::path config = home / "config" / "tavrin" / "start" / "config";
    fs::create_directories(config);
    if (!c.preferences.empty()) write_file(config / "preferences.json", c.preferences);
    if (!c.services.empty()) write_file(config / "services.json", c.services);
    std::optional<tavrin::testing::ChildProcess> holder;
    if (c.hold_lock) {
      auto spawned = tavrin::testing::ChildProcess::spawn(
          tavrin::testing::lock_holder_path(), {(config / "preferences.lock").string(), "exclusive"});
      ASSERT_TRUE(spawned);
      holder.emplace(std::move(*spawned));
      ASSERT_EQ(holder->read_line(), "locked");
    }
    const Ended ended = run_launcher_program(home.path());
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(ended.error_output.find("Error: " + c.message), std::string::npos) << ended.error_output;
    if (!c.preferences.empty()) EXPECT_EQ(read_file(config / "preferences.json"), c.preferences);
    if (!c.services.empty()) EXPECT_EQ(read_file(config / "services.json"), c.services);
  }
}

}  // namespace
}  // namespace tavrin::launcher::app
