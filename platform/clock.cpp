// What the twins share: the real clock, whose sleep each system waits its
// own way (clock_posix.cpp, clock_win.cpp).
#include "platform/clock.h"

namespace tavrin::platform {
namespace {

class RealClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }

 protected:
  bool sleep_or_stop(Duration duration, const std::stop_token& stop) override {
    return sleep_unless_stopped(duration, stop);
  }
};

}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

std::shared_ptr<Clock> shared_real_clock() {
  // Owns nothing: the real clock lives as long as the process.
  static const std::shared_ptr<Clock> shared(std::shared_ptr<Clock>(), &real_clock());
  return shared;
}

std::uint64_t unix_seconds(WallTime time) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace tavrin::platform
