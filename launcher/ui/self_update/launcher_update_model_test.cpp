/*
 * Runs LauncherUpdateModel against fake operations that succeed at once, so no network or files
 * are involved. The first test walks one update from idle to applying and holds it back midway
 * with a running game. The second covers a model without operations and one told of a failed
 * rollback. After an action, settle() drives the pool and the event loop until the chain of
 * results has come through.
 */
#include "launcher/ui/self_update/launcher_update_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "launcher/ui/kit/background.h"
#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::ui {
namespace {

using core::InstallError;
using core::patch::LauncherRelease;
using core::patch::StagedLauncher;

core::Url example_url() { return *core::parse_url("https://releases.example/"); }

LauncherRelease release_12() {
  return LauncherRelease{.sequence = 12, .version = "12.0.0", .index = {.url = example_url()}};
}

services::LauncherUpdateOperations operations() {
  return {
      .check = []() -> std::expected<std::optional<LauncherRelease>, InstallError> { return release_12(); },
      .stage = [](const LauncherRelease& r, const core::patch::ProgressCallback& progress)
          -> std::expected<StagedLauncher, InstallError> {
        // Stops at 1 of 2, so a test that reaches Ready shows that the returned result ends the
        // download, not the progress count.
        progress({.done = 1, .total = 2});
        return StagedLauncher{.plan = {.root = r, .index = {.objects_url = example_url()}}};
      },
      .hand_over = [](const StagedLauncher&,
                      const std::filesystem::path&) -> std::expected<void, InstallError> { return {}; },
  };
}

// Lets the pool finish and the queued results run, a few rounds deep.
void settle() {
  // One round is not enough, because a result delivered by processEvents() can start further
  // background work. Ten rounds bound the chain without waiting on a condition.
  for (int i = 0; i < 10; ++i) {
    wait_for_background_work();
    QCoreApplication::processEvents();
  }
}

using S = services::LauncherUpdateStatus;

TEST(LauncherUpdateModel, ACheckOffersAndAButtonDownloadHandsOverOnceNoGameRuns) {
  testing::ensure_gui_application();
  LauncherUpdateModel model(operations(), std::nullopt);
  EXPECT_TRUE(model.status().is<S::Idle>());

  model.start();
  settle();
  ASSERT_TRUE(model.status().is<S::Available>());
  EXPECT_EQ(model.status().version(), "12.0.0");

  bool games_running = true;
  // Captured by reference, so flipping the local variable later changes what the model reads
  // without a second read_game_panel().
  model.read_game_panel([&] { return games_running; }, [] { return false; });
  QSignalSpy quit(&model, &LauncherUpdateModel::quitRequested);
  model.press("update-download");
  settle();
  // This button asks to apply as soon as the download is ready, so only the running game can keep
  // the status at Ready.
  EXPECT_TRUE(model.status().is<S::Ready>()) << "held back while games run";
  EXPECT_EQ(quit.count(), 0);

  games_running = false;
  // Created after the held-back download, so it counts the restart alone: one emission with true,
  // and no false after a successful hand-over.
  QSignalSpy applying(&model, &LauncherUpdateModel::panelApplyingChanged);
  model.press("update-restart");
  settle();
  EXPECT_EQ(quit.count(), 1);
  ASSERT_EQ(applying.count(), 1);
  EXPECT_TRUE(applying.at(0).at(0).toBool());
  EXPECT_TRUE(model.status().is<S::Applying>());
}

TEST(LauncherUpdateModel, WithoutAFeedOrAfterAFailedRollBack) {
  testing::ensure_gui_application();
  // start() must be harmless without operations: the check it asks for leaves the status at Idle.
  LauncherUpdateModel none(std::nullopt, std::nullopt);
  none.start();
  settle();
  EXPECT_FALSE(none.configured());
  EXPECT_TRUE(none.status().is<S::Idle>());

  // These operations would offer release 12, so the test shows that Blocked outlasts the check
  // made by start().
  LauncherUpdateModel blocked(operations(), std::string("unsafe path \"../x\""));
  blocked.start();
  settle();
  EXPECT_TRUE(blocked.status().is<S::Blocked>());
  EXPECT_EQ(blocked.notice(),
            i18n::LocalizedText("update-rollback-failed").with_str_arg("reason", "unsafe path \"../x\""));
}

}  // namespace
}  // namespace tavrin::launcher::ui
