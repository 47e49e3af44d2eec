// A virtual clock for tests: sleeping advances time at once and is recorded,
// so retry pauses and deadlines can be checked without waiting.
#pragma once

#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace tavrin::testing {

class FakeClock final : public platform::Clock {
 public:
  // The wall clock starts at 2026-01-01T00:00:00Z.
  FakeClock() = default;

  platform::WallTime wall_now() const override;
  platform::SteadyTime steady_now() const override;
  void sleep_for(platform::Duration duration) override;

  void advance(platform::Duration duration);
  // Every sleep_for() so far, in order.
  std::vector<platform::Duration> sleeps() const;

 private:
  mutable std::mutex mutex_;
  platform::Duration elapsed_{};
  std::vector<platform::Duration> sleeps_;
};

}  // namespace tavrin::testing
