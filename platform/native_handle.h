// The system's name for an open file, pipe or process, as our types keep it:
// a file descriptor here, a HANDLE on Windows. Both fit a pointer-sized
// integer, and both systems use -1 for "none" (INVALID_HANDLE_VALUE).
#pragma once

#include <cstdint>

namespace tavrin::platform {

using NativeHandle = std::intptr_t;
inline constexpr NativeHandle invalid_native_handle = -1;

}  // namespace tavrin::platform
