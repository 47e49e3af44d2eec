#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/thread_name.h"

namespace tavrin::platform {

std::string system_thread_name(std::string_view name) { return short_thread_name(name); }

namespace {

// Linux shows the main thread's name as the process's own (/proc/<pid>/comm,
// ps, pgrep, core files): it keeps the program's name.
bool is_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

std::expected<void, OsError> set_current_thread_name(std::string_view name) {
  if (is_main_thread()) return {};
  const std::string cut = system_thread_name(name);
  if (int rc = ::pthread_setname_np(::pthread_self(), cut.c_str()); rc != 0) {
    return std::unexpected(OsError::from_code(rc));
  }
  return {};
}

std::expected<std::string, OsError> current_thread_name() {
  char buffer[max_thread_name_bytes + 1] = {};
  if (int rc = ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer); rc != 0) {
    return std::unexpected(OsError::from_code(rc));
  }
  return std::string(buffer);
}

}  // namespace tavrin::platform
