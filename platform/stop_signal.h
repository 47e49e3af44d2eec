// A stop for waits that block in the system: a thread waiting for a child to
// end (Process::wait_unless) or for a pipe to bring something
// (PipeReader::read_unless) returns once the signal is raised, from any
// thread, without the child or the pipe's writer doing anything. A pipe
// here, a manual-reset event on Windows (stop_signal_win.cpp).
//
// Guarantees:
// - raise() may be called from any thread, any number of times; once raised
//   the signal stays raised, so a wait that begins afterwards returns at once.
// - raise() never blocks and never fails.
#pragma once

#include <expected>
#include <utility>

#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace tavrin::platform {

class StopSignal {
 public:
  static std::expected<StopSignal, OsError> create();

  ~StopSignal();
  StopSignal(StopSignal&& other) noexcept
      : wait_(std::exchange(other.wait_, invalid_native_handle)),
        raise_(std::exchange(other.raise_, invalid_native_handle)) {}
  StopSignal& operator=(StopSignal&&) = delete;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise();
  bool raised() const;
  // What the waits watch: the pipe's reading end here, the event on Windows.
  NativeHandle wait_handle() const { return wait_; }

 private:
  StopSignal(NativeHandle wait, NativeHandle raise) : wait_(wait), raise_(raise) {}

  NativeHandle wait_ = invalid_native_handle;
  // The pipe's writing end; unused on Windows, where the event is both.
  NativeHandle raise_ = invalid_native_handle;
};

}  // namespace tavrin::platform
