// Pins of running games: one file per running game in versions/<slot>/running/.
//
// A generation whose running/ folder holds an entry is never removed and
// never updated in place. The pin is made before the game starts; once the
// game's process exists the pin records its id and start time. That lets the
// steps that honour pins tell a live game from a pin left behind by a
// launcher that crashed or lost power: a pin whose process is gone, or that
// never got a process and is older than a minute, is stale and is deleted.
// Stale pins are only judged while store.lock and game.lock (exclusive) are
// held, so no game can start meanwhile.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>

#include "core/base/install_errors.h"
#include "core/install/installation.h"
#include "platform/clock.h"
#include "platform/process_info.h"

namespace tavrin::core::install {

inline constexpr std::string_view running_dir_name = "running";
// How long a start may take from the pin to the process before a pin without
// a process counts as one whose start never happened.
inline constexpr std::chrono::minutes unrecorded_pin_grace{1};

// Deletes its pin file when dropped (a failure to delete is ignored: the pin
// is then judged stale later).
class RunningPin {
 public:
  ~RunningPin();
  RunningPin(RunningPin&& other) noexcept;
  RunningPin& operator=(RunningPin&& other) noexcept;
  RunningPin(const RunningPin&) = delete;
  RunningPin& operator=(const RunningPin&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Records the game's process in the pin and flushes it to disk.
  std::expected<void, PatchError> record_process(platform::ProcessId pid);

  // Leaves the pin on disk when dropped, for a game that may outlive the
  // session watching it; it turns stale once the game's process is gone.
  void keep() { path_.clear(); }

 private:
  friend std::expected<RunningPin, PatchError> pin_running_generation(const InstalledGame& game);
  explicit RunningPin(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

// Pins the active generation of `game` with a new, empty ".tmp" file in its
// running/ folder, flushed to disk (PatchError::Io when it cannot be created
// or flushed). Without an active generation: PatchError::InvalidState.
std::expected<RunningPin, PatchError> pin_running_generation(const InstalledGame& game);

// Whether the running/ folder `running` holds a pin of a live game. Stale
// pins are deleted on the way; entries other than pin files always count as
// live. A missing folder holds no pins. Failures: "inspect running-game pins",
// "list running-game pins", "remove file". Call only while holding store.lock
// and game.lock exclusively.
std::expected<bool, PatchError> has_live_pins(const std::filesystem::path& running, platform::Clock& clock);

}  // namespace tavrin::core::install
