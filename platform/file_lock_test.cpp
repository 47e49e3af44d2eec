/*
 * Exercises try_lock_file() between handles of this process and against a child process that
 * reports "locked" or "held" as a line of text. Its result has two layers: the outer expected
 * tells whether the call failed, the inner optional whether the lock was granted. Probes open the
 * path anew, because the lock belongs to a handle and not to the process. The child's line must be
 * read before a test relies on the state of its lock.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

using testing::ChildProcess;
using testing::lock_holder_path;
using testing::TempDir;

File open_lock_file(const std::filesystem::path& path) {
  auto file = File::open(path, {.read = true, .write = true, .create = true});
  EXPECT_TRUE(file) << file.error().text();
  return std::move(*file);
}

// Whether a fresh handle gets the lock now.
bool can_lock(const std::filesystem::path& path, LockMode mode) {
  // A lock won here is dropped on return, so one probe does not disturb the next.
  auto lock = try_lock_file(open_lock_file(path), mode);
  EXPECT_TRUE(lock) << lock.error().text();
  return lock && lock->has_value();
}

ChildProcess start_holder(const std::filesystem::path& path, const char* mode) {
  auto child = ChildProcess::spawn(lock_holder_path(), {path.string(), mode});
  EXPECT_TRUE(child) << child.error().text();
  return std::move(*child);
}

TEST(FileLock, HandlesOfOneProcessExcludeEachOther) {
  struct Row {
    LockMode held;
    LockMode wanted;
    bool granted;
  };
  const Row rows[] = {
      {LockMode::Shared, LockMode::Shared, true},
      {LockMode::Shared, LockMode::Exclusive, false},
      {LockMode::Exclusive, LockMode::Shared, false},
      {LockMode::Exclusive, LockMode::Exclusive, false},
  };
  TempDir dir;
  for (const auto& row : rows) {
    // `first` lives for one round only, so each row starts with the file unlocked.
    auto first = try_lock_file(open_lock_file(dir / "game.lock"), row.held);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(can_lock(dir / "game.lock", row.wanted), row.granted)
        << static_cast<int>(row.held) << " then " << static_cast<int>(row.wanted);
  }
}

TEST(FileLock, DroppingTheLockReleasesIt) {
  TempDir dir;
  {
    auto held = try_lock_file(open_lock_file(dir / "store.lock"), LockMode::Exclusive);
    ASSERT_TRUE(held && held->has_value());
    EXPECT_FALSE(can_lock(dir / "store.lock", LockMode::Exclusive));
    // Moving the guard keeps the lock.
    auto moved = std::move(**held);
    EXPECT_FALSE(can_lock(dir / "store.lock", LockMode::Shared));
  }
  // `moved` has released the lock, and the emptied guard in `held` was destroyed after it without
  // harm.
  EXPECT_TRUE(can_lock(dir / "store.lock", LockMode::Exclusive));
}

TEST(FileLock, FailureOtherThanWouldBlockIsAnError) {
  // A default File holds no valid handle, so the lock call itself fails. That must surface as the
  // outer error, not as an empty optional, which would mean that someone else has the lock.
  auto lock = try_lock_file(File{}, LockMode::Shared);
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().raw_code());
}

TEST(FileLock, LockOfAnotherProcessIsHeldUntilItReleases) {
  TempDir dir;
  auto path = dir / "store.lock";
  ChildProcess first = start_holder(path, "exclusive");
  ASSERT_EQ(first.read_line(), "locked");
  EXPECT_FALSE(can_lock(path, LockMode::Shared));
  EXPECT_FALSE(can_lock(path, LockMode::Exclusive));
  {
    ChildProcess second = start_holder(path, "exclusive");
    EXPECT_EQ(second.read_line(), "held");
  }
  // The lock is free for the third child only once the first has exited.
  EXPECT_EQ(first.wait(), 0);
  ChildProcess third = start_holder(path, "exclusive");
  EXPECT_EQ(third.read_line(), "locked");
}

TEST(FileLock, SharedLocksCoexistAcrossProcesses) {
  TempDir dir;
  auto path = dir / "game.lock";
  auto ours = try_lock_file(open_lock_file(path), LockMode::Shared);
  ASSERT_TRUE(ours && ours->has_value());
  ChildProcess sharer = start_holder(path, "shared");
  EXPECT_EQ(sharer.read_line(), "locked");
  // `ours` stays locked to the end of the test, so this request is refused whatever the sharer has
  // done by then.
  ChildProcess activator = start_holder(path, "exclusive");
  EXPECT_EQ(activator.read_line(), "held");
}

}  // namespace
}  // namespace tavrin::platform
