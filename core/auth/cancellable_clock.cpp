#include "core/auth/cancellable_clock.h"

#include <algorithm>

namespace tavrin::core::auth {

platform::WallTime CancellableClock::now() const {
  if (cancelled()) return platform::WallTime::max();
  return clock_->wall_now();
}

void CancellableClock::sleep(platform::Duration duration) const {
  const platform::SteadyTime start = clock_->steady_now();
  for (;;) {
    if (cancelled()) return;
    const platform::Duration elapsed = clock_->steady_now() - start;
    if (elapsed >= duration) return;
    clock_->sleep_for(std::min<platform::Duration>(duration - elapsed, cancel_check_slice));
  }
}

std::optional<platform::WallTime> checked_add(platform::WallTime time, platform::Duration duration) {
  // A WallTime tick is never finer than a nanosecond, so the cast cannot overflow.
  const auto step = std::chrono::duration_cast<platform::WallTime::duration>(duration);
  platform::WallTime::duration::rep sum = 0;
  if (__builtin_add_overflow(time.time_since_epoch().count(), step.count(), &sum)) return std::nullopt;
  return platform::WallTime(platform::WallTime::duration(sum));
}

std::optional<platform::Duration> checked_seconds(std::uint64_t seconds) {
  constexpr auto max_seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(platform::Duration::max()).count());
  if (seconds > max_seconds) return std::nullopt;
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace tavrin::core::auth
