/*
 * Exercises the release plan functions on releases that PipelineFixture builds, with files the
 * tests lay out in temporary folders. tables_of and plan_of turn a built release into validated
 * tables and an assembled ReleasePlan, the starting point of several later tests. The index test
 * works on a published release and counts object requests to tell a copy taken from disk from a
 * download; its steps share one staging folder, so each depends on what the step before left
 * there.
 */
#include "core/patch/release_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/sha256.h"
#include "core/install/release_paths.h"
#include "core/patch/download_pool.h"
#include "core/patch/pipeline_fixture_test.h"

namespace tavrin::core::patch::test {
namespace {

namespace fs = std::filesystem;
using testing::BuiltRelease;

// Table bytes and index references are paired by position, so entry i of the result belongs to
// index group i. The release must have valid tables, since each result is dereferenced unchecked.
std::vector<install::VerifiedGroup> tables_of(const BuiltRelease& release) {
  std::vector<install::VerifiedGroup> groups;
  for (std::size_t i = 0; i < release.groups.size(); ++i) {
    groups.push_back(*install::validate_group_table(release.table_bytes[i], release.index.groups[i]));
  }
  return groups;
}

// Index verification is dereferenced here, so only a refusal by assemble_release_plan comes back
// as an error. A release meant to be refused must still have an index and tables that pass on
// their own.
std::expected<ReleasePlan, ManifestError> plan_of(const BuiltRelease& release) {
  const install::VerifiedRoot root = PipelineFixture::verified_root(release);
  return assemble_release_plan(root, *install::verify_release_index(root, release.index_bytes),
                               tables_of(release));
}

TEST(ReleasePlanTest, TheQuickCheckRefusesAnythingButAFileOfTheReleaseSize) {
  testing::TempDir dir;
  install::KnownFolders known;
  const install::ReleaseFile file{"data/a.pak", 0, 4, core::sha256_hex("abcd"), false};
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& path);
    bool integrity;
  };
  const Case cases[] = {
      {"a file of the release size", [](const fs::path& p) { testing::write_file(p, "abcd"); }, false},
      {"one byte short", [](const fs::path& p) { testing::write_file(p, "abc"); }, true},
      {"a folder in its place", [](const fs::path& p) { fs::create_directories(p); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data folder. Otherwise the a.pak written by the case before
    // would still be a file when the folder case calls create_directories on the same path.
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    c.arrange(dir / "data" / "a.pak");
    auto checked = quick_check_file(dir.path(), file, known);
    if (c.integrity) {
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().is<PatchError::Integrity>()) << checked.error().debug();
    } else {
      ASSERT_TRUE(checked);
    }
  }
  // A skipped file is not looked for.
  fs::remove_all(dir / "data");
  install::VerifiedGroup group;
  group.files = {file};
  const std::vector<install::VerifiedGroup> groups{group};
  install::FileFlags skip(groups);
  skip.set(0, 0);
  // With data removed, a lookup of a.pak would fail, so success shows that the flag was honoured.
  // The result is empty because a skipped file gets no time entry, not even a placeholder.
  auto times = quick_check_files(skip, dir.path(), groups, known);
  ASSERT_TRUE(times) << times.error().debug();
  EXPECT_TRUE(times->empty());
}

TEST(ReleasePlanTest, AStoredGenerationIsReadOnlyWhenEveryTableIsThere) {
  PipelineFixture f;
  const BuiltRelease release =
      f.release(1).files_per_group(1).file("bin/game.exe", "game", true).file("data/a.pak", "a").build();
  const fs::path generation = f.dir / "generation";
  fs::create_directories(generation / "tables");
  testing::write_file(generation / "index.zst", release.index_bytes);
  for (std::size_t i = 0; i < release.groups.size(); ++i) {
    testing::write_file(generation / "tables" / release.index.groups[i].sha256, release.table_bytes[i]);
  }
  const auto stored = read_stored_release(generation);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->second.size(), 2u);
  fs::remove(generation / "tables" / release.index.groups[1].sha256);
  // One missing table voids the whole result, although the index and the other table are still
  // intact.
  EXPECT_FALSE(read_stored_release(generation));
}

TEST(ReleasePlanTest, TheIndexIsTakenFromDiskWhenACopyMatchesAndDownloadedOtherwise) {
  PipelineFixture f;
  const BuiltRelease release = f.publish(f.release(1).file("bin/game.exe", "game", true));
  const install::VerifiedRoot root = PipelineFixture::verified_root(release);
  const install::InstallStore store = f.open_store();
  const fs::path staging = store.root() / "staging" / root.root_sha256;
  fs::create_directories(staging);
  const std::string& index_name = release.root.index.sha256;

  // The active generation's copy.
  fs::create_directories(store.root() / "versions" / "slot-1");
  testing::write_file(store.root() / "versions" / "slot-1" / "index.zst", release.index_bytes);
  // Staging holds no index yet, so the copy can only come from slot-1 or the server. Zero object
  // requests rule out the server, and the staging file shows that the copy was stored there too.
  auto from_active = obtain_release_index(store, root, staging, "slot-1");
  ASSERT_TRUE(from_active) << from_active.error().debug();
  EXPECT_EQ(testing::read_file(staging / "index.zst"), release.index_bytes);
  EXPECT_EQ(f.service.object_requests(index_name), 0u);

  // A staging copy cut short by a crash.
  testing::write_file(staging / "index.zst", release.index_bytes.substr(0, 10));
  // Without an active slot the 10-byte stub is the sole local copy. It fails against the root,
  // which leads to exactly one download that replaces it, not to an error.
  auto downloaded = obtain_release_index(store, root, staging, std::nullopt);
  ASSERT_TRUE(downloaded) << downloaded.error().debug();
  EXPECT_EQ(f.service.object_requests(index_name), 1u);
  EXPECT_EQ(testing::read_file(staging / "index.zst"), release.index_bytes);

  // The server's refusals.
  fs::remove(staging / "index.zst");
  // The good copy from the step before had to go, or no request would be made. The faults are used
  // up in order: the first call meets the 404, the second the 503.
  f.service.script_object(index_name, {testing::ObjectFault::not_found(),
                                       testing::ObjectFault::unavailable(std::chrono::seconds(0))});
  auto gone = obtain_release_index(store, root, staging, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is<PatchError::Unavailable>()) << gone.error().debug();
  auto failing = obtain_release_index(store, root, staging, std::nullopt);
  ASSERT_FALSE(failing);
  EXPECT_TRUE(failing.error().is<PatchError::Network>()) << failing.error().debug();
  EXPECT_EQ(failing.error().get<PatchError::Network>()->error.message(), "release server returned HTTP 503");
  EXPECT_FALSE(fs::exists(staging / "index.zst"));
}

TEST(ReleasePlanTest, APlanNeedsEveryGroupAndAnExecutableMarkedAsSuch) {
  PipelineFixture f;
  const BuiltRelease good = f.release(1).file("bin/game.exe", "game", true).file("data/a.pak", "a").build();
  ASSERT_TRUE(plan_of(good));

  const install::VerifiedRoot root = PipelineFixture::verified_root(good);
  auto missing = assemble_release_plan(root, *install::verify_release_index(root, good.index_bytes), {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<ManifestError::Invalid>()) << missing.error().debug();

  // The release names bin/game.exe as its executable while that file's own flag is false; the two
  // have to agree.
  const BuiltRelease not_executable = f.release(1)
                                          .file("bin/game.exe", "game", false)
                                          .file("data/a.pak", "a")
                                          .executable("bin/game.exe")
                                          .build();
  auto refused = plan_of(not_executable);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<ManifestError::InvalidExecutable>()) << refused.error().debug();
}

// Only the files the releases do not share are looked at for clashes; a
// clash among them still leaves nothing to update in place.
TEST(ReleasePlanTest, NoFileIsUnchangedWhenAFileOfOneReleaseIsAFolderInTheOther) {
  PipelineFixture f;
  const auto release = [&](std::uint64_t sequence, const char* path) {
    return *plan_of(f.release(sequence)
                        .files_per_group(1)
                        .file("bin/game.exe", "game", true)
                        .file(path, "data")
                        .file("data/z", "kept")
                        .build());
  };
  struct Case {
    const char* old_path;
    const char* new_path;
    bool unchanged;
  };
  // data/x cannot be a file and the folder above data/x/y at once, whichever release has which.
  // The last case only swaps one file name for another, so nothing clashes.
  const Case cases[] = {
      {"data/x", "data/x/y", false},
      {"data/x/y", "data/x", false},
      {"data/x", "data/y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_path);
    const ReleasePlan old_plan = release(1, c.old_path);
    const ReleasePlan new_plan = release(2, c.new_path);
    const auto unchanged =
        unchanged_files(new_plan.index.groups, new_plan.groups, old_plan.index.groups, old_plan.groups);
    ASSERT_EQ(unchanged.has_value(), c.unchanged);
    if (unchanged) {
      // The flags follow the new release's groups: bin/game.exe and data/z are flagged as
      // unchanged, which leaves just the new path.
      EXPECT_EQ(install::paths_not_flagged(new_plan.groups, unchanged->release),
                std::vector<std::string_view>{c.new_path});
    }
  }
}

TEST(ReleasePlanTest, VerificationReportsSkippedFilesAsDoneAndStopsAtADifferentFile) {
  PipelineFixture f;
  const BuiltRelease release =
      f.release(1).file("bin/game.exe", "game", true).file("data/a.pak", "contents").build();
  const ReleasePlan plan = *plan_of(release);
  std::vector<InstallProgress> reports;
  const auto record = [&](const InstallProgress& p) { reports.push_back(p); };
  install::KnownFolders known;

  const PathSet every_path = release_paths(plan.groups);
  // No release file is on disk yet, so this passes only if every path is skipped before its file
  // is looked for.
  ASSERT_TRUE(
      verify_release_files(f.dir.path(), plan, InstallStage::Verifying, {}, every_path, record, known));
  ASSERT_EQ(reports.size(), 1u);
  // The 12 bytes are 4 for "game" plus 8 for "contents". No file was checked, so the single report
  // is the one made at the end.
  EXPECT_EQ(reports[0], (InstallProgress{InstallStage::Verifying, 12, 12, std::nullopt}));

  fs::create_directories(f.dir / "bin");
  fs::create_directories(f.dir / "data");
  testing::write_file(f.dir / "bin" / "game.exe", "game");
  // Has the same 8 bytes in length as the release's file, so the size matches and only the SHA-256
  // can tell them apart.
  testing::write_file(f.dir / "data" / "a.pak", "CONTENTS");
  auto different = verify_generation_files(f.dir.path(), plan, known);
  ASSERT_FALSE(different);
  EXPECT_TRUE(different.error().is<PatchError::Integrity>());
}

}  // namespace
}  // namespace tavrin::core::patch::test
