// Winsock, started once for the process before the first socket is made and
// never stopped: a socket may live until the process ends. Only the *_win.cpp
// files include this.
#pragma once

#include <expected>

#include "platform/os_error.h"

namespace tavrin::platform {

// Starts Winsock 2.2 on the first call; every later call gives the first
// call's outcome.
std::expected<void, OsError> start_winsock();

}  // namespace tavrin::platform
