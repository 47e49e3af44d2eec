// A NativeHandle as the Windows API takes it, and back. Only the *_win.cpp
// files include this.
#pragma once

#include <windows.h>

#include "platform/native_handle.h"

namespace tavrin::platform {

inline HANDLE handle_of(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }
inline NativeHandle native_of(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

}  // namespace tavrin::platform
