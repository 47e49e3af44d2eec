/*
 * Creates, fills and judges the files that mark running games. pin_running_generation makes an
 * empty pin before the game starts, and record_process later writes the process id and start time
 * into it. has_live_pins compares those with the processes that now exist and deletes pins whose
 * game is gone. A RunningPin owns its file through path_; an empty path_ means there is nothing to
 * delete.
 */
#include "core/install/running_pin.h"

#include <optional>
#include <string>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/install_paths.h"
#include "core/json/record.h"
#include "platform/file_ops.h"
#include "platform/random.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

namespace {

constexpr std::size_t pin_suffix_chars = 6;
// A recorded pin is one short line; anything longer is not ours.
constexpr std::uint64_t pin_limit_bytes = 256;
constexpr StaticText installation_target = "tavrin_launcher_core::installation";

// The process a pin belongs to.
struct PinOwner {
  platform::ProcessId pid = 0;
  // Process ids get reused, so the start time is what tells the game from a later process with its
  // id.
  std::uint64_t start_time = 0;
};

// Both fields are required: a pin lacking one does not parse and is judged by its age instead.
const json::Record<PinOwner>& json_record(json::Tag<PinOwner>) {
  static const json::Record<PinOwner> record{
      .name = "PinOwner",
      .fields = {json::required<&PinOwner::pid>("pid"), json::required<&PinOwner::start_time>("start_time")},
  };
  return record;
}

std::unexpected<PatchError> io_error(OsError error) {
  return std::unexpected(PatchError(PatchError::Io{std::move(error)}));
}

enum class PinState { Live, Stale };

// Anything we cannot judge counts as live: deleting the pin of a running
// game would let its files be removed under it.
PinState judge_pin(const fs::path& pin, platform::Clock& clock) {
  auto metadata = retry_metadata(pin, clock);
  if (!metadata || !metadata->is_file()) return PinState::Live;
  auto bytes = patch::read_file_limited(pin, pin_limit_bytes, clock);
  if (!bytes) return PinState::Live;
  if (auto owner = json::from_json<PinOwner>(*bytes)) {
    auto start = platform::process_start_time(owner->pid);
    // The outer result is a failed query, which proves nothing, so the pin stays live. An inner
    // empty value means the process is gone; it compares unequal to the recorded time and gives
    // Stale, as does a reused id with another start time.
    if (!start) return PinState::Live;
    return *start == owner->start_time ? PinState::Live : PinState::Stale;
  }
  // Empty (the process was never recorded) or cut short by a crash.
  const auto age = clock.wall_now() - metadata->last_write;
  // A pin written 30 seconds ago is live, one of 61 seconds is stale, and exactly one minute is
  // still live.
  return age > unrecorded_pin_grace ? PinState::Stale : PinState::Live;
}

}  // namespace

RunningPin::~RunningPin() {
  if (!path_.empty()) (void)remove_file_if_present(path_);
}

// A plain move leaves the source path unspecified. exchange empties it, so the source's destructor
// cannot delete the file this object now owns.
RunningPin::RunningPin(RunningPin&& other) noexcept : path_(std::exchange(other.path_, {})) {}

RunningPin& RunningPin::operator=(RunningPin&& other) noexcept {
  // Without this test, self-assignment would delete the pin's own file.
  if (this != &other) {
    if (!path_.empty()) (void)remove_file_if_present(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

// Needs a pin that still has its path, so call it before keep() and not on a moved-from object.
// After an error the file may be empty or partly written.
std::expected<void, PatchError> RunningPin::record_process(platform::ProcessId pid) {
  auto start = platform::process_start_time(pid);
  if (!start) return io_error(std::move(start.error()));
  if (!*start) return io_error(OsError(ErrorKind::NotFound, "the game's process has already ended"));
  const std::string text = json::to_json(PinOwner{.pid = pid, .start_time = **start});
  // Written in place: a pin cut short by a crash reads as unrecorded, which
  // the grace period covers.
  auto file = open_for_writing(path_);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write_all(text); !written) return io_error(std::move(written.error()));
  if (auto synced = retry_sync_all(*file); !synced) return io_error(std::move(synced.error()));
  return {};
}

std::expected<RunningPin, PatchError> pin_running_generation(const InstalledGame& game) {
  if (!game.active) return std::unexpected(PatchError(PatchError::InvalidState{}));
  auto running = create_install_dir(game.root, generation_dir(game.active->slot) / running_dir_name);
  if (!running) return std::unexpected(std::move(running.error()));
  auto suffix = platform::random_alphanumeric(pin_suffix_chars);
  if (!suffix) return io_error(std::move(suffix.error()));
  fs::path path = *running / (".tmp" + *suffix);
  auto file = retry_create_new(path);
  if (!file) return io_error(std::move(file.error()));
  // From here the pin owns the file, so a failed flush below makes its destructor try to delete
  // it.
  RunningPin pin(std::move(path));
  if (auto synced = retry_sync_all(*file); !synced) return io_error(std::move(synced.error()));
  return pin;
}

std::expected<bool, PatchError> has_live_pins(const fs::path& running, platform::Clock& clock) {
  auto metadata = retry_metadata(running, clock);
  if (!metadata) {
    if (metadata.error().kind() == ErrorKind::NotFound) return false;
    return std::unexpected(PatchError(
        PatchError::Filesystem{"inspect running-game pins", running, std::move(metadata.error())}));
  }
  auto entries = attach_fs_context(platform::read_dir(running), "list running-game pins", running);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // The loop goes on after a live pin, so stale ones further along are still deleted.
  bool live = false;
  for (const platform::DirEntry& entry : *entries) {
    if (judge_pin(entry.path, clock) == PinState::Live) {
      live = true;
      continue;
    }
    // A failed deletion ends the call with an error, even if a live pin was already found.
    if (auto removed = remove_file_if_present(entry.path, clock); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
    log_event(Level::Warn, installation_target, "removed the pin of a game that no longer runs")
        .field("pin", entry.path.string());
  }
  return live;
}

}  // namespace tavrin::core::install
