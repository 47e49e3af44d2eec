#include "launcher/ui/kit/background.h"

namespace tavrin::launcher::ui {

namespace {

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

void wait_for_background_work() {
  // A long run may leave short work behind it, and short work may start a
  // long run: both until both are idle.
  do {
    long_run_pool().waitForDone();
    background_pool().waitForDone();
  } while (long_run_pool().activeThreadCount() > 0);
}

}  // namespace tavrin::launcher::ui
