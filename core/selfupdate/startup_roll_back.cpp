#include "core/selfupdate/startup_roll_back.h"

#include <algorithm>

#include "core/selfupdate/launcher_listing.h"
#include "core/selfupdate/swap.h"
#include "platform/file_ops.h"
#include "platform/system_paths.h"

namespace tavrin::core::selfupdate {

namespace fs = std::filesystem;

void remove_update_leftovers(const fs::path& file) {
  if (path_present(file.parent_path() / journal_file_name)) return;
  // A copy this process runs from (Windows) cannot go while it runs: it
  // keeps its name for a later start rather than take a temporary one.
  const std::vector<platform::Metadata> running = platform::running_files_renamed_only();
  for (const fs::path& copy : {path_with_suffix(file, "old"), path_with_suffix(file, "new")}) {
    auto metadata = platform::symlink_metadata(copy);
    if (!metadata) continue;
    if (std::ranges::none_of(running, [&](const platform::Metadata& m) { return m.same_file(*metadata); }))
      (void)remove_path_if_present(copy);
  }
}

StartupSwapLock wait_for_update_helper(const fs::path& executable, bool health_check,
                                       platform::MonotonicClock& clock, platform::Sleeper& sleeper,
                                       const std::function<void(const std::string&)>& log) {
  if (health_check || !executable.has_parent_path()) return {};
  auto lock = lock_install_folder(executable.parent_path(), startup_swap_lock_wait, clock, sleeper, [&] {
    log("Waiting for the update helper to finish the launcher update");
  });
  if (!lock) {
    log("Could not take the launcher update lock: " + lock.error().text());
    return {};
  }
  if (!*lock) {
    log("The update helper is still at work beside the launcher; left its files alone");
    return {.lock = std::nullopt, .helper_at_work = true};
  }
  return {.lock = std::move(*lock), .helper_at_work = false};
}

StartupRollBack roll_back_at_startup(const fs::path& executable, bool health_check, bool helper_at_work) {
  StartupRollBack out;
  // Its copies and temporaries may be the helper's work in progress.
  if (helper_at_work) return out;
  const fs::path folder = executable.parent_path();
  if (!health_check && executable.has_parent_path()) {
    auto rolled_back = roll_back_unfinished_update(folder);
    if (!rolled_back) {
      out.log.push_back("Could not roll back an unfinished launcher update: " + rolled_back.error().text());
      out.rollback_failure = rolled_back.error().text();
    } else if (*rolled_back) {
      out.log.emplace_back("Rolled back an unfinished launcher update");
      out.restored_previous = true;
    }
    // Left by a launcher under a health check whose helper then stopped: no
    // helper waits for it now, and the next one would delete it anyway. A
    // folder at that name is never a marker and stays.
    (void)remove_path_if_present(folder / health_marker_name);
  }
  remove_update_leftovers(executable);
  remove_update_leftovers(folder / update_helper_program_name);
  // Without the health variable no helper is at work beside the launcher.
  if (!health_check) {
    remove_swap_temporaries(folder);
    // Left by a swap stopped dead before its journal was in place.
    if (!path_present(folder / journal_file_name))
      (void)remove_path_if_present(folder / kept_record_file_name);
  }
  return out;
}

}  // namespace tavrin::core::selfupdate
