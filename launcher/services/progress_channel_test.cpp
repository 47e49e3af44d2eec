/*
 * Checks the bounded channel, the throttle and the sink that joins them. The channel tests use a
 * second thread wherever a send may block, and free it by receiving or by closing the receiver.
 * The throttle is tested alone with explicit times, so its table needs neither a clock nor a
 * channel. The sink test then combines a fake clock with a two-slot channel to show which reports
 * get through.
 */
#include "launcher/services/progress_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <variant>

#include "testing/fake_clock.h"

namespace tavrin::launcher::services {
namespace {

using core::patch::InstallProgress;
using core::patch::InstallStage;
using namespace std::chrono_literals;

TEST(BoundedChannel, FullQueueDropsFiguresButMakesWaitingSendsWaitForRoom) {
  auto [sender, receiver] = bounded_channel<int>(8);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(sender.try_send(i), SendResult::Sent);
  EXPECT_EQ(sender.try_send(99), SendResult::Full);

  std::atomic<bool> sent{false};
  // Runs on its own thread because the queue holds 8 of 8 and send() would block this one, which
  // has to do the receiving.
  std::jthread stage([&] {
    sender.send(100);
    sent = true;
  });
  // The waiting send cannot finish before a slot frees.
  EXPECT_EQ(receiver.receive(), 0);
  stage.join();
  EXPECT_TRUE(sent);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(receiver.receive(), i);
  EXPECT_EQ(receiver.receive(), 100);  // the dropped 99 never arrives
  sender.close();
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(BoundedChannel, ReceiverClosingReleasesABlockedSender) {
  auto [sender, receiver] = bounded_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::atomic<bool> result{true};
  // The outcome is the same in either order: a send already waiting is woken by the close, and one
  // that starts later finds the receiver closed. The result starts as true, so false can only come
  // from send().
  std::jthread job([&] { result = sender.send(2); });
  receiver.close();
  job.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(sender.try_send(3), SendResult::Closed);
}

TEST(BoundedChannel, QueuedMessagesSurviveTheSendersEnd) {
  auto [sender, receiver] = bounded_channel<std::string>();
  sender.send("progress");
  sender.send("finished");
  { auto gone = std::move(sender); }
  // Destroying the moved-to sender closes the channel but leaves its items, so both messages
  // arrive before the empty result.
  EXPECT_EQ(receiver.receive(), "progress");
  EXPECT_EQ(receiver.receive(), "finished");
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

InstallProgress report(InstallStage stage, std::uint64_t done, std::uint64_t total) {
  return InstallProgress{.stage = stage, .done = done, .total = total, .pipeline = std::nullopt};
}

TEST(ProgressThrottle, StageChangesWaitFiguresPassAtMostEvery100MsOrWhenAStageCloses) {
  using D = ProgressThrottle::Decision;
  // `at` counts from the start of the run, not from the previous row.
  struct Row {
    std::chrono::milliseconds at;
    InstallProgress report;
    D expected;
  };
  // One throttle sees all rows in order, so each result depends on the last report that passed.
  // The stage change at 70 ms restarts the interval: 169 ms is 99 ms later and is dropped, 170 ms
  // is 100 ms later and passes. That moves the mark again, so the figure at 200 ms is only 30 ms
  // old and is dropped.
  const std::vector<Row> rows = {
      {0ms, report(InstallStage::Checking, 0, 10), D::SendWaiting},       // first report: a stage change
      {50ms, report(InstallStage::Checking, 5, 10), D::Drop},             // too soon
      {60ms, report(InstallStage::Checking, 10, 10), D::TrySend},         // closes the stage
      {70ms, report(InstallStage::Downloading, 0, 100), D::SendWaiting},  // stage change 10 ms later
      {169ms, report(InstallStage::Downloading, 1, 100), D::Drop},
      {170ms, report(InstallStage::Downloading, 2, 100), D::TrySend},  // 100 ms after the last send
      {200ms, report(InstallStage::Downloading, 3, 100), D::Drop},
      {200ms, report(InstallStage::Installing, 0, 0), D::SendWaiting},
      {210ms, report(InstallStage::Installing, 0, 0), D::TrySend},  // done == total (0 of 0)
  };
  const platform::SteadyTime start{};
  ProgressThrottle throttle(start);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at.count());
    EXPECT_EQ(throttle.decide(row.report, start + row.at), row.expected);
  }
}

struct Message {
  explicit Message(const InstallProgress& report) : report(report) {}
  InstallProgress report;
};

TEST(ProgressSink, DropsFiguresWhenTheQueueIsFullButDeliversTheNextStage) {
  testing::FakeClock clock;
  auto [sender, receiver] = bounded_channel<Message>(2);
  ProgressSink<Message> sink(sender, clock);
  // The first report takes one slot as a stage change and the 50 of 100 takes the other. The 100
  // of 100 passes the throttle, but try_send() finds no room.
  sink(report(InstallStage::Downloading, 0, 100));
  clock.advance(200ms);
  sink(report(InstallStage::Downloading, 50, 100));
  clock.advance(200ms);
  sink(report(InstallStage::Downloading, 100, 100));  // queue full: dropped
  EXPECT_EQ(receiver.queued(), 2u);

  // A stage change waits for room, so it needs its own thread until the receive below frees a
  // slot.
  std::jthread pipeline([&] { sink(report(InstallStage::Installing, 0, 5)); });
  EXPECT_EQ(receiver.receive()->report.done, 0u);
  pipeline.join();
  EXPECT_EQ(receiver.receive()->report.done, 50u);
  EXPECT_EQ(receiver.receive()->report.stage, InstallStage::Installing);
}

}  // namespace
}  // namespace tavrin::launcher::services
