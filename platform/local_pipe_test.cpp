#include "platform/local_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/random.h"
#include "testing/wine.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

// A pipe path in the folder the launcher uses, named for this test alone.
std::filesystem::path fresh_pipe_path() {
  auto folder = private_pipe_folder();
  EXPECT_TRUE(folder) << folder.error().debug();
  return folder.value_or(".") / ("tavrin-test-" + random_alphanumeric(16).value_or("fixed"));
}

std::string read_all(LocalPipeConnection& connection) {
  std::string out;
  char buffer[64];
  for (;;) {
    auto n = connection.read_some(buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

std::string read_exactly(LocalPipeConnection& connection, std::size_t size) {
  std::string out;
  char buffer[64];
  while (out.size() < size) {
    auto n = connection.read_some(std::span(buffer, std::min(sizeof buffer, size - out.size())));
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
  return out;
}

TEST(LocalPipeTest, PeerIsNamedByProcessAndUserAndBytesFlowBothWays) {
  auto server = LocalPipeServer::create(fresh_pipe_path());
  ASSERT_TRUE(server) << server.error().debug();

  // Connecting before the first accept waits for it.
  auto client = connect_local_pipe(server->path());
  ASSERT_TRUE(client) << client.error().debug();
  auto accepted = server->accept();
  ASSERT_TRUE(accepted && *accepted) << (accepted ? "stopped" : accepted.error().debug());
  EXPECT_EQ((*accepted)->peer.pid, current_process_id());
  EXPECT_TRUE((*accepted)->peer.same_user);

  ASSERT_TRUE(client->write_all("hello\n"));
  client->shut_down();
  EXPECT_EQ(read_all((*accepted)->connection), "hello\n");
  // The peer is gone: writing fails instead of raising a signal.
  *client = LocalPipeConnection();
  auto written = (*accepted)->connection.write_all(std::string(1 << 20, 'x'));
  EXPECT_FALSE(written);

  // The server takes a second client, and what it sent before shutting down
  // arrives before the end.
  auto second = connect_local_pipe(server->path());
  ASSERT_TRUE(second) << second.error().debug();
  auto next = server->accept();
  ASSERT_TRUE(next && *next) << (next ? "stopped" : next.error().debug());
  EXPECT_EQ((*next)->peer.pid, current_process_id());
  ASSERT_TRUE((*next)->connection.write_all("welcome\n"));
  (*next)->connection.shut_down();
  EXPECT_EQ(read_all(*second), "welcome\n");
  EXPECT_FALSE((*next)->connection.write_all("late")) << "a shut-down connection takes no more bytes";
}

TEST(LocalPipeTest, ASecondServerOfTheSameNameIsRefused) {
  const auto path = fresh_pipe_path();
  auto first = LocalPipeServer::create(path);
  ASSERT_TRUE(first) << first.error().debug();
  auto second = LocalPipeServer::create(path);
  if (second && testing::running_under_wine()) {
    GTEST_SKIP() << "Wine lets a second server create an existing pipe name (FILE_FLAG_FIRST_PIPE_INSTANCE)";
  }
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), ErrorKind::AlreadyExists) << second.error().debug();
  // Dropping the server gives the name back (another server of the folder
  // keeps a folder made fresh for the pipes, which goes with its last one).
  *first = std::move(*LocalPipeServer::create(path.parent_path() / (path.filename().string() + "-other")));
  EXPECT_TRUE(LocalPipeServer::create(path)) << "the name is free again";
}

TEST(LocalPipeTest, ANameWithoutServerIsNotFound) {
  const auto path = fresh_pipe_path();
  for (int round = 0; round < 2; ++round) {
    auto missing = connect_local_pipe(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound) << missing.error().debug();
    // The second round: a server came and went.
    if (round == 0) {
      ASSERT_TRUE(LocalPipeServer::create(path));
    }
  }
}

TEST(LocalPipeTest, StopWakesABlockedAccept) {
  auto server = LocalPipeServer::create(fresh_pipe_path());
  ASSERT_TRUE(server);
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    server->stop();
  });
  auto accepted = server->accept();
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(*accepted);
}

// A server with one client connected and accepted.
struct ConnectedPair {
  LocalPipeServer server;
  LocalPipeConnection client;
  AcceptedPipe accepted;
};

std::optional<ConnectedPair> connected_pair() {
  auto server = LocalPipeServer::create(fresh_pipe_path());
  if (!server) return std::nullopt;
  auto client = connect_local_pipe(server->path());
  if (!client) return std::nullopt;
  auto accepted = server->accept();
  if (!accepted || !*accepted) return std::nullopt;
  return ConnectedPair{std::move(*server), std::move(*client), std::move(**accepted)};
}

TEST(LocalPipeTest, ReadTimeOutAndShutDownEndABlockedRead) {
  auto pair = connected_pair();
  ASSERT_TRUE(pair);
  auto& connection = pair->accepted.connection;

  ASSERT_TRUE(connection.set_read_timeout(10ms));
  char buffer[8];
  auto timed_out = connection.read_some(buffer);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::TimedOut);
  // Bytes sent after a time-out are read as they were sent.
  ASSERT_TRUE(pair->client.write_all("!"));
  EXPECT_EQ(read_exactly(connection, 1), "!");

  ASSERT_TRUE(connection.set_read_timeout(std::nullopt));
  std::jthread closer([&] {
    std::this_thread::sleep_for(20ms);
    connection.shut_down();
  });
  auto ended = connection.read_some(buffer);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 0u);
}

TEST(LocalPipeTest, ShutDownEndsABlockedWrite) {
  auto pair = connected_pair();
  ASSERT_TRUE(pair);
  // The server never reads: the write fills the pipe and waits until the
  // client's end is shut down under it.
  std::jthread shutter([&] {
    std::this_thread::sleep_for(20ms);
    pair->client.shut_down();
  });
  auto stuck = pair->client.write_all(std::string(8 << 20, 'x'));
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().kind(), ErrorKind::BrokenPipe) << stuck.error().debug();
}

}  // namespace
}  // namespace tavrin::platform
