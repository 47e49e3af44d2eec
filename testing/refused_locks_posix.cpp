#include <dlfcn.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>

#include "testing/refused_locks.h"

namespace {

std::atomic<int> refused_lock_errno{0};

}  // namespace

// Stands in for the C library's flock in the programs that link this file.
extern "C" int flock(int fd, int operation) {
  static auto next = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
  if (const int code = refused_lock_errno.load(); code != 0) {
    errno = code;
    return -1;
  }
  return next(fd, operation);
}

namespace tavrin::testing {

RefusedLocks::RefusedLocks(int error_code) { refused_lock_errno = error_code; }
RefusedLocks::~RefusedLocks() { refused_lock_errno = 0; }

}  // namespace tavrin::testing
