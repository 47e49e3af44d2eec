// The launcher's first self-update steps at start-up, beside its executable,
// before it reads the player's files:
//   1. Without the health variable (the update helper did not start this
//      launcher, so no helper owns a swap): rolls back a swap whose journal
//      lies beside the executable (roll_back_unfinished_update). A failure
//      is kept as the reason that blocks launcher updates for this run.
//      A stale update-healthy file beside it goes too.
//   2. Always: removes the X.old and X.new copies of the executable and of
//      the update helper beside it, unless a journal is still there. This is
//      where a helper's X.old goes that could not be deleted while the
//      helper ran from it, and the launcher's X.new that its roll-back set
//      aside while it ran. Without the health variable also the temporary
//      journals a swap stopped dead left beside the executable.
// Deletions follow the file retry rule.
// Recording the running release comes later, after the preferences were read
// (core/patch/launcher_startup.h). Never fails; what went wrong is in the
// log lines.
//
// Standard library and platform only: the Windows build's tests run it after
// the update helper, as the launcher's next start would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::core::selfupdate {

struct StartupRollBack {
  std::vector<std::string> log;                 // INFO lines, in order
  std::optional<std::string> rollback_failure;  // blocks launcher updates for the run
  // The previous files are back on disk: the executable there may no longer
  // be the program that runs.
  bool restored_previous = false;
};

StartupRollBack roll_back_at_startup(const std::filesystem::path& executable, bool health_check);

// Deletes X.old and X.new unless self-update.pending lies in X's folder (a
// roll-back may still need them); every failure is ignored. X.old.tmp stays.
void remove_update_leftovers(const std::filesystem::path& file);

}  // namespace tavrin::core::selfupdate
