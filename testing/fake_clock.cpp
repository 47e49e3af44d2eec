/*
 * Keeps one elapsed duration under a mutex and derives both clocks from it, so wall and steady
 * time move together. Sleeping and advance() both add to it, but only a sleep checks the stop
 * point, so advance() can pass that point without firing the stop.
 */
#include "testing/fake_clock.h"

#include <algorithm>
#include <utility>

namespace tavrin::testing {
namespace {
constexpr std::chrono::seconds start_unix_seconds{1767225600};  // 2026-01-01T00:00:00Z
}

platform::WallTime FakeClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return platform::WallTime(start_unix_seconds) +
         std::chrono::duration_cast<platform::WallTime::duration>(elapsed_);
}

platform::SteadyTime FakeClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return platform::SteadyTime(std::chrono::hours(1)) +
         std::chrono::duration_cast<platform::SteadyTime::duration>(elapsed_);
}

bool FakeClock::sleep_or_stop(platform::Duration duration, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  std::stop_source to_stop;
  {
    std::lock_guard lock(mutex_);
    // Reaching the point exactly counts as a stop: with 2s elapsed and a stop at 5s, a 3s sleep is
    // recorded whole yet gives false.
    if (!stop_at_ || elapsed_ + duration < *stop_at_) {
      sleeps_.push_back(duration);
      elapsed_ += duration;
      return true;
    }
    // advance() may already have passed the point; the clamp keeps time from running backwards.
    const platform::Duration slept = std::max(*stop_at_ - elapsed_, platform::Duration::zero());
    if (slept > platform::Duration::zero()) sleeps_.push_back(slept);
    elapsed_ += slept;
    stop_at_.reset();
    to_stop = std::exchange(stop_source_, {});
  }
  // Outside the lock: the stop runs its callbacks here.
  to_stop.request_stop();
  return false;
}

void FakeClock::request_stop_at(platform::Duration after, std::stop_source source) {
  std::lock_guard lock(mutex_);
  stop_at_ = elapsed_ + after;
  stop_source_ = std::move(source);
}

void FakeClock::advance(platform::Duration duration) {
  std::lock_guard lock(mutex_);
  elapsed_ += duration;
}

std::vector<platform::Duration> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace tavrin::testing
