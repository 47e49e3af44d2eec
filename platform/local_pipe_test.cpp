#include "platform/local_pipe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

std::string read_all(LocalPipeConnection& connection) {
  std::string out;
  char buffer[64];
  for (;;) {
    auto n = connection.read_some(buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(LocalPipeTest, PeerIsNamedByProcessAndUserAndBytesFlowBothWays) {
  testing::TempDir dir;
  auto server = LocalPipeServer::create(dir / "pipe");
  ASSERT_TRUE(server) << server.error().debug();
  EXPECT_EQ(mode_of(dir / "pipe"), 0600u);

  // Connecting before the first accept waits in the backlog.
  auto client = connect_local_pipe(dir / "pipe");
  ASSERT_TRUE(client) << client.error().debug();
  auto accepted = server->accept();
  ASSERT_TRUE(accepted && *accepted);
  EXPECT_EQ((*accepted)->peer.pid, current_process_id());
  EXPECT_TRUE((*accepted)->peer.same_user);

  ASSERT_TRUE(client->write_all("hello\n"));
  client->shut_down();
  EXPECT_EQ(read_all((*accepted)->connection), "hello\n");
  // The peer is gone: writing fails instead of raising a signal.
  client = LocalPipeConnection();
  auto written = (*accepted)->connection.write_all(std::string(1 << 20, 'x'));
  EXPECT_FALSE(written);
}

TEST(LocalPipeTest, AnExistingPathIsNeverTakenOver) {
  testing::TempDir dir;
  testing::write_file(dir / "taken", "keep me");
  auto server = LocalPipeServer::create(dir / "taken");
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(testing::read_file(dir / "taken"), "keep me");

  auto first = LocalPipeServer::create(dir / "pipe");
  ASSERT_TRUE(first);
  EXPECT_FALSE(LocalPipeServer::create(dir / "pipe"));
  // Dropping the server removes its path.
  *first = std::move(*LocalPipeServer::create(dir / "other"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pipe"));
}

TEST(LocalPipeTest, StopWakesABlockedAccept) {
  testing::TempDir dir;
  auto server = LocalPipeServer::create(dir / "pipe");
  ASSERT_TRUE(server);
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    server->stop();
  });
  auto accepted = server->accept();
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(*accepted);
}

TEST(LocalPipeTest, ReadTimeOutAndShutDownEndABlockedRead) {
  testing::TempDir dir;
  auto server = LocalPipeServer::create(dir / "pipe");
  ASSERT_TRUE(server);
  auto client = connect_local_pipe(dir / "pipe");
  ASSERT_TRUE(client);
  auto accepted = server->accept();
  ASSERT_TRUE(accepted && *accepted);
  auto& connection = (*accepted)->connection;

  ASSERT_TRUE(connection.set_read_timeout(10ms));
  char buffer[8];
  auto timed_out = connection.read_some(buffer);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::TimedOut);

  ASSERT_TRUE(connection.set_read_timeout(std::nullopt));
  std::jthread closer([&] {
    std::this_thread::sleep_for(20ms);
    connection.shut_down();
  });
  auto ended = connection.read_some(buffer);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 0u);
}

TEST(LocalPipeTest, PrivateFolderIsClosedToOthersAndRefusedWhenOpen) {
  testing::TempDir dir;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);

  // A runtime folder open to others is passed over for our own folder.
  ::chmod(dir.path().c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto folder = private_pipe_folder();
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_EQ(folder->parent_path(), dir.path());
  EXPECT_EQ(mode_of(*folder), 0700u);

  // Our own folder loosened by someone: refused, not repaired.
  ::chmod(folder->c_str(), 0777);
  auto refused = private_pipe_folder();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::PermissionDenied);

  // A private runtime folder is used as it is.
  ::chmod(folder->c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
  EXPECT_EQ(private_pipe_folder(), *folder);

  ::unsetenv("TMPDIR");
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace tavrin::platform
