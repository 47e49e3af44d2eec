#include "core/selfupdate/startup_roll_back.h"

#include "core/selfupdate/launcher_listing.h"
#include "core/selfupdate/swap.h"

namespace tavrin::core::selfupdate {

namespace fs = std::filesystem;

void remove_update_leftovers(const fs::path& file) {
  if (path_present(file.parent_path() / journal_file_name)) return;
  const fs::path copies[] = {path_with_suffix(file, "old"), path_with_suffix(file, "new")};
  remove_paths_quietly(copies);
}

StartupRollBack roll_back_at_startup(const fs::path& executable, bool health_check) {
  StartupRollBack out;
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
  if (!health_check) remove_journal_temporaries(folder);
  return out;
}

}  // namespace tavrin::core::selfupdate
