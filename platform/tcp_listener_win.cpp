#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <utility>

#include "platform/system_call_win.h"
#include "platform/tcp_listener.h"
#include "platform/winsock_win.h"

namespace tavrin::platform {
namespace {

constexpr int listen_backlog = 16;

SOCKET socket_of(NativeHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock keeps its own last error.
std::unexpected<OsError> socket_error() { return std::unexpected(OsError::from_code(::WSAGetLastError())); }

void close_socket(NativeHandle& socket) {
  if (socket != invalid_native_handle) ::closesocket(socket_of(socket));
  socket = invalid_native_handle;
}

OsError timed_out() { return OsError(ErrorKind::TimedOut, "connection timed out"); }

std::expected<void, OsError> set_non_blocking(SOCKET socket, bool non_blocking) {
  u_long mode = non_blocking ? 1 : 0;
  if (::ioctlsocket(socket, FIONBIO, &mode) != 0) return socket_error();
  return {};
}

}  // namespace

// ---- TcpConnection
//
// The socket stays non-blocking, as it came from its listener, and each read
// or write waits for it with select() within its limit: a blocking call's own
// time-out leaves a Windows socket in an undefined state, and Wine ignores it.

namespace {

enum class Wait { Read, Write };

// True when the socket became ready within the limit. Without a limit (none
// set yet) it waits as long as it takes, as a plain blocking socket would.
std::expected<bool, OsError> wait_ready(SOCKET socket, Wait wait, std::optional<Duration> limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval time{};
  if (limit) {
    const DWORD ms = timeout_ms(*limit);
    time = {.tv_sec = static_cast<long>(ms / 1000), .tv_usec = static_cast<long>(ms % 1000 * 1000)};
  }
  const int ready = ::select(0, wait == Wait::Read ? &set : nullptr, wait == Wait::Write ? &set : nullptr,
                             nullptr, limit ? &time : nullptr);
  if (ready == SOCKET_ERROR) return socket_error();
  return ready > 0;
}

}  // namespace

void TcpConnection::close() { close_socket(socket_); }

std::expected<void, OsError> TcpConnection::set_blocking_with_timeouts(Duration read_timeout,
                                                                       Duration write_timeout) {
  if (auto polled = set_non_blocking(socket_of(socket_), true); !polled) return polled;
  read_limit_ = read_timeout;
  write_limit_ = write_timeout;
  return {};
}

std::expected<std::size_t, OsError> TcpConnection::read(std::span<char> out) {
  const int length = static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
  for (;;) {
    const int n = ::recv(socket_of(socket_), out.data(), length, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int code = ::WSAGetLastError();
    if (code == WSAEINTR) continue;
    if (code != WSAEWOULDBLOCK) return std::unexpected(OsError::from_code(code));
    auto ready = wait_ready(socket_of(socket_), Wait::Read, read_limit_);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
}

std::expected<void, OsError> TcpConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int n = ::send(socket_of(socket_), bytes.data(), length, 0);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int code = ::WSAGetLastError();
    if (code == WSAEINTR) continue;
    if (code != WSAEWOULDBLOCK) return std::unexpected(OsError::from_code(code));
    auto ready = wait_ready(socket_of(socket_), Wait::Write, write_limit_);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  return {};
}

// ---- TcpListener

std::expected<TcpListener, OsError> TcpListener::bind_loopback() {
  if (auto started = start_winsock(); !started) return std::unexpected(started.error());
  const SOCKET socket =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return socket_error();
  TcpListener listener(static_cast<NativeHandle>(socket), 0);

  // No other socket may bind this port while we hold it, not even one that
  // asks to share it.
  const BOOL exclusive = TRUE;
  if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
    return socket_error();
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, listen_backlog) != 0) {
    return socket_error();
  }
  sockaddr_in bound{};
  int length = sizeof bound;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return socket_error();
  if (auto polled = set_non_blocking(socket, true); !polled) return std::unexpected(polled.error());
  listener.port_ = ntohs(bound.sin_port);
  return listener;
}

void TcpListener::close() { close_socket(socket_); }

std::expected<std::optional<TcpConnection>, OsError> TcpListener::try_accept() {
  for (;;) {
    const SOCKET accepted = ::accept(socket_of(socket_), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
      TcpConnection connection(static_cast<NativeHandle>(accepted));
      // Kept from children like its listener: a game started later must not
      // hold the connection open.
      if (!::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0)) {
        return last_error();
      }
      return std::optional<TcpConnection>(std::move(connection));
    }
    const int code = ::WSAGetLastError();
    // A connection the peer gave up before we took it is as good as none.
    if (code == WSAEWOULDBLOCK || code == WSAECONNRESET) return std::nullopt;
    if (code == WSAEINTR) continue;
    return std::unexpected(OsError::from_code(code));
  }
}

}  // namespace tavrin::platform
