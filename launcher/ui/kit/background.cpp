#include "launcher/ui/kit/background.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavrin::launcher::ui {

namespace {

// What is left until `deadline` in the milliseconds QThreadPool takes: -1
// waits without limit.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

QThreadPool* new_pool(int size, const char* name) {
  auto* created = new QThreadPool;
  created->setMaxThreadCount(size);
  created->setObjectName(name);
  return created;
}

}  // namespace

QThreadPool& background_pool() {
  static QThreadPool* pool = new_pool(background_pool_size, "background");
  return *pool;
}

QThreadPool& long_run_pool() {
  static QThreadPool* pool = new_pool(long_run_pool_size, "long-runs");
  return *pool;
}

bool wait_for_background_work(std::chrono::steady_clock::time_point deadline) {
  // A long run may leave short work behind it, and short work may start a
  // long run: both until both are idle.
  do {
    if (!long_run_pool().waitForDone(milliseconds_until(deadline))) return false;
    if (!background_pool().waitForDone(milliseconds_until(deadline))) return false;
  } while (long_run_pool().activeThreadCount() > 0);
  return true;
}

}  // namespace tavrin::launcher::ui
