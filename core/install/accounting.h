// Where the time of one installation operation goes.
//
// Every opened installation carries nine counters, all 0 at open and only
// ever added to, atomically, from any thread of the operation (download
// workers, the apply thread, the caller). When the operation ends it reports
// them in one event; long steps report their own duration as they finish.
// Counters are sums of service times, so in parallel work they may add up to
// more than the wall time. Nothing reads the events back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"

namespace tavrin::core::install {

struct InstallAccounting {
  std::atomic<std::uint64_t> network_wait_us{0};
  std::atomic<std::uint64_t> download_us{0};
  std::atomic<std::uint64_t> hash_us{0};
  std::atomic<std::uint64_t> extract_us{0};
  std::atomic<std::uint64_t> fsync_us{0};
  std::atomic<std::uint64_t> final_verify_us{0};
  std::atomic<std::uint64_t> apply_us{0};
  std::atomic<std::uint64_t> reuse_us{0};
  std::atomic<std::uint64_t> wire_bytes{0};
};

// Adds a duration as whole microseconds, truncated (a negative one adds 0).
void add_duration(std::atomic<std::uint64_t>& counter, platform::Duration duration);

// Adds the time from its construction to its destruction to a counter, so a
// step's time is counted on every way out of it.
class AccountingTimer {
 public:
  AccountingTimer(std::atomic<std::uint64_t>& counter, const platform::MonotonicClock& clock)
      : counter_(counter), clock_(clock), start_(clock.steady_now()) {}
  ~AccountingTimer() { add_duration(counter_, clock_.steady_now() - start_); }
  AccountingTimer(const AccountingTimer&) = delete;
  AccountingTimer& operator=(const AccountingTimer&) = delete;

 private:
  std::atomic<std::uint64_t>& counter_;
  const platform::MonotonicClock& clock_;
  platform::SteadyTime start_;
};

// The operation's one summary event (INFO, "tavrin_launcher_core::patch::accounting"),
// with operation, succeeded, wall_ms since `start` and each counter in
// milliseconds (wire_bytes in bytes). Costs nothing when no sink wants it.
// Call it once no step of the operation runs any more.
void log_install_accounting(const InstallAccounting& accounting, std::string_view operation,
                            platform::SteadyTime start, bool succeeded,
                            const platform::MonotonicClock& clock = platform::real_clock());

// "install step finished" with event.name, step and elapsed_ms since `start`.
void log_install_step(std::string_view step, platform::SteadyTime start,
                      const platform::MonotonicClock& clock = platform::real_clock());

}  // namespace tavrin::core::install
