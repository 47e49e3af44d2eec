#include "testing/fake_clock.h"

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

void FakeClock::sleep_for(platform::Duration duration) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(duration);
  elapsed_ += duration;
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
