// The operating system's error value: a portable kind, the raw platform code
// when the OS gave one, and a message. Each platform maps its own codes onto
// the kinds in one table (os_error_posix.cpp, later os_error_win.cpp).
#pragma once

#include <optional>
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
  Interrupted,
  BrokenPipe,
  UnexpectedEof,
  Unsupported,
  Other,
};

std::string_view error_kind_name(ErrorKind kind);

class OsError final : public Error {
 public:
  // An error of our own, without a raw OS code (e.g. "unsafe path x").
  OsError(ErrorKind kind, std::string message);

  // From a raw platform code (errno on POSIX); kind and message follow from it.
  static OsError from_code(int code);
  // From the calling thread's last OS error (errno).
  static OsError last();

  ErrorKind kind() const { return kind_; }
  std::optional<int> raw_code() const { return raw_code_; }
  const std::string& message() const { return message_; }

  // True when another program holds the file open or locked for a moment
  // (Windows' sharing and lock violations; EBUSY and ETXTBSY here). Only these
  // failures are worth retrying: a denied access is permanent.
  bool is_sharing_violation() const;

  // The message, followed by " (os error N)" when there is a raw code.
  std::string text() const override;
  std::string debug() const override;

 private:
  OsError(ErrorKind kind, int code, std::string message);

  ErrorKind kind_;
  std::optional<int> raw_code_;
  std::string message_;
};

}  // namespace tavrin::platform
