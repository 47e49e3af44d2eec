#include "core/install/worker_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tavrin::core::install {
namespace {

// Run after run, every slice (and every item of for_each) runs once,
// whatever the crew's size and their number; a crew of one runs them all on
// the caller's thread.
TEST(WorkerCrewTest, EverySliceRunsOnceAndRunReturnsAfterTheLast) {
  for (const unsigned threads : {1U, 3U, 8U}) {
    WorkerCrew crew(threads);
    for (const std::size_t slices : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{200}}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << slices << " slices");
      std::vector<std::atomic<int>> runs(slices);
      std::mutex mutex;
      std::set<std::thread::id> seen;
      crew.run(slices, [&](std::size_t slice) {
        runs[slice].fetch_add(1);
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
      for (std::size_t s = 0; s < slices; ++s) EXPECT_EQ(runs[s].load(), 1) << "slice " << s;
      EXPECT_LE(seen.size(), std::min<std::size_t>(threads, slices));
      if (threads == 1) EXPECT_EQ(seen, std::set{std::this_thread::get_id()});

      // The same counts as items handed out one at a time.
      std::vector<std::atomic<int>> items(slices);
      crew.for_each(slices, [&](std::size_t item) { items[item].fetch_add(1); });
      for (std::size_t i = 0; i < slices; ++i) EXPECT_EQ(items[i].load(), 1) << "item " << i;
    }
  }
}

// Slices really run side by side: each waits until all have started, which
// only ends when the crew holds as many threads as slices.
TEST(WorkerCrewTest, SlicesRunSideBySide) {
  WorkerCrew crew(3);
  std::atomic<int> started{0};
  crew.run(3, [&](std::size_t) {
    started.fetch_add(1);
    started.notify_all();
    for (int now = started.load(); now < 3; now = started.load()) started.wait(now);
  });
  EXPECT_EQ(started.load(), 3);
}

}  // namespace
}  // namespace tavrin::core::install
