/*
 * Makes a platform clock obey a stop token and adds time arithmetic that returns nothing instead
 * of overflowing. The parts fit together: after a cancel now() is the maximum, so adding any
 * positive step to it with checked_add fails.
 */
#include "core/auth/cancellable_clock.h"

namespace tavrin::core::auth {

platform::WallTime CancellableClock::now() const {
  if (cancelled()) return platform::WallTime::max();
  return clock_->wall_now();
}

void CancellableClock::sleep(platform::Duration duration) const {
  (void)clock_->sleep_for(duration, cancel_);
}

std::optional<platform::WallTime> checked_add(platform::WallTime time, platform::Duration duration) {
  // A WallTime tick is never finer than a nanosecond, so the cast cannot overflow.
  using Ticks = platform::WallTime::duration;
  const Ticks step = std::chrono::duration_cast<Ticks>(duration);
  const Ticks since_epoch = time.time_since_epoch();
  // Compares against the limit minus the step, so the test itself cannot overflow in either
  // direction.
  if (step > Ticks::zero() ? since_epoch > Ticks::max() - step : since_epoch < Ticks::min() - step) {
    return std::nullopt;
  }
  return platform::WallTime(since_epoch + step);
}

std::optional<platform::Duration> checked_seconds(std::uint64_t seconds) {
  // With nanosecond durations in 64 bits this is 9,223,372,036 seconds.
  constexpr auto max_seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(platform::Duration::max()).count());
  if (seconds > max_seconds) return std::nullopt;
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace tavrin::core::auth
