/*
 * Keeps the result of one WSAStartup call in a function-local static, whose initialisation C++
 * makes thread-safe.
 */
#include "platform/winsock_win.h"

#include <windows.h>
#include <winsock2.h>

namespace tavrin::platform {

std::expected<void, OsError> start_winsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // WSAStartup returns its error code directly, so WSAGetLastError is not consulted.
  if (started != 0) return std::unexpected(OsError::from_code(started));
  return {};
}

}  // namespace tavrin::platform
