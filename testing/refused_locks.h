// Lock calls that fail for another reason than a holder, as on a file system
// without locks (ENOLCK) or a failing disk (EIO). A test program that uses
// RefusedLocks has every whole-file lock call (flock) of its process fail
// with the given error while the guard lives; otherwise the system's call
// runs unchanged.
#pragma once

namespace tavrin::testing {

class RefusedLocks {
 public:
  explicit RefusedLocks(int error_code);
  ~RefusedLocks();
  RefusedLocks(const RefusedLocks&) = delete;
  RefusedLocks& operator=(const RefusedLocks&) = delete;
};

}  // namespace tavrin::testing
