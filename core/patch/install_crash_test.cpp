// An update killed dead (SIGKILL) at chosen steps, in a process of its own:
// whatever the step, the next opening of the installation finds either the
// previous release or the new one active and intact, never a mix, and the
// next run finishes the update without fetching again anything whose data
// was already on disk, and leaves no temporary file or download of the killed
// run in the installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/base/sha256.h"
#include "core/install/cleanup.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "core/patch/pipeline_fixture_test.h"
#include "core/patch/staged_files.h"
#include "platform/file_ops.h"
#include "testing/child_process.h"
#include "testing/install_runner/install_runner_path.h"
#include "testing/kill_point_names.h"

namespace tavrin::core::patch::test {
namespace {

namespace fs = std::filesystem;
using testing::BuiltRelease;

constexpr int killed_exit = 128 + 9;

struct KillPoint {
  const char* step;  // "<checkpoint>#<n>"
  bool new_release_active;
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.step; }

// The name of the new group table of data/g.pak in a kill point.
constexpr std::string_view new_table = "{table of g}";

// Every step of an update is hit at least once: the seen roots written, a
// table stored, downloads applied, groups finished, the final verification,
// the generation folder being filled and kept, and each persistent step of
// the in-place journal. A "write.<file>" point stops a whole-file write with
// its temporary file on disk.
const KillPoint kill_points[] = {
    {"write.root-seen.json#1", false},     {"write.{table of g}#1", false},
    {"write.update.json#1", false},        {"write.current.json#1", true},
    {"build.object_applied#1", false},     {"build.object_applied#4", false},
    {"build.group_finished#5", false},     {"build.verified#1", false},
    {"build.generation_created#1", false}, {"build.files_moved#1", false},
    {"build.generation_kept#1", false},    {"journal.changes_moved#1", false},
    {"journal.written#1", true},           {"journal.file_written#2", true},
    {"journal.source_moved#1", true},      {"journal.current_written#1", true},
    {"journal.changes_removed#1", true},
};

// Each file its own group, so that no chunk spans two files.
testing::ReleaseBuilder first_release(const PipelineFixture& f) {
  testing::ReleaseBuilder builder = f.release(1).files_per_group(1);
  builder.file("bin/game.exe", noise(200 * kib, 1), true)
      .file("data/a.pak", noise(2 * mib + 500 * kib, 2))
      .file("data/b.pak", noise(300 * kib, 3))
      .file("data/c.pak", noise(2 * mib + 200 * kib, 4))
      .file("data/d.pak", noise(100 * kib, 5))
      .file("data/e.pak", noise(1 * mib, 6))
      .file("data/f.pak", noise(500 * kib, 7));
  return builder;
}

// Changes a, c and e, removes d, adds g and an empty h.
testing::ReleaseBuilder second_release(const PipelineFixture& f) {
  testing::ReleaseBuilder builder = f.release(2).files_per_group(1);
  builder.file("bin/game.exe", noise(200 * kib, 1), true)
      .file("data/a.pak", noise(2 * mib + 500 * kib, 20))
      .file("data/b.pak", noise(300 * kib, 3))
      .file("data/c.pak", noise(2 * mib + 200 * kib, 40))
      .file("data/e.pak", noise(1 * mib, 60))
      .file("data/f.pak", noise(500 * kib, 7))
      .file("data/g.pak", noise(3 * mib, 8))
      .file("data/h.txt", "");
  return builder;
}

bool file_holds(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != bytes.size()) return false;
  return testing::read_file(path) == bytes;
}

// The objects of `release` whose data a next run can take from disk: a
// complete download, a stored table or index, or a chunk whose bytes sit in a
// staged file or in the files of a build that was never made active.
std::set<std::string> objects_on_disk(const fs::path& root, const BuiltRelease& release) {
  const std::string sha = core::sha256_hex(release.root_body);
  const fs::path staging = root / "staging" / sha;
  std::vector<fs::path> file_folders = {staging / "files"};
  std::vector<fs::path> table_folders = {staging / "tables", staging / "tables" / "partials"};
  std::vector<fs::path> index_files = {staging / "index.zst"};
  if (fs::exists(root / "versions")) {
    for (const auto& entry : fs::directory_iterator(root / "versions")) {
      table_folders.push_back(entry.path() / "tables");  // the active release's tables are reused too
      if (!entry.path().filename().string().starts_with(sha)) continue;
      file_folders.push_back(entry.path() / "files");
      file_folders.push_back(entry.path() / "changes");
      index_files.push_back(entry.path() / "index.zst");
    }
  }

  std::set<std::string> present;
  install::KnownFolders known;
  for (const auto& [name, bytes] : release.objects) {
    if (file_holds(staging / "partials" / name, bytes)) present.insert(name);
    for (const fs::path& folder : table_folders) {
      if (file_holds(folder / name, bytes)) present.insert(name);
    }
  }
  for (const fs::path& index : index_files) {
    if (file_holds(index, release.index_bytes)) present.insert(release.root.index.sha256);
  }
  for (const auto& group : release.groups) {
    for (const auto& chunk : group.chunks) {
      for (const fs::path& folder : file_folders) {
        if (fs::exists(folder) && read_chunk_from_files(folder, group, chunk, known))
          present.insert(chunk.sha256);
      }
    }
  }
  return present;
}

// The table name of the group that holds `path`.
std::string table_of(const BuiltRelease& release, std::string_view path) {
  for (std::size_t i = 0; i < release.groups.size(); ++i) {
    for (const auto& file : release.groups[i].files) {
      if (file.path == path) return release.index.groups[i].sha256;
    }
  }
  ADD_FAILURE() << path << " is in no group";
  return {};
}

// What a killed run may leave and a finished one must not: temporary files
// anywhere, and in a generation's tables anything but the release's tables.
std::set<fs::path> leftovers(const fs::path& root, const BuiltRelease& release) {
  std::set<std::string> tables;
  for (const auto& ref : release.index.groups) tables.insert(ref.sha256);
  std::set<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (platform::is_temporary_file_name(entry.path().filename().string())) found.insert(entry.path());
  }
  if (fs::exists(root / "versions")) {
    for (const auto& generation : fs::directory_iterator(root / "versions")) {
      if (!fs::exists(generation.path() / "tables")) continue;
      for (const auto& entry : fs::directory_iterator(generation.path() / "tables")) {
        if (!tables.contains(entry.path().filename().string())) found.insert(entry.path());
      }
    }
  }
  return found;
}

class InstallCrashTest : public ::testing::TestWithParam<KillPoint> {};

TEST_P(InstallCrashTest, TheNextRunFindsOneWholeReleaseAndFinishesWithoutFetchingAgain) {
  PipelineFixture f;
  const BuiltRelease first = f.publish(first_release(f));
  {
    auto installed = f.run();
    ASSERT_TRUE(installed) << installed.error().debug();
  }
  const BuiltRelease second = f.publish(second_release(f));
  std::string step = GetParam().step;
  if (const auto at = step.find(new_table); at != std::string::npos) {
    step.replace(at, new_table.size(), table_of(second, "data/g.pak"));
  }

  auto child = testing::ChildProcess::spawn(
      testing::install_runner_path(),
      {f.installation.folder.string(), f.service.manifest_url(), f.service.ca_file().string(),
       testing::SigningKey().public_key_hex(), step});
  ASSERT_TRUE(child.has_value());
  const std::optional<std::string> said = child->read_line();
  ASSERT_EQ(child->wait(), killed_exit) << "the run was not killed at " << step << ": " << said.value_or("");
  if (step.starts_with("write.")) {
    EXPECT_FALSE(leftovers(f.root(), second).empty()) << "the write left no temporary file";
  }

  // Opening the installation finishes an interrupted in-place update.
  ASSERT_TRUE(install::prepare_installation_folder(f.installation.folder, nullptr).has_value());
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(GetParam().new_release_active ? second : first));

  const std::set<std::string> on_disk = objects_on_disk(f.root(), second);
  const auto before = f.object_requests();
  auto finished = f.run();
  ASSERT_TRUE(finished) << finished.error().debug();
  ASSERT_TRUE(std::holds_alternative<InstallOutcome::Ready>(finished->value));
  EXPECT_EQ(std::get<InstallOutcome::Ready>(finished->value).version, "2.0.0");
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(second));

  for (const auto& [name, count] : f.object_requests()) {
    const auto it = before.find(name);
    if (it != before.end() && it->second == count) continue;
    EXPECT_FALSE(on_disk.contains(name)) << name << " was fetched again";
  }
  EXPECT_TRUE(fs::is_empty(f.root() / "staging"));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.root() / "versions"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(f.root() / "update.json"));
  EXPECT_EQ(leftovers(f.root(), second), std::set<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(KillPoints, InstallCrashTest, ::testing::ValuesIn(kill_points),
                         [](const ::testing::TestParamInfo<KillPoint>& info) {
                           return tavrin::testing::kill_point_case_name(info.param.step);
                         });

}  // namespace
}  // namespace tavrin::core::patch::test
