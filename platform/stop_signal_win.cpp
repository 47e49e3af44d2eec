#include "platform/native_handle_win.h"
#include "platform/stop_signal.h"
#include "platform/system_call_win.h"

namespace tavrin::platform {

// One manual-reset event, both what is raised and what is waited on.
std::expected<StopSignal, OsError> StopSignal::create() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return last_error();
  return StopSignal(native_of(event), invalid_native_handle);
}

StopSignal::~StopSignal() {
  if (wait_ != invalid_native_handle) ::CloseHandle(handle_of(wait_));
}

void StopSignal::raise() { ::SetEvent(handle_of(wait_)); }

bool StopSignal::raised() const { return ::WaitForSingleObject(handle_of(wait_), 0) == WAIT_OBJECT_0; }

}  // namespace tavrin::platform
