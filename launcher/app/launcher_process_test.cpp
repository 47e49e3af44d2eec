// The launcher program itself, started as a real process against real
// folders: how it ends when start-up cannot go on, how it restores the
// previous release when a swap was left unfinished, and the whole update
// from this release to the next (tavrin-launcher-next) through the real
// update helper, with the test player clicking through the windows
// (testing/player), and a start by hand while that helper swaps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/auth/accounts.h"
#include "core/base/verified_files.h"
#include "core/game/preferences.h"
#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "platform/credential_store_fixture_test.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "testing/child_process.h"
#include "testing/fake_collector.h"
#include "testing/fake_game/fake_game_path.h"
#include "testing/fake_identity_service.h"
#include "testing/fake_opener.h"
#include "testing/fake_release_service.h"
#include "testing/https_server.h"
#include "testing/release_builder.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrin::testing::names_in;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

using Environment = std::vector<std::pair<std::string, std::string>>;

// The program at `program`, with its per-user folders under `home`,
// offscreen, in English and without telemetry. Qt's own pictures left at
// exit are not counted as the program's leaks (testing/qt_exit_leaks.supp).
platform::Command launcher_command(const fs::path& program, const fs::path& home, Environment extra = {}) {
  platform::Command command{
      .program = program,
      .remove_environment = {"DISPLAY", "WAYLAND_DISPLAY", "TAVRIN_UPDATE_HEALTH",
                             "TAVRIN_UPDATE_ROLLED_BACK", "LC_ALL", "LC_MESSAGES", "LANGUAGE"},
      .set_environment = {{"XDG_CONFIG_HOME", (home / "config").string()},
                          {"XDG_DATA_HOME", (home / "data").string()},
                          {"QT_QPA_PLATFORM", "offscreen"},
                          {"LANG", "en_US.UTF-8"},
                          {"TAVRIN_OTLP_DISABLED", "1"},
                          {"LSAN_OPTIONS", "suppressions=" TAVRIN_LSAN_SUPPRESSIONS}},
      // What goes wrong in the program (a sanitizer's report) shows in the test's output.
      .error = platform::Stdio::Inherit,
  };
  for (auto& variable : extra) command.set_environment.push_back(std::move(variable));
  return command;
}

fs::path config_folder(const fs::path& home) { return home / "config" / "tavrin" / "start" / "config"; }
fs::path data_folder(const fs::path& home) { return home / "data" / "tavrin" / "start" / "data"; }

// A program lies in its install folder as the player's copy would: the
// program finds its folder from its own path.
void install_program(const fs::path& built, const fs::path& installed) {
  fs::create_directories(installed.parent_path());
  std::error_code ec;
  fs::create_hard_link(built, installed, ec);
  if (ec) fs::copy_file(built, installed);
}

// Polls `done` until it holds, for at most `bound`: the programs work on
// their own time after the test started them.
template <typename Pred>
bool eventually(Pred done, std::chrono::seconds bound = 120s) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Waits for the program to end; one that is still running after `bound` is
// ended (and counts as not ended).
std::optional<platform::ExitStatus> ended(platform::Process& process, std::chrono::seconds bound = 120s) {
  auto status = process.wait_for(bound);
  if (status && *status) return **status;
  (void)process.terminate();
  (void)process.wait();
  return std::nullopt;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  if (!fs::exists(file)) return lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The programs are large: compared by their digests.
std::string digest_of(const fs::path& file) {
  auto digest = core::patch::hash_file(file, std::numeric_limits<std::uint64_t>::max());
  return digest ? digest->sha256 : "unreadable: " + digest.error().text();
}

bool has_line_ending(const fs::path& file, const std::string& end) {
  return std::ranges::any_of(lines_of(file), [&](const std::string& line) { return line.ends_with(end); });
}

// The world list: one world, online.
void serve_one_world(tavrin::testing::HttpsServer& feeds) {
  feeds.on(
      tavrin::testing::Route::get("/servers.json"),
      tavrin::testing::Reply::ok(
          R"([{"id":"ember","name":"Ember","availability":"online","endpoint":"https://ember.example"}])"));
}

// A code sign-in's polls come every second, not every five.
void poll_device_codes_every_second(tavrin::testing::FakeIdentityService& identity) {
  identity.set_device_answer([](core::json::Members& answer) {
    for (auto& [key, value] : answer) {
      if (key == "interval") value = core::json::Value::unsigned_integer(1);
    }
  });
}

struct Ended {
  int code = -1;
  std::string error_output;
};

// Everything that comes through `pipe` until its writer closes it.
std::string read_to_end(platform::PipeReader pipe) {
  std::string text;
  std::array<std::byte, 4096> buffer;
  while (auto n = pipe.read(buffer)) {
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return text;
}

// Runs the program to its end; gives its exit code and standard error.
Ended run_to_end(platform::Command command) {
  command.error = platform::Stdio::Pipe;
  auto process = platform::Process::start(command);
  if (!process) return {};
  Ended ended;
  ended.error_output = read_to_end(*process->take_error());
  auto status = process->wait();
  if (status && status->code) ended.code = *status->code;
  return ended;
}

// Runs tavrin-launcher with its per-user folders under `home` and the
// `extra` variables; gives its exit code and standard error.
Ended run_launcher_program(const fs::path& home, Environment extra = {}) {
  return run_to_end(launcher_command(TAVRIN_LAUNCHER_PATH, home, std::move(extra)));
}

TEST(LauncherProcess, EndsWithStatusOneAndLeavesTheFilesWhenStartUpCannotGoOn) {
  struct Case {
    const char* name;
    std::string preferences;
    std::string services;
    bool hold_lock;
    std::string message;
    bool records_running_release;  // services.json is read after that
  };
  const Case cases[] = {
      {"another launcher holds the lock", "", "", true, "Another launcher is already using these preferences",
       false},
      {"corrupt preferences.json", "{\"schema\": 1,", "", false,
       "Launcher preferences are invalid; existing file was preserved", false},
      {"corrupt services.json", "", "[null, null]", false,
       "Invalid services.json; existing configuration was preserved", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrin::testing::TempDir home;
    const fs::path config = config_folder(home.path());
    const fs::path data = data_folder(home.path());
    fs::create_directories(config);
    // The running release was handed over: its start records it.
    const std::uint64_t running = TAVRIN_NEXT_RELEASE - 1;
    ASSERT_TRUE(core::selfupdate::write_launcher_files_file(
        {.installed = core::selfupdate::Listing{running - 1, {"tavrin-launcher"}},
         .pending = core::selfupdate::Listing{running, {"tavrin-launcher"}}},
        data));
    const std::string files_record = read_file(data / core::selfupdate::launcher_files_file_name);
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
    if (!c.preferences.empty()) {
      EXPECT_EQ(read_file(config / "preferences.json"), c.preferences);
    }
    if (!c.services.empty()) {
      EXPECT_EQ(read_file(config / "services.json"), c.services);
    }
    EXPECT_EQ(fs::exists(data / core::selfupdate::state_file_name), c.records_running_release);
    EXPECT_EQ(read_file(data / core::selfupdate::launcher_files_file_name) != files_record,
              c.records_running_release);
  }
}

// A data or config folder that another user owns (root gives it to nobody
// here; skipped for anyone else) would let that user read and change the
// launcher's files: the program ends with status 1 naming the folder, and
// writes nothing into it, not even its log.
TEST(LauncherProcess, AFolderOfAnotherUserEndsTheStartNamingItAndGetsNothingWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  for (const auto& folder : {data_folder, config_folder}) {
    tavrin::testing::TempDir home;
    const fs::path foreign = folder(home.path());
    SCOPED_TRACE(foreign);
    fs::create_directories(foreign);
    fs::permissions(foreign, fs::perms::all);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const Ended ended = run_launcher_program(home.path());
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(ended.error_output.find("Error: The folder " + foreign.string() + " belongs to another user\n"),
              std::string::npos)
        << ended.error_output;
    EXPECT_TRUE(fs::is_empty(foreign));
    EXPECT_EQ(fs::status(foreign).permissions(), fs::perms::all);
  }
}

// A start-up error where DISPLAY names no X server and the toolkit chooses
// its platform itself, as on a desktop: the program ends as it does without
// a display, with status 1 and the "Error: " line, instead of the toolkit
// ending it when the message box tries to open there.
TEST(LauncherProcess, AStartUpErrorWithADisplayThatDoesNotAnswerEndsWithStatusOne) {
  int display = 4242;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
  tavrin::testing::TempDir home;
  write_file(config_folder(home.path()) / "services.json", "[null, null]");
  platform::Command command =
      launcher_command(TAVRIN_LAUNCHER_PATH, home.path(), {{"DISPLAY", ":" + std::to_string(display)}});
  std::erase_if(command.set_environment,
                [](const auto& variable) { return variable.first == "QT_QPA_PLATFORM"; });
  command.remove_environment.push_back("QT_QPA_PLATFORM");
  const Ended ended = run_to_end(std::move(command));
  EXPECT_EQ(ended.code, 1) << ended.error_output;
  EXPECT_NE(ended.error_output.find("Error: Invalid services.json; existing configuration was preserved"),
            std::string::npos)
      << ended.error_output;
}

// Everything a program started with `command` wrote to its standard output.
std::string output_of(platform::Command command) {
  command.output = platform::Stdio::Pipe;
  auto process = platform::Process::start(command);
  if (!process) return {};
  std::string text = read_to_end(*process->take_output());
  (void)process->wait();
  return text;
}

// The running launcher is listed under its program's name (ps, top, pgrep,
// core files), although its GUI thread is "main" in crash reports.
TEST(LauncherProcess, TheRunningLauncherKeepsItsProgramsName) {
  tavrin::testing::TempDir home;
  const fs::path notes = home / "player.log";
  const fs::path stop = home / "stop";
  platform::Command command = launcher_command(TAVRIN_LAUNCHER_PATH, home.path(),
                                               {{"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                                                {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                                                {"TAVRIN_PLAYER_LOG", notes.string()},
                                                {"TAVRIN_PLAYER_STOP", stop.string()}});
  auto process = platform::Process::start(command);
  ASSERT_TRUE(process) << process.error().text();
  const bool opened = eventually([&] { return has_line_ending(notes, " opened"); });
  const std::string pid = std::to_string(process->id());
  const std::string name = read_file(fs::path("/proc") / pid / "comm");
  const std::string listed = output_of({.program = "/usr/bin/pgrep", .arguments = {"-x", "tavrin-launcher"}});
  write_file(stop, "");
  EXPECT_EQ(ended(*process), (platform::ExitStatus{.code = 0}));
  ASSERT_TRUE(opened) << read_file(notes);
  EXPECT_EQ(name, "tavrin-launcher\n");
  EXPECT_NE(("\n" + listed).find("\n" + pid + "\n"), std::string::npos) << listed;
}

// A launcher started with its standard error read to its end on a thread of
// its own, so the test can wait for whichever of two ends first.
struct Watched {
  explicit Watched(platform::Command command) {
    command.error = platform::Stdio::Pipe;
    started = std::chrono::steady_clock::now();
    auto spawned = platform::Process::start(command);
    if (!spawned) return;
    process.emplace(std::move(*spawned));
    reader = std::jthread([this, pipe = std::move(*process->take_error())]() mutable {
      std::array<std::byte, 4096> buffer;
      while (auto n = pipe.read(buffer)) {
        if (*n == 0) break;
        error_output.append(reinterpret_cast<const char*>(buffer.data()), *n);
      }
    });
  }
  // One still running (a failed test) is ended, so its reader ends too.
  ~Watched() {
    if (process && !exit()) {
      (void)process->terminate();
      (void)process->wait();
    }
  }
  // The exit status once it ended; none while it runs.
  std::optional<platform::ExitStatus> exit() {
    if (!status && process) {
      auto ended = process->try_wait();
      if (ended && *ended) {
        status = **ended;
        took = std::chrono::steady_clock::now() - started;
      }
    }
    return status;
  }

  std::optional<platform::Process> process;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::duration took{};
  std::optional<platform::ExitStatus> status;
  std::string error_output;
  std::jthread reader;
};

// The player starts the launcher twice on the same folders, the second time
// while the first is still starting (or at once), on a desktop: one launcher
// runs and shows its window, the other ends at once with status 1 and its
// line, and never makes a GUI application (no window, no box behind the
// first one's).
TEST(WindowManager, ASecondLaunchAtAnyMomentOfTheFirstsStartEndsWithStatusOne) {
  const std::optional<std::string> display = platform::environment_variable("DISPLAY");
  if (!display) {
    if (platform::environment_variable("TAVRIN_WINDOW_MANAGER_TESTS") == "1") FAIL() << "no X display";
    GTEST_SKIP() << "needs a display with a window manager";
  }
  for (const auto delay : {0ms, 200ms, 500ms, 1000ms}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms apart");
    tavrin::testing::TempDir home;
    const fs::path notes = home / "player.log";
    const fs::path stop = home / "stop";
    const auto command = [&] {
      return launcher_command(TAVRIN_LAUNCHER_PATH, home.path(),
                              {{"DISPLAY", *display},
                               {"QT_QPA_PLATFORM", "xcb"},
                               // The X drawing libraries leave blocks at exit
                               // from a module already unloaded, which no
                               // suppression can name.
                               {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"},
                               {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                               {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                               {"TAVRIN_PLAYER_LOG", notes.string()},
                               {"TAVRIN_PLAYER_STOP", stop.string()}});
    };
    std::array<std::unique_ptr<Watched>, 2> launchers;
    launchers[0] = std::make_unique<Watched>(command());
    std::this_thread::sleep_for(delay);
    launchers[1] = std::make_unique<Watched>(command());
    ASSERT_TRUE(launchers[0]->process && launchers[1]->process);

    // With no time between them, either may be the one that got the lock.
    Watched* second = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
          for (auto& launcher : launchers) {
            if (launcher->exit()) second = launcher.get();
          }
          return second != nullptr;
        },
        30s));
    Watched& first = *launchers[second == launchers[0].get() ? 1 : 0];
    const std::string first_pid = std::to_string(first.process->id());
    const std::string second_pid = std::to_string(second->process->id());
    const bool opened = eventually([&] { return has_line_ending(notes, first_pid + " opened"); });
    write_file(stop, "");
    EXPECT_EQ(ended(*first.process), (platform::ExitStatus{.code = 0}));
    first.reader.join();
    second->reader.join();

    EXPECT_EQ(second->status, (platform::ExitStatus{.code = 1}));
    EXPECT_LT(second->took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(second->took).count()
                                << " ms";
    EXPECT_EQ(second->error_output, "Error: Another launcher is already using these preferences\n");
    EXPECT_TRUE(opened) << read_file(notes);
    EXPECT_TRUE(std::ranges::none_of(lines_of(notes), [&](const std::string& line) {
      return line.starts_with(second_pid + " ");
    })) << read_file(notes);
  }
}

// The player started the next release by hand while its swap was unfinished
// (the helper died after writing its journal): the running program is the
// release that must go, the files on disk become the previous release again,
// and the previous launcher (a stand-in that notes its start) takes over.
TEST(LauncherProcess, AStartDuringAnUnfinishedSwapRestoresThePreviousReleaseAndStartsIt) {
  tavrin::testing::TempDir home;
  const fs::path install = home / "install";
  const fs::path data = data_folder(home.path());
  const fs::path started = home / "previous-started";
  const std::string previous_launcher = "#!/bin/sh\necho \"started $*\" >> '" + started.string() +
                                        "'\nenv | grep '^TAVRIN_UPDATE' >> '" + started.string() + "'\n";
  const std::string previous_library("previous\0library\n", 17);

  install_program(TAVRIN_NEXT_LAUNCHER_PATH, install / "tavrin-launcher");
  write_file(install / "tavrin-launcher.old", previous_launcher);
  fs::permissions(install / "tavrin-launcher.old", fs::perms::owner_all);
  write_file(install / "a.dll", "next library");
  write_file(install / "a.dll.old", previous_library);
  write_file(install / "b.dll", "new with the next release");
  write_file(install / "c.dll", "dropped by the next release, needed by the previous");
  write_file(install / core::selfupdate::journal_file_name,
             R"({"target":{"sequence":)" + std::to_string(TAVRIN_NEXT_RELEASE) +
                 R"(},"files":[{"path":"tavrin-launcher","existed":true},)"
                 R"({"path":"a.dll","existed":true},{"path":"b.dll","existed":false}]})");
  ASSERT_TRUE(core::selfupdate::write_launcher_files_file(
      {.installed = core::selfupdate::Listing{TAVRIN_NEXT_RELEASE - 1, {"tavrin-launcher", "a.dll", "c.dll"}},
       .pending = core::selfupdate::Listing{TAVRIN_NEXT_RELEASE, {"tavrin-launcher", "a.dll", "b.dll"}}},
      data));
  const std::string files_record = read_file(data / core::selfupdate::launcher_files_file_name);

  platform::Command command = launcher_command(install / "tavrin-launcher", home.path());
  command.arguments = {"--profile", "p q"};
  auto process = platform::Process::start(command);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_EQ(ended(*process), (platform::ExitStatus{.code = 0}));

  ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
  EXPECT_EQ(lines_of(started), std::vector<std::string>{"started --profile p q --restarted"});
  EXPECT_EQ(read_file(install / "tavrin-launcher"), previous_launcher);
  EXPECT_EQ(read_file(install / "a.dll"), previous_library);
  // Beside the release's files only the install folder's lock, which every start takes.
  EXPECT_EQ(names_in(install),
            (std::vector<std::string>{"a.dll", "c.dll", "self-update.lock", "tavrin-launcher"}));
  // Nothing recorded, nothing removed: this run was not the release on disk.
  EXPECT_EQ(read_file(data / core::selfupdate::launcher_files_file_name), files_record);
  EXPECT_FALSE(fs::exists(data / core::selfupdate::state_file_name));
}

// From this release to the next through the real update helper: the player
// presses the header's restart button once the release was fetched (automatic
// updates are on by default), the launcher hands over and quits,
// the helper swaps and starts the next release, which confirms its health;
// its next ordinary start tidies up after the update and is not offered the
// same release again.
class LauncherUpdateRoad : public ::testing::Test {
 protected:
  LauncherUpdateRoad() {
    const std::uint64_t previous = TAVRIN_NEXT_RELEASE - 1;
    install_program(TAVRIN_LAUNCHER_PATH, install / "tavrin-launcher");
    install_program(TAVRIN_UPDATE_HELPER_PATH, install / "tavrin-update-helper");
    write_file(install / "legacy.dat", "only the previous release has this");
    EXPECT_TRUE(core::selfupdate::write_launcher_files_file(
        {.installed =
             core::selfupdate::Listing{previous, {"tavrin-launcher", "tavrin-update-helper", "legacy.dat"}}},
        data));
    write_file(config_folder(home.path()) / "services.json",
               R"({"launcher_release": {"manifest_url": ")" + service.manifest_url(core::Product::Launcher) +
                   R"(", "public_key_hex": ")" + tavrin::testing::SigningKey().public_key_hex() + R"("}})");

    tavrin::testing::ReleaseBuilder builder(service.objects_url());
    builder.product(core::Product::Launcher)
        .sequence(TAVRIN_NEXT_RELEASE)
        .version("next")
        .file("tavrin-launcher", read_file(TAVRIN_NEXT_LAUNCHER_PATH), true)
        .file("tavrin-update-helper", read_file(TAVRIN_UPDATE_HELPER_PATH), true)
        .executable("tavrin-launcher");
    service.publish(builder.build(), core::Product::Launcher);
  }

  ~LauncherUpdateRoad() override {
    // Whatever still runs closes its windows and quits.
    write_file(stop, "");
    EXPECT_TRUE(lock_free());
  }

  platform::Process start(const std::string& habits, const fs::path& notes, Environment extra = {}) {
    platform::Command command = launcher_command(install / "tavrin-launcher", home.path(),
                                                 {{"SSL_CERT_FILE", service.ca_file().string()},
                                                  {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                                                  {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                                                  {"TAVRIN_PLAYER_HABITS", habits},
                                                  {"TAVRIN_PLAYER_LOG", notes.string()},
                                                  {"TAVRIN_PLAYER_STOP", stop.string()}});
    for (auto& variable : extra) command.set_environment.push_back(std::move(variable));
    auto process = platform::Process::start(command);
    EXPECT_TRUE(process) << process.error().text();
    return std::move(*process);
  }

  // Every launcher of this home has ended once the preferences lock is free.
  bool lock_free() const {
    return eventually([&] { return core::open_preferences_store(config_folder(home.path())).has_value(); });
  }
  fs::path helper_log() const { return data / "logs" / "update-helper.log"; }
  bool committed() const {
    auto state = core::selfupdate::read_state_file(data);
    return has_line_ending(helper_log(), " healthy; committing") && state &&
           state->floor == TAVRIN_NEXT_RELEASE && !fs::exists(install / core::selfupdate::journal_file_name);
  }

  // The previous release finds the next one, the player downloads it, and the
  // helper commits the swap.
  void update_with(const std::string& habits) {
    platform::Process previous = start(habits, notes);
    EXPECT_EQ(ended(previous), (platform::ExitStatus{.code = 0}));
    EXPECT_TRUE(has_line_ending(notes, " clicked launcher-restart")) << read_file(notes);
    ASSERT_TRUE(eventually([&] { return committed(); })) << read_file(helper_log());
    EXPECT_FALSE(has_line_ending(helper_log(), "no healthy start; rolling back"));
    EXPECT_EQ(core::selfupdate::read_state_file(data)->rejected, 0u);
    EXPECT_EQ(digest_of(install / "tavrin-launcher"), digest_of(TAVRIN_NEXT_LAUNCHER_PATH));
  }

  tavrin::testing::FakeReleaseService service;
  tavrin::testing::TempDir home;
  const fs::path install = home / "install";
  const fs::path data = data_folder(home.path());
  const fs::path notes = home / "player.log";
  const fs::path stop = home / "stop";
};

TEST_F(LauncherUpdateRoad, TheNextReleaseConfirmsItsHealthAndTidiesUpOnItsNextStart) {
  update_with("update");
  // The next release runs on after its health check until the player quits.
  EXPECT_EQ(std::ranges::count_if(lines_of(notes),
                                  [](const std::string& line) { return line.ends_with(" opened"); }),
            2)
      << read_file(notes);
  write_file(stop, "");
  ASSERT_TRUE(lock_free());
  fs::remove(stop);
  EXPECT_TRUE(fs::exists(install / "legacy.dat"));  // nothing is removed under the health check

  // Its next ordinary start: the pending listing becomes the installed one.
  const fs::path next_notes = home / "next-start.log";
  platform::Process next = start("read-update-row", next_notes);
  // Up to date: the release it runs is not offered again.
  ASSERT_TRUE(eventually([&] { return has_line_ending(next_notes, " update row Launcher is up to date"); }))
      << read_file(next_notes);
  write_file(stop, "");
  EXPECT_EQ(ended(next), (platform::ExitStatus{.code = 0}));
  EXPECT_EQ(core::selfupdate::read_launcher_files_file(data),
            (core::selfupdate::LauncherFilesRecord{
                .installed = core::selfupdate::Listing{TAVRIN_NEXT_RELEASE,
                                                       {"tavrin-launcher", "tavrin-update-helper"}}}));
  EXPECT_EQ(names_in(install),
            (std::vector<std::string>{"self-update.lock", "tavrin-launcher", "tavrin-update-helper"}));
  EXPECT_TRUE(names_in(data / "launcher" / "versions").empty());
}

// A player who closes the freshly updated launcher at once keeps the update.
TEST_F(LauncherUpdateRoad, AQuickQuitOfTheNextReleaseKeepsIt) {
  update_with("update,quit-while-confirming");
  EXPECT_TRUE(has_line_ending(notes, " closing")) << read_file(notes);
}

// Every file directly in `folder` with its digest.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = digest_of(entry.path());
  return files;
}

// Everything the launcher wrote to its logs folder under `home`.
std::string log_text(const fs::path& home) {
  std::string text;
  const fs::path logs = home / "data" / "tavrin" / "start" / "data" / "logs";
  if (!fs::is_directory(logs)) return text;
  for (const auto& entry : fs::directory_iterator(logs)) text += read_file(entry.path());
  return text;
}

// The player starts the launcher by hand while the helper is half-way
// through its swap (the instrumented helper, paused after its first
// renaming). That start waits for the helper before anything else: it holds
// no preferences lock and touches no file of the install folder, so the
// next release, which the helper starts, takes the preferences, confirms its
// health and the helper commits. Then the start by hand finds the next
// release running and hands over to it.
TEST_F(LauncherUpdateRoad, AStartByHandDuringTheSwapWaitsForTheHelperAndHandsOverToTheNextRelease) {
  fs::remove(install / "tavrin-update-helper");
  install_program(TAVRIN_INSTRUMENTED_HELPER_PATH, install / "tavrin-update-helper");
  const fs::path paused = home / "helper-paused";
  platform::Process previous = start("update", notes,
                                     {{"TAVRIN_TEST_HELPER_PAUSE_AT", "pass3.replaced#1"},
                                      {"TAVRIN_TEST_HELPER_PAUSE_FILE", paused.string()}});
  EXPECT_EQ(ended(previous), (platform::ExitStatus{.code = 0}));
  ASSERT_TRUE(eventually([&] { return fs::exists(paused); })) << read_file(helper_log());
  const auto at_pause = files_in(install);

  platform::Command by_hand_command = launcher_command(install / "tavrin-launcher", home.path());
  by_hand_command.error = platform::Stdio::Pipe;
  auto by_hand = platform::Process::start(by_hand_command);
  ASSERT_TRUE(by_hand) << by_hand.error().text();
  const bool waited = eventually([&] {
    return log_text(home.path()).find("Waiting for the update helper to finish the launcher update") !=
           std::string::npos;
  });
  const bool preferences_free = core::open_preferences_store(config_folder(home.path())).has_value();
  const auto while_waiting = files_in(install);
  fs::remove(paused);
  // Its one line of standard error fits the pipe while it runs.
  const auto by_hand_status = ended(*by_hand);
  const std::string by_hand_error = read_to_end(*by_hand->take_error());
  ASSERT_TRUE(waited) << log_text(home.path());
  EXPECT_TRUE(preferences_free) << "the start by hand took the preferences while the helper swapped";
  EXPECT_EQ(while_waiting, at_pause) << "the start by hand touched the install folder";

  ASSERT_TRUE(eventually([&] { return committed(); })) << read_file(helper_log());
  EXPECT_EQ(by_hand_status, (platform::ExitStatus{.code = 1})) << by_hand_error;
  EXPECT_NE(by_hand_error.find("Error: Another launcher is already using these preferences"),
            std::string::npos)
      << by_hand_error;
  EXPECT_EQ(names_in(install), (std::vector<std::string>{"legacy.dat", "self-update.lock", "tavrin-launcher",
                                                         "tavrin-update-helper"}));
  EXPECT_EQ(digest_of(install / "tavrin-launcher"), digest_of(TAVRIN_NEXT_LAUNCHER_PATH));
  EXPECT_EQ(digest_of(install / "tavrin-update-helper"), digest_of(TAVRIN_UPDATE_HELPER_PATH));
}

// A good start on a machine without any display (no DISPLAY, no
// WAYLAND_DISPLAY, the toolkit choosing its platform): the launcher says why
// it cannot open its window, on standard error and in its log, and ends with
// status 1 instead of the toolkit's abort.
TEST(LauncherProcess, AStartWithoutAnyDisplayEndsWithStatusOneAndSaysWhy) {
  tavrin::testing::TempDir home;
  write_file(config_folder(home.path()) / "services.json", "{}");
  platform::Command command = launcher_command(TAVRIN_LAUNCHER_PATH, home.path());
  std::erase_if(command.set_environment,
                [](const auto& variable) { return variable.first == "QT_QPA_PLATFORM"; });
  command.remove_environment.push_back("QT_QPA_PLATFORM");
  command.working_folder = home.path();
  const Ended ended = run_to_end(std::move(command));
  EXPECT_EQ(ended.code, 1) << ended.error_output;
  EXPECT_NE(ended.error_output.find("Error: No display to open the launcher's window on\n"),
            std::string::npos)
      << ended.error_output;
  EXPECT_NE(log_text(home.path()).find("No display to open the launcher's window on"), std::string::npos)
      << log_text(home.path());
  EXPECT_TRUE(std::ranges::none_of(fs::directory_iterator(home.path()), [](const fs::directory_entry& entry) {
    return entry.path().filename().string().starts_with("core");
  }));
}

// A release whose update plan the helper would refuse for its size (over
// 65,536 bytes: here 90 files deep in folders) is refused by the check from
// its metadata: nothing of it is downloaded, the install folder stays as it
// was, and the launcher runs on, saying why in its log and its update row,
// instead of quitting for a helper that would start no launcher.
TEST_F(LauncherUpdateRoad, AReleaseWhosePlanTheHelperWouldRefuseIsNeverFetched) {
  tavrin::testing::ReleaseBuilder builder(service.objects_url());
  builder.product(core::Product::Launcher)
      .sequence(TAVRIN_NEXT_RELEASE + 1)
      .version("larger")
      .file("tavrin-launcher", "a launcher", true)
      .file("tavrin-update-helper", "a helper", true)
      .executable("tavrin-launcher");
  const std::string folders = "qml/" + std::string(200, 'q') + "/" + std::string(200, 'u') + "/" +
                              std::string(200, 'i') + "/" + std::string(200, 'c');
  for (int i = 0; i < 90; ++i) builder.file(folders + "/part-" + std::to_string(i) + ".qml", "part");
  const tavrin::testing::BuiltRelease built = builder.build();
  service.publish(built, core::Product::Launcher);
  const std::vector<std::string> installed = names_in(install);
  const std::string launcher_digest = digest_of(install / "tavrin-launcher");

  platform::Process launcher = start("read-update-row", notes);
  ASSERT_TRUE(eventually([&] {
    return log_text(home.path()).find("launcher update check failed: update plan exceeds its size limit: ") !=
           std::string::npos;
  })) << log_text(home.path());
  ASSERT_TRUE(eventually([&] {
    return has_line_ending(notes, " update row The release information is invalid");
  })) << read_file(notes);
  auto running = launcher.try_wait();
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, std::nullopt) << "the launcher runs on";
  write_file(stop, "");
  EXPECT_EQ(ended(launcher), (platform::ExitStatus{.code = 0}));

  for (const auto& group : built.groups) {
    for (const auto& chunk : group.chunks) EXPECT_EQ(service.object_requests(chunk.sha256), 0u);
  }
  std::vector<std::string> with_lock = installed;
  with_lock.insert(std::ranges::lower_bound(with_lock, "self-update.lock"), "self-update.lock");
  EXPECT_EQ(names_in(install), with_lock);
  EXPECT_EQ(digest_of(install / "tavrin-launcher"), launcher_digest);
  EXPECT_FALSE(fs::exists(data / "launcher" / "update-plan.json"));
  EXPECT_FALSE(fs::exists(data / "logs" / "update-helper.log"));
}

// The player presses Enter while signed out, so a browser sign-in waits for
// the browser (the desktop's opener got its address), while the world list
// and the news hang on a server that never finishes its answer; then the
// player closes the window, which quits (there is no tray here). Everything
// under way was cut short: the program ends within the quit's 5 s with
// status 0, nothing was left behind, and the lock is free for the next start.
TEST(LauncherProcess, QuitEndsInBoundedTimeWhileASignInWaitsAndTheFeedsHang) {
  const auto ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity(platform::real_clock(), ca);
  tavrin::testing::HttpsServer feeds(ca);
  feeds.on(tavrin::testing::Route::get("/servers.json"), tavrin::testing::Reply::ok("[]").stall_after(0));
  feeds.on(tavrin::testing::Route::get("/news.json"), tavrin::testing::Reply::ok("[]").stall_after(0));
  tavrin::testing::TempDir home;
  write_file(config_folder(home.path()) / "services.json",
             R"({"servers_url": ")" + feeds.url("/servers.json") + R"(", "news_url": ")" +
                 feeds.url("/news.json") + R"(", "auth": {"issuer": ")" + identity.issuer() +
                 R"(", "client_id": ")" + tavrin::testing::FakeIdentityService::client_id +
                 R"(", "audience": ")" + tavrin::testing::FakeIdentityService::audience + R"("}})");
  tavrin::testing::install_fake_opener(home / "bin", home / "browser");
  const fs::path notes = home / "player.log";
  const fs::path stop = home / "stop";
  auto process =
      platform::Process::start(launcher_command(TAVRIN_LAUNCHER_PATH, home.path(),
                                                {{"SSL_CERT_FILE", ca->ca_file().string()},
                                                 {"PATH", (home / "bin").string() + ":/usr/bin:/bin"},
                                                 {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                                                 {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                                                 {"TAVRIN_PLAYER_HABITS", "play"},
                                                 {"TAVRIN_PLAYER_LOG", notes.string()},
                                                 {"TAVRIN_PLAYER_STOP", stop.string()}}));
  ASSERT_TRUE(process) << process.error().text();
  const bool waiting = eventually([&] { return fs::exists(home / "browser"); }) && feeds.wait_for_stalls(1);

  write_file(stop, "");
  const auto quit = std::chrono::steady_clock::now();
  auto status = process->wait_for(30s);
  const auto took = std::chrono::steady_clock::now() - quit;
  ASSERT_TRUE(status && *status) << "still running 30 s after the player quit";
  EXPECT_EQ(**status, (platform::ExitStatus{.code = 0}));
  EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(core::open_preferences_store(config_folder(home.path())).has_value());
  ASSERT_TRUE(waiting) << read_file(notes);
  EXPECT_TRUE(has_line_ending(notes, " pressed Enter")) << read_file(notes);
  EXPECT_EQ(log_text(home.path()).find("left behind"), std::string::npos) << log_text(home.path());
}

// The player signs in, installs the game and enters the world; the game
// (tavrin-fake-game) asks for a token while the identity service holds the
// refresh that brings it, and the player quits meanwhile. The game runs on:
// the quit lets the refresh finish, and the launcher ends at once with
// status 0, nothing left behind, the lock free, and the keyring holding the
// refresh token that the refresh brought (the service retired the one
// before). The game, no longer watched, carries on and leaves when told.
class LauncherProcessKeyring : public platform::StoreBackedTest {};

TEST_P(LauncherProcessKeyring, AQuitWhileAGameWaitsOnATokenRefreshEndsAtOnceAndKeepsTheRefreshedSignIn) {
  const auto ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity(platform::real_clock(), ca);
  const std::string subject = platform::unique_test_name("quitting-player");
  identity.set_account({.sub = subject, .name = "Quinn"});
  identity.set_rotate_refresh_tokens(true);
  // Short enough that the game's request for a token refreshes it.
  identity.set_expires_in(30);
  poll_device_codes_every_second(identity);
  tavrin::testing::FakeReleaseService release(ca);
  tavrin::testing::HttpsServer feeds(ca);
  serve_one_world(feeds);
  tavrin::testing::TempDir home;
  const fs::path ask = home / "ask";
  const fs::path leave = home / "leave";
  const fs::path left = home / "left";
  tavrin::testing::ReleaseBuilder builder(release.objects_url());
  builder.sequence(1).version("1.0.0");
  builder.file("tavrin-fake-game", read_file(tavrin::testing::fake_game_path()), true)
      .file("fake-game.txt", "session\nwait-file " + ask.string() + "\nask-token\nwait-file " +
                                 leave.string() + "\ntouch " + left.string() + "\n")
      .executable("tavrin-fake-game");
  release.publish(builder.build());
  write_file(config_folder(home.path()) / "services.json",
             R"({"servers_url": ")" + feeds.url("/servers.json") +
                 R"(", "game_release": {"manifest_url": ")" + release.manifest_url() +
                 R"(", "public_key_hex": ")" + tavrin::testing::SigningKey().public_key_hex() +
                 R"("}, "auth": {"issuer": ")" + identity.issuer() + R"(", "client_id": ")" +
                 tavrin::testing::FakeIdentityService::client_id + R"(", "audience": ")" +
                 tavrin::testing::FakeIdentityService::audience + R"("}})");
  const fs::path notes = home / "player.log";
  const fs::path stop = home / "stop";
  auto process = platform::Process::start(launcher_command(TAVRIN_LAUNCHER_PATH, home.path(),
                                                           {{"SSL_CERT_FILE", ca->ca_file().string()},
                                                            {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                                                            {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                                                            {"TAVRIN_PLAYER_HABITS", "sign-in,play-game"},
                                                            {"TAVRIN_PLAYER_LOG", notes.string()},
                                                            {"TAVRIN_PLAYER_STOP", stop.string()}}));
  ASSERT_TRUE(process) << process.error().text();
  struct Cleanup {
    ~Cleanup() {
      write_file(leave, "");
      (void)store->delete_secret(core::auth::credential_service, subject);
    }
    fs::path leave;
    std::shared_ptr<platform::CredentialStore> store;
    std::string subject;
  } cleanup{leave, store, subject};
  const bool playing =
      eventually([&] { return log_text(home.path()).find("session ready") != std::string::npos; });
  const std::size_t asked_before = identity.token_requests().size();
  identity.hold_token_requests();
  write_file(ask, "");
  const bool refresh_held = identity.wait_for_token_requests(asked_before + 1);

  write_file(stop, "");
  const bool closing = eventually([&] { return has_line_ending(notes, " closing"); });
  identity.release_token_requests();
  EXPECT_EQ(ended(*process), (platform::ExitStatus{.code = 0}));
  ASSERT_TRUE(playing) << read_file(notes) << log_text(home.path());
  EXPECT_TRUE(refresh_held);
  EXPECT_TRUE(closing) << read_file(notes);
  const std::string log = log_text(home.path());
  EXPECT_EQ(log.find("left behind"), std::string::npos) << log;
  EXPECT_TRUE(core::open_preferences_store(config_folder(home.path())).has_value());
  const auto kept = store->read_secret(core::auth::credential_service, subject);
  ASSERT_TRUE(kept && *kept) << (kept ? "no refresh token stored" : kept.error().text());
  EXPECT_TRUE(identity.refresh_token_valid(**kept)) << "the keyring holds a retired refresh token";

  write_file(leave, "");
  EXPECT_TRUE(eventually([&] { return fs::exists(left); }, 30s)) << "the game did not run on";
}

INSTANTIATE_TEST_SUITE_P(Stores, LauncherProcessKeyring, ::testing::Values(platform::StoreKind::Keyring),
                         platform::store_kind_name);

// The config folder's disk hangs while start-up saves the chosen world, and
// the player quits: at the quit's 5 s the save is left behind. The program
// still ends with status 0, the lock is free for the next start, the log's
// last line says what was left, and the save's temporary file is gone.
TEST(LauncherProcess, WorkLeftBehindAtQuitStillEndsWithStatusZeroAndLeavesNoTemporaryFile) {
  const auto ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::HttpsServer feeds(ca);
  serve_one_world(feeds);
  tavrin::testing::TempDir home;
  const fs::path config = config_folder(home.path());
  write_file(config / "services.json", R"({"servers_url": ")" + feeds.url("/servers.json") + R"("})");
  const fs::path notes = home / "player.log";
  const fs::path stop = home / "stop";
  const fs::path held = home / "write-held";
  auto process = platform::Process::start(launcher_command(TAVRIN_INSTRUMENTED_LAUNCHER_PATH, home.path(),
                                                           {{"SSL_CERT_FILE", ca->ca_file().string()},
                                                            {"TAVRIN_TEST_PAUSE", "preferences.written#1"},
                                                            {"TAVRIN_TEST_PAUSE_SIGNAL", held.string()},
                                                            {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                                                            {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                                                            {"TAVRIN_PLAYER_LOG", notes.string()},
                                                            {"TAVRIN_PLAYER_STOP", stop.string()}}));
  ASSERT_TRUE(process) << process.error().text();
  const bool holding = eventually([&] { return fs::exists(held); });
  const bool temporary_written = std::ranges::any_of(fs::directory_iterator(config), [](const auto& entry) {
    return entry.path().filename().string().starts_with(".tmp");
  });
  write_file(stop, "");
  EXPECT_EQ(ended(*process), (platform::ExitStatus{.code = 0}));
  ASSERT_TRUE(holding) << read_file(notes);
  EXPECT_TRUE(temporary_written);

  EXPECT_TRUE(core::open_preferences_store(config).has_value());
  const std::vector<std::string> log =
      lines_of(data_folder(home.path()) / "logs" /
               fs::directory_iterator(data_folder(home.path()) / "logs")->path().filename());
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().ends_with("Work still running at quit was left behind")) << log.back();
  EXPECT_EQ(names_in(config), (std::vector<std::string>{"instance", "preferences.lock", "services.json"}));
}

TEST(LauncherProcess, ARefusedCollectorAddressIsNamedInTheLogAndTheBuiltInOneUsed) {
  struct Case {
    const char* endpoint;
    const char* reason;
  };
  const Case cases[] = {
      {"http://collector.example:4318", "not https (plain http is allowed only for a loopback host)"},
      {"https://user:secret@collector.example", "an address with credentials"},
      {"https://collector.example/#part", "an address with a fragment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    tavrin::testing::TempDir home;
    // A broken services.json ends the run right after the log and telemetry
    // were set up.
    const fs::path config = home / "config" / "tavrin" / "start" / "config";
    fs::create_directories(config);
    write_file(config / "services.json", "[null, null]");
    const Ended ended = run_launcher_program(
        home.path(), {{"TAVRIN_OTLP_DISABLED", "0"}, {"TAVRIN_OTLP_ENDPOINT", c.endpoint}});
    EXPECT_EQ(ended.code, 1) << ended.error_output;
    const std::string log = log_text(home.path());
    EXPECT_NE(
        log.find(std::string("TAVRIN_OTLP_ENDPOINT ignored: ") + c.reason + "; using the built-in collector"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  }
}

// An exception that escapes on the GUI thread or on a thread of the
// background pool is a crash of the program (tavrin-launcher-instrumented,
// whose trigger throws once the player has signed in): it ends by abort, its
// log holds the panic line (and, for the pool, Qt's own warning about the
// exception), and the collector got the crash event and the crash count with
// the account's token.
TEST(LauncherProcess, AnExceptionEscapingTheGuiThreadOrAPoolThreadIsACrashInTheLogAndAtTheCollector) {
  struct Case {
    const char* where;
    std::string qt_warning;  // none when Qt says nothing
    std::string panic;
  };
  const Case cases[] = {
      {"gui", "",
       " ERROR tavrin_start::services::log: panic: thread 'main' panicked at <unknown>: "
       "test crash on the GUI thread"},
      {"pool", " WARN qt: Qt Concurrent has caught an exception thrown from a worker thread.",
       " ERROR tavrin_start::services::log: panic: thread '<unnamed>' panicked at <unknown>: "
       "test crash on a pool thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const auto ca = std::make_shared<tavrin::testing::TestCa>();
    tavrin::testing::FakeIdentityService identity(platform::real_clock(), ca);
    poll_device_codes_every_second(identity);
    tavrin::testing::FakeCollector collector(ca);
    tavrin::testing::TempDir home;
    write_file(config_folder(home.path()) / "services.json",
               R"({"auth": {"issuer": ")" + identity.issuer() + R"(", "client_id": ")" +
                   tavrin::testing::FakeIdentityService::client_id + R"(", "audience": ")" +
                   tavrin::testing::FakeIdentityService::audience + R"("}})");
    const fs::path notes = home / "player.log";
    auto process = platform::Process::start(launcher_command(TAVRIN_INSTRUMENTED_LAUNCHER_PATH, home.path(),
                                                             {{"TAVRIN_OTLP_DISABLED", "0"},
                                                              {"TAVRIN_OTLP_ENDPOINT", collector.endpoint()},
                                                              {"SSL_CERT_FILE", ca->ca_file().string()},
                                                              {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                                                              {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                                                              {"TAVRIN_PLAYER_HABITS", "sign-in"},
                                                              {"TAVRIN_PLAYER_LOG", notes.string()},
                                                              {"TAVRIN_TEST_CRASH", c.where}}));
    ASSERT_TRUE(process) << process.error().text();
    EXPECT_EQ(ended(*process), (platform::ExitStatus{.signal = SIGABRT})) << read_file(notes);

    const std::string log = log_text(home.path());
    if (!c.qt_warning.empty()) {
      EXPECT_NE(log.find(c.qt_warning), std::string::npos) << log;
    }
    const auto panic = log.find(c.panic);
    EXPECT_NE(panic, std::string::npos) << log;
    EXPECT_NE(log.find("launcher crashed event.name=\"tavrin.client.crash\"", panic), std::string::npos)
        << log;

    const auto sent_with_token = [&](const tavrin::testing::CollectorRequest& request, const char* text) {
      const std::string authorization = request.header("Authorization").value_or("");
      return request.body.find(text) != std::string::npos && authorization.starts_with("Bearer ") &&
             identity.access_token_valid(authorization.substr(7));
    };
    EXPECT_TRUE(std::ranges::any_of(collector.requests("/v1/logs"), [&](const auto& request) {
      return sent_with_token(request, "launcher crashed") && sent_with_token(request, "tavrin.client.crash");
    })) << "no crash event at the collector";
    EXPECT_TRUE(std::ranges::any_of(collector.requests("/v1/metrics"), [&](const auto& request) {
      return sent_with_token(request, "tavrin.client.crashes");
    })) << "no crash count at the collector";
  }
}

// The folders and files strictly below `root`, links and what is not there
// left out, each with its permission bits.
std::vector<std::pair<fs::path, fs::perms>> modes_below(const fs::path& root) {
  std::vector<std::pair<fs::path, fs::perms>> modes;
  if (!fs::is_directory(root)) return modes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) continue;
    modes.emplace_back(entry.path(), status.permissions() & fs::perms::mask);
  }
  return modes;
}

// Started from a shell whose umask lets everything through, the launcher
// signs in, installs the game and plays it (the test player), and quits.
// Every folder and file that it or a library in it (the toolkit's and the
// graphics driver's shader caches, on a display) made under its config,
// data and cache folders is closed to group and others, while the game it
// started got the shell's umask back. Runs offscreen, and on a display under
// a window manager in ctest's WindowManager.LauncherWindows, where the
// caches are made.
TEST(LauncherProcess, UnderAnOpenUmaskWhatItMakesIsPrivateAndItsGameGetsTheUmaskBack) {
  const auto ca = std::make_shared<tavrin::testing::TestCa>();
  tavrin::testing::FakeIdentityService identity(platform::real_clock(), ca);
  poll_device_codes_every_second(identity);
  tavrin::testing::FakeReleaseService release(ca);
  tavrin::testing::ReleaseBuilder builder(release.objects_url());
  builder.sequence(1).version("1.0.0");
  builder.file("tavrin-fake-game", read_file(tavrin::testing::fake_game_path()), true)
      .file("fake-game.txt", "umask\n")
      .executable("tavrin-fake-game");
  release.publish(builder.build());
  tavrin::testing::HttpsServer feeds(ca);
  feeds.on(
      tavrin::testing::Route::get("/servers.json"),
      tavrin::testing::Reply::ok(
          R"([{"id":"ember","name":"Ember","availability":"online","endpoint":"https://ember.example"}])"));
  tavrin::testing::TempDir home;
  const fs::path services = config_folder(home.path()) / "services.json";
  write_file(services, R"({"servers_url": ")" + feeds.url("/servers.json") +
                           R"(", "game_release": {"manifest_url": ")" + release.manifest_url() +
                           R"(", "public_key_hex": ")" + tavrin::testing::SigningKey().public_key_hex() +
                           R"("}, "auth": {"issuer": ")" + identity.issuer() + R"(", "client_id": ")" +
                           tavrin::testing::FakeIdentityService::client_id + R"(", "audience": ")" +
                           tavrin::testing::FakeIdentityService::audience + R"("}})");
  // The test's own file is not the launcher's to close.
  fs::permissions(services, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path notes = home / "player.log";
  const fs::path stop = home / "stop";
  platform::Command command =
      launcher_command(TAVRIN_LAUNCHER_PATH, home.path(),
                       {{"SSL_CERT_FILE", ca->ca_file().string()},
                        {"XDG_CACHE_HOME", (home / "cache").string()},
                        // No keyring: the session stays in memory, and no bus is started for one.
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
                        {"QT_PLUGIN_PATH", TAVRIN_PLAYER_PLUGIN_DIR},
                        {"QT_QPA_GENERIC_PLUGINS", "tavrinplayer"},
                        {"TAVRIN_PLAYER_HABITS", "sign-in,play-game"},
                        {"TAVRIN_PLAYER_LOG", notes.string()},
                        {"TAVRIN_PLAYER_STOP", stop.string()}});
  const bool on_display = platform::environment_variable("TAVRIN_WINDOW_MANAGER_TESTS") == "1" &&
                          platform::environment_variable("DISPLAY").has_value();
  if (on_display) {
    std::erase(command.remove_environment, "DISPLAY");
    command.set_environment.emplace_back("QT_QPA_PLATFORM", "xcb");
    // The graphics driver, unloaded at exit, leaves allocations behind that
    // no suppression can name (their module is gone).
    command.set_environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
  }
  command.arguments = {"-c", "umask 000 && exec \"$0\"", command.program.string()};
  command.program = "/bin/sh";
  auto process = platform::Process::start(command);
  ASSERT_TRUE(process) << process.error().text();
  const bool played = eventually([&] {
    const std::string log = log_text(home.path());
    return log.find("[game 1] game exit: ") != std::string::npos;
  });
  write_file(stop, "");
  EXPECT_EQ(ended(*process), (platform::ExitStatus{.code = 0}));
  ASSERT_TRUE(played) << read_file(notes) << log_text(home.path());
  EXPECT_NE(log_text(home.path()).find("[game 1] umask 0000"), std::string::npos) << log_text(home.path());

  std::size_t looked_at = 0;
  for (const char* base : {"config", "data", "cache"}) {
    for (const auto& [path, mode] : modes_below(home / base)) {
      ++looked_at;
      EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
          << path << " is open to others: " << std::oct << static_cast<unsigned>(mode);
    }
  }
  EXPECT_GT(looked_at, 10u);
  if (on_display) {
    EXPECT_FALSE(modes_below(home / "cache").empty()) << "the toolkit made no cache to look at";
  }
}

}  // namespace
}  // namespace tavrin::launcher::app
