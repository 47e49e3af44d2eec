// Loopback TCP for the browser sign-in's redirect: a listener on 127.0.0.1
// that is polled, never waited on, and the connections it accepts.
//
// Guarantees:
// - The listener is bound to 127.0.0.1 only, at a port the OS chooses, so
//   nothing outside this machine can reach it.
// - try_accept() never blocks: "no connection waiting" is not an error.
// - Sockets are closed when their owner is dropped and are never inherited
//   by child processes (a game started later cannot hold the port).
// - Writing to a connection the peer has closed fails; it never raises a
//   signal.
// - On Windows no other socket can take the port over while it listens
//   (exclusive address use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "platform/clock.h"
#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace tavrin::platform {

// One accepted connection.
class TcpConnection {
 public:
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Blocking reads and writes, each giving up after its limit (at least 1 ms).
  std::expected<void, OsError> set_blocking_with_timeouts(Duration read_timeout, Duration write_timeout);

  // Up to out.size() bytes; 0 at the end of the stream. A read that outlives
  // its limit fails with ErrorKind::TimedOut.
  std::expected<std::size_t, OsError> read(std::span<char> out);
  // All of `bytes`, or the failure.
  std::expected<void, OsError> write_all(std::string_view bytes);

  void close();

 private:
  friend class TcpListener;
  explicit TcpConnection(NativeHandle socket) : socket_(socket) {}
  NativeHandle socket_ = invalid_native_handle;
  // The limits as set, for the Windows twin, which keeps its socket
  // non-blocking and waits for it within these itself. Linux hands them to
  // the socket and leaves these unset.
  std::optional<Duration> read_limit_;
  std::optional<Duration> write_limit_;
};

class TcpListener {
 public:
  // Listening on 127.0.0.1 at an ephemeral port, in non-blocking mode.
  static std::expected<TcpListener, OsError> bind_loopback();

  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const { return port_; }

  // A connection that is waiting, or nullopt when none is.
  std::expected<std::optional<TcpConnection>, OsError> try_accept();

  void close();

 private:
  TcpListener(NativeHandle socket, std::uint16_t port) : socket_(socket), port_(port) {}
  NativeHandle socket_ = invalid_native_handle;
  std::uint16_t port_ = 0;
};

}  // namespace tavrin::platform
