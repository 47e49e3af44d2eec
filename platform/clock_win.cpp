#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/native_handle_win.h"
#include "platform/system_call_win.h"

// An event that the stop callback sets, waited for with the time left. Not a
// condition variable with a stop token: with GCC 12's mingw-w64 threads a
// stop that met a waking sleep could miss its wake-up, and the sleep then
// lasted its whole time.

namespace tavrin::platform {

bool sleep_unless_stopped(Duration duration, const std::stop_token& stop) {
  if (stop.stop_requested()) return false;
  const SteadyTime deadline = std::chrono::steady_clock::now() + duration;
  const UniqueHandle stopped(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopped) {
    // No event to be had: a plain sleep, which a stop does not cut short.
    std::this_thread::sleep_until(deadline);
    return !stop.stop_requested();
  }
  // Set last in the callback: once the sleeper sees it, the callback has
  // done all it touches, and removing it waits for nothing of ours.
  std::atomic<bool> callback_done{false};
  bool woken_by_stop = false;
  {
    std::stop_callback wake(stop, [&] {
      ::SetEvent(stopped.get());
      callback_done.store(true, std::memory_order_release);
    });
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) break;
      const DWORD woke = ::WaitForSingleObject(stopped.get(), timeout_ms(left));
      if (woke == WAIT_OBJECT_0) {
        woken_by_stop = true;
        break;
      }
      if (woke != WAIT_TIMEOUT) {
        // The wait itself failed: sleep out the time as well as we can.
        std::this_thread::sleep_until(deadline);
        break;
      }
    }
    // A stop under way runs the callback on the stopping thread; removing it
    // then would wait on the library's hand-over, which is what missed its
    // wake-up. The callback is two calls long: wait for it here instead.
    if (stop.stop_requested()) {
      while (!callback_done.load(std::memory_order_acquire)) std::this_thread::yield();
    }
  }
  return !woken_by_stop && !stop.stop_requested();
}

}  // namespace tavrin::platform
