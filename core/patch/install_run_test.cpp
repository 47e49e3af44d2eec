/*
 * Runs the install, update, repair and activation calls end to end against a scripted release
 * server, and checks what is left on disk, which objects were requested and which accounting
 * events were written. A typical test publishes a release through PipelineFixture, runs it,
 * publishes or damages something, then runs again. The server's request counts grow over the whole
 * test, so a test takes a snapshot before the step it measures and compares afterwards. Helpers at
 * the top unpack outcomes and work out which chunks a file needs. The later tests steer a run from
 * outside, with a lock held by another process, a stop request or a stalled transfer.
 */
#include "core/patch/install_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "core/base/sha256.h"
#include "core/install/release_key.h"
#include "core/install/release_paths.h"
#include "core/net/release_http.h"
#include "core/patch/download_pool.h"
#include "core/patch/object_download.h"
#include "core/patch/pipeline_fixture_test.h"
#include "testing/capture_sink.h"
#include "testing/child_process.h"

namespace tavrin::core::patch::test {
namespace {

namespace fs = std::filesystem;
using testing::BuiltRelease;

// The pointer points into the caller's outcome, so keep that outcome in a variable when the
// version is read afterwards; on a temporary only the null test within the same expression is
// valid. An error fails the test here with its debug text, while Pending or Paused just gives null
// and is left to the caller's assertion.
const InstallOutcome::Ready* ready(const std::expected<InstallOutcome, InstallError>& outcome) {
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().debug());
  return outcome ? std::get_if<InstallOutcome::Ready>(&outcome->value) : nullptr;
}

// Returns its own share of the generation, so unlike the pointer from ready() the result stays
// valid after a temporary outcome is gone. Ready and Paused give null.
std::shared_ptr<const Generation> pending(const std::expected<InstallOutcome, InstallError>& outcome) {
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().debug());
  if (!outcome) return nullptr;
  const auto* p = std::get_if<InstallOutcome::Pending>(&outcome->value);
  return p ? p->generation : nullptr;
}

// Variant is named by the caller and T is deduced, so the same check serves install results and
// activation results. A success, or an error of another family such as Manifest, gives false
// rather than a test failure.
template <typename Variant, typename T>
bool patch_error_is(const std::expected<T, InstallError>& result) {
  if (result) return false;
  const auto* patch = std::get_if<InstallError::Patch>(&result.error().value());
  return patch != nullptr && patch->error.template is<Variant>();
}

// The chunk objects of the groups that hold `path`.
std::set<std::string> chunks_of(const BuiltRelease& release, std::string_view path) {
  std::set<std::string> names;
  for (const auto& group : release.groups) {
    for (const auto& file : group.files) {
      if (file.path != path) continue;
      for (const auto& chunk : group.chunks) {
        // Both ranges are half-open. A file at offset 100 with size 50 covers 100 to 149: a chunk
        // covering 0 to 99 fails the second test (100 < 100) and is left out, while one starting
        // at 149 is taken. An empty file matches only a chunk that begins before its offset and
        // ends after it.
        if (chunk.offset < file.offset + file.size && file.offset < chunk.offset + chunk.decoded_size) {
          names.insert(chunk.sha256);
        }
      }
    }
  }
  return names;
}

// Objects requested since `before`, by name.
std::map<std::string, std::size_t> requested_since(const std::map<std::string, std::size_t>& before,
                                                   const std::map<std::string, std::size_t>& now) {
  std::map<std::string, std::size_t> since;
  for (const auto& [name, count] : now) {
    const auto it = before.find(name);
    const std::size_t earlier = it == before.end() ? 0 : it->second;
    // Only names whose count grew are kept. A count going from 1 to 3 gives 2, and an unchanged
    // count gives no entry, so contains() on the result means "requested in this step", even for
    // objects that an earlier run had already fetched.
    if (count > earlier) since[name] = count - earlier;
  }
  return since;
}

struct AccountingEvent {
  std::string operation;
  bool succeeded = false;
  std::uint64_t wire_bytes = 0;
  std::uint64_t download_ms = 0;
};

std::vector<AccountingEvent> accounting_events(const testing::ScopedCapture& capture) {
  std::vector<AccountingEvent> out;
  for (const auto& event : capture.events()) {
    // The message text is the only thing that tells an accounting event from other captured ones,
    // so it must match the logged message exactly. If the wording changes on one side only, every
    // list comes back empty and the size assertions fail.
    if (event.message != "game installation accounting (service times; fsync overlaps download/extract)")
      continue;
    // std::get demands the exact stored type: a field logged as a signed number instead of
    // std::uint64_t would throw here instead of being converted.
    out.push_back({std::get<std::string>(*event.field("operation")),
                   std::get<bool>(*event.field("succeeded")),
                   std::get<std::uint64_t>(*event.field("wire_bytes")),
                   std::get<std::uint64_t>(*event.field("download_ms"))});
  }
  return out;
}

// An inode number that is the same before and after an update shows that the file was neither
// copied nor written anew under its name. Equal content alone could not show that.
std::uint64_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(InstallRunTest, InstallThenAnUnchangedCheckBuildsNothing) {
  PipelineFixture f;
  const BuiltRelease built = f.publish(f.release(1)
                                           .file("bin/game.exe", noise(3 * mib, 1), true)
                                           .file("data/a.pak", noise(100 * kib, 2))
                                           .file("data/empty.txt", ""));
  // Created before the first run, so the events of both runs land in one list, in order.
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::patch::accounting");

  const auto first = f.run();
  ASSERT_TRUE(ready(first));
  EXPECT_EQ(ready(first)->version, "1.0.0");
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(built));
  const auto after_install = f.object_requests();

  const auto second = f.run();
  ASSERT_TRUE(ready(second));
  EXPECT_EQ(ready(second)->version, "1.0.0");
  // The whole maps are compared, so the second run may not request a single object, not even one
  // it had fetched before.
  EXPECT_EQ(f.object_requests(), after_install);
  EXPECT_TRUE(fs::is_empty(f.root() / "staging"));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.root() / "versions"), fs::directory_iterator()), 1);

  const auto events = accounting_events(capture);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].operation, "install");
  EXPECT_TRUE(events[0].succeeded);
  // The content is 3 MiB plus 100 KiB of noise, so this holds only while noise barely compresses;
  // more compressible test data would break the bound without any fault in the run.
  EXPECT_GT(events[0].wire_bytes, 3 * mib);
  // The second run counts as an update because a release is already installed, although it finds
  // nothing to change.
  EXPECT_EQ(events[1].operation, "update");
  EXPECT_TRUE(events[1].succeeded);
  EXPECT_EQ(events[1].wire_bytes, 0u);
  EXPECT_EQ(events[1].download_ms, 0u);
}

TEST(InstallRunTest, UpdateRewritesOnlyTheChangedFilesInPlace) {
  PipelineFixture f;
  const BuiltRelease first = f.publish(f.release(1)
                                           .files_per_group(1)
                                           .file("bin/game.exe", noise(300 * kib, 1), true)
                                           .file("data/b.pak", noise(300 * kib, 2))
                                           .file("data/c.pak", noise(50 * kib, 3)));
  ASSERT_TRUE(ready(f.run()));
  const fs::path old_game = f.root() / "versions" / f.current()->slot / "files" / "bin" / "game.exe";
  const std::uint64_t game_inode = inode_of(old_game);
  // Looks up the current slot at each call, so the call after the update reads the tables of
  // whichever slot is active then.
  const auto table_inodes = [&] {
    std::map<std::string, std::uint64_t> inodes;
    for (const auto& entry : fs::directory_iterator(f.root() / "versions" / f.current()->slot / "tables")) {
      if (entry.is_regular_file()) inodes[entry.path().filename().string()] = inode_of(entry.path());
    }
    return inodes;
  };
  const auto old_tables = table_inodes();
  const auto before = f.object_requests();

  const BuiltRelease second = f.publish(f.release(2)
                                            .files_per_group(1)
                                            .file("bin/game.exe", noise(300 * kib, 1), true)
                                            .file("data/b.pak", noise(300 * kib, 20))
                                            .file("data/d.pak", noise(10 * kib, 4)));
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::patch::accounting");
  const auto updated = f.run();
  ASSERT_TRUE(ready(updated));
  EXPECT_EQ(ready(updated)->version, "2.0.0");
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(second));

  // The unchanged file stayed where it was: the active files were updated in
  // place, not copied into a new folder.
  const fs::path new_game = f.root() / "versions" / f.current()->slot / "files" / "bin" / "game.exe";
  EXPECT_EQ(inode_of(new_game), game_inode);
  // So did the tables of the unchanged groups: linked, not written again.
  std::size_t kept_tables = 0;
  for (const auto& [name, inode] : table_inodes()) {
    if (!old_tables.contains(name)) continue;
    EXPECT_EQ(inode, old_tables.at(name)) << name;
    ++kept_tables;
  }
  // With one file per group, only the group of bin/game.exe is the same in both releases: b.pak
  // changed, c.pak went away and d.pak is new. The exact count also keeps the loop above from
  // passing because no table name matched.
  EXPECT_EQ(kept_tables, 1u);
  EXPECT_FALSE(fs::exists(f.root() / "update.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.root() / "versions"), fs::directory_iterator()), 1);

  std::set<std::string> expected = chunks_of(second, "data/b.pak");
  expected.merge(chunks_of(second, "data/d.pak"));
  std::set<std::string> fetched;
  for (const auto& [name, count] : requested_since(before, f.object_requests())) {
    // Keeps only objects that are new in release 2, without its index, which any change of release
    // brings along.
    if (second.objects.contains(name) && !first.objects.contains(name) && name != second.root.index.sha256) {
      fetched.insert(name);
    }
    EXPECT_FALSE(chunks_of(first, "bin/game.exe").contains(name)) << "unchanged file fetched again";
  }
  // A subset check on purpose: other new objects of release 2 may be fetched too, but the chunks
  // of the changed and the added file must be among them.
  for (const std::string& name : expected) EXPECT_TRUE(fetched.contains(name)) << name;
  const auto events = accounting_events(capture);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].operation, "update");
}

// A path that was a file and is now a folder, beside files that stay.
TEST(InstallRunTest, AnUpdateWhereAFileBecomesAFolderInstallsTheNewTree) {
  PipelineFixture f;
  f.publish(f.release(1)
                .files_per_group(1)
                .file("bin/game.exe", "game", true)
                .file("data/x", "a file")
                .file("data/z", "kept"));
  ASSERT_TRUE(ready(f.run()));
  // The file data/x has to be gone before a folder of that name can hold y, so an in-place update
  // that wrote new files before removing old ones would fail here. data/z shows that clearing the
  // path does not take its neighbours along.
  const BuiltRelease second = f.publish(f.release(2)
                                            .files_per_group(1)
                                            .file("bin/game.exe", "game", true)
                                            .file("data/x/y", "in a folder")
                                            .file("data/z", "kept"));
  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(second));
}

// Release 1 and 2 of a 9 MiB file that changes in one place, with a delta.
struct DeltaReleases {
  explicit DeltaReleases(PipelineFixture& f) {
    old_big = noise(9 * mib, 7);
    new_big = old_big;
    const std::string patch = noise(4 * kib, 8);
    // The patch replaces as many bytes as it brings, so the size stays 9 MiB and only the 4 KiB
    // starting at 5 MiB differ.
    new_big.replace(5 * mib, patch.size(), patch);
    first = f.publish(f.release(1).file("bin/game.exe", "game", true).file("data/big.pak", old_big));
    // Release 2 is built but not published, so a test can install release 1 first and then publish
    // release 2, with faults scripted in between if it needs them.
    second = f.release(2)
                 .file("bin/game.exe", "game", true)
                 .file("data/big.pak", new_big)
                 .delta("data/big.pak", old_big)
                 .build();
  }
  std::string old_big;
  std::string new_big;
  BuiltRelease first;
  BuiltRelease second;
};

TEST(InstallRunTest, UpdateRebuildsALargeFileFromItsDelta) {
  PipelineFixture f;
  DeltaReleases releases(f);
  ASSERT_TRUE(ready(f.run()));
  f.service.publish(releases.second);
  const auto before = f.object_requests();

  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(releases.second));
  const auto since = requested_since(before, f.object_requests());
  // Guards the access to deltas[0] below; a builder that made no delta would otherwise lead to a
  // read past the end.
  ASSERT_EQ(releases.second.index.deltas.size(), 1u);
  // count() on a map is 0 or 1, so this says the delta was requested at least once, not exactly
  // once.
  EXPECT_EQ(since.count(releases.second.index.deltas[0].delta_object), 1u);
  for (const std::string& chunk : chunks_of(releases.second, "data/big.pak")) {
    EXPECT_FALSE(since.contains(chunk)) << "chunk fetched although the delta was used";
  }
}

TEST(InstallRunTest, ADeltaThatCannotBeFetchedFallsBackToTheChunks) {
  PipelineFixture f;
  DeltaReleases releases(f);
  ASSERT_TRUE(ready(f.run()));
  f.service.publish(releases.second);
  f.service.script_object(releases.second.index.deltas[0].delta_object, {testing::ObjectFault::not_found()});
  const auto before = f.object_requests();

  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(releases.second));
  const auto since = requested_since(before, f.object_requests());
  // Every chunk overlapping the new file is expected, not just those around the changed 4 KiB:
  // once the delta fails, the whole file is downloaded. A chunk that the first install had already
  // requested passes only if it was requested again.
  for (const std::string& chunk : chunks_of(releases.second, "data/big.pak")) {
    EXPECT_TRUE(since.contains(chunk)) << "chunk not fetched after the delta failed";
  }
}

// Holds game.lock shared from another process, as a running game does.
class RunningGame {
 public:
  explicit RunningGame(const fs::path& root) {
    auto child =
        testing::ChildProcess::spawn(testing::lock_holder_path(), {(root / "game.lock").string(), "shared"});
    EXPECT_TRUE(child.has_value());
    child_.emplace(std::move(*child));
    // Blocks until the child reports that it holds the lock. Without this handshake a test could
    // start its run before the lock is taken and get Ready instead of Pending.
    EXPECT_EQ(child_->read_line(), "locked");
  }
  // Closing the child's input tells it to finish, and waiting for it ensures the process, and its
  // lock with it, is gone before the test goes on. An activation right after this call therefore
  // cannot meet the lock by chance.
  void exit() {
    child_->close_stdin();
    EXPECT_EQ(child_->wait(), 0);
  }

 private:
  // Optional because the child exists only once spawn has succeeded in the constructor's body.
  std::optional<testing::ChildProcess> child_;
};

TEST(InstallRunTest, AnUpdateBuiltWhileAGameRunsWaitsUntilTheGameHasExited) {
  PipelineFixture f;
  const BuiltRelease first = f.publish(f.release(1).file("bin/game.exe", noise(200 * kib, 1), true));
  ASSERT_TRUE(ready(f.run()));
  const install::Current before = *f.current();
  RunningGame game(f.root());

  const BuiltRelease second = f.publish(f.release(2).file("bin/game.exe", noise(200 * kib, 2), true));
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::patch::accounting");
  const auto generation = pending(f.run());
  ASSERT_TRUE(generation);
  // The finished build must not show yet: current.json still names the old generation, and the
  // tree is still that of release 1.
  EXPECT_EQ(*f.current(), before);
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(first));

  const auto refused = f.activate(*generation);
  EXPECT_TRUE(patch_error_is<PatchError::GameRunning>(refused));
  EXPECT_EQ(*f.current(), before);

  game.exit();
  // The same generation object is used again after the refusal, which shows that a refused
  // activation does not use it up.
  const auto activated = f.activate(*generation);
  ASSERT_TRUE(activated) << activated.error().debug();
  EXPECT_EQ(*activated, "2.0.0");
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(second));

  const auto events = accounting_events(capture);
  // The run that ended as Pending counts as a successful update, and each activation attempt
  // writes an event of its own, the refused one included.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].operation, "update");
  EXPECT_TRUE(events[0].succeeded);
  EXPECT_EQ(events[1].operation, "activate");
  EXPECT_FALSE(events[1].succeeded);
  EXPECT_EQ(events[2].operation, "activate");
  EXPECT_TRUE(events[2].succeeded);
}

TEST(InstallRunTest, APendingGenerationWhoseFileChangedIsNotActivated) {
  PipelineFixture f;
  f.publish(f.release(1).file("bin/game.exe", noise(200 * kib, 1), true));
  ASSERT_TRUE(ready(f.run()));
  const install::Current before = *f.current();
  // Declared outside the block so that it outlives the running game, which is needed only to make
  // the run return Pending.
  std::shared_ptr<const Generation> generation;
  {
    RunningGame game(f.root());
    f.publish(f.release(2).file("bin/game.exe", noise(200 * kib, 2), true));
    generation = pending(f.run());
    ASSERT_TRUE(generation);
    // The game has to be gone before the activation below; otherwise the result would be
    // GameRunning and the changed file would never be looked at.
    game.exit();
  }
  const fs::path written = f.root() / "versions" / generation->slot / "files" / "bin" / "game.exe";
  // Only the time moves, by one second; size and content stay as they were verified. The refusal
  // therefore comes from the recorded last-write time alone, without any hash.
  fs::last_write_time(written, fs::last_write_time(written) + std::chrono::seconds(1));

  EXPECT_TRUE(patch_error_is<PatchError::Integrity>(f.activate(*generation)));
  EXPECT_EQ(*f.current(), before);
}

TEST(InstallRunTest, RepairRestoresDamagedFilesAndFetchesOnlyTheirData) {
  PipelineFixture f;
  const BuiltRelease built = f.publish(f.release(1)
                                           .files_per_group(1)
                                           .file("bin/game.exe", noise(300 * kib, 1), true)
                                           .file("data/a.pak", noise(2 * mib + 100 * kib, 2))
                                           .file("data/b.pak", noise(300 * kib, 3))
                                           .file("data/c.pak", noise(300 * kib, 4)));
  ASSERT_TRUE(ready(f.run()));
  const fs::path files = f.root() / "versions" / f.current()->slot / "files";
  {
    std::string damaged = testing::read_file(files / "data/a.pak");
    // Flips bits of one byte, which always changes it and leaves the size alone, so only hashing
    // can find the damage. The position, 5 bytes past 2 MiB, lies within the file's 2 MiB plus 100
    // KiB.
    damaged[2 * mib + 5] ^= 0x55;
    fs::remove(files / "data/a.pak");  // a new file: the installed one may be shared
    testing::write_file(files / "data/a.pak", damaged);
  }
  fs::remove(files / "data/c.pak");
  testing::write_file(files / "data/stray.pak", "not in the release");
  const std::string slot_before = f.current()->slot;
  const auto before = f.object_requests();
  const std::size_t roots_before = f.service.root_requests();
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::patch::accounting");

  const auto repaired = f.run(/*repair=*/true);
  ASSERT_TRUE(ready(repaired));
  EXPECT_EQ(ready(repaired)->version, "1.0.0");
  // A complete new generation, holding the release's files and nothing else.
  EXPECT_NE(f.current()->slot, slot_before);
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(built));
  // The repair works from the release that is already installed and does not ask the server for
  // the newest root.
  EXPECT_EQ(f.service.root_requests(), roots_before);

  // Only the chunk holding the damaged byte, and the deleted file's chunks.
  std::set<std::string> expected = chunks_of(built, "data/c.pak");
  for (const auto& group : built.groups) {
    for (const auto& chunk : group.chunks) {
      // Chunk offsets count from the start of the group, and they can be compared with a position
      // in the file only because files_per_group(1) puts data/a.pak alone in its group. The range
      // is half-open, so a byte on a chunk border belongs to the later chunk only.
      if (group.files[0].path == "data/a.pak" && chunk.offset <= 2 * mib + 5 &&
          2 * mib + 5 < chunk.offset + chunk.decoded_size) {
        expected.insert(chunk.sha256);
      }
    }
  }
  std::set<std::string> fetched;
  for (const auto& [name, count] : requested_since(before, f.object_requests())) fetched.insert(name);
  // Equality, not a subset: fetching the index again, or a chunk of an intact file, would fail the
  // test.
  EXPECT_EQ(fetched, expected);
  const auto events = accounting_events(capture);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].operation, "repair");
  EXPECT_TRUE(events[0].succeeded);
}

TEST(InstallRunTest, AnOlderRootIsRefusedAndTheInstallationStaysAsItWas) {
  PipelineFixture f;
  const BuiltRelease installed = f.publish(f.release(5).file("bin/game.exe", "five", true));
  ASSERT_TRUE(ready(f.run()));
  const install::Current before = *f.current();
  f.publish(f.release(4).file("bin/game.exe", "four", true));
  testing::ScopedCapture capture(LevelFilter::Info, "tavrin_launcher_core::patch::accounting");

  const auto refused = f.run();
  ASSERT_FALSE(refused);
  // The refusal is a Manifest error, not the Rollback of the commit rules: the older sequence is
  // caught when the root is checked, before anything is built.
  const auto* manifest = std::get_if<InstallError::Manifest>(&refused.error().value());
  ASSERT_NE(manifest, nullptr) << refused.error().debug();
  EXPECT_TRUE(manifest->error.is<ManifestError::SequenceTooOld>());
  EXPECT_EQ(*f.current(), before);
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(installed));
  const auto events = accounting_events(capture);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].operation, "update");
  EXPECT_FALSE(events[0].succeeded);
}

// What the release marks executable can be run once installed, also when an
// update rewrites it in place; other files cannot.
TEST(InstallRunTest, TheFilesTheReleaseMarksExecutableCanBeRun) {
  PipelineFixture f;
  // Resolves the slot at each call, so after the update it looks at the active files. It tests the
  // owner's execute bit only.
  const auto runnable = [&](std::string_view path) {
    struct stat st {};
    const fs::path file = f.root() / "versions" / f.current()->slot / "files" / path;
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return (st.st_mode & S_IXUSR) != 0;
  };
  f.publish(
      f.release(1).file("bin/game.exe", "one", true).file("bin/tool", "tool", true).file("data/a.pak", "a"));
  ASSERT_TRUE(ready(f.run()));
  EXPECT_TRUE(runnable("bin/game.exe"));
  EXPECT_TRUE(runnable("bin/tool"));
  EXPECT_FALSE(runnable("data/a.pak"));

  // Release 2 changes the content of game.exe but not of bin/tool, so the execute bit is checked
  // on a rewritten file and on an untouched one.
  f.publish(
      f.release(2).file("bin/game.exe", "two", true).file("bin/tool", "tool", true).file("data/a.pak", "b"));
  ASSERT_TRUE(ready(f.run()));
  EXPECT_TRUE(runnable("bin/game.exe"));
  EXPECT_TRUE(runnable("bin/tool"));
  EXPECT_FALSE(runnable("data/a.pak"));
}

// Trust on first use behind a private authority: with no key configured, the
// run fetches the key document under the trust its release clients were given
// (not the system's store), keeps it, and installs.
TEST(InstallRunTest, AFirstInstallTakesTheServedKeyUnderTheInstallationsTrust) {
  PipelineFixture f;
  const fs::path key_cache = f.dir / "release-key.json";
  // The empty second member of the feed means that no key is configured, and the key cache path
  // names a file in the test's own folder, where the run stores what it fetched.
  f.installation.release_settings = std::make_shared<ReleaseSettings>(
      ReleaseSettings{ReleaseFeed{*parse_url(f.service.manifest_url()), std::nullopt}, key_cache});
  const BuiltRelease built = f.publish(f.release(1).file("bin/game.exe", "game", true));

  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(built));
  EXPECT_EQ(f.service.key_requests(), 1u);
  const auto kept = install::load_cached_release_key(key_cache);
  // Two levels have to hold: loading worked, and a key was there. A missing cache file could
  // satisfy the first alone.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->public_key_hex, built.public_key_hex);
}

TEST(InstallRunTest, APausedInstallResumesWithoutFetchingAgainWhatItHad) {
  PipelineFixture f;
  testing::ReleaseBuilder builder = f.release(1).files_per_group(1);
  for (int i = 0; i < 6; ++i) {
    builder.file("data/f" + std::to_string(i) + ".pak", noise(2 * mib + 300 * kib, 10 + i), i == 0);
  }
  const BuiltRelease built = f.publish(builder);
  // Zero still leaves one worker, so at most one object is in flight when the pause comes; the
  // bound of one repeated request at the end rests on this.
  f.installation.parallel_downloads = 0;
  std::optional<PipelineFigures> first;
  f.progress = [&](const InstallProgress& progress) {
    if (progress.pipeline && !first) first = progress.pipeline;
    // Several reports may arrive after the second group completes; asking for a stop again has no
    // effect.
    if (progress.pipeline && progress.pipeline->completed_groups >= 2) f.cancel.request_stop();
  };
  const auto paused = f.run();
  ASSERT_TRUE(paused) << paused.error().debug();
  ASSERT_TRUE(std::holds_alternative<InstallOutcome::Paused>(paused->value));
  // The staging folder is named after the hash of the root document, so the next run for the same
  // release finds it again, and another release would use another folder.
  const fs::path staging = f.root() / "staging" / core::sha256_hex(built.root_body);
  EXPECT_TRUE(fs::is_directory(staging / "files"));
  EXPECT_TRUE(fs::is_directory(staging / "partials"));
  EXPECT_TRUE(fs::is_directory(staging / "tables"));
  EXPECT_FALSE(f.current());

  // A stop request cannot be taken back, so the next run needs a new source; with the old one it
  // would pause again.
  f.cancel = std::stop_source();
  std::optional<PipelineFigures> resumed;
  f.progress = [&](const InstallProgress& progress) {
    if (progress.pipeline && !resumed) resumed = progress.pipeline;
  };
  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(built));
  // The resumed download counts what the paused one had against the same
  // total: at least the two packs it completed.
  ASSERT_TRUE(first && resumed);
  EXPECT_EQ(first->kept_bytes, 0u);
  // The first run started with nothing kept, so its bytes_to_fetch is the full total, and what the
  // second run kept plus what it still has to fetch must add up to it.
  EXPECT_EQ(resumed->kept_bytes + resumed->bytes_to_fetch, first->bytes_to_fetch);
  EXPECT_GE(resumed->kept_bytes, 2 * (2 * mib + 300 * kib));
  // Only a download in flight at the pause is asked for again (resumed).
  std::size_t again = 0;
  for (const auto& [name, count] : f.object_requests()) {
    EXPECT_LE(count, 2u) << name;
    if (count == 2) ++again;
  }
  EXPECT_LE(again, 1u);
}

// Release clients that would wait ten minutes for a stalled body, so only
// the pause can end a run that meets a stall.
void use_patient_clients(PipelineFixture& f) {
  // The ASSERT macro needs a function returning void, and it leaves only this function: on failure
  // the test continues with the fixture's earlier clients.
  auto clients = new_release_clients({.launcher_version = "2026.11.11-1",
                                      .object_timeout = std::chrono::minutes(10),
                                      .trust = TrustAnchor::file(f.service.ca_file())});
  ASSERT_TRUE(clients.has_value());
  f.installation.release_client = std::make_shared<ReleaseTransport>(std::move(*clients));
}

// Runs f.run() on its own thread and pauses it once an object reply holds
// stalled. The run must end long before the stall would (the bound is for a
// loaded machine; the pause itself takes milliseconds); when it does not,
// the stall is let go so the test still ends.
std::expected<InstallOutcome, InstallError> run_and_pause_on_stall(PipelineFixture& f) {
  auto run = std::async(std::launch::async, [&] { return f.run(); });
  // Waiting for the stall first makes sure that the stop meets a transfer that is really stuck,
  // and not a run that has yet to start or is already done.
  EXPECT_TRUE(f.service.server().wait_for_stalls(1));
  f.cancel.request_stop();
  const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the pause waited for the stalled transfer";
  // Without this, run.get() would wait for as long as the transfer stays stalled, up to the
  // clients' ten minutes.
  if (!ended) f.service.server().release_stalls();
  return run.get();
}

bool paused(const std::expected<InstallOutcome, InstallError>& outcome) {
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().debug());
  return outcome && std::holds_alternative<InstallOutcome::Paused>(outcome->value);
}

TEST(InstallRunPause, APauseEndsAStalledDownloadAtOnceAndTheNextRunKeepsWhatWasDone) {
  PipelineFixture f;
  use_patient_clients(f);
  testing::ReleaseBuilder builder = f.release(1).files_per_group(1);
  for (int i = 0; i < 4; ++i) {
    builder.file("data/f" + std::to_string(i) + ".pak", noise(300 * kib, 20 + i), i == 0);
  }
  const BuiltRelease built = f.publish(builder);
  const std::string stalled = *chunks_of(built, "data/f3.pak").begin();
  f.service.script_object(stalled, {testing::ObjectFault::stall_after(1000)});
  f.installation.parallel_downloads = 0;  // one worker: the others finish first

  ASSERT_TRUE(paused(run_and_pause_on_stall(f)));
  EXPECT_FALSE(f.current());

  f.cancel = std::stop_source();
  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(built));
  // The three files finished before the pause are not requested again. The stalled chunk has two
  // requests, the one cut short and the one of the second run.
  for (const auto& [name, count] : f.object_requests()) EXPECT_EQ(count, name == stalled ? 2u : 1u) << name;
}

TEST(InstallRunPause, APauseEndsAStalledDeltaAtOnceAndTheUpdateStillCompletesLater) {
  PipelineFixture f;
  use_patient_clients(f);
  DeltaReleases releases(f);
  ASSERT_TRUE(ready(f.run()));
  f.service.publish(releases.second);
  const std::string delta = releases.second.index.deltas[0].delta_object;
  f.service.script_object(delta, {testing::ObjectFault::stall_after(100)});

  ASSERT_TRUE(paused(run_and_pause_on_stall(f)));
  // A pause in the middle of the delta leaves the files of release 1 complete and active.
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(releases.first));

  f.cancel = std::stop_source();
  ASSERT_TRUE(ready(f.run()));
  EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(releases.second));
  // The second request shows that the paused delta was asked for again, so a pause is not treated
  // like a failed delta that sends the run to the chunks.
  EXPECT_EQ(f.object_requests()[delta], 2u);
}

// A release server that keeps every object transfer alive with a byte now
// and then, never long enough silent for the read limit: the minimum
// transfer rate (its window shortened here) cuts each attempt off, the
// retries run out, and the update ends with the network error the player can
// retry, the installed game untouched.
TEST(InstallRunTest, ATricklingServerEndsTheUpdateWithTheRetryableErrorAndChangesNothing) {
  PipelineFixture f;
  const BuiltRelease installed = f.publish(f.release(1).file("bin/game.exe", "one", true));
  ASSERT_TRUE(ready(f.run()));
  const install::Current before = *f.current();

  // The strict clients come in only after release 1 was installed with the fixture's own. The
  // ten-minute object timeout keeps that limit out of the way, so the one-second rate window is
  // what ends a transfer.
  auto clients = new_release_clients({.launcher_version = "2026.11.11-1",
                                      .object_timeout = std::chrono::minutes(10),
                                      .trust = TrustAnchor::file(f.service.ca_file()),
                                      .min_rate_window = std::chrono::seconds(1)});
  ASSERT_TRUE(clients.has_value());
  f.installation.release_client = std::make_shared<ReleaseTransport>(std::move(*clients));
  const BuiltRelease update =
      f.publish(f.release(2).file("bin/game.exe", "two", true).file("data/big.pak", noise(256 * kib, 7)));
  const std::set<std::string> trickled = chunks_of(update, "data/big.pak");
  const struct {
    const char* name;
    testing::ObjectFault fault;
  } cases[] = {
      // A byte every 3 s: no attempt gets anywhere within the shortened 1 s window.
      {"trickle", testing::ObjectFault::trickle(1, std::chrono::seconds(3))},
      // A byte at once, then one every 3 s: each attempt gets a little
      // further, which must not count as progress worth resuming for ever.
      {"slow from the start", testing::ObjectFault::slow(1, std::chrono::seconds(3))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case because the server's counts also include the requests of the case
    // before.
    const auto requests_before = f.object_requests();
    // More answers than the retry rules allow.
    for (const std::string& name : trickled) f.service.script_object(name, std::vector(64, c.fault));

    const auto outcome = f.run();
    ASSERT_FALSE(outcome) << "the trickled update installed";
    const auto* patch = std::get_if<InstallError::Patch>(&outcome.error().value());
    ASSERT_NE(patch, nullptr) << outcome.error().debug();
    const auto* network = patch->error.get<PatchError::Network>();
    ASSERT_NE(network, nullptr) << outcome.error().debug();
    EXPECT_EQ(network->error.kind(), platform::ErrorKind::TooSlow) << outcome.error().debug();
    EXPECT_EQ(*f.current(), before);
    EXPECT_EQ(f.active_tree(), PipelineFixture::tree_of(installed));
    const auto requests = f.object_requests();
    bool retried = false;
    for (const std::string& name : trickled) {
      const auto it = requests.find(name);
      // The run may give up before it has asked for every chunk, so one without requests is
      // skipped, not counted as a failure.
      if (it == requests.end()) continue;
      const auto before_it = requests_before.find(name);
      const auto made = it->second - (before_it == requests_before.end() ? 0 : before_it->second);
      retried = retried || made > 1;
      // A cut-off transfer is a failed attempt under the transient retry
      // rule, in each of the rounds the object goes behind the others.
      EXPECT_LE(made, (1 + max_transient_retries) * (1 + max_stall_rounds)) << name;
    }
    EXPECT_TRUE(retried) << "a trickled transfer counts as a failed attempt and is tried again";
  }
}

}  // namespace
}  // namespace tavrin::core::patch::test
