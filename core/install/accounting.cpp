/*
 * Sums the time spent in install steps in microseconds and reports it as log events in whole
 * milliseconds. Steps feed the shared atomic counters through add_duration, directly or by an
 * AccountingTimer. log_install_accounting reads those counters at the end, while log_install_step
 * needs only a start time. Fractions are cut, not rounded, both on adding and on reporting.
 */
#include "core/install/accounting.h"

#include <chrono>

#include "core/events/events.h"

namespace tavrin::core::install {

namespace {

constexpr StaticText accounting_target = "tavrin_launcher_core::patch::accounting";

// A negative span gives 0, since the cast to unsigned would turn it into a huge number; 1999 us
// gives 1.
std::uint64_t whole_ms(platform::Duration duration) {
  if (duration.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

std::uint64_t ms_of(const std::atomic<std::uint64_t>& microseconds) {
  return microseconds.load(std::memory_order_relaxed) / 1000;
}

}  // namespace

void add_duration(std::atomic<std::uint64_t>& counter, platform::Duration duration) {
  // A negative value cast to unsigned would wrap in fetch_add and lower the sum.
  if (duration.count() <= 0) return;
  // The fraction is lost on each call, so spans under 1 us add nothing however many there are.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  // Relaxed order is enough for a plain sum through which no other data is published.
  counter.fetch_add(static_cast<std::uint64_t>(us), std::memory_order_relaxed);
}

void log_install_accounting(const InstallAccounting& accounting, std::string_view operation,
                            platform::SteadyTime start, bool succeeded,
                            const platform::MonotonicClock& clock) {
  auto event = log_event(Level::Info, accounting_target,
                         "game installation accounting (service times; fsync overlaps download/extract)");
  // Returns before the clock is read and the counters are loaded.
  if (!event.enabled()) return;
  event.field("operation", operation)
      .field("succeeded", succeeded)
      .field("wall_ms", whole_ms(clock.steady_now() - start))
      .field("download_ms", ms_of(accounting.download_us))
      .field("network_wait_ms", ms_of(accounting.network_wait_us))
      .field("hash_ms", ms_of(accounting.hash_us))
      .field("extract_ms", ms_of(accounting.extract_us))
      .field("fsync_ms", ms_of(accounting.fsync_us))
      .field("final_verify_ms", ms_of(accounting.final_verify_us))
      .field("apply_ms", ms_of(accounting.apply_us))
      .field("reuse_ms", ms_of(accounting.reuse_us))
      .field("wire_bytes", accounting.wire_bytes.load(std::memory_order_relaxed));
}

void log_install_step(std::string_view step, platform::SteadyTime start,
                      const platform::MonotonicClock& clock) {
  auto event = log_event(Level::Info, accounting_target, "install step finished");
  if (!event.enabled()) return;
  event.field("event.name", "tavrin.launcher.install_step")
      .field("step", step)
      .field("elapsed_ms", whole_ms(clock.steady_now() - start));
}

}  // namespace tavrin::core::install
