/*
 * Checks how the record files in the data folder follow a launcher release. The state's floor
 * rises to the running release, a new release's listing is noted as pending, and once that release
 * runs, files that only the older listing names are deleted and the pending listing becomes the
 * installed one. Each test prepares its files in a fresh temporary folder, makes the call and
 * compares the stored text byte for byte, so key order and white space count too.
 */
#include "core/selfupdate/launcher_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "testing/temp_dir.h"

namespace tavrin::core::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(LauncherListing, RunningReleaseRaisesTheFloorOnlyWhenBelowOrTheFileIsMissing) {
  // The blanks around the JSON in the last two cases would vanish in a rewrite, because the writer
  // gives compact text. Equal bytes therefore prove that the file was left alone, even for floor
  // 11, where a rewrite would store the same value.
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;  // nothing: not rewritten (the same bytes)
  } cases[] = {
      {"no file", std::nullopt, R"({"floor":11,"rejected":0})"},
      {"floor below", R"({"floor":3,"rejected":12})", R"({"floor":11,"rejected":12})"},
      {"floor above", R"( {"floor":12} )", std::nullopt},
      {"floor equal", R"( {"floor":11} )", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    if (c.before) write_file(data / state_file_name, *c.before);
    ASSERT_TRUE(record_running_release(data, 11)) << c.name;
    EXPECT_EQ(read_file(data / state_file_name), c.after.value_or(*c.before)) << c.name;
  }

  TempDir dir;
  write_file(dir / state_file_name, "{broken");
  EXPECT_FALSE(record_running_release(dir.path(), 11));
  EXPECT_EQ(read_file(dir / state_file_name), "{broken");
}

TEST(LauncherListing, PendingListingKeepsInstalledUnlessTheRecordIsUnreadable) {
  TempDir dir;
  ASSERT_TRUE(write_launcher_files_file({.installed = Listing{.sequence = 11, .files = {"a"}}}, dir.path()));
  ASSERT_TRUE(record_pending_listing(dir.path(), 12, {"a", "b"}));
  EXPECT_EQ(read_file(dir / launcher_files_file_name),
            R"({"installed":{"sequence":11,"files":["a"]},"pending":{"sequence":12,"files":["a","b"]}})");

  // Unlike a broken state file, a broken listing record is replaced. The installed listing is lost
  // and becomes null, which means that no file can later count as dropped.
  write_file(dir / launcher_files_file_name, "not json");
  ASSERT_TRUE(record_pending_listing(dir.path(), 13, {"c"}));
  EXPECT_EQ(read_file(dir / launcher_files_file_name),
            R"({"installed":null,"pending":{"sequence":13,"files":["c"]}})");
}

// The data and launcher folders are siblings under one temporary folder, which the "../data" path
// below relies on. `dir` must stay declared first, since both paths are built from it.
struct DroppedFiles : ::testing::Test {
  DroppedFiles() {
    for (const char* name : {"a", "b/c", "b/d", "e", "f/g/h"}) write_file(launcher / name, name);
  }
  void record(std::optional<Listing> installed, std::optional<Listing> pending) {
    ASSERT_TRUE(write_launcher_files_file({.installed = installed, .pending = pending}, data));
  }
  std::string record_text() const { return read_file(data / launcher_files_file_name); }

  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path launcher = dir / "launcher";
};

TEST_F(DroppedFiles, TheRunningPendingReleaseDeletesWhatOnlyTheOldOneListed) {
  record(Listing{11, {"a", "b/d", "e", "f/g/h", "B/C"}}, Listing{12, {"a", "b/c"}});
  // Comparing the result itself with true rejects a failure as well as a success that did nothing.
  // Here b/d, e and f/g/h go, and the emptied folders f/g and f go with them.
  EXPECT_EQ(remove_dropped_launcher_files(data, launcher, 12), true);
  // "B/C" names b/c on a case-insensitive file system: kept.
  EXPECT_EQ(names_in(launcher), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names_in(launcher / "b"), std::vector<std::string>{"c"});
  EXPECT_EQ(record_text(), R"({"installed":{"sequence":12,"files":["a","b/c"]},"pending":null})");
}

TEST_F(DroppedFiles, NothingHappensUnlessThePendingReleaseRunsWithoutAJournal) {
  record(Listing{11, {"a", "e"}}, Listing{12, {"a"}});
  const std::string before = record_text();
  EXPECT_EQ(remove_dropped_launcher_files(data, launcher, 11), false);  // rolled back
  EXPECT_EQ(record_text(), before);

  // A journal beside the launcher means that a swap is unfinished, so even the matching release 12
  // must delete nothing.
  write_file(launcher / journal_file_name, "{}");
  EXPECT_EQ(remove_dropped_launcher_files(data, launcher, 12), false);
  EXPECT_EQ(record_text(), before);
  EXPECT_TRUE(fs::exists(launcher / "e"));
}

TEST_F(DroppedFiles, WithoutAnInstalledListingThePendingOneIsTaken) {
  record(std::nullopt, Listing{12, {"a"}});
  EXPECT_EQ(remove_dropped_launcher_files(data, launcher, 12), true);
  EXPECT_EQ(record_text(), R"({"installed":{"sequence":12,"files":["a"]},"pending":null})");
  // With no older listing to compare against, e stays although release 12 does not list it.
  EXPECT_TRUE(fs::exists(launcher / "e"));
}

TEST_F(DroppedFiles, AnUnsafeOrLinkedPathFailsAndKeepsTheRecord) {
  // The link dangles until the first record() call creates the data folder.
  fs::create_directory_symlink(dir / "data", launcher / "link");
  for (const char* bad : {"../data/launcher-files.json", "/etc/passwd", "link/x"}) {
    record(Listing{11, {"e", bad}}, Listing{12, {"a"}});
    const std::string before = record_text();
    auto removed = remove_dropped_launcher_files(data, launcher, 12);
    ASSERT_FALSE(removed) << bad;
    EXPECT_EQ(record_text(), before) << bad;
  }
  // The failed call kept the record of the last turn, so "link/x" is still listed and the same
  // refusal comes again.
  auto removed = remove_dropped_launcher_files(data, launcher, 12);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().text().ends_with("link is a link; refusing to follow it"))
      << removed.error().text();

  // An array is valid JSON but not a record, so reading it fails.
  write_file(data / launcher_files_file_name, "[]");
  EXPECT_FALSE(remove_dropped_launcher_files(data, launcher, 12));
}

}  // namespace
}  // namespace tavrin::core::selfupdate
