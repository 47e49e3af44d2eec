// Time and sleeping behind small interfaces, so code that waits or stamps
// times can be driven by a virtual clock in tests. Production code passes the
// real ones below; no test waits for a real timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace tavrin::platform {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

// Calendar time (Unix seconds in records, log stamps).
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime wall_now() const = 0;
};

// Time that never jumps, for deadlines and intervals.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual SteadyTime steady_now() const = 0;
};

// Blocks the calling thread for a while. A stop request on the token ends
// the sleep at once: no caller needs to cut its waits into slices to notice
// a cancel.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Sleeps `duration`, or until `stop` is requested, whichever comes first.
  // True when the whole duration passed; false when the stop ended it (or
  // was requested already, in which case it returns at once).
  bool sleep_for(Duration duration, const std::stop_token& stop = {}) {
    return sleep_or_stop(duration, stop);
  }

 protected:
  virtual bool sleep_or_stop(Duration duration, const std::stop_token& stop) = 0;
};

// All three in one, for code that needs more than one of them.
class Clock : public WallClock, public MonotonicClock, public Sleeper {};

// The real clock and sleeper of the process.
Clock& real_clock();
// The same clock as a shared pointer (it is never freed), for threads that
// may outlive their caller and so must share ownership of what they use.
std::shared_ptr<Clock> shared_real_clock();

// The real sleeper's wait, as Sleeper::sleep_for() describes it; each system
// has its own (clock_posix.cpp, clock_win.cpp). Code that sleeps takes a
// Sleeper, so tests can drive it; this is for the real one.
bool sleep_unless_stopped(Duration duration, const std::stop_token& stop);

// Whole seconds since the Unix epoch (negative times clamp to 0).
std::uint64_t unix_seconds(WallTime time);

}  // namespace tavrin::platform
