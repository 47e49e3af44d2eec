#include "helper/update_helper.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "core/selfupdate/text_case.h"
#include "platform/checkpoint.h"
#include "platform/file_ops.h"
#include "platform/owner_only.h"
#include "platform/retry_rule.h"
#include "platform/utf8.h"

namespace tavrin::helper {

namespace fs = std::filesystem;
namespace selfupdate = core::selfupdate;
using platform::ErrorKind;
using platform::OsError;

namespace {

constexpr std::size_t launcher_pipe_piece_bytes = 64;

// What the waiting thread shares with the main thread.
struct LauncherExit {
  platform::PipeReader pipe;
  std::atomic<bool> seen{false};
};

// Reads the launcher's pipe until it ends (the launcher's process is gone) or
// fails, then tells the main thread.
void wait_for_launcher_exit(const std::shared_ptr<LauncherExit>& exit) {
  std::byte piece[launcher_pipe_piece_bytes];
  for (;;) {
    auto n = exit->pipe.read(piece);
    if (!n || *n == 0) break;
  }
  exit->seen.store(true);
}

bool launcher_exited_in_time(platform::PipeReader pipe, platform::Clock& clock,
                             const HelperTimings& timings) {
  const platform::SteadyTime deadline = clock.steady_now() + timings.launcher_exit_wait;
  auto exit = std::make_shared<LauncherExit>();
  exit->pipe = std::move(pipe);
  try {
    // Detached on purpose: a blocking read of a pipe cannot be cancelled
    // everywhere, so when the launcher outlives the wait the process ends with
    // this thread still reading. It owns nothing but its share of `exit`.
    std::thread(wait_for_launcher_exit, exit).detach();
  } catch (const std::system_error&) {
    return false;
  }
  while (!exit->seen.load()) {
    if (clock.steady_now() >= deadline) return false;
    clock.sleep_for(timings.launcher_exit_poll);
  }
  return true;
}

// Only a file counts: a folder at the marker's name (an older release's, or
// the player's) stays there and would otherwise pass for a healthy start.
bool marker_present(const fs::path& marker) {
  auto metadata = platform::metadata(marker);
  return metadata && metadata->is_file();
}

// The marker is a file (or a link) the launcher writes; a folder of that
// name is never emptied: no release may put files there, and a folder the
// player made is theirs. The launcher may still hold the file it has just
// written, which Windows does not let go: removing it follows the file retry
// rule.
void remove_marker(const fs::path& marker, platform::Sleeper& sleeper) {
  (void)platform::retry_file_op([&] { return platform::remove_file(marker); }, sleeper);
}

// True when `path` names something below `folder`, judged on the text alone,
// component by component. Only an absolute folder below a filesystem root has
// an inside: an empty folder or a root would otherwise contain every path (a
// plan for "/" could name any program as the launcher to fall back to).
bool lies_inside(const fs::path& path, const fs::path& folder) {
  if (!folder.is_absolute() || !path.is_absolute()) return false;
  const fs::path inner = path.lexically_normal();
  fs::path outer = folder.lexically_normal();
  if (!outer.has_filename()) outer = outer.parent_path();
  if (!outer.has_relative_path()) return false;
  auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  if (outer_end != outer.end() || inner_at == inner.end()) return false;
  return std::none_of(inner_at, inner.end(),
                      [](const fs::path& part) { return part == ".." || part.empty(); });
}

}  // namespace

std::expected<selfupdate::UpdatePlan, OsError> read_checked_update_plan(const fs::path& plan_path) {
  auto plan = selfupdate::read_update_plan(plan_path);
  if (!plan) return plan;
  // The helper falls back to this program; it must be the launcher that handed over.
  if (!lies_inside(plan->previous_executable, plan->install_dir)) {
    return std::unexpected(
        OsError(ErrorKind::InvalidData, "the previous launcher lies outside the install folder"));
  }
  return plan;
}

std::expected<void, OsError> check_update_plan(const selfupdate::UpdatePlan& plan) {
  if (!plan.staged.is_absolute()) {
    return std::unexpected(OsError(ErrorKind::InvalidData, "the staged folder is not an absolute path"));
  }
  // The swap would refuse these too, but only once the launcher has gone.
  if (auto names = selfupdate::check_release_names(plan.files); !names) return names;
  const std::string executable = selfupdate::release_path_key(plan.executable);
  if (std::ranges::none_of(plan.files,
                           [&](const auto& f) { return selfupdate::release_path_key(f) == executable; })) {
    return std::unexpected(
        OsError(ErrorKind::InvalidData, "the new launcher is not one of the release files"));
  }
  // Its health marker lies in the install folder, and the launcher accepts
  // the marker only beside its own executable.
  if (!selfupdate::lies_directly_in_folder(plan.executable)) {
    return std::unexpected(
        OsError(ErrorKind::InvalidData, "the new launcher is not directly in the install folder"));
  }
  return {};
}

fs::path helper_log_path(const fs::path& data_root) { return data_root / "logs" / "update-helper.log"; }

void prepare_helper_log(const fs::path& log_path) {
  (void)platform::create_dir_all(log_path.parent_path());
  (void)platform::restrict_to_owner(log_path.parent_path());
  rotate_helper_log(log_path);
}

void rotate_helper_log(const fs::path& log_path) {
  auto metadata = platform::symlink_metadata(log_path);
  if (!metadata || metadata->size <= max_log_bytes) return;
  fs::path older = log_path;
  older += ".1";
  (void)platform::replace_file(log_path, older);
}

void write_helper_log(const fs::path& log_path, std::string_view message, const platform::WallClock& clock) {
  auto file = platform::File::open(log_path, {.append = true, .create = true});
  if (!file) return;
  (void)platform::restrict_to_owner(log_path);
  std::string line = std::to_string(platform::unix_seconds(clock.wall_now()));
  line += ' ';
  line += message;
  line += '\n';
  (void)file->write_all(line);
}

std::expected<platform::Process, OsError> start_launcher(const fs::path& executable,
                                                         const selfupdate::UpdatePlan& plan,
                                                         const std::optional<fs::path>& marker,
                                                         std::optional<std::uint64_t> rejected_sequence) {
  // The launcher's plan already ends with "--restarted".
  platform::Command command{.program = executable, .arguments = plan.arguments};
  // Only the variable meant for this launcher: one inherited from the
  // launcher that handed over would make the restarted one skip its
  // start-up roll-back or report a roll-back that never happened.
  command.remove_environment = {std::string(health_variable), std::string(rolled_back_variable)};
  if (marker) command.set_environment.emplace_back(health_variable, platform::path_to_utf8(*marker));
  if (rejected_sequence)
    command.set_environment.emplace_back(rolled_back_variable, std::to_string(*rejected_sequence));
  return platform::Process::start(command);
}

bool wait_for_healthy_start(platform::Process& launcher, const fs::path& marker, platform::Clock& clock,
                            const HelperTimings& timings) {
  const platform::SteadyTime deadline = clock.steady_now() + timings.health_wait;
  while (clock.steady_now() < deadline) {
    if (marker_present(marker)) return true;
    auto status = launcher.try_wait();
    if (status && !*status) {
      clock.sleep_for(timings.health_poll);
      continue;
    }
    // It has ended (or cannot be asked): the marker it may have left decides.
    return marker_present(marker);
  }
  return false;
}

int helper_main(std::span<const std::string> arguments, HelperContext context) {
  if (arguments.size() < 2) return exit_unusable_plan;
  // Without a plan there is no place for the log either.
  auto plan = read_checked_update_plan(platform::path_from_utf8(arguments[1]));
  if (!plan) return exit_unusable_plan;

  platform::Clock& clock = context.clock;
  const fs::path log_path = helper_log_path(plan->data_root);
  prepare_helper_log(log_path);
  auto log = [&](std::string_view message) { write_helper_log(log_path, message, clock); };
  log("update " + std::to_string(plan->previous.sequence) + " -> " + std::to_string(plan->target.sequence));

  // A plan that cannot be carried out still leaves the player a launcher:
  // the one that handed over, once it has exited.
  if (auto checked = check_update_plan(*plan); !checked) {
    log("refused: " + checked.error().text());
    if (!launcher_exited_in_time(std::move(context.launcher_pipe), clock, context.timings)) {
      log("the launcher did not exit; nothing changed");
      return exit_failure;
    }
    auto previous = start_launcher(plan->previous_executable, *plan, std::nullopt, std::nullopt);
    if (!previous) log("failed: " + previous.error().text());
    return exit_failure;
  }

  if (!launcher_exited_in_time(std::move(context.launcher_pipe), clock, context.timings)) {
    log("the launcher did not exit; nothing changed");
    return exit_failure;
  }

  // One swap at a time per install folder: held until the commit or the
  // roll-back is done (to the helper's end), so a launcher the player starts
  // meanwhile waits instead of rolling this swap back under it.
  auto locked =
      selfupdate::lock_install_folder(plan->install_dir, selfupdate::helper_swap_lock_wait, clock, clock);
  if (locked && !*locked) {
    locked = std::unexpected(
        OsError(ErrorKind::WouldBlock, "another launcher start is at work in the install folder"));
  }
  auto swap = locked
                  ? selfupdate::apply_update_swap(plan->staged, plan->install_dir, plan->files, plan->target)
                  : std::unexpected(selfupdate::SwapError(selfupdate::SwapError::File{locked.error()}));
  // The previous launcher, started once the files are settled, need not wait.
  auto unlock = [&] {
    if (locked) locked->reset();
  };
  if (!swap) {
    log("swap failed: " + swap.error().text());
    unlock();
    auto previous = start_launcher(plan->previous_executable, *plan, std::nullopt, std::nullopt);
    log("failed: " + (previous ? swap.error().text() : previous.error().text()));
    return exit_failure;
  }

  const fs::path marker = plan->install_dir / selfupdate::health_marker_name;
  remove_marker(marker, clock);
  // Failing here keeps the journal: the launcher's next ordinary start rolls
  // the swap back.
  auto executable = selfupdate::join_release_path(plan->install_dir, plan->executable);
  auto launcher = executable ? start_launcher(*executable, *plan, marker, std::nullopt)
                             : std::unexpected(std::move(executable.error()));
  if (!launcher) {
    log("failed: " + launcher.error().text());
    return exit_failure;
  }
  log("new launcher started; waiting for a healthy start");

  if (wait_for_healthy_start(*launcher, marker, clock, context.timings)) {
    log("healthy; committing");
    remove_marker(marker, clock);
    platform::checkpoint("health.confirmed");
    auto committed =
        selfupdate::raise_state_floor(plan->data_root, plan->previous.sequence, plan->target.sequence);
    // Without the raised floor the swap is not committed: the journal stays.
    if (committed) committed = selfupdate::commit_update_swap(std::move(*swap));
    if (!committed) {
      log("failed: " + committed.error().text());
      return exit_failure;
    }
    return exit_success;
  }

  log("no healthy start; rolling back");
  (void)launcher->terminate();
  (void)launcher->wait();
  remove_marker(marker, clock);
  // The first failure stops the sequence; after a failed roll-back the
  // journal stays for the launcher's own start-up roll-back.
  auto restored = selfupdate::roll_back_update_swap(std::move(*swap));
  if (restored) restored = selfupdate::record_rejected_release(plan->data_root, plan->target.sequence);
  if (restored) {
    unlock();
    // Its handle is dropped at once: the helper never waits for it.
    auto previous = start_launcher(plan->previous_executable, *plan, std::nullopt, plan->target.sequence);
    if (!previous) restored = std::unexpected(std::move(previous.error()));
  }
  if (!restored) {
    log("failed: " + restored.error().text());
    return exit_failure;
  }
  log("previous launcher restored and started");
  return exit_success;
}

}  // namespace tavrin::helper
