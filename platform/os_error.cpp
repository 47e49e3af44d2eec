// What the twins share: the look-up in each system's table and classes.
#include "platform/os_error.h"

#include <algorithm>

#include "platform/debug_format.h"

namespace tavrin::platform {

// The search takes the first row with the code, so a code listed twice would get the kind of its
// earlier row. On Linux 2 (ENOENT) gives NotFound.
OsError OsError::from_code(int code) {
  const auto entry = std::ranges::find(code_kinds, code, &OsCodeKind::code);
  // The end test has to come before the row is read. A code without a row, such as 112 (EHOSTDOWN)
  // on Linux, becomes Other but keeps its number and the system's text.
  const ErrorKind kind = entry == code_kinds.end() ? ErrorKind::Other : entry->kind;
  return OsError(kind, code, message_of(code));
}

// Call it straight after the failed call: another system call in between may overwrite the
// thread's last code.
OsError OsError::last() { return from_code(last_code()); }

bool OsError::is_sharing_violation() const {
  // The optional is tested first, as an empty one must not be dereferenced. The code decides, not
  // the kind: both EBUSY and an unlisted code are Other.
  return raw_code_ && std::ranges::find(sharing_violation_codes, *raw_code_) != sharing_violation_codes.end();
}

bool OsError::is_retryable() const {
  // The kind cannot stand in for the code here: PermissionDenied is retried for Windows' 5 but not
  // for Linux's 13.
  return raw_code_ && std::ranges::find(retryable_codes, *raw_code_) != retryable_codes.end();
}

OsError::OsError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

OsError::OsError(ErrorKind kind, int code, std::string message)
    : kind_(kind), raw_code_(code), message_(std::move(message)) {}

std::string OsError::text() const {
  if (!raw_code_) return message_;
  return message_ + " (os error " + std::to_string(*raw_code_) + ")";
}

std::string OsError::debug() const {
  DebugRecord record("OsError");
  // DebugRaw puts the name in without quotes (kind: InvalidInput), while the message is quoted.
  record.field("kind", DebugRaw{error_kind_name(kind_)});
  if (raw_code_) record.field("code", *raw_code_);
  return record.field("message", message_).finish();
}

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::PermissionDenied:
      return "PermissionDenied";
    case ErrorKind::AlreadyExists:
      return "AlreadyExists";
    case ErrorKind::WouldBlock:
      return "WouldBlock";
    case ErrorKind::InvalidInput:
      return "InvalidInput";
    case ErrorKind::InvalidData:
      return "InvalidData";
    case ErrorKind::StorageFull:
      return "StorageFull";
    case ErrorKind::TimedOut:
      return "TimedOut";
    case ErrorKind::TooSlow:
      return "TooSlow";
    case ErrorKind::Interrupted:
      return "Interrupted";
    case ErrorKind::BrokenPipe:
      return "BrokenPipe";
    case ErrorKind::UnexpectedEof:
      return "UnexpectedEof";
    case ErrorKind::Unsupported:
      return "Unsupported";
    case ErrorKind::Other:
      return "Other";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can still
  // warn of a new kind without a case.
  return "Other";
}

}  // namespace tavrin::platform
