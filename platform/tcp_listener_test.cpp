/*
 * Runs the listener against real loopback clients, covering an idle poll, an exchange in both
 * directions, the read limit, the end of the stream and a write to a closed peer. Each test binds
 * its own listener on a port the system picks, so tests do not compete for a fixed one. Those with
 * a client take the connection through accept_soon() and set time-outs before any read or write,
 * so a fault shows as a failure and not as a hang.
 */
#include "platform/tcp_listener.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "testing/raw_connection.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

// Polls until the kernel hands over the client's connection.
std::optional<TcpConnection> accept_soon(TcpListener& listener) {
  // 500 tries with 2 ms between them give the connection about a second to arrive.
  for (int i = 0; i < 500; ++i) {
    auto accepted = listener.try_accept();
    if (!accepted) {
      ADD_FAILURE() << accepted.error().text();
      return std::nullopt;
    }
    if (*accepted) return std::move(*accepted);
    std::this_thread::sleep_for(2ms);
  }
  ADD_FAILURE() << "no connection arrived";
  return std::nullopt;
}

TEST(TcpListener, BindsAnEphemeralLoopbackPortAndNeverBlocks) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_TRUE(listener) << listener.error().text();
  EXPECT_NE(listener->port(), 0);
  auto none = listener->try_accept();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(TcpListener, ExchangesBytesWithAClient) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_TRUE(listener);
  // The kernel completes the handshake from the listen backlog, so the client can connect and send
  // before try_accept() is called.
  testing::RawConnection client(listener->port());
  client.send("ping\n");
  auto accepted = accept_soon(*listener);
  ASSERT_TRUE(accepted);
  TcpConnection& connection = *accepted;
  ASSERT_TRUE(connection.set_blocking_with_timeouts(2s, 2s));

  std::string received;
  std::array<char, 16> buffer{};
  // TCP keeps no message boundaries: the five bytes may arrive over several reads.
  while (received.size() < 5) {
    auto n = connection.read(buffer);
    ASSERT_TRUE(n && *n > 0);
    received.append(buffer.data(), *n);
  }
  EXPECT_EQ(received, "ping\n");
  ASSERT_TRUE(connection.write_all("pong"));
  // Closing ends the stream, which is what the client's read_until_close() waits for.
  connection.close();
  EXPECT_EQ(client.read_until_close(), "pong");
}

TEST(TcpListener, ReadsEndAtTheLimitOrTheEndOfTheStream) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_TRUE(listener);
  testing::RawConnection client(listener->port());
  auto accepted = accept_soon(*listener);
  ASSERT_TRUE(accepted);
  TcpConnection& connection = *accepted;
  ASSERT_TRUE(connection.set_blocking_with_timeouts(20ms, 20ms));

  std::array<char, 16> buffer{};
  // The client is connected but has sent nothing, so only the 20 ms limit can end this read.
  auto silent = connection.read(buffer);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind(), ErrorKind::TimedOut);

  client.close();
  auto ended = connection.read(buffer);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 0u);
}

TEST(TcpListener, WritingToAClosedPeerFailsWithoutASignal) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_TRUE(listener);
  testing::RawConnection client(listener->port());
  auto accepted = accept_soon(*listener);
  ASSERT_TRUE(accepted);
  TcpConnection& connection = *accepted;
  ASSERT_TRUE(connection.set_blocking_with_timeouts(1s, 1s));
  client.close();
  // The first write may still be taken by the kernel; a later one sees the reset.
  bool failed = false;
  // The pause gives the peer's reset time to arrive between writes, and the loop stops at the
  // first failure.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !connection.write_all(std::string(4096, 'x'));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace tavrin::platform
