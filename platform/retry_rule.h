// The one retry rule for file operations that another program may hold up
// for a moment: the installation and patch pipeline (core/base/file_retry.h)
// and the launcher's self-update swap follow it.
//
// A failure that may pass by itself (OsError::is_retryable(): on Windows the
// raw codes 5, 32 and 33, access denied and the sharing and lock violations;
// EBUSY and ETXTBSY on Linux) is tried again, at most 5 times, after pauses
// of 50, 100, 200, 400 and 800 ms (1,550 ms in all). A missing file, a full
// disk, a denied access on Linux or an error without a raw code is reported
// after one attempt. The caller always gets the last attempt's result
// unchanged, with its raw OS code.
// Keeps no state; a pause blocks only the calling thread (through the given
// Sleeper).
#pragma once

#include <chrono>
#include <type_traits>

#include "platform/clock.h"

namespace tavrin::platform {

inline constexpr int max_file_op_retries = 5;
inline constexpr std::chrono::milliseconds first_file_op_pause{50};

// Runs `operation` (no arguments, returning std::expected<T, OsError>) under
// the rule and returns the last attempt's result.
template <typename Operation>
auto retry_file_op(Operation&& operation, Sleeper& sleeper = real_clock())
    -> std::invoke_result_t<Operation&> {
  for (int retries = 0;; ++retries) {
    auto result = operation();
    // On Linux a denied access is permanent (no scanner holds files open
    // briefly with deny sharing, and no deletion stays pending).
    if (result || retries >= max_file_op_retries || !result.error().is_retryable()) {
      return result;
    }
    sleeper.sleep_for(first_file_op_pause * (1 << retries));
  }
}

}  // namespace tavrin::platform
