// The clock the interactive sign-in flows (and the stored-account and token
// refresh code) wait on, with the stop token that cancels them.
//
// The view that starts a flow owns the stop source and requests the stop
// from its own thread. Once it is requested:
//   - now() reports the latest time a WallTime can hold, so every deadline
//     check of a running flow fails at once and a deadline computed from it
//     cannot be represented;
//   - sleep() returns at once, a sleep under way included;
//   - a request made with stop_token() is aborted where it stands.
// A clock made without a token is never cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "platform/clock.h"

namespace tavrin::core::auth {

class CancellableClock {
 public:
  explicit CancellableClock(platform::Clock& clock, std::stop_token cancel = {})
      : clock_(&clock), cancel_(std::move(cancel)) {}

  bool cancelled() const { return cancel_.stop_requested(); }
  // What the flow's requests carry, so a cancel ends them too.
  const std::stop_token& stop_token() const { return cancel_; }

  // The current UTC time, or WallTime::max() once cancelled.
  platform::WallTime now() const;

  // Waits until `duration` has passed or the stop is requested, whichever is first.
  void sleep(platform::Duration duration) const;

  // The clock beneath, for time stamps that cancelling must not distort.
  platform::Clock& clock() const { return *clock_; }

 private:
  platform::Clock* clock_;
  std::stop_token cancel_;
};

// `time` + `duration`, or nothing when the result lies outside what a
// WallTime can hold.
std::optional<platform::WallTime> checked_add(platform::WallTime time, platform::Duration duration);

// A count of seconds as a Duration, or nothing when it does not fit one.
std::optional<platform::Duration> checked_seconds(std::uint64_t seconds);

}  // namespace tavrin::core::auth
