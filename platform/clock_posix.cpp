#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace tavrin::platform {

bool sleep_unless_stopped(Duration duration, const std::stop_token& stop) {
  // A condition nobody signals: the wait ends by its time or by the stop.
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  return !never.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

}  // namespace tavrin::platform
