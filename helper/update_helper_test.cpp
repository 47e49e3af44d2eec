/*
 * Checks the helper's log, its wait for a healthy start and its two plan checks, without running
 * helper_main. The log and wait tests use real files in a temporary folder, and the wait tests
 * real shell processes as launchers. Time comes from fake clocks that move on only when the code
 * under test sleeps, so a 45-second wait ends at once and its polls can be counted.
 */
#include "helper/update_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/selfupdate/record_files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The shell is a real process that fake time does not touch. The test owns the handle: the ones
// that start "sleep 30" terminate and then wait for it before they end.
platform::Process start_shell(const std::string& script) {
  auto process = platform::Process::start({.program = "/bin/sh", .arguments = {"-c", script}});
  EXPECT_TRUE(process) << process.error().debug();
  return std::move(*process);
}

// A clock before 1970.
class EarlyClock final : public platform::WallClock {
 public:
  // One day before the epoch is -86400 seconds, which the log has to show as 0.
  platform::WallTime wall_now() const override { return platform::WallTime(-std::chrono::hours(24)); }
};

TEST(HelperLog, LinesCarryUnixSecondsAndClampBefore1970) {
  TempDir dir;
  const fs::path log = dir / "update-helper.log";
  testing::FakeClock clock;
  write_helper_log(log, "update 5 -> 6", clock);
  write_helper_log(log, "healthy; committing", EarlyClock());
  EXPECT_EQ(read_file(log), "1767225600 update 5 -> 6\n0 healthy; committing\n");

  // The log writer creates the file but not its folder, so opening fails and the line is dropped
  // without an error.
  write_helper_log(dir / "missing" / "update-helper.log", "lost quietly", clock);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Beside the launcher's logs and as private: the folder and the log are the
// user's alone, a folder and a log left open by an older launcher included.
TEST(HelperLog, TheLogAndItsFolderAreTheUsersAlone) {
  TempDir dir;
  const fs::path log = helper_log_path(dir.path());
  const auto mode_of = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
  const auto readable = fs::perms::group_read | fs::perms::others_read;
  // The first run creates the folder and the log. The permissions added at its end are what the
  // second run finds, so that run shows that existing ones are closed again.
  for (int run = 0; run < 2; ++run) {
    prepare_helper_log(log);
    write_helper_log(log, "update 5 -> 6", testing::FakeClock());
    EXPECT_EQ(mode_of(log.parent_path()), fs::perms::owner_all) << "run " << run;
    EXPECT_EQ(mode_of(log), fs::perms::owner_read | fs::perms::owner_write) << "run " << run;
    fs::permissions(log.parent_path(), readable | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    fs::permissions(log, readable, fs::perm_options::add);
  }
}

// The limit itself is still allowed: 262144 bytes stay in place and leave the older copy
// untouched, while 262145 bytes are moved over it.
TEST(HelperLog, RotatesOnlyALogLargerThanTheLimit) {
  TempDir dir;
  const fs::path log = dir / "update-helper.log";
  write_file(log, std::string(max_log_bytes, 'a'));
  write_file(dir / "update-helper.log.1", "older copy");
  rotate_helper_log(log);
  EXPECT_EQ(fs::file_size(log), max_log_bytes);
  EXPECT_EQ(read_file(dir / "update-helper.log.1"), "older copy");

  write_file(log, std::string(max_log_bytes + 1, 'b'));
  rotate_helper_log(log);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(fs::file_size(dir / "update-helper.log.1"), max_log_bytes + 1);
  rotate_helper_log(log);  // nothing there: nothing happens
}

// With the default timings 45000 ms / 200 ms gives 225 sleeps. After the last one the clock stands
// exactly at the deadline, which already ends the loop.
TEST(HealthWait, NoMarkerMeansUnhealthyAtTheDeadlineAfterPollsOf200Ms) {
  TempDir dir;
  testing::FakeClock clock;
  auto launcher = start_shell("sleep 30");
  EXPECT_FALSE(wait_for_healthy_start(launcher, dir / "update-healthy", clock, {}));
  const auto sleeps = clock.sleeps();
  EXPECT_EQ(sleeps.size(), 225u);
  EXPECT_TRUE(std::ranges::all_of(sleeps, [](auto d) { return d == 200ms; }));
  ASSERT_TRUE(launcher.terminate());
  ASSERT_TRUE(launcher.wait());
}

// A fake clock that makes the marker appear at a given time.
class MarkerAtClock final : public platform::Clock {
 public:
  MarkerAtClock(fs::path marker, platform::Duration at) : marker_(std::move(marker)), at_(at) {}
  platform::WallTime wall_now() const override { return inner_.wall_now(); }
  platform::SteadyTime steady_now() const override { return inner_.steady_now(); }

 protected:
  // The wait's sleeps arrive here. The marker is written after the inner clock has moved, so the
  // next poll is the first that can see it. elapsed_ adds up the slept time alone, which makes at_
  // relative to the start of the wait.
  bool sleep_or_stop(platform::Duration d, const std::stop_token& stop) override {
    if (!inner_.sleep_for(d, stop)) return false;
    elapsed_ += d;
    if (elapsed_ >= at_ && !fs::exists(marker_)) write_file(marker_, "ok");
    return true;
  }

 private:
  testing::FakeClock inner_;
  fs::path marker_;
  platform::Duration at_;
  platform::Duration elapsed_{};
};

// At 45 s the marker appears with the 225th sleep, when the deadline is reached and the loop does
// not look again. At 44.8 s it appears with the 224th, and one more poll at 44800 ms finds it. The
// two markers have different names so that the late file can't satisfy the second wait.
TEST(HealthWait, TheMarkerCountsOnlyBeforeTheDeadline) {
  TempDir dir;
  auto launcher = start_shell("sleep 30");
  MarkerAtClock late(dir / "late", 45s);
  EXPECT_FALSE(wait_for_healthy_start(launcher, dir / "late", late, {}));
  MarkerAtClock in_time(dir / "in-time", 44'800ms);
  EXPECT_TRUE(wait_for_healthy_start(launcher, dir / "in-time", in_time, {}));
  ASSERT_TRUE(launcher.terminate());
  ASSERT_TRUE(launcher.wait());
}

TEST(HealthWait, AnEndedLauncherDecidesAtOnceByTheMarkerItLeft) {
  TempDir dir;
  const struct {
    const char* name;
    std::string script;
    bool healthy;
  } cases[] = {
      {"exits without the marker", "exit 3", false},
      {"writes the marker then exits", "echo ok > '" + (dir / "m1").string() + "'", true},
      {"leaves a folder as the marker", "mkdir '" + (dir / "m2").string() + "'", false},
  };
  // Counts along with the cases: the scripts name m1 and m2 themselves, so reordering the table
  // breaks the match. Nothing ever creates m0.
  int marker = 0;
  for (const auto& c : cases) {
    testing::FakeClock clock;
    auto launcher = start_shell(c.script);
    // Waiting first makes sure the script has finished its work, so the first poll already meets
    // an ended launcher and has no reason to sleep.
    ASSERT_TRUE(launcher.wait());
    const fs::path path = dir / ("m" + std::to_string(marker++));
    EXPECT_EQ(wait_for_healthy_start(launcher, path, clock, {}), c.healthy) << c.name;
    EXPECT_TRUE(clock.sleeps().empty()) << c.name << ": no waiting for the deadline";
  }
}

TEST(CheckedUpdatePlan, ThePreviousLauncherMustLieInsideAnAbsoluteInstallFolder) {
  TempDir dir;
  // The paths are compared as normalized components, not as strings.
  // "/opt/tavrin/../../usr/bin/sh" becomes "/usr/bin/sh" and falls outside, "tavrin-evil" differs
  // from "tavrin" as a whole component, and "/opt/.." becomes the root, which has no inside.
  const struct {
    const char* name;
    std::string install_dir;
    std::string previous_executable;
    bool trusted;
  } cases[] = {
      {"plain", "/opt/tavrin/", "/opt/tavrin/launcher", true},
      {"written differently", "/opt/tavrin", "/opt/tavrin/./launcher", true},
      {"elsewhere", "/opt/tavrin/", "/usr/bin/sh", false},
      {"climbing out", "/opt/tavrin/", "/opt/tavrin/../../usr/bin/sh", false},
      {"the folder itself", "/opt/tavrin/", "/opt/tavrin/", false},
      {"a sibling sharing the prefix", "/opt/tavrin", "/opt/tavrin-evil/launcher", false},
      {"empty install folder", "", "/bin/sh", false},
      {"the filesystem root", "/", "/bin/sh", false},
      {"the root written differently", "/opt/..", "/bin/sh", false},
      {"relative install folder", "opt", "opt/launcher", false},
      {"relative previous launcher", "/opt/tavrin", "launcher", false},
  };
  for (const auto& c : cases) {
    // The new launcher sits in a subfolder here, which check_update_plan would refuse. It does not
    // matter, because read_checked_update_plan looks only at the previous launcher and the install
    // folder.
    core::selfupdate::UpdatePlan plan{.install_dir = c.install_dir,
                                      .staged = "/data/staged",
                                      .files = {"bin/launcher"},
                                      .executable = "bin/launcher",
                                      .previous_executable = c.previous_executable,
                                      .data_root = "/data"};
    write_file(dir / "plan.json", *core::selfupdate::serialize_update_plan(plan));
    auto read = read_checked_update_plan(dir / "plan.json");
    EXPECT_EQ(read.has_value(), c.trusted) << c.name;
    if (!read) {
      EXPECT_EQ(read.error().kind(), platform::ErrorKind::InvalidData) << c.name;
    }
  }
}

// Release paths are compared by their key, so ".//Launcher" matches the listed "launcher".
// "bin/launcher" is listed as well and passes that comparison, so its refusal comes from the rule
// that the launcher lies directly in the install folder. An empty staged folder is refused because
// an empty path is not absolute.
TEST(CheckedUpdatePlan, TheNewLauncherMustBeATopLevelReleaseFileAndTheStagedFolderAbsolute) {
  const struct {
    const char* name;
    std::string executable;
    std::string staged;
    bool accepted;
  } cases[] = {
      {"plain", "launcher", "/data/staged", true},
      {"executable written differently", ".//Launcher", "/data/staged", true},
      {"executable not a release file", "other", "/data/staged", false},
      {"executable in a subfolder", "bin/launcher", "/data/staged", false},
      {"relative staged folder", "launcher", "data/staged", false},
      {"empty staged folder", "launcher", "", false},
  };
  for (const auto& c : cases) {
    const core::selfupdate::UpdatePlan plan{.install_dir = "/opt/tavrin",
                                            .staged = c.staged,
                                            .files = {"launcher", "bin/launcher", "a.dll"},
                                            .executable = c.executable,
                                            .previous_executable = "/opt/tavrin/launcher",
                                            .data_root = "/data"};
    EXPECT_EQ(check_update_plan(plan).has_value(), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::helper
