// Time and sleeping behind small interfaces, so code that waits or stamps
// times can be driven by a virtual clock in tests. Production code passes the
// real ones below; no test waits for a real timeout.
#pragma once

#include <chrono>
#include <cstdint>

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

// Blocks the calling thread for a while.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(Duration duration) = 0;
};

// All three in one, for code that needs more than one of them.
class Clock : public WallClock, public MonotonicClock, public Sleeper {};

// The real clock and sleeper of the process.
Clock& real_clock();

// Whole seconds since the Unix epoch (negative times clamp to 0).
std::uint64_t unix_seconds(WallTime time);

}  // namespace tavrin::platform
