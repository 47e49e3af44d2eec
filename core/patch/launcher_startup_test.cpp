/*
 * Runs the start-up steps on real files in a temporary folder, then compares the folder's names,
 * the log and the state file with what the situation should leave. The first test sends a table of
 * starts through both steps in order. The second calls the recording step alone, on a prepared
 * pair of file listings and a broken state file.
 */
#include "core/patch/launcher_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/selfupdate/record_files.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string two_file_journal =
    R"({"target":{"sequence":12},"files":[{"path":"tavrin-launcher","existed":true},)"
    R"({"path":"b.dll","existed":false}]})";

// One row of the table. Members a row leaves out mean no journal, no log line, no restored files
// and no state file.
struct StartupCase {
  const char* name;
  bool health = false;
  std::optional<std::string> journal;
  // What the launcher folder holds afterwards, and what start-up reports.
  std::vector<std::string> folder;
  std::vector<std::string> log;
  bool restored = false;
  bool failure = false;
  std::optional<std::string> state;  // launcher-state.json afterwards
};

TEST(SelfUpdateStartup, EachStartSituationTakesItsSteps) {
  // A temporary journal that a swap stopped dead left, and a name that is none.
  const std::string journal_temporary = ".tmpA1b2C3";
  // Kept in sorted order with update-healthy last, because the pop_back below takes that name off
  // by its position.
  const std::vector<std::string> all = {".tmp12345",
                                        journal_temporary,
                                        "b.dll",
                                        "tavrin-launcher",
                                        "tavrin-launcher.new",
                                        "tavrin-launcher.old",
                                        "tavrin-launcher.old.tmp",
                                        "tavrin-update-helper",
                                        "tavrin-update-helper.new",
                                        "tavrin-update-helper.old",
                                        "update-healthy"};
  // Only a launcher under a health check keeps the marker and the temporary
  // journal: without one no helper waits for the one or writes the other.
  std::vector<std::string> tidied = all;
  std::erase(tidied, journal_temporary);
  tidied.pop_back();
  // The normal start loses the .old and .new copies, yet keeps .tmp12345 and
  // tavrin-launcher.old.tmp, whose names only come close. With the unusable journal the copies
  // stay, since that journal still lies beside them. The roll-back also takes
  // tavrin-launcher.old.tmp away.
  const StartupCase cases[] = {
      {.name = "normal start",
       .folder = {".tmp12345", "b.dll", "tavrin-launcher", "tavrin-launcher.old.tmp", "tavrin-update-helper"},
       .state = R"({"floor":11,"rejected":0})"},
      {.name = "cut-off swap rolled back",
       .journal = two_file_journal,
       .folder = {".tmp12345", "tavrin-launcher", "tavrin-update-helper"},
       .log = {"Rolled back an unfinished launcher update"},
       .restored = true},
      {.name = "unusable journal",
       .journal = R"({"target":{"sequence":12},"files":[{"path":"../x","existed":true}]})",
       .folder = tidied,
       .log = {R"(Could not roll back an unfinished launcher update: unsafe path "../x")"},
       .failure = true,
       .state = R"({"floor":11,"rejected":0})"},
      {.name = "under health check", .health = true, .journal = two_file_journal, .folder = all},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path folder = dir / "app";
    // Each file holds its own name, so its content later tells which copy it is.
    for (const auto& name : all) write_file(folder / name, name);
    write_file(folder / "tavrin-launcher.old", "previous launcher");
    if (c.journal) write_file(folder / "self-update.pending", *c.journal);
    const SelfUpdateStartupInput input{.data_folder = dir / "data",
                                       .running_release = 11,
                                       .health_check = c.health,
                                       .executable = folder / "tavrin-launcher"};
    // In start-up's order; a restored release restarts instead of recording.
    auto out = roll_back_update_at_startup(input);
    if (!out.restored_previous)
      std::ranges::copy(record_running_launcher(input), std::back_inserter(out.log));
    std::vector<std::string> expected_folder = c.folder;
    // The journal outlives a start that skips the roll-back or fails at it; a finished roll-back
    // removes it.
    if (c.journal && (c.health || c.failure)) expected_folder.push_back("self-update.pending");
    std::ranges::sort(expected_folder);
    EXPECT_EQ(names_in(folder), expected_folder) << c.name;
    EXPECT_EQ(out.log, c.log) << c.name;
    EXPECT_EQ(out.restored_previous, c.restored) << c.name;
    EXPECT_EQ(out.rollback_failure.has_value(), c.failure) << c.name;
    if (c.restored) {
      // Before the roll-back this file held "tavrin-launcher", so the text proves that the .old
      // copy took its place.
      EXPECT_EQ(read_file(folder / "tavrin-launcher"), "previous launcher");
    }
    const fs::path state = dir / "data" / selfupdate::state_file_name;
    // A missing file compares as nullopt, so rows without a state also prove that nothing was
    // recorded.
    EXPECT_EQ(fs::exists(state) ? std::optional(read_file(state)) : std::nullopt, c.state) << c.name;
  }
}

// Release 12 runs while 11 is listed as installed and 12 as pending. Only the list of 11 names
// gone.dll, so it goes; tavrin-launcher is in both and stays.
TEST(SelfUpdateStartup, AConfirmedReleaseDropsOldFilesAndStagedGenerations) {
  TempDir dir;
  const fs::path folder = dir / "app";
  const fs::path data = dir / "data";
  write_file(folder / "tavrin-launcher", "12");
  write_file(folder / "gone.dll", "only in 11");
  write_file(data / "launcher" / "versions" / (std::string(64, 'a') + "-Ab12cd") / "files" / "x", "staged");
  ASSERT_TRUE(selfupdate::write_launcher_files_file(
      {.installed = selfupdate::Listing{11, {"tavrin-launcher", "gone.dll"}},
       .pending = selfupdate::Listing{12, {"tavrin-launcher"}}},
      data));
  // Broken JSON makes the recording fail, which must not hold up the two removals checked below.
  write_file(data / selfupdate::state_file_name, "{broken");

  auto log = record_running_launcher(
      {.data_folder = data, .running_release = 12, .executable = folder / "tavrin-launcher"});
  EXPECT_EQ(log, std::vector<std::string>{"Could not record the running launcher's release: "
                                          "key must be a string at line 1 column 2"});
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"tavrin-launcher"});
  EXPECT_TRUE(names_in(data / "launcher" / "versions").empty());
}

}  // namespace
}  // namespace tavrin::core::patch
