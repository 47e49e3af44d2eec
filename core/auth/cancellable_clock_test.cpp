/*
 * Checks the cancellable clock and the checked time helpers on a FakeClock, where sleeping
 * advances the fake time and each sleep's length is recorded. A stop is requested either directly
 * or at a set moment of fake time.
 */
#include "core/auth/cancellable_clock.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tavrin::core::auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(CancellableClock, SleepsTheWholeDurationWhenNothingCancels) {
  FakeClock fake;
  const CancellableClock clock(fake);
  const platform::WallTime before = clock.now();
  clock.sleep(1250ms);
  EXPECT_EQ(clock.now() - before, 1250ms);
  EXPECT_EQ(fake.sleeps(), std::vector<platform::Duration>{1250ms});
  EXPECT_FALSE(clock.cancelled());
}

TEST(CancellableClock, ACancelDuringASleepEndsItThere) {
  FakeClock fake;
  std::stop_source cancel;
  fake.request_stop_at(2030ms, cancel);
  const CancellableClock clock(fake, cancel.get_token());
  clock.sleep(10s);
  EXPECT_TRUE(clock.cancelled());
  // The recorded sleep is the part that passed before the stop, 2.03 s of the 10 s asked for.
  EXPECT_EQ(fake.sleeps(), std::vector<platform::Duration>{2030ms});
}

TEST(CancellableClock, CancelledClockReadsPastEveryDeadlineAndNeverSleeps) {
  FakeClock fake;
  std::stop_source cancel;
  const CancellableClock clock(fake, cancel.get_token());
  // Taken before the cancel, while now() still gives the real reading.
  const platform::WallTime deadline = clock.now() + 900s;
  cancel.request_stop();
  EXPECT_GT(clock.now(), deadline);
  EXPECT_FALSE(checked_add(clock.now(), 900s));
  clock.sleep(1h);
  // Even the one-hour sleep leaves no entry once the stop is requested.
  EXPECT_TRUE(fake.sleeps().empty());
  EXPECT_TRUE(clock.stop_token().stop_requested());
}

TEST(CheckedTime, RefusesWhatAWallTimeCannotHold) {
  EXPECT_FALSE(checked_add(platform::WallTime::max(), 1ns));
  EXPECT_EQ(checked_add(platform::WallTime{}, 5s), platform::WallTime{} + 5s);
  // The largest whole number of seconds that fits; one more is refused.
  EXPECT_EQ(checked_seconds(9'223'372'036), platform::Duration(9'223'372'036s));
  EXPECT_FALSE(checked_seconds(9'223'372'037));
  // A far larger count must be refused too, not wrap round into a valid duration.
  EXPECT_FALSE(checked_seconds(9'223'372'036'854'776));
}

}  // namespace
}  // namespace tavrin::core::auth
