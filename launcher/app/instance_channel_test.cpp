#include "launcher/app/instance_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "launcher/ui/testing/view_harness.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::app {
namespace {

TEST(InstanceChannel, ASecondLaunchAsksTheRunningOneToShow) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir config;
  EXPECT_FALSE(ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(200)));

  int shows = 0;
  InstanceChannel channel(config.path(), [&] { ++shows; });
  ASSERT_TRUE(channel.listening());
  std::atomic<bool> done = false;
  bool asked = false;
  std::thread second([&] {
    asked = ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(5000));
    done = true;
  });
  // Bounded only so that a broken channel fails instead of hanging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!done || shows == 0) && std::chrono::steady_clock::now() < give_up) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done && !asked) break;
  }
  second.join();
  EXPECT_TRUE(asked);
  EXPECT_EQ(shows, 1);
  // Another user's launcher (another config folder) is a different channel.
  EXPECT_NE(instance_channel_name(config.path()), instance_channel_name(config.path() / "other"));
}

}  // namespace
}  // namespace tavrin::launcher::app
