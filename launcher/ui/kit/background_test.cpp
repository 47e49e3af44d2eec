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

}  // namespace
}  // namespace tavrin::launcher::ui
