#include "launcher/services/instances.h"

#include <algorithm>

namespace tavrin::launcher::services {

std::optional<RunningInstance> take_instance(Instances& instances, std::uint64_t instance_id) {
  auto it = std::ranges::find(instances, instance_id, &RunningInstance::instance_id);
  if (it == instances.end()) return std::nullopt;
  RunningInstance taken = std::move(*it);
  instances.erase(it);
  return taken;
}

bool mark_instance_running(Instances& instances, std::uint64_t instance_id) {
  auto it = std::ranges::find(instances, instance_id, &RunningInstance::instance_id);
  if (it == instances.end()) return false;
  it->state = InstanceState::Running;
  return true;
}

}  // namespace tavrin::launcher::services
