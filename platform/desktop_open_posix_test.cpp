// The desktop's opener as a real program on PATH (testing/fake_opener.h): it
// records what it was given and which descriptors the program it starts holds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/desktop_open.h"
#include "testing/fake_opener.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls for the file, since open_with_desktop returns without waiting for the opener. The limit is
// only reached on failure.
bool appears_within(const fs::path& path, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(DesktopOpenTest, TheOpenerGetsTheTargetAndNoDescriptorOfOurs) {
  testing::TempDir dir;
  testing::install_fake_opener(dir / "bin", dir / "seen");
  // The fake's folder comes first, so it is found before a real xdg-open in the system folders.
  testing::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  int loose[2];
  // Made without SOCK_CLOEXEC, so both ends would pass through an exec unless the start of the
  // process holds them back.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, loose), 0);

  // The space, quotes, "&" and "$(id)" would be split or run if the target became part of the
  // shell's script; it must arrive as one unchanged argument.
  const std::string address = "https://example.invalid/notes?a=1&b=$(id) 'x'";
  ASSERT_TRUE(open_with_desktop(address));
  ASSERT_TRUE(appears_within(dir / "seen", 20s));
  EXPECT_EQ(testing::read_file(dir / "seen"), "opened " + address + "\nfds 0 1 2\n");
  ::close(loose[0]);
  ::close(loose[1]);
}

TEST(DesktopOpenTest, NoOpenerIsNotFoundAndAnOptionIsNeverPassedOn) {
  testing::TempDir dir;
  // PATH holds only an empty folder, so the lookup of xdg-open fails, while the shell itself is
  // started by its absolute path.
  testing::ScopedEnv path("PATH", dir.path().string());
  auto missing = open_with_desktop("https://example.invalid/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);

  // With an opener now installed, the refusal can only come from the leading dash.
  testing::install_fake_opener(dir.path(), dir / "seen");
  auto option = open_with_desktop("--help");
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error().kind(), ErrorKind::InvalidInput);
  EXPECT_FALSE(fs::exists(dir / "seen.part"));
}

}  // namespace
}  // namespace tavrin::platform
