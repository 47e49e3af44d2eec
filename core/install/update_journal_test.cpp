/*
 * Runs the in-place update on real folders and checks what is left after interruptions, refusals
 * and file system limits. The definitions of rename, fsync and linkat below stand in for the C
 * library's and pass calls on to it, logging successes while a SyscallLog lives and failing links
 * while a RefusedLinks lives. The fixture starts with the source active and the target holding
 * only the written files; its builder methods chain, each adding a step to the state of the one
 * before. Tests then open the folder, which is where recovery runs, and some go on to call
 * write_update_journal.
 */
#include "core/install/update_journal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/install/install_fixture_test.h"
#include "core/install/running_pin.h"
#include "testing/temp_dir.h"

// The file system calls of this test program pass through here, so a test can
// see which renames and flushes happened in which order, and can make the
// volume refuse hard links.
namespace {

// One call that succeeded. Failed calls are not recorded, so the log shows only what took effect.
struct Syscall {
  enum Kind { Rename, Fsync } kind;
  std::string path;  // rename: the new name; fsync: the flushed file or folder
  std::string from;  // rename only
};

// Guards recording and recorded. The two link variables are atomics instead, because linkat reads
// them without taking the lock.
std::mutex syscall_mutex;
bool recording = false;
std::vector<Syscall> recorded;
std::atomic<bool> refuse_links{false};
std::atomic<int> refused_links{0};

// Looks up the next definition of `name` after this program's own. A plain lookup could find the
// wrapper itself, which would then call itself without end. F must be the exact function pointer
// type, as the cast checks nothing.
template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// fsync is given only a descriptor, so the path comes from its link under /proc. readlink writes
// no terminating zero, hence the explicit length; a failure gives an empty path, which matches no
// expected folder.
std::string path_of_fd(int fd) {
  char buffer[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void record(Syscall call) {
  std::lock_guard lock(syscall_mutex);
  if (recording) recorded.push_back(std::move(call));
}

}  // namespace

// The names are logged as the caller passed them, so a test must compare with paths spelled the
// same way.
extern "C" int rename(const char* from, const char* to) noexcept {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  int rc = next(from, to);
  if (rc == 0) record({Syscall::Rename, to, from});
  return rc;
}

// The path is looked up while the descriptor is still open; after close the number could belong to
// another file.
extern "C" int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  int rc = next(fd);
  if (rc == 0) record({Syscall::Fsync, path_of_fd(fd), {}});
  return rc;
}

// EPERM is what Linux reports for a file system without hard links, so the caller sees the same
// failure as on such a volume.
extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) noexcept {
  static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (refuse_links) {
    ++refused_links;
    errno = EPERM;
    return -1;
  }
  return next(from_dir, from, to_dir, to, flags);
}

namespace tavrin::core::install {
namespace {

namespace fs = std::filesystem;
using namespace test;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Records from its construction to its destruction. The log is global and cleared at the start, so
// only one may live at a time; calls() hands out a copy that later calls do not change.
class SyscallLog {
 public:
  SyscallLog() {
    std::lock_guard lock(syscall_mutex);
    recorded.clear();
    recording = true;
  }
  ~SyscallLog() {
    std::lock_guard lock(syscall_mutex);
    recording = false;
  }
  std::vector<Syscall> calls() const {
    std::lock_guard lock(syscall_mutex);
    return recorded;
  }
};

// Refuses every linkat while it lives and counts the refusals from zero. The destructor lifts the
// refusal, so a failed assertion in one test does not carry over to the next.
class RefusedLinks {
 public:
  RefusedLinks() {
    refused_links = 0;
    refuse_links = true;
  }
  ~RefusedLinks() { refuse_links = false; }
  int count() const { return refused_links; }
};

class UpdateJournalTest : public ::testing::Test {
 public:
  // The root is made canonical because flushed folders are logged by their resolved path; a
  // symbolic link in the temporary path would make the comparisons fail. Table tests call this
  // again for each row, so it also has to work on folders that already exist.
  void SetUp() override {
    root_ = fs::canonical(dir_.path());
    fs::create_directories(root_ / "versions");
    fs::create_directories(root_ / "staging");
    make_generation(root_, r_.source, r_.first);
    make_generation(root_, r_.target, r_.written);
    write_current(root_, r_.source_current());
  }

  fs::path generation(const std::string& slot) const { return root_ / "versions" / slot; }
  fs::path source_files() const { return generation(r_.source) / "files"; }
  fs::path target_files() const { return generation(r_.target) / "files"; }
  fs::path changes() const { return generation(r_.target) / "changes"; }

  // The states a crash can leave, built by hand.
  void stage() { fs::rename(target_files(), changes()); }
  // The state after step 2: the source is still whole, but every opening must now complete the
  // update.
  void journal() {
    stage();
    write_file(root_ / "update.json", serialize_game_update_journal(r_.journal()));
  }
  // A crash in the middle of step 3: old.txt is gone and dir/b.txt is replaced, while new/c.txt is
  // not yet written. The old dir/b.txt is removed first because a hard link cannot be created over
  // an existing name.
  void apply_first_steps() {
    journal();
    fs::remove(source_files() / "old.txt");
    fs::remove(source_files() / "dir/b.txt");
    fs::create_hard_link(changes() / "dir/b.txt", source_files() / "dir/b.txt");
  }
  // The state after step 4: all files are in the target, yet current.json still names the source,
  // whose files folder no longer exists.
  void move() {
    apply_first_steps();
    fs::create_directories(source_files() / "new");
    fs::copy_file(changes() / "new/c.txt", source_files() / "new/c.txt");
    fs::rename(source_files(), target_files());
  }
  // The state after step 5: only the removal of changes and update.json is left to do.
  void commit() {
    move();
    write_current(root_, r_.target_current());
  }

  std::expected<InstallStore, PatchError> open() { return prepare_installation_folder(root_, nullptr); }

  // A failed ASSERT here ends only this helper. The calling test goes on, though it is marked as
  // failed.
  void expect_updated() {
    auto current = read_current_file(root_);
    ASSERT_TRUE(current.has_value()) << current.error().text();
    EXPECT_EQ(*current, r_.target_current());
    EXPECT_EQ(read_tree(target_files()), r_.second);
    EXPECT_FALSE(fs::exists(source_files()));
    EXPECT_FALSE(fs::exists(changes()));
    EXPECT_FALSE(fs::exists(root_ / "update.json"));
  }

  // Nothing of the update is visible: the first release is active and whole.
  void expect_untouched(bool journal_kept) {
    auto current = read_current_file(root_);
    ASSERT_TRUE(current.has_value()) << current.error().text();
    EXPECT_EQ(*current, r_.source_current());
    EXPECT_EQ(read_tree(source_files()), r_.first);
    EXPECT_EQ(fs::exists(root_ / "update.json"), journal_kept);
  }

  TempDir dir_;
  fs::path root_;
  Releases r_ = two_releases();
};

TEST_F(UpdateJournalTest, InPlaceUpdateLeavesExactlyTheNewRelease) {
  auto store = open();
  ASSERT_TRUE(store.has_value()) << store.error().text();
  auto updated = write_update_journal(*store, r_.target_current(), r_.update);
  ASSERT_TRUE(updated.has_value()) << updated.error().text();
  expect_updated();
}

TEST_F(UpdateJournalTest, NextOpeningFinishesEveryInterruptedStep) {
  struct Row {
    const char* state;
    void (UpdateJournalTest::*build)();
  };
  // The rows follow the order of the persistent steps from the written journal on. The state
  // before it is tested separately, since there the source must stay active.
  const Row rows[] = {
      {"journaled", &UpdateJournalTest::journal},
      {"journaled, some files applied", &UpdateJournalTest::apply_first_steps},
      {"moved", &UpdateJournalTest::move},
      {"committed", &UpdateJournalTest::commit},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    SetUp();
    (this->*row.build)();
    {
      auto store = open();
      ASSERT_TRUE(store.has_value()) << store.error().text();
    }
    expect_updated();
    // Clears the finished installation so that the next SetUp does not build on it. update.json
    // needs no removal, as expect_updated has just checked that it is gone.
    fs::remove_all(root_ / "versions");
    fs::remove(root_ / "current.json");
  }
}

// Leaves what a crash during a copy could leave: a partial file in a temporary folder inside
// changes, and a new folder in the source without its file. Neither may stop the recovery or show
// up in the result.
TEST_F(UpdateJournalTest, HalfCopiedWriteIsRedoneFromTheChanges) {
  journal();
  fs::create_directories(changes() / ".tmpQwErTy");
  write_file(changes() / ".tmpQwErTy/file", "char");
  fs::create_directories(source_files() / "new");
  {
    auto store = open();
    ASSERT_TRUE(store.has_value()) << store.error().text();
  }
  expect_updated();
}

// Without update.json nothing asks for completion, so a moved changes folder alone must not affect
// the active release.
TEST_F(UpdateJournalTest, StagedButUnjournaledUpdateLeavesTheSourceActive) {
  stage();
  auto store = open();
  ASSERT_TRUE(store.has_value()) << store.error().text();
  expect_untouched(false);
}

TEST_F(UpdateJournalTest, CommittedUpdateIsFinishedWithoutCheckingChanges) {
  commit();
  // new/c.txt was copied into the source by move(), so damaging the one in changes leaves the
  // target intact. dir/b.txt would not do here: it is a hard link, and both names share their
  // content.
  write_file(changes() / "new/c.txt", "damaged after the commit");
  auto store = open();
  ASSERT_TRUE(store.has_value()) << store.error().text();
  expect_updated();
}

// Only new/c.txt is damaged. The whole source tree must still be the first release, so the
// undamaged dir/b.txt may not have been applied before the check failed.
TEST_F(UpdateJournalTest, DamagedChangeStopsRecoveryBeforeAnythingChanges) {
  journal();
  write_file(changes() / "new/c.txt", "charlie, damaged");
  auto store = open();
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().is<PatchError::Integrity>()) << store.error().debug();
  expect_untouched(true);
}

TEST_F(UpdateJournalTest, RunningGameDefersRecoveryAndKeepsTheJournal) {
  journal();
  // A shared hold is enough, because recovery needs the lock exclusively and does not wait for it.
  LockHolder game(root_, "game.lock", "shared");
  ASSERT_TRUE(game.locked());
  auto store = open();
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().is<PatchError::GameRunning>()) << store.error().debug();
  expect_untouched(true);
}

TEST_F(UpdateJournalTest, UnreadableJournalIsKeptAndRefused) {
  stage();
  write_file(root_ / "update.json", "{\"update\":");
  auto store = open();
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().is<PatchError::InvalidState>()) << store.error().debug();
  EXPECT_EQ(read_file(root_ / "update.json"), "{\"update\":");
}

// With the source files gone, the only files left are those in changes, which are just the written
// part of the release. Recovery must report the state rather than make that part active.
TEST_F(UpdateJournalTest, JournalWithoutSourceOrTargetFilesNeverActivatesAFragment) {
  journal();
  fs::remove_all(source_files());
  auto store = open();
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().is<PatchError::InvalidState>()) << store.error().debug();
  EXPECT_EQ(*read_current_file(root_), r_.source_current());
  EXPECT_FALSE(fs::exists(target_files()));
}

TEST_F(UpdateJournalTest, RemovalOfAMissingFileSucceeds) {
  // An update that is repeated after a crash meets files it has already removed, so a missing file
  // has to count as removed.
  r_.update.removes.push_back("never/there.txt");
  auto store = open();
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(write_update_journal(*store, r_.target_current(), r_.update).has_value());
  expect_updated();
}

TEST_F(UpdateJournalTest, RefusedBeforeAnyChange) {
  struct Row {
    const char* name;
    std::string active;
    bool live_pin;
    PatchError expected;
  };
  const Row rows[] = {
      {"another generation is active", slot_name('c'), false, PatchError::InvalidState{}},
      {"a game runs on the source", r_.source, true, PatchError::GameRunning{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    write_current(root_, {row.active, 1});
    // Declared outside the if so that the pin is still alive when the update is tried below.
    std::optional<RunningPin> pin;
    if (row.live_pin) {
      auto game = resolve_installation_folder(root_);
      ASSERT_TRUE(game.has_value());
      auto made = pin_running_generation(*game);
      ASSERT_TRUE(made.has_value());
      // The pin names this test process, which is certainly running, so it cannot be taken for a
      // stale one.
      ASSERT_TRUE(made->record_process(platform::current_process_id()).has_value());
      pin.emplace(std::move(*made));
    }
    auto store = open();
    ASSERT_TRUE(store.has_value()) << store.error().text();
    auto updated = write_update_journal(*store, r_.target_current(), r_.update);
    ASSERT_FALSE(updated.has_value());
    // Compares only the kind of error, not its details.
    EXPECT_EQ(updated.error().index(), row.expected.index()) << updated.error().debug();
    EXPECT_EQ(read_tree(source_files()), r_.first);
    EXPECT_EQ(read_tree(target_files()), r_.written);
    EXPECT_FALSE(fs::exists(root_ / "update.json"));
  }
}

// The pin names a process that has ended, so it must count as stale and not as a running game.
TEST_F(UpdateJournalTest, PinOfAGameThatIsGoneDoesNotBlockTheUpdate) {
  fs::create_directories(generation(r_.source) / "running");
  const fs::path pin = generation(r_.source) / "running/.tmpDeAd00";
  write_file(pin, "{\"pid\":" + std::to_string(ended_process_id()) + ",\"start_time\":1}");
  auto store = open();
  ASSERT_TRUE(store.has_value());
  auto updated = write_update_journal(*store, r_.target_current(), r_.update);
  ASSERT_TRUE(updated.has_value()) << updated.error().text();
  expect_updated();
}

TEST_F(UpdateJournalTest, VolumeWithoutHardLinksGetsVerifiedCopies) {
  auto store = open();
  ASSERT_TRUE(store.has_value());
  // Made after the opening, so the count covers the update alone.
  RefusedLinks refused;
  ASSERT_TRUE(write_update_journal(*store, r_.target_current(), r_.update).has_value());
  // One refused link for each written file, dir/b.txt and new/c.txt; more would mean that a file
  // was tried twice.
  EXPECT_EQ(refused.count(), 2);
  expect_updated();
}

TEST_F(UpdateJournalTest, CopyThatDoesNotMatchIsNeverPutInPlace) {
  // The file is wrong before the update starts. With links refused it has to be copied, and the
  // check of that copy is what must keep it out of the source.
  write_file(target_files() / "dir/b.txt", "bravo tw0");
  auto store = open();
  ASSERT_TRUE(store.has_value());
  RefusedLinks refused;
  auto updated = write_update_journal(*store, r_.target_current(), r_.update);
  ASSERT_FALSE(updated.has_value());
  EXPECT_TRUE(updated.error().is<PatchError::Integrity>()) << updated.error().debug();
  EXPECT_EQ(read_file(source_files() / "dir/b.txt"), "bravo");
  EXPECT_EQ(*read_current_file(root_), r_.source_current());
  EXPECT_TRUE(fs::exists(root_ / "update.json"));  // the next opening tries again
}

TEST_F(UpdateJournalTest, EachVisibleStepIsOnDiskBeforeTheNext) {
  auto store = open();
  ASSERT_TRUE(store.has_value());
  SyscallLog log;
  ASSERT_TRUE(write_update_journal(*store, r_.target_current(), r_.update).has_value());
  const auto calls = log.calls();

  // The rename that makes `to` visible, then a flush of each folder before
  // the next rename.
  auto expect_durable = [&](const fs::path& to, std::vector<fs::path> folders) {
    SCOPED_TRACE(to.string());
    auto it = std::ranges::find_if(
        calls, [&](const Syscall& c) { return c.kind == Syscall::Rename && c.path == to; });
    ASSERT_NE(it, calls.end());
    // The moved entry's own data went first (write-through).
    auto data = std::find_if(
        calls.begin(), it, [&](const Syscall& c) { return c.kind == Syscall::Fsync && c.path == it->from; });
    EXPECT_NE(data, it);
    // The window for the folder flushes ends at the next rename, or at the end of the log after
    // the last one. A flush that comes later would let a following step reach the disk first.
    auto next = std::find_if(it + 1, calls.end(), [](const Syscall& c) { return c.kind == Syscall::Rename; });
    for (const fs::path& folder : folders) {
      EXPECT_NE(std::find_if(it + 1, next,
                             [&](const Syscall& c) { return c.kind == Syscall::Fsync && c.path == folder; }),
                next)
          << folder << " not flushed";
    }
  };
  // Both names of this move lie in the target generation's folder, so one flush covers it. The
  // move of files further down crosses two generations and needs both folders flushed.
  expect_durable(changes(), {generation(r_.target)});
  expect_durable(root_ / "update.json", {root_});
  expect_durable(target_files(), {generation(r_.target), generation(r_.source)});
  expect_durable(root_ / "current.json", {root_});

  // The position of the first rename to `to` in the log, so that a smaller number means an earlier
  // step.
  auto order = [&](const fs::path& to) {
    return std::ranges::find_if(calls,
                                [&](const Syscall& c) { return c.kind == Syscall::Rename && c.path == to; }) -
           calls.begin();
  };
  EXPECT_LT(order(changes()), order(root_ / "update.json"));
  EXPECT_LT(order(root_ / "update.json"), order(target_files()));
  EXPECT_LT(order(target_files()), order(root_ / "current.json"));
}

}  // namespace
}  // namespace tavrin::core::install
