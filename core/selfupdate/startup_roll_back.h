// The launcher's first self-update steps at start-up, beside its executable,
// before it reads the player's files:
//   0. Without the health variable: the install folder's lock
//      (wait_for_update_helper). An update helper holds it from before its
//      swap touches a file until its commit or roll-back is done; the
//      launcher waits for it, bounded, and keeps it over steps 1 and 2, so
//      it never rolls back a swap that a live helper owns. When the wait
//      ends with the helper still at work, steps 1 and 2 are skipped.
//      The launcher the helper started under the health check does not
//      wait: its helper holds the lock.
//   1. Without the health variable (the update helper did not start this
//      launcher, and none is at work): rolls back a swap whose journal
//      lies beside the executable (roll_back_unfinished_update). A failure
//      is kept as the reason that blocks launcher updates for this run.
//      A stale update-healthy file beside it goes too.
//   2. Always: removes the X.old and X.new copies of the executable and of
//      the update helper beside it, unless a journal is still there. This is
//      where a helper's X.old goes that could not be deleted while the
//      helper ran from it, and the launcher's X.new that its roll-back set
//      aside while it ran. Without the health variable also the temporary
//      files a swap left beside the executable (a journal it stopped dead
//      while writing, a file whose deletion had to wait).
// Deletions follow the file retry rule.
// Recording the running release comes later, after the preferences were read
// (core/patch/launcher_startup.h). Never fails; what went wrong is in the
// log lines.
//
// Standard library and platform only: the Windows build's tests run it after
// the update helper, as the launcher's next start would.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_lock.h"

namespace tavrin::core::selfupdate {

// Step 0's outcome: the lock while it is held (drop it after step 2), or
// that an update helper was still at work when the wait ended.
struct StartupSwapLock {
  std::optional<platform::FileLock> lock;
  bool helper_at_work = false;
};

// Step 0 beside `executable`, unless `health_check`. `log` gets its INFO
// lines as they happen: "Waiting for the update helper to finish the
// launcher update" when the first try finds the lock held (the wait is
// startup_swap_lock_wait), and at the end of a wait in vain "The update
// helper is still at work beside the launcher; left its files alone". A
// lock that cannot be taken (a folder this user cannot write) is logged
// ("Could not take the launcher update lock: ...") and the start goes on as
// without a helper: no helper could take it either. Without a helper the
// lock is taken at once.
StartupSwapLock wait_for_update_helper(const std::filesystem::path& executable, bool health_check,
                                       platform::MonotonicClock& clock, platform::Sleeper& sleeper,
                                       const std::function<void(const std::string&)>& log);

struct StartupRollBack {
  std::vector<std::string> log;                 // INFO lines, in order
  std::optional<std::string> rollback_failure;  // blocks launcher updates for the run
  // The previous files are back on disk: the executable there may no longer
  // be the program that runs.
  bool restored_previous = false;
};

// Steps 1 and 2; `helper_at_work` as step 0 found it: then nothing is done.
StartupRollBack roll_back_at_startup(const std::filesystem::path& executable, bool health_check,
                                     bool helper_at_work = false);

// Deletes X.old and X.new unless self-update.pending lies in X's folder (a
// roll-back may still need them); every failure is ignored. X.old.tmp stays.
void remove_update_leftovers(const std::filesystem::path& file);

}  // namespace tavrin::core::selfupdate
