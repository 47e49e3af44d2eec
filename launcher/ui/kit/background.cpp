#include "launcher/ui/kit/background.h"

namespace tavrin::launcher::ui {

QThreadPool& background_pool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool;
    created->setMaxThreadCount(background_pool_size);
    created->setObjectName("background");
    return created;
  }();
  return *pool;
}

void wait_for_background_work() { background_pool().waitForDone(); }

}  // namespace tavrin::launcher::ui
