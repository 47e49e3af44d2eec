// tavrin-update-helper: finishes a launcher self-update that the launcher
// handed over in an update plan.
//
// helper_main waits until the launcher has exited (the end of its standard
// input), swaps the launcher files under the journal (core/selfupdate/swap.h),
// starts the new launcher and waits for its sign of health, the marker file
// update-healthy in the install folder. Then it commits and raises the floor
// in launcher-state.json, or it ends the new launcher, rolls the files back,
// records the release as rejected and starts the previous launcher again.
//
// Exit codes: 0 after a commit, or after a roll-back that restored the files
// and started the previous launcher; 1 after any failure once the plan was
// read, including a plan refused by check_update_plan; 2 when the plan is
// missing, unreadable, too large or names a previous launcher that cannot be
// trusted (nothing is logged then, nothing touched). A failure of the helper's own log never
// changes the outcome. Whenever the helper stops after the journal was
// written, the launcher's next start without the health variable rolls back.
//
// The install folder's lock (core/selfupdate/swap.h) is held from before the
// swap until the helper ends: a launcher started meanwhile without the
// health variable waits for it before its start-up roll-back. A lock another
// launcher start still holds after helper_swap_lock_wait fails the swap
// before it touched anything.
//
// Every launcher it starts gets exactly the plan's arguments (the launcher
// puts "--restarted" last in them), no standard streams, and the helper's
// environment without either self-update variable, plus only the one meant
// for it. Ending the helper never ends a launcher.
//
// Standard library and platform only, so it can be cross-built for Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/selfupdate/records.h"
#include "platform/clock.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace tavrin::helper {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_unusable_plan = 2;

inline constexpr std::uint64_t max_log_bytes = 262'144;
inline constexpr std::string_view health_variable = "TAVRIN_UPDATE_HEALTH";
inline constexpr std::string_view rolled_back_variable = "TAVRIN_UPDATE_ROLLED_BACK";

struct HelperTimings {
  std::chrono::milliseconds launcher_exit_wait{60'000};
  std::chrono::milliseconds health_wait{45'000};
  std::chrono::milliseconds health_poll{200};
  // How often the main thread looks whether the launcher's pipe has ended.
  std::chrono::milliseconds launcher_exit_poll{20};
};

struct HelperContext {
  platform::Clock& clock;
  HelperTimings timings;
  // The read end whose end of file means the launcher has exited: the
  // helper's standard input.
  platform::PipeReader launcher_pipe;
};

// `arguments` as the program received them, the program path first.
int helper_main(std::span<const std::string> arguments, HelperContext context);

// read_update_plan, then whether the plan can be trusted at all:
// `previous_executable` must lie inside `install_dir`, an absolute folder that
// is not a filesystem root. A plan refused here ends the helper with
// exit_unusable_plan, silently.
std::expected<core::selfupdate::UpdatePlan, platform::OsError> read_checked_update_plan(
    const std::filesystem::path& plan_path);

// The rest of the plan's consistency, before any file changes: `staged`
// absolute, the release paths' names as the swap checks them (none at or
// under the journal's or the health marker's name), and `executable` one of
// `files`, directly in the install folder. A plan refused here is logged,
// the previous launcher is started once the launcher has exited, and the
// helper ends with exit_failure.
std::expected<void, platform::OsError> check_update_plan(const core::selfupdate::UpdatePlan& plan);

// data_root/logs/update-helper.log.
std::filesystem::path helper_log_path(const std::filesystem::path& data_root);
// Creates the log's folder when missing and closes it to other users, as the
// launcher keeps its logs, then rotates; every failure is ignored.
void prepare_helper_log(const std::filesystem::path& log_path);
// Moves a log larger than max_log_bytes to update-helper.log.1, replacing an
// older copy; every failure is ignored.
void rotate_helper_log(const std::filesystem::path& log_path);
// Appends "<unix seconds> <message>\n" in one write to a file closed to
// other users; every failure is ignored.
void write_helper_log(const std::filesystem::path& log_path, std::string_view message,
                      const platform::WallClock& clock);

// Starts a launcher without waiting for it. `marker` sets the health variable
// (the new launcher), `rejected_sequence` the roll-back variable (the
// previous launcher after a roll-back).
std::expected<platform::Process, platform::OsError> start_launcher(
    const std::filesystem::path& executable, const core::selfupdate::UpdatePlan& plan,
    const std::optional<std::filesystem::path>& marker, std::optional<std::uint64_t> rejected_sequence);

// True once a regular file lies at `marker` (links followed; a folder does
// not count) before the health deadline. Polls the marker and the launcher
// every health_poll; a launcher that exits ends the wait at once, after one
// more look at the marker.
bool wait_for_healthy_start(platform::Process& launcher, const std::filesystem::path& marker,
                            platform::Clock& clock, const HelperTimings& timings);

}  // namespace tavrin::helper
