/*
 * Plays sequences of begin_run and end_run on one RunAccounting and checks which calls yield an
 * event and what the sums are. The order of calls is the subject: each result depends on whether
 * earlier runs left the accounting open.
 */
#include "launcher/ui/game_panel/run_accounting.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::ui {
namespace {

using namespace std::chrono_literals;
using End = RunAccounting::End;

// For numeric attributes only: std::get throws when the key holds a string, such as error.type. A
// missing key fails the test and gives -1.
std::int64_t attribute(const AccountedEvent& event, std::string_view key) {
  for (const auto& a : event.attributes) {
    if (a.key == key) return std::get<std::int64_t>(a.value);
  }
  ADD_FAILURE() << "no " << key;
  return -1;
}

TEST(RunAccounting, FirstInstallationPausedTwiceIsAnnouncedOnceAndSumsAllRuns) {
  RunAccounting accounting;
  EXPECT_TRUE(accounting.begin_run(false));
  EXPECT_FALSE(accounting.end_run(1s, 100, End::Paused));
  EXPECT_FALSE(accounting.begin_run(false));  // the resumption is the same installation
  EXPECT_FALSE(accounting.end_run(2s, 200, End::Paused));
  EXPECT_FALSE(accounting.begin_run(false));
  // The event covers all three runs: 1 + 2 + 3.5 s is 6500 ms, and 100 + 200 + 300 bytes is 600.
  auto event = accounting.end_run(3500ms, 300, End::Activated, {}, "1.2.0");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "game_install_completed");
  EXPECT_EQ(attribute(*event, "tavrin.duration_ms"), 6500);
  EXPECT_EQ(attribute(*event, "tavrin.bytes"), 600);
  // The version is appended after duration and bytes, hence back().
  EXPECT_EQ(std::get<std::string>(event->attributes.back().value), "1.2.0");
  EXPECT_FALSE(accounting.active());
}

TEST(RunAccounting, FailureEndsTheAccountingAndTheNextAttemptStartsAgain) {
  RunAccounting accounting;
  ASSERT_TRUE(accounting.begin_run(false));
  auto event = accounting.end_run(1s, 5, End::Failed, "patch");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "game_install_failed");
  EXPECT_EQ(std::get<std::string>(event->attributes.back().value), "patch");
  // True again, because the failure closed the accounting; after a pause it would be false.
  EXPECT_TRUE(accounting.begin_run(false));
}

TEST(RunAccounting, UpdatesAndStagedInstallationsRecordNothing) {
  RunAccounting accounting;
  // With a game installed nothing is opened, so even the Activated end below has no event to give.
  EXPECT_FALSE(accounting.begin_run(true));
  EXPECT_FALSE(accounting.end_run(1s, 5, End::Activated, {}, "2.0"));
  ASSERT_TRUE(accounting.begin_run(false));
  EXPECT_FALSE(accounting.end_run(1s, 5, End::Staged));
  EXPECT_FALSE(accounting.active());
}

TEST(RunAccounting, HugeSumsAreCapped) {
  RunAccounting accounting;
  ASSERT_TRUE(accounting.begin_run(false));
  // The pause carries the largest byte count into the next run, where adding 10 saturates and is
  // then cut to the signed maximum.
  accounting.end_run(1s, std::numeric_limits<std::uint64_t>::max(), End::Paused);
  auto event = accounting.end_run(1s, 10, End::Failed, "other");
  EXPECT_EQ(attribute(*event, "tavrin.bytes"), std::numeric_limits<std::int64_t>::max());
}

TEST(InstallErrorType, NamesTheKnownVariantsAndOtherForTheRest) {
  EXPECT_EQ(install_error_type(core::InstallError(core::InstallError::NoRelease{})), "no_release");
  EXPECT_EQ(install_error_type(core::InstallError(core::InstallError::Trust{})), "trust");
  EXPECT_EQ(install_error_type(core::InstallError(core::InstallError::NotInstalled{})), "other");
  EXPECT_EQ(install_error_type(core::InstallError(core::InstallError::ServerUnavailable{})), "other");
}

}  // namespace
}  // namespace tavrin::launcher::ui
