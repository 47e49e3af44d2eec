#include "launcher/app/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <atomic>
#include <thread>

#include "launcher/services/log.h"
#include "launcher/ui/testing/view_harness.h"
#include "testing/capture_sink.h"
#include "testing/temp_dir.h"

namespace tavrin::launcher::app {
namespace {

namespace fs = std::filesystem;

std::uint32_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Waits, bounded only so that a broken channel fails instead of hanging,
// until the channel's thread ran the show `count` times in all.
bool shown(const std::atomic<int>& shows, int count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shows < count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return shows == count;
}

// A channel opened for `config` shows its window once for a second launch.
bool a_second_launch_is_shown(const fs::path& config) {
  InstanceChannel channel(config);
  std::atomic<int> shows = 0;
  channel.on_show([&] { ++shows; });
  return channel.listening() && ask_running_launcher_to_show(config, std::chrono::milliseconds(5000)) &&
         shown(shows, 1);
}

TEST(InstanceChannel, ASecondLaunchAsksTheRunningOneToShow) {
  tavrin::testing::TempDir config;
  EXPECT_FALSE(ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(200)));

  InstanceChannel channel(config.path());
  ASSERT_TRUE(channel.listening());
  // Before the window exists the show is taken and kept...
  EXPECT_TRUE(ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(5000)));
  EXPECT_TRUE(ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(5000)));
  std::atomic<int> shows = 0;
  // ...and carried out once, when the window can show.
  channel.on_show([&] { ++shows; });
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(5000)));
  EXPECT_TRUE(shown(shows, 2));

  // The socket lies in the config folder, in a folder only this user enters.
  const fs::path address = instance_channel_address(config.path());
  EXPECT_EQ(address.parent_path().parent_path(), config.path());
  EXPECT_EQ(mode_of(address.parent_path()), 0700u);
  EXPECT_EQ(mode_of(address) & 077, 0u);
  // Another config folder is another launcher's channel; a relative one
  // would name a socket in the working folder, and names none.
  EXPECT_NE(instance_channel_address(config.path() / "other"), instance_channel_address(config.path()));
  EXPECT_TRUE(instance_channel_address("config").empty());
}

// A launcher that crashed left its socket behind: the next one, holding the
// lock, listens in its place.
TEST(InstanceChannel, ASocketLeftByACrashedLauncherIsReplaced) {
  tavrin::testing::TempDir config;
  ASSERT_TRUE(make_instance_channel_folder(config.path()));
  tavrin::testing::write_file(instance_channel_address(config.path()), "");
  EXPECT_TRUE(a_second_launch_is_shown(config.path()));
}

// Another user could make the socket at the fixed name in the temporary
// folder where the channel used to lie; it no longer keeps the channel from
// opening, nor hears a second launch's "show".
TEST(InstanceChannel, ASocketWhereTheChannelUsedToLieTakesNothing) {
  ui::testing::ensure_gui_application();
  tavrin::testing::TempDir config;
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(config.path().string()), QCryptographicHash::Sha256);
  QLocalServer squatter;
  ASSERT_TRUE(squatter.listen(QStringLiteral("tavrin-start-") + QString::fromLatin1(digest.toHex().left(32))))
      << squatter.errorString().toStdString();
  int heard = 0;
  QObject::connect(&squatter, &QLocalServer::newConnection, [&] { ++heard; });

  EXPECT_TRUE(a_second_launch_is_shown(config.path()));
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, 0);
}

// Whatever listens at the address without answering (a hung launcher) does
// not count as shown: the second launch then says why it ends.
TEST(InstanceChannel, AShowThatIsNotAnsweredIsNotTaken) {
  tavrin::testing::TempDir config;
  ASSERT_TRUE(make_instance_channel_folder(config.path()));
  auto mute = platform::LocalPipeServer::create(instance_channel_address(config.path()));
  ASSERT_TRUE(mute);
  EXPECT_FALSE(ask_running_launcher_to_show(config.path(), std::chrono::milliseconds(300)));
}

TEST(InstanceChannel, AChannelThatCannotOpenIsAWarning) {
  tavrin::testing::TempDir config;
  tavrin::testing::write_file(config / "instance", "not a folder");
  tavrin::testing::ScopedCapture log{core::LevelFilter::Warn, std::string(services::log_target)};
  InstanceChannel channel(config.path());
  EXPECT_FALSE(channel.listening());
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_TRUE(log.events()[0].message.starts_with("A second launch cannot reach this launcher: "))
      << log.events()[0].message;
}

}  // namespace
}  // namespace tavrin::launcher::app
