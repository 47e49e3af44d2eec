#include "launcher/app/launcher_self_update.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <thread>

#include "core/selfupdate/record_files.h"
#include "launcher/ui/background.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;

struct ScopedVariable {
  ScopedVariable(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name); }
  const char* name;
};

TEST(SelfUpdateSteps, AfterAHelperRollBackTheBarSaysSoAndTheReleaseIsRecorded) {
  tavrin::testing::TempDir dir;
  ScopedVariable rolled_back("TAVRIN_UPDATE_ROLLED_BACK", "12");
  const std::vector<std::string> command_line = {"tavrin-launcher"};
  auto start = run_self_update_start_steps(command_line, dir / "data");
  EXPECT_FALSE(start.exit_now);
  EXPECT_EQ(rolled_back_message(start),
            i18n::LocalizedText("update-rolled-back").with_str_arg("sequence", "12"));
  EXPECT_EQ(core::selfupdate::read_state_file(dir / "data")->floor, running_launcher_release);
}

TEST(SelfUpdateSteps, UnderAHealthCheckNothingIsRecordedAndHealthIsConfirmed) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir dir;
  const fs::path marker = dir / "update-healthy";
  ScopedVariable health("TAVRIN_UPDATE_HEALTH", marker.c_str());
  const std::vector<std::string> command_line = {"tavrin-launcher"};
  auto start = run_self_update_start_steps(command_line, dir / "data");
  EXPECT_EQ(start.health_marker, marker);
  EXPECT_FALSE(fs::exists(dir / "data"));

  QObject owner;
  confirm_update_health(&owner, marker, std::chrono::milliseconds(0));
  for (int i = 0; i < 20 && !fs::exists(marker); ++i) {
    QCoreApplication::processEvents();
    ui::wait_for_background_work();
  }
  EXPECT_EQ(tavrin::testing::read_file(marker), "ok");
}

TEST(SelfUpdateStepsDeathTest, AHandedOverLauncherExitsByTheDeadline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        arm_exit_deadline(std::chrono::milliseconds(10));
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // a shutdown that hangs
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrin::launcher::app
