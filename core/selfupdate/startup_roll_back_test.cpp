/*
 * Plays an update helper and the launcher's start-up against each other in one process, with real
 * files in a temporary folder and fake clocks for the waiting. One unfinished swap serves the
 * whole test: it must outlast the starts made while the lock is held and be undone by the one
 * after its release, so the order of the blocks matters.
 */
#include "core/selfupdate/startup_roll_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/selfupdate/swap.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace tavrin::core::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A launcher started by hand while an update helper holds the install
// folder's lock waits for it, bounded, and leaves the helper's unfinished
// swap alone when the wait ends in vain; without a helper its start-up
// roll-back runs at once. The launcher under the health check never waits.
TEST(StartupRollBack, WaitsForAHelperAtWorkAndRollsBackOnlyWithoutOne) {
  testing::TempDir dir;
  const fs::path install = dir / "install";
  const fs::path staged = dir / "staged";
  fs::create_directories(install);
  fs::create_directories(staged);
  write_file(install / "launcher", "launcher 11");
  write_file(staged / "launcher", "launcher 12");
  // Never committed, so the journal and launcher.old stay on disk as they would with a helper
  // still at work. The swap does not take the install folder's lock itself.
  ASSERT_TRUE(apply_update_swap(staged, install, std::vector<std::string>{"launcher"}, {.sequence = 12}));
  const fs::path executable = install / "launcher";

  testing::FakeClock helper_clock;
  // With a wait of zero the first try decides. The lock must also hold against a second opening of
  // its file by this same process, which the waits below rely on.
  auto helper = lock_install_folder(install, std::chrono::seconds(0), helper_clock, helper_clock);
  ASSERT_TRUE(helper && *helper);

  {
    testing::FakeClock clock;
    std::vector<std::string> log;
    // Returns before the lock is tried: waiting here would mean waiting for the very helper that
    // started this launcher.
    auto under_health_check = wait_for_update_helper(executable, true, clock, clock,
                                                     [&](const std::string& line) { log.push_back(line); });
    EXPECT_FALSE(under_health_check.lock);
    EXPECT_FALSE(under_health_check.helper_at_work);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_TRUE(log.empty());
  }

  testing::FakeClock clock;
  std::vector<std::string> log;
  auto waited = wait_for_update_helper(executable, false, clock, clock,
                                       [&](const std::string& line) { log.push_back(line); });
  EXPECT_TRUE(waited.helper_at_work);
  EXPECT_FALSE(waited.lock);
  EXPECT_EQ(log, (std::vector<std::string>{"Waiting for the update helper to finish the launcher update",
                                           "The update helper is still at work beside the launcher; left its "
                                           "files alone"}));
  // A pause follows each failed try but the last, which finds the deadline reached: 601 tries make
  // 600 pauses.
  EXPECT_EQ(clock.sleeps().size(), 600u);
  EXPECT_TRUE(roll_back_at_startup(executable, false, waited.helper_at_work).log.empty());
  EXPECT_EQ(read_file(install / "launcher"), "launcher 12");
  EXPECT_TRUE(fs::exists(install / "launcher.old"));
  EXPECT_TRUE(fs::exists(install / journal_file_name));

  // Empties the optional inside the result, which lets go of the lock but leaves the swap
  // unfinished, like a helper that stopped halfway.
  helper->reset();
  testing::FakeClock next_clock;
  log.clear();
  auto next = wait_for_update_helper(executable, false, next_clock, next_clock,
                                     [&](const std::string& line) { log.push_back(line); });
  EXPECT_TRUE(next.lock);
  EXPECT_TRUE(next_clock.sleeps().empty()) << "not delayed";
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(roll_back_at_startup(executable, false, next.helper_at_work).log,
            std::vector<std::string>{"Rolled back an unfinished launcher update"});
  EXPECT_EQ(read_file(install / "launcher"), "launcher 11");
  // The roll-back deletes the journal before the record of kept copies, so both being gone shows
  // that it ran to its end.
  EXPECT_FALSE(fs::exists(install / journal_file_name));
  EXPECT_FALSE(fs::exists(install / kept_record_file_name));
}

}  // namespace
}  // namespace tavrin::core::selfupdate
