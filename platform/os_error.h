// The operating system's error value: a portable kind, the raw platform code
// when the OS gave one, and a message. Each system maps its own codes onto
// the kinds in one table (os_error_posix.cpp: errno; os_error_win.cpp: the
// Windows error codes, Winsock's among them), and both tables give the same
// kind for the same condition; the look-up itself is shared (os_error.cpp).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tavrin::platform {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  StorageFull,
  TimedOut,
  // A transfer that kept going but stayed below its minimum rate.
  TooSlow,
  Interrupted,
  BrokenPipe,
  UnexpectedEof,
  Unsupported,
  Other,
};

std::string_view error_kind_name(ErrorKind kind);

// One row of a system's table from its raw codes to kinds.
struct OsCodeKind {
  int code;
  ErrorKind kind;
};

class OsError final : public Error {
 public:
  // An error of our own, without a raw OS code (e.g. "unsafe path x").
  OsError(ErrorKind kind, std::string message);

  // From a raw platform code (errno on POSIX, a Windows error code there);
  // kind and message follow from it.
  static OsError from_code(int code);
  // From the calling thread's last OS error (errno; GetLastError()).
  static OsError last();

  ErrorKind kind() const { return kind_; }
  std::optional<int> raw_code() const { return raw_code_; }
  const std::string& message() const { return message_; }

  // True when another program holds the file open or locked (Windows'
  // sharing and lock violations, 32 and 33; EBUSY and ETXTBSY on Linux).
  bool is_sharing_violation() const;
  // True for the failures that the file retry rule (retry_rule.h) tries
  // again: on Windows the sharing and lock violations and access denied (5),
  // which is also what a file whose deletion is pending, or a program's file
  // still mapped a moment after the program ended, gives; on Linux the
  // sharing violations alone, as a denied access is permanent there. Only a
  // raw code counts: an error of our own is never retried.
  bool is_retryable() const;

  // The message, followed by " (os error N)" when there is a raw code.
  std::string text() const override;
  std::string debug() const override;

 private:
  OsError(ErrorKind kind, int code, std::string message);

  // Each system's own (os_error_posix.cpp, os_error_win.cpp): its table of
  // codes and kinds (a code not in it is Other), its codes of the two
  // classes above, its text for a code and the calling thread's last code.
  static const std::span<const OsCodeKind> code_kinds;
  static const std::span<const int> sharing_violation_codes;
  static const std::span<const int> retryable_codes;
  static std::string message_of(int code);
  static int last_code();

  ErrorKind kind_;
  std::optional<int> raw_code_;
  std::string message_;
};

}  // namespace tavrin::platform
