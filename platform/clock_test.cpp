/*
 * Checks the real clock's sleep when it runs to its end, when the stop came first, and when
 * another thread stops it.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

TEST(RealClock, SleepsItsDurationUnlessStopped) {
  EXPECT_TRUE(real_clock().sleep_for(1ms));
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(real_clock().sleep_for(1h, stopped.get_token()));
}

TEST(RealClock, AStopEndsASleepUnderWay) {
  std::stop_source stop;
  std::promise<void> sleeping;
  auto slept = std::async(std::launch::async, [&] {
    sleeping.set_value();
    return real_clock().sleep_for(1h, stop.get_token());
  });
  // Waiting for the promise makes sure the other thread runs; a stop that still beats the sleep
  // gives false too.
  sleeping.get_future().wait();
  stop.request_stop();
  // Only the stop can end an hour's sleep.
  EXPECT_FALSE(slept.get());
}

}  // namespace
}  // namespace tavrin::platform
