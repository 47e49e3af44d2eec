// A NativeHandle as the Windows API takes it, and back, and a handle owned
// by a value. Only the *_win.cpp files include this.
#pragma once

#include <windows.h>

#include <utility>

#include "platform/native_handle.h"

namespace tavrin::platform {

inline HANDLE handle_of(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }
inline NativeHandle native_of(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

// Closes its handle when dropped. Null and INVALID_HANDLE_VALUE both mean
// "none", as the API's calls give one or the other on failure.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (*this) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace tavrin::platform
