// The games started from the game panel that have not exited yet, in start
// order. An instance is appended as starting, turns running once its
// process exists, and leaves the list exactly once (a refused or failed
// start, or the game's exit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::launcher::services {

// From this many instances (all accounts, starting and running) no further
// game is started.
inline constexpr std::size_t max_running_games = 10;

enum class InstanceState { Starting, Running };

struct RunningInstance {
  std::string account_id;    // the account's subject
  std::string account_name;  // its display name
  std::string world_name;    // the selected world's name at the start
  std::uint64_t instance_id = 0;
  InstanceState state = InstanceState::Starting;
  bool operator==(const RunningInstance&) const = default;
};

using Instances = std::vector<RunningInstance>;

// Removes the instance with this id, keeping the others in order.
std::optional<RunningInstance> take_instance(Instances& instances, std::uint64_t instance_id);

// Marks it running; false when no instance has this id.
bool mark_instance_running(Instances& instances, std::uint64_t instance_id);

}  // namespace tavrin::launcher::services
