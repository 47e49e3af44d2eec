// The clock the interactive sign-in flows (and the stored-account and token
// refresh code) wait on, with the flag that cancels them.
//
// The view that starts a flow owns the cancel flag and sets it from its own
// thread; the flow reads it without a lock. Once it is set:
//   - now() reports the latest time a WallTime can hold, so every deadline
//     check of a running flow fails at once and a deadline computed from it
//     cannot be represented;
//   - sleep() returns within one slice (100 ms at most) of the flag being set.
// A clock made without a flag is never cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/clock.h"

namespace tavrin::core::auth {

using CancelFlag = std::atomic<bool>;

// Sleeps are cut into slices of at most this, and the flag is looked at
// before each one.
inline constexpr std::chrono::milliseconds cancel_check_slice{100};

class CancellableClock {
 public:
  explicit CancellableClock(platform::Clock& clock, std::shared_ptr<const CancelFlag> cancel = nullptr)
      : clock_(&clock), cancel_(std::move(cancel)) {}

  bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

  // The current UTC time, or WallTime::max() once cancelled.
  platform::WallTime now() const;

  // Waits until `duration` has passed or the flag is set, whichever is first.
  void sleep(platform::Duration duration) const;

  // The clock beneath, for time stamps that cancelling must not distort.
  platform::Clock& clock() const { return *clock_; }

 private:
  platform::Clock* clock_;
  std::shared_ptr<const CancelFlag> cancel_;
};

// `time` + `duration`, or nothing when the result lies outside what a
// WallTime can hold.
std::optional<platform::WallTime> checked_add(platform::WallTime time, platform::Duration duration);

// A count of seconds as a Duration, or nothing when it does not fit one.
std::optional<platform::Duration> checked_seconds(std::uint64_t seconds);

}  // namespace tavrin::core::auth
