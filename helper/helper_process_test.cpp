// The real tavrin-update-helper against fake launcher releases: whole runs,
// and runs stopped dead at every step of the swap, the roll-back and the
// commit, followed by the launcher's start-up roll-back, itself stopped dead
// at every step too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "helper/helper_process_fixture_test.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/utf8.h"
#include "testing/kill_point_names.h"

namespace tavrin::helper::test {
namespace {

// ---- Whole runs

struct Scenario {
  const char* name;
  const char* behaviour;
  RunOptions options;
  bool journal_present = false;
  ExitStatus status;
  bool new_files;  // else the previous files
  std::vector<std::string> log;
  std::vector<std::string> starts;  // "<release> <health> <rolled back>", "marker" for the marker's path
  std::optional<selfupdate::State> state;
};

const std::string args = "--profile a b --restarted";

const Scenario scenarios[] = {
    {.name = "Healthy",
     .behaviour = "healthy",
     .status = {.code = 0},
     .new_files = true,
     .log = {"update 5 -> 6", "new launcher started; waiting for a healthy start", "healthy; committing"},
     .starts = {"new marker -"},
     .state = selfupdate::State{.floor = 6, .rejected = 0}},
    {.name = "MarkerThenExit",
     .behaviour = "marker-exit",
     .status = {.code = 0},
     .new_files = true,
     .log = {"update 5 -> 6", "new launcher started; waiting for a healthy start", "healthy; committing"},
     .starts = {"new marker -"},
     .state = selfupdate::State{.floor = 6, .rejected = 0}},
    {.name = "ExitsWithoutMarker",
     .behaviour = "exit",
     .status = {.code = 0},
     .new_files = false,
     .log = {"update 5 -> 6", "new launcher started; waiting for a healthy start",
             "no healthy start; rolling back", "previous launcher restored and started"},
     .starts = {"new marker -", "previous - 6"},
     .state = selfupdate::State{.floor = 0, .rejected = 6}},
    {.name = "Hangs",
     .behaviour = "hang",
     // Long enough for a sanitized launcher on a loaded machine to start and say so before it is ended.
     .options = {.timings = "5000,3000,20"},
     .status = {.code = 0},
     .new_files = false,
     .log = {"update 5 -> 6", "new launcher started; waiting for a healthy start",
             "no healthy start; rolling back", "previous launcher restored and started"},
     .starts = {"new marker -", "previous - 6"},
     .state = selfupdate::State{.floor = 0, .rejected = 6}},
    {.name = "LauncherNeverExits",
     .behaviour = "healthy",
     .options = {.timings = "300,3000,20", .launcher_exits = false},
     .status = {.code = 1},
     .new_files = false,
     .log = {"update 5 -> 6", "the launcher did not exit; nothing changed"},
     .starts = {},
     .state = std::nullopt},
    {.name = "JournalAlreadyPresent",
     .behaviour = "healthy",
     .journal_present = true,
     .status = {.code = 1},
     .new_files = false,
     .log = {"update 5 -> 6", "swap failed: an earlier launcher update has not been rolled back or committed",
             "failed: an earlier launcher update has not been rolled back or committed"},
     .starts = {"previous - -"},
     .state = std::nullopt},
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class HelperScenario : public HelperProcess, public ::testing::WithParamInterface<Scenario> {};

TEST_P(HelperScenario, EndsAsExpected) {
  const Scenario& s = GetParam();
  make_releases(s.behaviour);
  if (s.journal_present) {
    put(install / "self-update.pending", "{}");
    previous = snapshot(install);
  }

  const HelperRun run = run_helper(s.options);
  EXPECT_EQ(run.status, s.status);
  EXPECT_EQ(snapshot(install), s.new_files ? next : previous);
  EXPECT_EQ(log_lines(), s.log);
  EXPECT_EQ(state(), s.state);

  const auto starts = launcher_starts(s.starts.size());
  std::vector<std::string> seen;
  for (const auto& start : starts) {
    EXPECT_EQ(start.arguments, args);
    const std::string health =
        start.health == platform::path_to_utf8(install / "update-healthy") ? "marker" : start.health;
    seen.push_back((start.release == "previous" ? "previous " : "new ") + health + " " + start.rolled_back);
  }
  EXPECT_EQ(seen, s.starts);

  if (std::string_view(s.behaviour) == "hang") {
    EXPECT_GE(run.elapsed, 3000ms) << "the new launcher had its whole health wait";
    ASSERT_FALSE(starts.empty());
    auto alive = platform::process_start_time(static_cast<platform::ProcessId>(starts.front().pid));
    ASSERT_TRUE(alive) << alive.error().text();
    EXPECT_EQ(*alive, std::nullopt) << "the hanging launcher was ended";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, HelperScenario, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelperProcess, AnUnusablePlanEndsWith2AndNoLogLine) {
  make_releases("healthy");
  auto with_extra_key = *selfupdate::serialize_update_plan(plan());
  with_extra_key.insert(with_extra_key.size() - 1, R"(,"extra":1)");
  auto empty_install_folder = plan();
  empty_install_folder.install_dir = "";
  empty_install_folder.previous_executable = "/bin/sh";
  auto previous_elsewhere = plan();
  previous_elsewhere.previous_executable = "/bin/sh";
  auto too_large = *selfupdate::serialize_update_plan(plan());
  too_large.resize(65'537, ' ');

  const struct {
    const char* name;
    std::optional<std::string> plan;  // nullopt: no plan file
    std::vector<std::string> arguments;
  } cases[] = {
      {"no argument", std::nullopt, {}},
      {"missing plan", std::nullopt, {platform::path_to_utf8(plan_path)}},
      {"unknown key", with_extra_key, {platform::path_to_utf8(plan_path)}},
      {"65,537 bytes", too_large, {platform::path_to_utf8(plan_path)}},
      {"empty install folder",
       *selfupdate::serialize_update_plan(empty_install_folder),
       {platform::path_to_utf8(plan_path)}},
      {"previous launcher outside the install folder",
       *selfupdate::serialize_update_plan(previous_elsewhere),
       {platform::path_to_utf8(plan_path)}},
  };
  for (const auto& c : cases) {
    fs::remove(plan_path);
    if (c.plan) write_file(plan_path, *c.plan);
    EXPECT_EQ(run_helper({.arguments = c.arguments}).status, (ExitStatus{.code = 2})) << c.name;
    EXPECT_FALSE(fs::exists(data)) << c.name << ": nothing logged";
    EXPECT_EQ(snapshot(install), previous) << c.name;
  }
  EXPECT_TRUE(launcher_starts(0).empty());
}

TEST_F(HelperProcess, ARefusedPlanIsLoggedAndThePreviousLauncherStartedAgain) {
  make_releases("healthy");
  auto executable_elsewhere = plan();
  executable_elsewhere.executable = "not-a-release-file";
  auto relative_staged = plan();
  relative_staged.staged = "staged";
  auto under_marker = plan();
  under_marker.files.push_back("update-healthy/a.txt");
  auto under_journal = plan();
  under_journal.files.push_back("Self-Update.Pending/x");
  auto executable_in_subfolder = plan();
  executable_in_subfolder.files.push_back("bin/tavrin-launcher");
  executable_in_subfolder.executable = "bin/tavrin-launcher";

  const struct {
    const char* name;
    selfupdate::UpdatePlan plan;
    std::string refusal;
  } cases[] = {
      {"executable not among the files", executable_elsewhere,
       "refused: the new launcher is not one of the release files"},
      {"relative staged folder", relative_staged, "refused: the staged folder is not an absolute path"},
      {"a file under the marker's name", under_marker,
       R"(refused: "update-healthy/a.txt" lies under the name of the update-healthy marker)"},
      {"a file under the journal's name", under_journal,
       R"(refused: "Self-Update.Pending/x" lies under the name of the update journal)"},
      {"executable in a subfolder", executable_in_subfolder,
       "refused: the new launcher is not directly in the install folder"},
  };
  for (const auto& c : cases) {
    for (const auto& f : c.plan.files) {
      if (!fs::exists(staged / f)) put(staged / f, "staged " + f);
    }
    fs::remove_all(data);
    fs::remove(launcher_log);
    write_plan(c.plan);
    EXPECT_EQ(run_helper().status, (ExitStatus{.code = 1})) << c.name;
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"update 5 -> 6", c.refusal})) << c.name;
    EXPECT_EQ(snapshot(install), previous) << c.name;
    const auto starts = launcher_starts(1);
    ASSERT_EQ(starts.size(), 1u) << c.name;
    EXPECT_EQ(starts[0].release, "previous") << c.name;
    EXPECT_EQ(starts[0].health, "-") << c.name;
    EXPECT_EQ(starts[0].rolled_back, "-") << c.name;
  }
}

// A folder at the marker's name (an older release's, or the player's) is no
// sign of health, and the new launcher cannot write its marker there either:
// the release is rolled back and rejected, the folder left as it was.
class MarkerFolder : public HelperProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(MarkerFolder, AFolderAtTheMarkersNameIsNeverEmptied) {
  make_releases(GetParam());
  put(install / "update-healthy" / "notes.txt", "the player's");
  Snapshot expected = previous;
  expected["update-healthy"] = "<dir>";
  expected["update-healthy/notes.txt"] = snapshot(install)["update-healthy/notes.txt"];

  EXPECT_EQ(run_helper().status, (ExitStatus{.code = 0}));
  EXPECT_EQ(read_file(install / "update-healthy" / "notes.txt"), "the player's");
  EXPECT_EQ(snapshot(install), expected);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "update 5 -> 6", "new launcher started; waiting for a healthy start",
                             "no healthy start; rolling back", "previous launcher restored and started"}));
  EXPECT_EQ(state(), (selfupdate::State{.floor = 0, .rejected = 6}));
}

INSTANTIATE_TEST_SUITE_P(NewLauncher, MarkerFolder, ::testing::Values("healthy", "exit"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(HelperProcess, TheShippedHelperIgnoresTheTestSettings) {
  make_releases("healthy");
  // The instrumented helper would die at the first copy, and give the new
  // launcher no time at all to become healthy.
  const HelperRun run =
      run_helper({.timings = "5000,0,20", .kill_at = "pass1.copied#1", .program = shipped_helper_program});
  EXPECT_EQ(run.status, (ExitStatus{.code = 0}));
  EXPECT_EQ(snapshot(install), next);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"update 5 -> 6", "new launcher started; waiting for a healthy start",
                                      "healthy; committing"}));
}

// ---- The helper run from the install folder it swaps

// As the launcher starts it: the helper of the running release, from the
// install folder, with a release that ships a new helper too. Windows lets a
// running program's file be renamed but never replaced or deleted, so the
// helper's own file is swapped by renamings alone, and the commit leaves its
// old copy to the launcher's next start.
class HelperInInstallFolder : public HelperProcess, public ::testing::WithParamInterface<const char*> {
 protected:
  void make_releases_with_helper(std::string_view behaviour) {
    put_launcher(install / "tavrin-launcher", "11");
    put(install / "fake-launcher.txt", "previous healthy");
    fs::copy_file(shipped_helper_program, installed_helper);
    previous = snapshot(install);

    put_launcher(staged / "tavrin-launcher", "12");
    put(staged / "fake-launcher.txt", "new " + std::string(behaviour));
    const fs::path staged_helper = staged / selfupdate::update_helper_program_name;
    fs::copy_file(shipped_helper_program, staged_helper);
    std::ofstream(staged_helper, std::ios::app | std::ios::binary) << "\nrelease 12\n";
    next = snapshot(staged);

    auto p = plan();
    p.files = {"tavrin-launcher", "fake-launcher.txt", std::string(selfupdate::update_helper_program_name)};
    p.previous = {.sequence = 11};
    p.target = {.sequence = 12};
    write_plan(p);
  }
};

TEST_P(HelperInInstallFolder, SwapsItsOwnFileAndTheNextStartTidiesUp) {
  const bool healthy = std::string_view(GetParam()) == "healthy";
  make_releases_with_helper(GetParam());
  const HelperRun run = run_helper({.program = installed_helper});
  EXPECT_EQ(run.status, (ExitStatus{.code = 0}));
  EXPECT_FALSE(fs::exists(install / selfupdate::journal_file_name));
  const selfupdate::State state_after =
      healthy ? selfupdate::State{.floor = 12, .rejected = 0} : selfupdate::State{.floor = 0, .rejected = 12};
  EXPECT_EQ(state(), state_after);
  std::vector<std::string> log = {"update 11 -> 12", "new launcher started; waiting for a healthy start"};
  if (healthy) {
    log.emplace_back("healthy; committing");
  } else {
    log.insert(log.end(), {"no healthy start; rolling back", "previous launcher restored and started"});
  }
  EXPECT_EQ(log_lines(), log);

  // Every release file holds the release's bytes; beside them only swap
  // copies that a running program kept from being deleted.
  const Snapshot& expected = healthy ? next : previous;
  Snapshot files = snapshot(install);
  std::erase_if(files, [&](const auto& entry) {
    return !expected.contains(entry.first) &&
           (entry.first.ends_with(".old") || entry.first.ends_with(".new"));
  });
  EXPECT_EQ(files, expected);

  // Once the launchers the helper started have passed their start-up, the
  // install folder's lock is free.
  (void)launcher_starts(healthy ? 1 : 2);
  EXPECT_EQ(start_installed_launcher(), std::vector<std::string>{});
  EXPECT_EQ(snapshot(install), expected);
}

INSTANTIATE_TEST_SUITE_P(NewLauncher, HelperInInstallFolder, ::testing::Values("healthy", "exit"),
                         [](const auto& info) { return std::string(info.param); });

// ---- A launcher started by hand during the swap

// The player starts the launcher while the helper is half-way through its
// renamings. That launcher waits for the helper's lock without touching the
// install folder, and once the helper is done it finds one whole release:
// the new one after its health was confirmed, the previous one after the
// helper rolled back; it never rolls back a swap the helper owns.
class StartedByHandDuringTheSwap : public HelperProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartedByHandDuringTheSwap, WaitsForTheHelperAndFindsOneWholeRelease) {
  const bool healthy = std::string_view(GetParam()) == "healthy";
  make_releases(GetParam(), true);
  const fs::path by_hand_log = dir / "by-hand.log";
  std::optional<platform::Process> by_hand;
  Snapshot at_pause;
  Snapshot while_waiting;
  std::vector<std::string> said_while_waiting;
  const HelperRun run = run_helper(
      {.pause_at = "pass3.replaced#2",
       .at_pause =
           [&] {
             at_pause = snapshot(install);
             platform::Command command{
                 .program = install / "tavrin-launcher",
                 .remove_environment = {"TAVRIN_UPDATE_HEALTH", "TAVRIN_UPDATE_ROLLED_BACK"},
                 .set_environment = {{"TAVRIN_FAKE_LAUNCHER_LOG", platform::path_to_utf8(by_hand_log)}}};
             auto started = platform::Process::start(command);
             ASSERT_TRUE(started) << started.error().text();
             by_hand.emplace(std::move(*started));
             const auto give_up = std::chrono::steady_clock::now() + event_bound;
             while (!fs::exists(by_hand_log) && std::chrono::steady_clock::now() < give_up)
               std::this_thread::sleep_for(5ms);
             said_while_waiting = split(read_file(by_hand_log), '\n');
             while_waiting = snapshot(install);
           },
       .program = installed_helper});
  ASSERT_TRUE(by_hand);
  EXPECT_EQ(said_while_waiting,
            std::vector<std::string>{"startup\tWaiting for the update helper to finish the launcher update"});
  EXPECT_EQ(while_waiting, at_pause) << "nothing touched while the helper swaps";
  auto ended = by_hand->wait_for(event_bound);
  ASSERT_TRUE(ended && *ended) << "the launcher started by hand did not end";

  // Its start-up after the wait: no roll-back of its own, on either system.
  std::vector<std::string> startup;
  for (const auto& line : split(read_file(by_hand_log), '\n')) {
    auto f = split(line, '\t');
    if (f.size() == 2 && f[0] == "startup") startup.push_back(f[1]);
  }
  EXPECT_EQ(startup, std::vector<std::string>{"Waiting for the update helper to finish the launcher update"});
  EXPECT_EQ(run.status, (ExitStatus{.code = 0}));
  EXPECT_EQ(state(), (healthy ? selfupdate::State{.floor = 6, .rejected = 0}
                              : selfupdate::State{.floor = 0, .rejected = 6}));
  const Snapshot& expected = healthy ? next : previous;
  Snapshot files = snapshot(install);
  // Windows deletes no name of a running program's file: copies of the
  // helper, and the new file the player's launcher ran from, which the
  // roll-back moved aside, may wait beside the release for a later start.
  if (!running_files_replaced) {
    std::erase_if(files, [&](const auto& entry) {
      return !expected.contains(entry.first) &&
             (entry.second == next["tavrin-launcher"] ||
              entry.second == next[std::string(selfupdate::update_helper_program_name)] ||
              entry.second == previous[std::string(selfupdate::update_helper_program_name)]);
    });
  }
  EXPECT_EQ(files, expected);
  // The next start has nothing to roll back and leaves exactly the release.
  EXPECT_EQ(start_installed_launcher(), std::vector<std::string>{});
  EXPECT_EQ(snapshot(install), expected);
}

INSTANTIATE_TEST_SUITE_P(NewLauncher, StartedByHandDuringTheSwap, ::testing::Values("healthy", "exit"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Runs stopped dead at every step

enum class Outcome {
  Previous,            // the previous files exactly
  PreviousWithCopies,  // before the journal: stale X.new copies and a journal temporary may stay
  NewWithOldCopies,    // after the commit deleted the journal: X.old copies may stay
};

struct Crash {
  std::string checkpoint;  // "<step>#<n>"
  const char* behaviour;
  Outcome outcome;
};

// Every file-changing step of a swap, its roll-back and its commit, for the
// five release files (four of which existed before), the helper's own last.
std::vector<Crash> crashes() {
  std::vector<Crash> out;
  for (int i = 1; i <= 5; ++i) {
    out.push_back({"pass1.copied#" + std::to_string(i), "healthy", Outcome::PreviousWithCopies});
    out.push_back({"pass2.inventoried#" + std::to_string(i), "healthy", Outcome::PreviousWithCopies});
    out.push_back({"pass3.replaced#" + std::to_string(i), "healthy", Outcome::Previous});
    out.push_back({"rollback.restored#" + std::to_string(i), "exit", Outcome::Previous});
  }
  for (int i = 1; i <= 4; ++i) {
    // Only the files that existed before are kept as X.old and, at the commit, deleted.
    out.push_back({"commit.old_removed#" + std::to_string(i), "marker-exit", Outcome::NewWithOldCopies});
  }
  // Kept before the journal; the helper's own, where it can only be
  // renamed (Windows), moves to X.old in the pass of renamings instead.
  for (int i = 1; i <= (running_files_replaced ? 4 : 3); ++i)
    out.push_back({"pass2.kept#" + std::to_string(i), "healthy", Outcome::PreviousWithCopies});
  if (!running_files_replaced) out.push_back({"pass3.saved#1", "healthy", Outcome::Previous});
  out.push_back({"journal.written#1", "healthy", Outcome::PreviousWithCopies});
  out.push_back({"journal.placed#1", "healthy", Outcome::Previous});
  out.push_back({"rollback.cleaned#1", "exit", Outcome::Previous});
  out.push_back({"rollback.journal_removed#1", "exit", Outcome::Previous});
  out.push_back({"health.confirmed#1", "marker-exit", Outcome::Previous});
  out.push_back({"commit.journal_removed#1", "marker-exit", Outcome::NewWithOldCopies});
  return out;
}

void PrintTo(const Crash& c, std::ostream* out) { *out << c.checkpoint; }

// The helper runs from the install folder, as the launcher starts it, and
// dies at one step; the player then starts the launcher.
class HelperCrash : public HelperProcess, public ::testing::WithParamInterface<Crash> {};

TEST_P(HelperCrash, TheNextLauncherStartRecoversAWholeRelease) {
  const Crash& crash = GetParam();
  make_releases(crash.behaviour, true);
  const HelperRun run = run_helper({.kill_at = crash.checkpoint, .program = installed_helper});
  ASSERT_EQ(run.status, platform::killed_process_status()) << "the checkpoint was never reached";

  // The launcher file is always a whole program, the previous or the new
  // one: the player can start it. Only the helper's own file, which it runs
  // from, may be missing for a moment on Windows.
  Snapshot stopped = snapshot(install);
  ASSERT_TRUE(stopped.contains("tavrin-launcher"));
  EXPECT_TRUE(stopped["tavrin-launcher"] == previous["tavrin-launcher"] ||
              stopped["tavrin-launcher"] == next["tavrin-launcher"]);
  EXPECT_EQ(stopped.contains(std::string(selfupdate::update_helper_program_name)),
            running_files_replaced || crash.checkpoint != "pass3.saved#1");

  // Its start-up rolls back whatever the journal holds and tidies up.
  const bool journal = stopped.contains(std::string(selfupdate::journal_file_name));
  EXPECT_EQ(start_installed_launcher(),
            journal ? std::vector<std::string>{"Rolled back an unfinished launcher update"}
                    : std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(install / selfupdate::journal_file_name));
  // The launcher may still be run: its permission bits (attributes) are the program's.
  const auto launcher_meta = platform::symlink_metadata(install / "tavrin-launcher");
  const auto program_meta = platform::symlink_metadata(fake_launcher_program);
  ASSERT_TRUE(launcher_meta && program_meta);
  EXPECT_EQ(launcher_meta->mode, program_meta->mode);

  // Byte for byte the previous release, or the new one after a commit;
  // beside it only the copies no start-up removes (the launcher's and the
  // helper's own are gone). Windows deletes no name of a running program's
  // file: the launcher kept as X.old but never replaced keeps that second
  // name, the same file, until the next swap.
  Snapshot restored = snapshot(install);
  const Snapshot& expected = crash.outcome == Outcome::NewWithOldCopies ? next : previous;
  std::erase_if(restored, [&](const auto& entry) {
    const std::string& name = entry.first;
    if (!running_files_replaced && name == "tavrin-launcher.old" &&
        entry.second == previous["tavrin-launcher"]) {
      return true;
    }
    if (crash.outcome == Outcome::PreviousWithCopies) {
      if (name.starts_with(".tmp") && name.size() == 10) return true;
      for (const auto& f : release_files) {
        if (f != "tavrin-launcher" && name == f + ".new" && entry.second == next[f]) return true;
        // Kept before the journal, a second name of the previous file.
        if (f != "tavrin-launcher" && name == f + ".old" && entry.second == previous[f]) return true;
      }
      // Written before the journal, which would have made it count.
      if (name == selfupdate::kept_record_file_name) return true;
    }
    if (crash.outcome == Outcome::NewWithOldCopies) {
      for (const auto& f : release_files) {
        if (f != "tavrin-launcher" && name == f + ".old" && entry.second == previous[f]) return true;
      }
    }
    return false;
  });
  EXPECT_EQ(restored, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, HelperCrash, ::testing::ValuesIn(crashes()), [](const auto& info) {
  return tavrin::testing::kill_point_case_name(info.param.checkpoint);
});

// ---- The launcher's own start-up roll-back stopped dead

// The helper stopped once every file of the new release was in place, and
// the player starts the launcher, which is now the new release: it rolls the
// swap back from the journal and dies at one of its steps. Every step leaves
// a whole tavrin-launcher to start, except, on Windows, the moment between
// setting the running launcher aside and putting the previous one in its
// place; the next start finishes the roll-back.
class LauncherRollBackCrash : public HelperProcess, public ::testing::WithParamInterface<std::string> {};

std::vector<std::string> launcher_roll_back_steps() {
  // Five release files, restored last first; the launcher's is the first.
  std::vector<std::string> out;
  for (int i = 1; i <= 5; ++i) out.push_back("rollback.restored#" + std::to_string(i));
  out.emplace_back("rollback.set_aside#1");
  out.emplace_back("rollback.cleaned#1");
  out.emplace_back("rollback.journal_removed#1");
  return out;
}

TEST_P(LauncherRollBackCrash, LeavesAWholeLauncherAndTheNextStartFinishes) {
  const std::string& kill_at = GetParam();
  make_releases("healthy", true);
  ASSERT_EQ(run_helper({.kill_at = "pass3.replaced#5", .program = installed_helper}).status,
            platform::killed_process_status());
  ASSERT_EQ(snapshot(install)["tavrin-launcher"], next["tavrin-launcher"]);
  const bool set_aside = kill_at == "rollback.set_aside#1";
  if (set_aside && running_files_replaced) {
    // The previous launcher replaces the running one in one step: nothing
    // is ever set aside, and the roll-back runs to its end.
    EXPECT_EQ(run_installed_launcher(dir / "killed-start.log", kill_at), (ExitStatus{.code = 0}));
    EXPECT_EQ(start_installed_launcher(), std::vector<std::string>{});
    EXPECT_EQ(snapshot(install), previous);
    return;
  }
  ASSERT_EQ(run_installed_launcher(dir / "killed-start.log", kill_at), platform::killed_process_status())
      << "the checkpoint was never reached";

  Snapshot stopped = snapshot(install);
  if (set_aside) {
    // Both copies are whole: the running launcher set aside, the previous
    // one about to take its name.
    EXPECT_FALSE(stopped.contains("tavrin-launcher"));
    EXPECT_EQ(stopped["tavrin-launcher.new"], next["tavrin-launcher"]);
    EXPECT_EQ(stopped["tavrin-launcher.old"], previous["tavrin-launcher"]);
    return;
  }
  ASSERT_TRUE(stopped.contains("tavrin-launcher"));
  EXPECT_TRUE(stopped["tavrin-launcher"] == previous["tavrin-launcher"] ||
              stopped["tavrin-launcher"] == next["tavrin-launcher"]);

  const bool journal = stopped.contains(std::string(selfupdate::journal_file_name));
  EXPECT_EQ(start_installed_launcher(),
            journal ? std::vector<std::string>{"Rolled back an unfinished launcher update"}
                    : std::vector<std::string>{});
  EXPECT_EQ(snapshot(install), previous);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, LauncherRollBackCrash, ::testing::ValuesIn(launcher_roll_back_steps()),
                         [](const auto& info) { return tavrin::testing::kill_point_case_name(info.param); });

}  // namespace
}  // namespace tavrin::helper::test
