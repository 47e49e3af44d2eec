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
        progress({.done = 1, .total = 2});
        return StagedLauncher{.plan = {.root = r, .index = {.objects_url = example_url()}}};
      },
      .hand_over = [](const StagedLauncher&,
                      const std::filesystem::path&) -> std::expected<void, InstallError> { return {}; },
  };
}

// Lets the pool finish and the queued results run, a few rounds deep.
void settle() {
  for (int i = 0; i < 10; ++i) {
    wait_for_background_work();
    QCoreApplication::processEvents();
  }
}

TEST(LauncherUpdateModel, NoticeAndRowFollowACheckAndAButtonDownloadHandsOver) {
  testing::ensure_gui_application();
  LauncherUpdateModel model(operations(), std::nullopt);
  EXPECT_EQ(model.rowText(), "Not checked yet");
  EXPECT_EQ(model.rowButton(), "update-check");
  EXPECT_TRUE(model.noticeText().isEmpty());

  model.start();
  settle();
  EXPECT_EQ(model.noticeText(), "Launcher v12.0.0 available");
  EXPECT_EQ(model.noticeButton(), "update-download");
  EXPECT_EQ(model.rowText(), "Version v12.0.0 is available");

  bool games_running = true;
  model.read_game_panel([&] { return games_running; }, [] { return false; });
  QSignalSpy quit(&model, &LauncherUpdateModel::quitRequested);
  model.press("update-download");
  settle();
  EXPECT_EQ(model.noticeText(), "Close all games to update the launcher");
  EXPECT_FALSE(model.noticeButtonEnabled());
  EXPECT_EQ(quit.count(), 0);

  games_running = false;
  QSignalSpy applying(&model, &LauncherUpdateModel::panelApplyingChanged);
  model.press("update-restart");
  settle();
  EXPECT_EQ(quit.count(), 1);
  ASSERT_EQ(applying.count(), 1);
  EXPECT_TRUE(applying.at(0).at(0).toBool());
  EXPECT_EQ(model.rowText(), "Installing version v12.0.0…");
}

TEST(LauncherUpdateModel, WithoutAFeedOrAfterAFailedRollBack) {
  testing::ensure_gui_application();
  LauncherUpdateModel none(std::nullopt, std::nullopt);
  none.start();
  settle();
  EXPECT_EQ(none.rowText(), "Launcher updates are not configured for this build");
  EXPECT_TRUE(none.rowButton().isEmpty());

  LauncherUpdateModel blocked(operations(), std::string("unsafe path \"../x\""));
  EXPECT_EQ(blocked.rowText(),
            "An unfinished launcher update could not be rolled back (unsafe path \"../x\"); reinstall the "
            "launcher");
  EXPECT_EQ(blocked.noticeText(), blocked.rowText());
}

}  // namespace
}  // namespace tavrin::launcher::ui
