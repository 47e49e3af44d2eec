#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "testing/raw_connection.h"

namespace tavrin::testing {
namespace {

using Clock = std::chrono::steady_clock;

int fd_of(platform::NativeHandle socket) { return static_cast<int>(socket); }

// Clamped at 0 because poll() waits forever on a negative timeout: a deadline 5 ms past gives 0,
// not -5.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!connected()) {
    ADD_FAILURE() << "socket: " << std::strerror(errno);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_of(socket_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
    close();
  }
}

// Only ECONNREFUSED counts; failing to create the socket, or any other connect error, gives false.
bool RawConnection::refused(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

void RawConnection::close() {
  if (connected()) ::close(fd_of(socket_));
  // Resetting the handle makes a second close() harmless, even if the system has reused the
  // descriptor number.
  socket_ = platform::invalid_native_handle;
}

void RawConnection::send(std::string_view bytes) {
  while (connected() && !bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the test program.
    const ssize_t n = ::send(fd_of(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "send: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawConnection::read_until_close_into(std::chrono::milliseconds limit, std::string* out) {
  // One deadline covers the whole read, so a peer that trickles bytes cannot extend the limit.
  const auto deadline = Clock::now() + limit;
  std::array<char, 4096> buffer{};
  while (connected()) {
    pollfd p{.fd = fd_of(socket_), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or a poll error gives false; bytes already appended stay in out.
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd_of(socket_), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    if (out != nullptr) out->append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tavrin::testing
