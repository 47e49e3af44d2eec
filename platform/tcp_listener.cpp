// What the two twins share: ownership of the socket, which each closes its
// own way (close()).
#include "platform/tcp_listener.h"

#include <utility>

namespace tavrin::platform {

TcpConnection::~TcpConnection() { close(); }

// The exchange leaves `other` holding the invalid handle, so its destructor closes nothing and the
// socket keeps one owner.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, invalid_native_handle)),
      read_limit_(other.read_limit_),
      write_limit_(other.write_limit_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // Without this check a self-move would close the very socket it is meant to keep.
  if (this != &other) {
    // The socket held until now has no other owner, so it is closed before its handle is
    // overwritten.
    close();
    socket_ = std::exchange(other.socket_, invalid_native_handle);
    read_limit_ = other.read_limit_;
    write_limit_ = other.write_limit_;
  }
  return *this;
}

TcpListener::~TcpListener() { close(); }

// The port is only copied: a moved-from listener still reports it through port().
TcpListener::TcpListener(TcpListener&& other) noexcept
    : socket_(std::exchange(other.socket_, invalid_native_handle)), port_(other.port_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, invalid_native_handle);
    port_ = other.port_;
  }
  return *this;
}

}  // namespace tavrin::platform
