// A virtual clock for tests: sleeping advances time at once and is recorded,
// so retry pauses and deadlines can be checked without waiting.
#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/clock.h"

namespace tavrin::testing {

class FakeClock final : public platform::Clock {
 public:
  // The wall clock starts at 2026-01-01T00:00:00Z.
  FakeClock() = default;

  platform::WallTime wall_now() const override;
  platform::SteadyTime steady_now() const override;

  void advance(platform::Duration duration);
  // Requests a stop on `source` once virtual time has moved `after` beyond
  // now: the sleep that reaches that point ends there (and gives false), as
  // a real sleep ends on a stop requested while it runs. The test's way to
  // cancel "during a wait" without waiting.
  void request_stop_at(platform::Duration after, std::stop_source source);
  // Every sleep_for() so far, in order (a sleep refused because the stop
  // was already requested is not one).
  std::vector<platform::Duration> sleeps() const;

 protected:
  // Moves time by the whole duration at once, unless the stop was already
  // requested (then nothing moves) or a stop set by request_stop_at() falls
  // within it.
  bool sleep_or_stop(platform::Duration duration, const std::stop_token& stop) override;

 private:
  mutable std::mutex mutex_;
  platform::Duration elapsed_{};
  std::vector<platform::Duration> sleeps_;
  std::optional<platform::Duration> stop_at_;
  std::stop_source stop_source_;
};

}  // namespace tavrin::testing
