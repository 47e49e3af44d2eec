#include "platform/clock.h"

#include <thread>

namespace tavrin::platform {
namespace {

class RealClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

std::uint64_t unix_seconds(WallTime time) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace tavrin::platform
