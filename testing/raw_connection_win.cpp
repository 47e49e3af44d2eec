/*
 * Plays the same bare loopback TCP client as the POSIX source, with Winsock. The constructor and
 * refused() both start Winsock before they create a socket, since either may be the first socket
 * use in the process. A connected socket lives in socket_, which send() and
 * read_until_close_into() use until close() resets it. Errors are read with WSAGetLastError(), as
 * Winsock does not report them through errno.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <array>

#include "platform/winsock_win.h"
#include "testing/raw_connection.h"

namespace tavrin::testing {
namespace {

using Clock = std::chrono::steady_clock;

SOCKET socket_of(platform::NativeHandle socket) { return static_cast<SOCKET>(socket); }

// Never negative, because WSAPoll() takes a negative timeout as an endless wait.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Records a test failure and carries on, so the socket call that follows may add a failure of its
// own.
void expect_winsock() {
  if (auto started = platform::start_winsock(); !started) ADD_FAILURE() << started.error().text();
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
  expect_winsock();
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Compared with INVALID_SOCKET because SOCKET is unsigned, so a test for less than zero would
  // never match.
  if (socket == INVALID_SOCKET) {
    ADD_FAILURE() << "socket: " << ::WSAGetLastError();
    return;
  }
  socket_ = static_cast<platform::NativeHandle>(socket);
  const sockaddr_in address = loopback(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "connect to 127.0.0.1:" << port << ": " << ::WSAGetLastError();
    close();
  }
}

bool RawConnection::refused(std::uint16_t port) {
  expect_winsock();
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return false;
  const sockaddr_in address = loopback(port);
  // The error is read before closesocket(), which may overwrite it.
  const bool refused = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       ::WSAGetLastError() == WSAECONNREFUSED;
  ::closesocket(socket);
  return refused;
}

void RawConnection::close() {
  if (connected()) ::closesocket(socket_of(socket_));
  socket_ = platform::invalid_native_handle;
}

void RawConnection::send(std::string_view bytes) {
  while (connected() && !bytes.empty()) {
    const int n = ::send(socket_of(socket_), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n < 0) {
      ADD_FAILURE() << "send: " << ::WSAGetLastError();
      return;
    }
    // A send may take only part of the data: if 4 of 10 bytes go out, the next round sends the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawConnection::read_until_close_into(std::chrono::milliseconds limit, std::string* out) {
  const auto deadline = Clock::now() + limit;
  std::array<char, 4096> buffer{};
  while (connected()) {
    WSAPOLLFD p{};
    p.fd = socket_of(socket_);
    p.events = POLLRDNORM;
    const int ready = ::WSAPoll(&p, 1, remaining_ms(deadline));
    // Zero is a timeout and a negative value an error; both mean the end of the stream was not
    // seen.
    if (ready <= 0) return false;
    const int n = ::recv(socket_of(socket_), buffer.data(), static_cast<int>(buffer.size()), 0);
    // A reset ends the stream as well as a close does.
    if (n <= 0) return true;
    // With a null out the bytes are still received but dropped, so the end of the stream can be
    // reached.
    if (out != nullptr) out->append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tavrin::testing
