/*
 * Runs three tasks through a two-thread flusher and checks that a failure in one leaves the
 * results and tables of the others alone. The flusher's callback sets an atomic flag; take()
 * sleeps on that flag and collects results until it has the expected number.
 */
#include "core/patch/group_flush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/verified_files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::core::patch {
namespace {

namespace fs = std::filesystem;

// Waits for `count` done tasks, collecting them as the apply thread would.
std::vector<GroupFlushDone> take(GroupFlusher& flusher, std::size_t count, std::atomic<int>& wakes) {
  std::vector<GroupFlushDone> all;
  while (all.size() < count) {
    wakes.wait(0);
    // Cleared before take_done(): a task that lands after the collection sets the flag again,
    // while clearing afterwards could erase its wake-up and leave the loop asleep. One wake-up may
    // bring several results or none.
    wakes = 0;
    for (GroupFlushDone& done : flusher.take_done()) all.push_back(std::move(done));
  }
  return all;
}

TEST(GroupFlusherTest, EachTaskStoresItsTableAfterItsFilesAndReportsItsOwnFailure) {
  testing::TempDir dir;
  testing::FakeClock clock;
  install::InstallAccounting accounting;
  std::atomic<int> wakes{0};
  for (int i = 0; i < 3; ++i) write_file_atomic(dir / ("file" + std::to_string(i)), "bytes").value();
  const std::string table = "table bytes";
  {
    GroupFlusher flusher(2, clock, accounting, [&] {
      wakes = 1;
      wakes.notify_all();
    });
    flusher.submit({0, {dir / "file0", dir / "file1"}, dir / "table0", table});
    flusher.submit({1, {dir / "missing" / "file"}, dir / "table1", table});
    flusher.submit({2, {dir / "file2"}, dir / "table2", table});
    std::vector<GroupFlushDone> done = take(flusher, 3, wakes);
    // Two threads finish in no fixed order, so sorting by group makes done[1] the task with the
    // missing folder.
    std::ranges::sort(done, {}, &GroupFlushDone::group);

    ASSERT_EQ(done.size(), 3u);
    EXPECT_TRUE(done[0].result);
    EXPECT_TRUE(done[2].result);
    ASSERT_FALSE(done[1].result);
    const auto* failure = done[1].result.error().get<PatchError::Filesystem>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->operation, "open or create for writing");
    EXPECT_EQ(failure->path, dir / "missing" / "file");
  }
  EXPECT_EQ(read_file_limited(dir / "table0", 100).value(), table);
  EXPECT_TRUE(fs::exists(dir / "table2"));
  // A group whose files could not be flushed has no table.
  EXPECT_FALSE(fs::exists(dir / "table1"));
}

}  // namespace
}  // namespace tavrin::core::patch
