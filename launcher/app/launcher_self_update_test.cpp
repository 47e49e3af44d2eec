/*
 * Checks in a child process that an armed exit deadline ends a hung shutdown with status 0.
 */
#include "launcher/app/launcher_self_update.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin::launcher::app {
namespace {

TEST(HandOverExitDeathTest, AHandedOverLauncherExitsByTheDeadline) {
  // The threadsafe style runs the test binary afresh for the child, so no threads of the parent
  // get in its way.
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
