// What the two twins share: ownership of the socket, and the reads built on
// their own read_until_close_into().
#include "testing/raw_connection.h"

#include <utility>

namespace tavrin::testing {

RawConnection::~RawConnection() { close(); }

RawConnection::RawConnection(RawConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, platform::invalid_native_handle)) {}

std::string RawConnection::read_until_close(std::chrono::milliseconds limit) {
  std::string out;
  (void)read_until_close_into(limit, &out);
  return out;
}

bool RawConnection::closed_by_peer_within(std::chrono::milliseconds limit) {
  return read_until_close_into(limit, nullptr);
}

}  // namespace tavrin::testing
