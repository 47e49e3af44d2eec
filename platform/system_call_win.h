// What the Windows twins share around a system call: the calling thread's
// last error as a value, a time-out in the milliseconds that the waits take,
// and a function looked up at run time. Only the *_win.cpp files include this.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>

#include "platform/clock.h"
#include "platform/os_error.h"

namespace tavrin::platform {

inline std::unexpected<OsError> last_error() { return std::unexpected(OsError::last()); }

// Whole milliseconds, rounded up, and at least 1, as on Linux (0 would not
// wait at all), short of INFINITE (which would wait for ever).
inline DWORD timeout_ms(Duration timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 1, INFINITE - 1));
}

// A function of a system library that an older Windows may lack, looked up
// when the program runs; null when this Windows has none.
template <typename Function>
Function system_function(const wchar_t* module, const char* name) {
  const HMODULE loaded = ::GetModuleHandleW(module);
  if (loaded == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loaded, name)));
}

}  // namespace tavrin::platform
