// The graphics cards of this machine as the installed game sees them: the
// game lists them when run with the single argument --list-adapters, and
// the list is cached in adapters.json with the game version that produced
// it, so the game is asked again only after an update.
//
// Guarantees:
// - The game is asked only when its version supports it (2026.11.4-1 on).
// - A listing never hangs or floods the launcher: the game gets 20 s, and
//   at most 64 KiB of its output is read (more makes the report invalid).
// - adapters.json is read through a byte limit; a missing, broken, oversized
//   or stale cache only means the game is asked. A cache that cannot be
//   written is no error.
// - While the game lists, its generation is pinned and game.lock is shared,
//   so no activation or clean-up removes the executable meanwhile.
// Blocking; never call it on the GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/install_errors.h"
#include "core/game/game_process.h"
#include "core/game/game_records.h"
#include "core/game/preferences.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace tavrin::core::game {

inline constexpr std::string_view list_adapters_argument = "--list-adapters";
inline constexpr std::chrono::seconds adapter_listing_deadline{20};
inline constexpr std::chrono::milliseconds adapter_poll_interval{50};
inline constexpr std::uint64_t adapter_output_cap_bytes = 65'536;
// A cache holds one report re-written compactly: never far above the output cap.
inline constexpr std::uint64_t adapters_cache_limit_bytes = 2 * adapter_output_cap_bytes;
inline constexpr std::string_view software_device_type = "Cpu";

struct AdapterListing {
  platform::Duration deadline = adapter_listing_deadline;
  std::uint64_t output_cap_bytes = adapter_output_cap_bytes;
  platform::Clock* clock = &platform::real_clock();
};

// Runs the game with --list-adapters in `working_folder` and reads its report.
std::expected<AdapterReport, platform::OsError> list_graphics_adapters(
    const std::filesystem::path& executable, const std::filesystem::path& working_folder,
    const std::vector<std::pair<std::string, std::string>>& extra, const AdapterListing& listing = {});

// The body of the listing's reader: at most `cap_bytes` of the game's
// output; a read error keeps what was read.
std::string read_adapter_output(platform::PipeReader reader, std::uint64_t cap_bytes);

// True from version 2026.11.4-1 on; build metadata after "+" is ignored.
bool game_lists_adapters(std::string_view version);

// The installed game's report: from adapters.json when it was made by this
// very version, else from the game (and then cached).
std::expected<AdapterReport, InstallError> refresh_graphics_adapters(
    const install::Installation& installation, const InstalledGameVerifier& verify,
    const std::filesystem::path& cache_path, const AdapterListing& listing = {});

// Some adapter is not a software one (device_type exactly "Cpu").
bool has_hardware_adapter(std::span<const Adapter> adapters);
bool hardware_adapter_supports_api(std::span<const Adapter> adapters, GraphicsApi api);

}  // namespace tavrin::core::game
