#include "platform/clock.h"

#include <condition_variable>
#include <mutex>

namespace tavrin::platform {
namespace {

class RealClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }

 protected:
  bool sleep_or_stop(Duration duration, const std::stop_token& stop) override {
    // A condition nobody signals: the wait ends by its time or by the stop.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    return !never.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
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
