#include "launcher/ui/kit/background.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

void drain() {
  wait_for_background_work();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

TEST(Background, WorkRunsOffTheGuiThreadAndTheResultComesBackOnIt) {
  testing::ensure_gui_application();
  QObject owner;
  QThread* work_thread = nullptr;
  QThread* done_thread = nullptr;
  int result = 0;
  bool void_done = false;
  run_in_background(
      &owner,
      [&] {
        work_thread = QThread::currentThread();
        return 42;
      },
      [&](int value) {
        done_thread = QThread::currentThread();
        result = value;
      });
  run_in_background(
      &owner, [] {}, [&] { void_done = true; });
  drain();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(void_done);
  EXPECT_NE(work_thread, QThread::currentThread());
  EXPECT_EQ(done_thread, QThread::currentThread());
}

TEST(Background, ResultForAGoneOwnerIsDropped) {
  testing::ensure_gui_application();
  bool called = false;
  {
    QObject owner;
    run_in_background(
        &owner, [] { return 1; }, [&](int) { called = true; });
    wait_for_background_work();  // the result is queued, the owner still alive
  }
  drain();
  EXPECT_FALSE(called);
}

TEST(Background, NeverRunsMoreThanThePoolSizeAtOnce) {
  testing::ensure_gui_application();
  QObject owner;
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int finished = 0;
  bool release = false;
  constexpr int pieces = 3 * background_pool_size;
  for (int i = 0; i < pieces; ++i) {
    run_in_background(
        &owner,
        [&] {
          std::unique_lock lock(mutex);
          most = std::max(most, ++running);
          changed.notify_all();
          changed.wait(lock, [&] { return release; });
          --running;
        },
        [&] { ++finished; });
  }
  {
    // Wait until the pool is full, then let everything go.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == background_pool_size; });
    release = true;
    changed.notify_all();
  }
  drain();
  EXPECT_EQ(most, background_pool_size);
  EXPECT_EQ(finished, pieces);
}

// Long runs that fill their own pool, and more waiting behind them, keep no
// short work waiting: a folder look or the screenshot picker's answer comes
// while every long run still holds its thread.
TEST(Background, LongRunsKeepNoShortWorkWaiting) {
  testing::ensure_gui_application();
  QObject owner;
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool release = false;
  int long_done = 0;
  constexpr int runs = long_run_pool_size + background_pool_size;
  for (int i = 0; i < runs; ++i) {
    run_long_in_background(
        &owner,
        [&] {
          std::unique_lock lock(mutex);
          ++running;
          changed.notify_all();
          changed.wait(lock, [&] { return release; });
        },
        [&] { ++long_done; });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == long_run_pool_size; });
  }
  std::atomic<int> short_done = 0;
  for (int i = 0; i < background_pool_size + 1; ++i) {
    run_in_background(
        &owner, [&] { ++short_done; }, [] {});
  }
  EXPECT_TRUE(background_pool().waitForDone(30000)) << "short work waits behind long runs";
  EXPECT_EQ(short_done, background_pool_size + 1);
  {
    std::unique_lock lock(mutex);
    EXPECT_EQ(running, long_run_pool_size) << "a long run holds a thread of the short pool";
    release = true;
    changed.notify_all();
  }
  drain();
  EXPECT_EQ(long_done, runs);
}

// The quit's wait ends at its deadline, whatever still runs: work on either
// pool that has not finished by then makes it give up at once.
TEST(Background, TheWaitEndsAtItsDeadlineWhileWorkStillRuns) {
  testing::ensure_gui_application();
  QObject owner;
  for (QThreadPool* pool : {&background_pool(), &long_run_pool()}) {
    std::atomic<bool> release = false;
    std::atomic<bool> started = false;
    run_on_pool(
        *pool, &owner,
        [&] {
          started = true;
          while (!release) QThread::msleep(1);
        },
        [] {});
    while (!started) QThread::msleep(1);
    EXPECT_FALSE(wait_for_background_work(std::chrono::steady_clock::now()));
    release = true;
    EXPECT_TRUE(wait_for_background_work());
  }
  drain();
}

}  // namespace
}  // namespace tavrin::launcher::ui
