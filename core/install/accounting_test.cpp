/*
 * Checks the cutting to whole units and the exact content of both log events. Time comes from a
 * FakeClock that the tests advance by hand, so elapsed values are exact. A ScopedCapture, opened
 * before the logging call, collects the events for comparison. The positive times lie just below
 * the next whole unit, so rounding instead of cutting would change the result.
 */
#include "core/install/accounting.h"

#include <gtest/gtest.h>

#include "testing/capture_sink.h"
#include "testing/fake_clock.h"

namespace tavrin::core::install {
namespace {

using namespace std::chrono_literals;
using testing::CapturedField;
using testing::FakeClock;

TEST(InstallAccounting, DurationsAddAsWholeMicroseconds) {
  InstallAccounting accounting;
  // 1999.999 us counts as 1999, and the negative span after it must leave that sum alone.
  add_duration(accounting.apply_us, 1999us + 999ns);
  add_duration(accounting.apply_us, -5ms);
  EXPECT_EQ(accounting.apply_us, 1999u);
}

TEST(InstallAccounting, SummaryEventCarriesEveryCounterInOrder) {
  FakeClock clock;
  const auto start = clock.steady_now();
  // This is 2000.999 ms, which wall_ms reports as 2000.
  clock.advance(2s + 999us);
  InstallAccounting accounting;
  // The counters get 1999, 2999 and so on up to 8999 us, so they read 1 to 8 ms and a swapped pair
  // would show.
  std::uint64_t us = 1999;
  for (auto* counter :
       {&accounting.network_wait_us, &accounting.download_us, &accounting.hash_us, &accounting.extract_us,
        &accounting.fsync_us, &accounting.final_verify_us, &accounting.apply_us, &accounting.reuse_us}) {
    counter->store(us);
    us += 1000;
  }
  // Bytes are reported as they are, not divided by 1000 like the times.
  accounting.wire_bytes = 12345;

  testing::ScopedCapture capture;
  log_install_accounting(accounting, "update", start, true, clock);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Info);
  EXPECT_EQ(events[0].target, "tavrin_launcher_core::patch::accounting");
  EXPECT_EQ(events[0].message,
            "game installation accounting (service times; fsync overlaps download/extract)");
  // The comparison includes the order: download_ms (2) comes before network_wait_ms (1), though
  // the counters were filled the other way round.
  const std::vector<CapturedField> expected{
      {"operation", std::string("update")},  {"succeeded", true},
      {"wall_ms", std::uint64_t{2000}},      {"download_ms", std::uint64_t{2}},
      {"network_wait_ms", std::uint64_t{1}}, {"hash_ms", std::uint64_t{3}},
      {"extract_ms", std::uint64_t{4}},      {"fsync_ms", std::uint64_t{5}},
      {"final_verify_ms", std::uint64_t{6}}, {"apply_ms", std::uint64_t{7}},
      {"reuse_ms", std::uint64_t{8}},        {"wire_bytes", std::uint64_t{12345}},
  };
  EXPECT_EQ(events[0].fields, expected);
}

TEST(InstallAccounting, StepEventNamesTheStep) {
  FakeClock clock;
  const auto start = clock.steady_now();
  clock.advance(1999us);
  testing::ScopedCapture capture;
  log_install_step("signed root", start, clock);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "install step finished");
  const std::vector<CapturedField> expected{
      {"event.name", std::string("tavrin.launcher.install_step")},
      {"step", std::string("signed root")},
      {"elapsed_ms", std::uint64_t{1}},
  };
  EXPECT_EQ(events[0].fields, expected);
}

}  // namespace
}  // namespace tavrin::core::install
