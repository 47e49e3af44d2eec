/*
 * Implements the loopback listener and its connections with Linux socket calls. bind_loopback()
 * yields a non-blocking listener whose port the kernel picked, and try_accept() turns each waiting
 * client into a TcpConnection that owns its own descriptor. set_blocking_with_timeouts() then
 * stores the limits in the socket itself, so read() and write_all() simply block and recognise an
 * expired limit by its errno. Calls that can be interrupted by a signal are retried, and other
 * failures come back as an OsError built from errno.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/tcp_listener.h"

namespace tavrin::platform {
namespace {

constexpr int listen_backlog = 16;

// Our sockets are descriptors, kept in the portable handle type.
int fd_of(NativeHandle socket) { return static_cast<int>(socket); }

// Resetting the caller's handle makes a second call harmless, which the destructors rely on after
// an explicit close() or a move.
void close_socket(NativeHandle& socket) {
  if (socket >= 0) ::close(fd_of(socket));
  socket = invalid_native_handle;
}

// Splits a duration into whole seconds and leftover microseconds: 2500 ms is 2,500,000
// microseconds, giving tv_sec 2 and tv_usec 500,000. Anything below 1 ms is raised to 1000
// microseconds.
timeval to_timeval(Duration duration) {
  // Zero would mean "no limit" to the OS; a limit is always wanted here.
  const auto micros =
      std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count(), 1000);
  return timeval{.tv_sec = static_cast<time_t>(micros / 1'000'000),
                 .tv_usec = static_cast<suseconds_t>(micros % 1'000'000)};
}

OsError timed_out() { return OsError(ErrorKind::TimedOut, "connection timed out"); }

}  // namespace

// ---- TcpConnection

void TcpConnection::close() { close_socket(socket_); }

std::expected<void, OsError> TcpConnection::set_blocking_with_timeouts(Duration read_timeout,
                                                                       Duration write_timeout) {
  const int flags = ::fcntl(fd_of(socket_), F_GETFL);
  // Only O_NONBLOCK is cleared and the other status flags are written back as read. The time-outs
  // set below matter only to a blocking socket; a non-blocking one would fail at once with EAGAIN.
  if (flags < 0 || ::fcntl(fd_of(socket_), F_SETFL, flags & ~O_NONBLOCK) < 0)
    return std::unexpected(OsError::last());
  const timeval read_limit = to_timeval(read_timeout);
  const timeval write_limit = to_timeval(write_timeout);
  if (::setsockopt(fd_of(socket_), SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit) != 0 ||
      ::setsockopt(fd_of(socket_), SOL_SOCKET, SO_SNDTIMEO, &write_limit, sizeof write_limit) != 0) {
    return std::unexpected(OsError::last());
  }
  return {};
}

std::expected<std::size_t, OsError> TcpConnection::read(std::span<char> out) {
  for (;;) {
    const ssize_t n = ::recv(fd_of(socket_), out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A retry after a signal starts a new wait with the full limit.
    if (errno == EINTR) continue;
    // On a blocking socket these codes mean that SO_RCVTIMEO ran out, hence the time-out error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(timed_out());
    return std::unexpected(OsError::last());
  }
}

std::expected<void, OsError> TcpConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which
    // would by default end the process.
    const ssize_t n = ::send(fd_of(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(timed_out());
      return std::unexpected(OsError::last());
    }
    // send() may take only part of the bytes, so the loop goes on with the rest, and the write
    // limit applies to each call. After a failure the caller cannot tell how much was already
    // sent.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// ---- TcpListener

std::expected<TcpListener, OsError> TcpListener::bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(OsError::last());
  // The listener owns the descriptor from here on, so every early return below closes it.
  TcpListener listener(fd, 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, listen_backlog) != 0) {
    return std::unexpected(OsError::last());
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // Port 0 asked the kernel to choose, so the real number is known only after bind() and has to be
  // read back, in network byte order.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return std::unexpected(OsError::last());
  }
  listener.port_ = ntohs(bound.sin_port);
  return listener;
}

void TcpListener::close() { close_socket(socket_); }

std::expected<std::optional<TcpConnection>, OsError> TcpListener::try_accept() {
  for (;;) {
    // Linux does not pass the listener's non-blocking mode on to accepted sockets. Close-on-exec
    // is not inherited either and must be asked for here.
    const int fd = ::accept4(fd_of(socket_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<TcpConnection>(TcpConnection(fd));
    // A connection the peer gave up before we took it is as good as none.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::nullopt;
    if (errno == EINTR) continue;
    return std::unexpected(OsError::last());
  }
}

}  // namespace tavrin::platform
