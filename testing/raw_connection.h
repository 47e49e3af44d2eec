// One raw TCP client connection to 127.0.0.1, for tests of loopback
// listeners: bytes exactly as given, and every wait bounded (a few seconds at
// most) so a broken listener fails the test instead of hanging it. Failures
// to connect or send fail the current test. A socket here, a Winsock socket
// on Windows (raw_connection_win.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native_handle.h"

namespace tavrin::testing {

// One client connection to 127.0.0.1.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // True when nothing listens on the port any more.
  static bool refused(std::uint16_t port);

  bool connected() const { return socket_ != platform::invalid_native_handle; }
  void send(std::string_view bytes);
  // Everything the server sends until it closes the connection, or until
  // `limit` has passed.
  std::string read_until_close(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // True when the server closed (or reset) the connection within `limit`.
  bool closed_by_peer_within(std::chrono::milliseconds limit);
  void close();

 private:
  // Reads until the server closes (true) or `limit` passes (false), keeping
  // what came in `out` when one is given.
  bool read_until_close_into(std::chrono::milliseconds limit, std::string* out);

  platform::NativeHandle socket_ = platform::invalid_native_handle;
};

}  // namespace tavrin::testing
