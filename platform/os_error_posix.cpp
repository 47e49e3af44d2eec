#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace tavrin::platform {
namespace {

struct CodeKind {
  int code;
  ErrorKind kind;
};

// The one table from errno to kinds. Linux has no sharing or lock violations;
// EBUSY and ETXTBSY play them (see is_sharing_violation). EACCES and EPERM are
// permanent here and are never retried.
constexpr CodeKind code_kinds[] = {
    {ENOENT, ErrorKind::NotFound},
    {ENOTDIR, ErrorKind::NotFound},
    {EACCES, ErrorKind::PermissionDenied},
    {EPERM, ErrorKind::PermissionDenied},
    {EROFS, ErrorKind::PermissionDenied},
    {EEXIST, ErrorKind::AlreadyExists},
    {ENOTEMPTY, ErrorKind::AlreadyExists},
    {EWOULDBLOCK, ErrorKind::WouldBlock},
    {EINVAL, ErrorKind::InvalidInput},
    {ENAMETOOLONG, ErrorKind::InvalidInput},
    {ELOOP, ErrorKind::InvalidInput},
    {ENOSPC, ErrorKind::StorageFull},
    {EDQUOT, ErrorKind::StorageFull},
    {EFBIG, ErrorKind::StorageFull},
    {ETIMEDOUT, ErrorKind::TimedOut},
    {EINTR, ErrorKind::Interrupted},
    {EPIPE, ErrorKind::BrokenPipe},
    {ECONNRESET, ErrorKind::BrokenPipe},
    {ENOSYS, ErrorKind::Unsupported},
    {EOPNOTSUPP, ErrorKind::Unsupported},
    {EBUSY, ErrorKind::Other},
    {ETXTBSY, ErrorKind::Other},
};

constexpr int sharing_violation_codes[] = {EBUSY, ETXTBSY};

ErrorKind kind_of(int code) {
  for (const auto& entry : code_kinds) {
    if (entry.code == code) return entry.kind;
  }
  return ErrorKind::Other;
}

std::string message_of(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not be buf.
  return ::strerror_r(code, buf, sizeof buf);
}

}  // namespace

OsError OsError::from_code(int code) { return OsError(kind_of(code), code, message_of(code)); }

OsError OsError::last() { return from_code(errno); }

bool OsError::is_sharing_violation() const {
  if (!raw_code_) return false;
  for (int code : sharing_violation_codes) {
    if (*raw_code_ == code) return true;
  }
  return false;
}

}  // namespace tavrin::platform
