#include "core/auth/cancellable_clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_clock.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// A virtual clock that sets a cancel flag once its time reaches a point.
class CancellingClock final : public platform::Clock {
 public:
  CancellingClock(std::shared_ptr<CancelFlag> flag, platform::Duration at)
      : flag_(std::move(flag)), at_(at) {}
  platform::WallTime wall_now() const override { return inner_.wall_now(); }
  platform::SteadyTime steady_now() const override { return inner_.steady_now(); }
  void sleep_for(platform::Duration duration) override {
    inner_.sleep_for(duration);
    elapsed_ += duration;
    if (elapsed_ >= at_) flag_->store(true);
  }
  platform::Duration elapsed() const { return elapsed_; }

 private:
  FakeClock inner_;
  std::shared_ptr<CancelFlag> flag_;
  platform::Duration at_;
  platform::Duration elapsed_{};
};

TEST(CancellableClock, SleepsTheWholeDurationInShortSlices) {
  FakeClock fake;
  const CancellableClock clock(fake);
  const platform::WallTime before = clock.now();
  clock.sleep(1250ms);
  EXPECT_EQ(clock.now() - before, 1250ms);
  for (platform::Duration slice : fake.sleeps()) EXPECT_LE(slice, cancel_check_slice);
  EXPECT_FALSE(clock.cancelled());
}

TEST(CancellableClock, FlagSetDuringSleepEndsItWithinOneSlice) {
  auto flag = std::make_shared<CancelFlag>(false);
  CancellingClock inner(flag, 2030ms);
  const CancellableClock clock(inner, flag);
  clock.sleep(10s);
  EXPECT_TRUE(clock.cancelled());
  EXPECT_LE(inner.elapsed(), 2030ms + cancel_check_slice);
}

TEST(CancellableClock, CancelledClockReadsPastEveryDeadline) {
  FakeClock fake;
  auto flag = std::make_shared<CancelFlag>(false);
  const CancellableClock clock(fake, flag);
  const platform::WallTime deadline = clock.now() + 900s;
  flag->store(true);
  EXPECT_GT(clock.now(), deadline);
  EXPECT_FALSE(checked_add(clock.now(), 900s));
  clock.sleep(1h);
  EXPECT_TRUE(fake.sleeps().empty());
}

TEST(CancellableClock, RealSleepReturnsSoonAfterTheFlagIsSet) {
  auto flag = std::make_shared<CancelFlag>(false);
  const CancellableClock clock(platform::real_clock(), flag);
  std::jthread canceller([&] {
    std::this_thread::sleep_for(30ms);
    flag->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  clock.sleep(10s);
  // 30 ms until the flag, then at most one slice; the rest is slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30ms + cancel_check_slice + 150ms);
}

TEST(CheckedTime, RefusesWhatAWallTimeCannotHold) {
  EXPECT_FALSE(checked_add(platform::WallTime::max(), 1ns));
  EXPECT_EQ(checked_add(platform::WallTime{}, 5s), platform::WallTime{} + 5s);
  EXPECT_EQ(checked_seconds(9'223'372'036), platform::Duration(9'223'372'036s));
  EXPECT_FALSE(checked_seconds(9'223'372'037));
  EXPECT_FALSE(checked_seconds(9'223'372'036'854'776));
}

}  // namespace
}  // namespace tavrin::core::auth
